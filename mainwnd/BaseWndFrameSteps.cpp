// Transport steps: to the previous or next subtitle cue, one frame forward or
// back, and the forward key that opens the playlist search over the playlist.

#include "mainwnd/BaseWnd.h"

#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/core/Files.h"
#include "skin/YXWindowMain.h"
#include "subtitle/ISubtitle.h"

#include <climits>
#include <filesystem>

namespace {

// The media-format code of sources that cannot step back.
constexpr int kFrameStepNoBackFormat = 48;

} // namespace

bool CBaseWnd::GraphStepFrame(bool back) {
    CGraphMain* graph = m_pGraph.load();
    if (!graph) return false;
    return back ? graph->StepFrameBack() != 0 : SUCCEEDED(graph->StepFrame(1));
}

void CBaseWnd::StepFrame() {
    if (!HasGraphObject()) return;
    const int state = GraphPlaybackState();
    if (state != 3 && state != 4) return;
    GraphStepFrame(false);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_FrameSkipMsg"));
}

void CBaseWnd::StepFrameBack() {
    if (!HasGraphObject()) return;
    const std::wstring source = GraphMediaPath();
    std::error_code error;
    if (GraphFormatCode() == kFrameStepNoBackFormat ||
        !std::filesystem::is_regular_file(vek::PathToNative(source), error)) {
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_Cannot_Use_FrameSkip_Back"));
        return;
    }
    const int state = GraphPlaybackState();
    if (state != 3 && state != 4) return;
    GraphStepFrame(true);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_FrameSkipBack_Msg"));
}

void CBaseWnd::OnSubCueStep(UINT id) {
    if (!HasGraphObject() || !m_pSubtitle) return;
    const LONGLONG position = GraphPosition();
    if (position <= 0) return;
    const int kind = m_pSubtitle->GetKind();
    LONGLONG target = INT64_MAX;
    if (id == ID_SUBFF) {
        target = m_pSubtitle->GetAdjacentCueTime(0, position, kind);
        if (target == INT64_MAX || target <= position) return;
    } else {
        // The cue on show is skipped: its start is not "the previous cue".
        wchar_t* text = nullptr;
        int64_t start = INT64_MAX, stop = INT64_MAX;
        m_pSubtitle->GetText(position, &text, &start, &stop);
        target = m_pSubtitle->GetAdjacentCueTime(1, position, kind);
        if (target == start && target != INT64_MAX) target = m_pSubtitle->GetAdjacentCueTime(1, target, kind);
        if (target == INT64_MAX || target >= position) return;
    }
    SeekTo(static_cast<double>(target) / 10000000.0, 0);
}

void CBaseWnd::OnFFOrSearch() {
    // Over the playlist the key searches it (the search dialog's business);
    // anywhere else it seeks forward.
    YXWindowMain* playlist = SkinChildWindow(mainwnd::kSkinPlaylistWindow);
    if (playlist && playlist->m_hWnd && ::GetActiveWindow() == playlist->m_hWnd && m_pPlayList) return;
    OnFF();
}

namespace mainwnd {

std::span<const CommandRow> FrameStepCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_SUBREW, ID_SUBFF, nullptr, &Self::OnSubCueStep}, // 1071-1072
        {ID_FFORSEARCH, ID_FFORSEARCH, &Self::OnFFOrSearch, nullptr},
    };
    return rows;
}

} // namespace mainwnd
