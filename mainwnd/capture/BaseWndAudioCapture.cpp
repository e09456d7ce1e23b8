// Sound capture from the main window: the capture dialog (opened by its
// command, closed by its own notice or with the window), capturing the
// playing sound into a file named after the media, and the automatic start
// when a file opens with that preference on.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/PathFunctions.h"
#include "dialogs/DlgCapAudio.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"

bool CBaseWnd::GraphStartAudioCapture(const std::wstring& target, int format) {
    CGraphMain* graph = m_pGraph;
    if (!graph) return false;
    if (format == 0) return SUCCEEDED(graph->PrepareAudioCapture(target.c_str()));
    if (format == 1) return SUCCEEDED(graph->StartAudioCapture(target.c_str(), g_setting.dwACapQuality));
    return false;
}

void CBaseWnd::CaptureAudioToFile() {
    if (!HasGraphObject()) return;
    if (!g_setting.sACapFolder.empty()) Yul::EnsureFolderExists(g_setting.sACapFolder);
    // The folder, then the media's (or the playlist entry's) title as a plain
    // file name; the folder alone when that grows too long.
    const std::wstring target = CaptureBaseName(g_setting.sACapFolder);
    if (GraphStartAudioCapture(target, g_setting.iACapFormat))
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_ACapStart"));
}

void CBaseWnd::OnAudioCaptureDialog() {
    if (m_pCapAudioDlg) return;
    auto* dialog = new CDlgCapAudio(this);
    if (!dialog->Create(this)) {
        delete dialog;
        return;
    }
    m_pCapAudioDlg = dialog;
    dialog->CenterWindow();
    dialog->ShowWindow(SW_SHOW);
}

void CBaseWnd::DestroyCapAudioDialog() {
    if (!m_pCapAudioDlg) return;
    CDlgCapAudio* dialog = m_pCapAudioDlg;
    m_pCapAudioDlg = nullptr;
    if (dialog->m_hWnd) dialog->DestroyWindow();
    delete dialog;
}

void CBaseWnd::StartAudioCaptureOnOpen() {
    if (!g_setting.bACapAutoStart) return;
    OnAudioCaptureDialog();
    CaptureAudioToFile();
}

namespace mainwnd {

std::span<const CommandRow> CaptureAndDvdCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_ACAP_EXPERT, ID_ACAP_EXPERT, &Self::OnAudioCaptureDialog, nullptr},
        {50700, 51199, nullptr, &Self::OnDvdMenuItem}, // DVD titles and chapters, audio, subpictures, angles
        {ID_CHAPTERPREV, ID_CHAPTERNEXT, nullptr, &Self::OnDvdNavigatorMenu},
        {ID_DVD_TITLEMENU, ID_DVD_ANGLEMENU, nullptr, &Self::OnDvdNavigatorMenu},
        {ID_DVD_ENABLESUBPIC, ID_DVD_ENABLESUBPIC, &Self::OnDvdSubpictureSwitch, nullptr},
    };
    return rows;
}

} // namespace mainwnd
