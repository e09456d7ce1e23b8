#pragma once
// The dialog that explains a medium whose streams found no decoder. The graph
// objects make it on the thread that built the graph, before their graph
// builder goes away, and post it to their message window, which runs it and
// deletes it. The dialog itself belongs to the dialogs module; the window that
// runs it installs the maker, so that the engine needs nothing above it.

#include "engine/GraphBuilder.h"

#include <memory>
#include <string>
#include <vector>

class CWnd;

using RenderErrorDialogMaker = CWnd* (*)(const std::vector<std::unique_ptr<CGraphBuilder::DeadEnd>>& deadEnds,
                                         CWnd* owner, const std::wstring& message);

void SetRenderErrorDialogMaker(RenderErrorDialogMaker maker);

// The dialog for these dead ends, or nullptr while no maker is installed.
CWnd* MakeRenderErrorDialog(const std::vector<std::unique_ptr<CGraphBuilder::DeadEnd>>& deadEnds, CWnd* owner,
                            const std::wstring& message);
