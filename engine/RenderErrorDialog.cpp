/*
 * Holds one process-wide function pointer through which the engine has its error dialog made,
 * without depending on the code that makes it.
 */
#include "engine/RenderErrorDialog.h"

#include <atomic>

namespace {
std::atomic<RenderErrorDialogMaker> g_renderErrorDialogMaker{nullptr};
}

void SetRenderErrorDialogMaker(RenderErrorDialogMaker maker) { g_renderErrorDialogMaker.store(maker); }

CWnd* MakeRenderErrorDialog(const std::vector<std::unique_ptr<CGraphBuilder::DeadEnd>>& deadEnds, CWnd* owner,
                            const std::wstring& message) {
    // Loaded once, so the null test and the call see the same pointer even if another thread
    // replaces it.
    const RenderErrorDialogMaker maker = g_renderErrorDialogMaker.load();
    return maker ? maker(deadEnds, owner, message) : nullptr;
}
