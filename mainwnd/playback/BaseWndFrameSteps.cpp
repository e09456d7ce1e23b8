// Transport steps: to the previous or next subtitle cue, one frame forward or
// back, and the forward key that opens the playlist search over the playlist.

#include "mainwnd/BaseWnd.h"

#include "dialogs/DlgSearchPlaylist.h"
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
#include <memory>

namespace {

// The media-format code of sources that cannot step back.
constexpr int kFrameStepNoBackFormat = 48;

} // namespace

bool CBaseWnd::GraphStepFrame(bool back) {
    CGraphMain* graph = m_pGraph.load();
    if (!graph) return false;
    // The two calls report differently: the backward step gives a non-zero number on success, the
    // forward one an HRESULT. Both become a plain bool here.
    return back ? graph->StepFrameBack() != 0 : SUCCEEDED(graph->StepFrame(1));
}

void CBaseWnd::StepFrame() {
    if (!HasGraphObject()) return;
    const int state = GraphPlaybackState();
    // Only these two playback states allow a step, and StepFrameBack has the same test. In any
    // other state the command does nothing and shows no text.
    if (state != 3 && state != 4) return;
    GraphStepFrame(false);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_FrameSkipMsg"));
}

void CBaseWnd::StepFrameBack() {
    if (!HasGraphObject()) return;
    const std::wstring source = GraphMediaPath();
    std::error_code error;
    // Stepping back needs a regular file on disk, so a network address is turned down here. The
    // error argument keeps the check from throwing: a path that cannot be examined counts as no
    // file. This comes before the state test, so the refusal is shown in any state.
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

void CBaseWnd::OnSubRew() {
    OnSubCueStep(ID_SUBREW);
}

void CBaseWnd::OnSubFF() {
    OnSubCueStep(ID_SUBFF);
}

void CBaseWnd::OnSubCueStep(UINT id) {
    FullScreenControlPopup();
    if (!HasGraphObject() || !m_pSubtitle) return;
    const LONGLONG position = GraphPosition();
    // Also covers a missing graph, for which GraphPosition returns 0.
    if (position <= 0) return;
    const int kind = m_pSubtitle->GetKind();
    // INT64_MAX stands for "no such cue" throughout this function.
    LONGLONG target = INT64_MAX;
    if (id == ID_SUBFF) {
        // A first argument of 0 looks forward and 1 looks back. The target must then lie beyond
        // the position, so the forward command cannot seek backwards or stay in place.
        target = m_pSubtitle->GetAdjacentCueTime(0, position, kind);
        if (target == INT64_MAX || target <= position) return;
    } else {
        // The cue on show is skipped: its start is not "the previous cue".
        wchar_t* text = nullptr;
        int64_t start = INT64_MAX, stop = INT64_MAX;
        m_pSubtitle->GetText(position, &text, &start, &stop);
        target = m_pSubtitle->GetAdjacentCueTime(1, position, kind);
        // With cues starting at 10 s and 20 s and the position at 22 s inside the second, the
        // first search gives 20 s, the start of the cue on show, and the second search from there
        // gives 10 s. Between cues the first result is kept.
        if (target == start && target != INT64_MAX) target = m_pSubtitle->GetAdjacentCueTime(1, target, kind);
        if (target == INT64_MAX || target >= position) return;
    }
    // Cue times count 100-nanosecond units, so 125000000 becomes 12.5 seconds.
    SeekTo(static_cast<double>(target) / 10000000.0, 0);
}

void CBaseWnd::OnFFOrSearch() {
    // Over the playlist the key opens a new search box on it; anywhere else
    // it seeks forward.
    YXWindowMain* playlist = SkinChildWindow(mainwnd::kSkinPlaylistWindow);
    if (!playlist || !playlist->m_hWnd || ::GetActiveWindow() != playlist->m_hWnd || !m_pPlayList) {
        OnFF();
        return;
    }
    m_nSearchIndex = 0;
    // The old box goes before the new one is made, so m_pSearchDlg owns at most one dialog.
    DestroySearchDialog();
    auto dialog = std::make_unique<DlgSearchPlaylist>(CWnd::FromHandle(playlist->m_hWnd), this);
    // If the window cannot be created, the unique_ptr deletes the object and m_pSearchDlg stays
    // null.
    if (!dialog->Create(DlgSearchPlaylist::IDD, CWnd::FromHandle(playlist->m_hWnd))) return;
    dialog->ShowWindow(SW_SHOW);
    // Ownership passes to the member here; DestroySearchDialog deletes the object later.
    m_pSearchDlg = dialog.release();
}

void CBaseWnd::DestroySearchDialog() {
    if (!m_pSearchDlg) return;
    DlgSearchPlaylist* dialog = m_pSearchDlg;
    // The member is cleared before the window is destroyed, so a handler that runs during the
    // destruction finds no dialog and a nested call returns at once.
    m_pSearchDlg = nullptr;
    if (dialog->m_hWnd) dialog->DestroyWindow();
    delete dialog;
}

namespace mainwnd {

std::span<const CommandRow> FrameStepCommandRows() {
    using Self = CBaseWnd;
    // The rows are static because the returned span only points at them and has to stay valid
    // after the call.
    static const CommandRow rows[] = {
        {ID_SUBREW, ID_SUBREW, &Self::OnSubRew, nullptr},
        {ID_SUBFF, ID_SUBFF, &Self::OnSubFF, nullptr},
        {ID_FFORSEARCH, ID_FFORSEARCH, &Self::OnFFOrSearch, nullptr},
    };
    return rows;
}

} // namespace mainwnd
