// The picture-capture dialogs: the advanced capture dialog (modeless, one at a
// time), the gallery-and-snapshot dialog (modal, over a paused graph) and the
// wireless-display dialog's show/hide toggle.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "dialogs/DlgGalleryAndSnapshot.h"
#include "dialogs/DlgGrabBitmap.h"
#include "dialogs/DlgWiDi.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"

namespace {

// Media kinds the gallery and the thumbnail sheet cannot work on (no seekable
// local picture: nothing open, audio only, streams and broadcasts).
bool ImageCaptureRefused(int formatCode) {
    for (int code : {0, 1, 2, 7, 26, 27, 46})
        if (formatCode == code) return true;
    return false;
}

} // namespace

void CBaseWnd::OnGrabBitmapDialog() {
    if (m_pGrabBitmapDlg) return;
    auto* dialog = new CDlgGrabBitmap(this);
    // A dialog whose window could not be made is not kept: the command would
    // otherwise never open one again.
    if (!dialog->Create(this)) {
        delete dialog;
        return;
    }
    m_pGrabBitmapDlg = dialog;
    dialog->CenterWindow();
    dialog->ShowWindow(SW_SHOW);
}

void CBaseWnd::DestroyGrabBitmapDialog() {
    if (!m_pGrabBitmapDlg) return;
    CDlgGrabBitmap* dialog = m_pGrabBitmapDlg;
    m_pGrabBitmapDlg = nullptr;
    if (dialog->m_hWnd) dialog->DestroyWindow();
    delete dialog;
}

// The graph posts non-zero when playback resumed, zero after a pause.
void CBaseWnd::SetCaptureRecordingState(bool playing) {
    if (m_pGrabBitmapDlg) m_pGrabBitmapDlg->SetRecordingState(playing);
}

void CBaseWnd::ShowSnapshotDialog() {
    CGraphMain* graph = m_pGraph;
    if (!graph || ImageCaptureRefused(graph->GetFormatCode())) return;
    const bool wasPlaying = graph->GetPlaybackState() == PlaybackPlaying;
    if (wasPlaying) graph->Play(false);
    {
        DlgGalleryAndSnapshot dialog(graph, this);
        dialog.LoadMediaInfo();
        dialog.initialTab = 1; // the thumbnail sheet, not the single frames
        m_bSnapshotDialogModal = 1;
        RunModalDialog(dialog);
        m_bSnapshotDialogModal = 0;
    }
    graph->Play(wasPlaying);
}

void CBaseWnd::MakeWirelessDisplayDialog() {
    auto* dialog = new CDlgWiDi(g_setting, this);
    if (!dialog->Create(CDlgWiDi::IDD, this)) {
        delete dialog;
        return;
    }
    m_pWiDiDlg = dialog;
}

void CBaseWnd::DestroyWirelessDisplayDialog() {
    if (!m_pWiDiDlg) return;
    CDlgWiDi* dialog = m_pWiDiDlg;
    m_pWiDiDlg = nullptr;
    if (dialog->m_hWnd) dialog->DestroyWindow();
    delete dialog;
}

namespace mainwnd {

std::span<const CommandRow> ImageCaptureCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_VCAP_EXPERT, ID_VCAP_EXPERT, &Self::OnGrabBitmapDialog, nullptr},
    };
    return rows;
}

} // namespace mainwnd
