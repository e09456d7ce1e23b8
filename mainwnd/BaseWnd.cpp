// The main window object: construction in a fixed order, the three steps of
// its end (DestroyWindow, WM_DESTROY, the destructor) and the accessors of the
// control interface.

#include "mainwnd/BaseWnd.h"

#include "dialogs/DlgErrorMedia.h"
#include "app/CustomKeySet.h"
#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "common/DibImage.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/SpeakerMixer.h"
#include "common/ThreadModule.h"
#include "common/WindowPlacement.h"
#include "mainwnd/GraphThread.h"
#include "mainwnd/SessionEnd.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/user/ScreenSaverInhibitor.h"
#include "mainwnd/SubtitleModule.h"
#include "online/PlayListMain.h"
#include "platform/core/Files.h"
#include "platform/core/Thread.h"
#include "platform/registry/RegistryControl.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/WinShell.h"
#include "skin/YXWindowMain.h"

CBaseWnd::CBaseWnd() {
    // The mixer wrappers start closed.
    m_speakerMixer = std::make_unique<CSpeakerMixer>();
    m_waveMixer = std::make_unique<CSpeakerMixer>();
    // The video window and the graph objects, each owned by this window for
    // its whole life; the file graph is current until another kind opens.
    ConstructGraphObjects();
    m_miniAppCallback = MakeMiniAppCallback();
    // The graph objects hand this window the dialog for streams no decoder took.
    InstallRenderErrorDialog();
    m_dwUiThreadId = GetCurrentThreadId();
    g_pBaseWnd = this;
    // The user's shortcut keys, checked against the command catalogue of the
    // language (a catalogue that cannot be read is dropped by the key set),
    // which is read only once there is a key to check.
    m_pCustomKeySet = new CCustomKeySet;
    m_pCustomKeySet->UseCatalogueFile(GetControlIdFilePath());
    // The skin's names of controls come from the same file: it is read on a
    // thread of its own while the window is made, for the skin load to take.
    YXWindowMain::ReadControlIdsAhead(GetControlIdFilePath());
    m_pCustomKeySet->Load();
    m_hHandCursor = LoadCursorW(nullptr, IDC_HAND);
    m_skinControls.clear();
}

CBaseWnd::~CBaseWnd() {
    // Work still under way for this window never answers it.
    m_openCheck.reset();
    m_playlistStartCheck.reset();
    m_entryStreamerRun.reset();
    m_descriptorAdFetch.reset();
    m_descriptorStreamerRun.reset();
    m_liveDescriptorAdFetch.reset();
    m_lumoRegistCheck.reset();
    m_subtitleLinkDownload.reset();
    CancelSubtitleConversion();
    m_logoLinkDownload.reset();
    // A subtitle object left over goes through the subtitle module.
    if (m_pSubtitle) {
        mainwnd::DestroySubtitleInstance(m_pSubtitle);
        m_pSubtitle = nullptr;
    }
    m_pGraph = nullptr;
    if (m_pCustomKeySet) {
        m_pCustomKeySet->Save();
        delete m_pCustomKeySet;
        m_pCustomKeySet = nullptr;
    }
    delete m_pKezOpenSrc;
    m_pKezOpenSrc = nullptr;
    delete m_pOpenMediaSrc;
    m_pOpenMediaSrc = nullptr;
    delete m_pCaptureThread;
    m_pCaptureThread = nullptr;
    m_listLiveKez.clear();
    // The filters the last filter submenu holds, before their graphs go.
    ClearFilterMenuLists();
    // The graph objects in the reverse order of their making, then the video window.
    DestroyGraphObjects();
    // The plug-in's library goes after the graphs that used its module.
    FreeDspPlugin();
    m_speakerMixer.reset();
    m_waveMixer.reset();
    FreeMenuBitmaps();
    DestroyShadowWindow();
}

bool CBaseWnd::HasPlayRange() const {
    return m_nPlayRangeStart >= 0 && m_nPlayRangeEnd >= 0;
}

BOOL CBaseWnd::DestroyWindow() {
    DestroyOwnedWindowsAtExit();
    // Read before the hide below: here the side windows go with their owner.
    KeepFullScreenPanelsShown();
    // Stop without a seek and hide; close the media (waiting for a running
    // open); the graph thread ends after a bounded wait.
    CancelRunningOpen();
    if (m_subtitleLinkDownload) m_subtitleLinkDownload->Cancel();
    CancelSubtitleConversion();
    if (m_logoLinkDownload) m_logoLinkDownload->Cancel();
    if (m_liveDescriptorAdFetch) m_liveDescriptorAdFetch->Cancel();
    if (m_lumoRegistCheck) m_lumoRegistCheck->Cancel();
    if (HasGraphObject()) GraphStopAt(-1);
    if (m_hWnd) ShowWindow(SW_HIDE);
    if (m_pGraph) RequestCloseMedia(TRUE);
    // A close still running on the graph thread takes the graph down: the
    // graph is let go only once that thread has ended or been left.
    QuitGraphThread();
    m_pGraph = nullptr;
    if (m_hWnd) Yul::SetTrayIcon(m_hWnd, NIM_DELETE, nullptr, L"");
    SaveSideWindowPositions();
    return CWnd::DestroyWindow();
}

// The modeless windows this window made and still holds go before it.
void CBaseWnd::DestroyOwnedWindowsAtExit() {
    DestroyWirelessDisplayDialog();
    m_pLayeredFullWnd = nullptr;
    m_pLayeredWnd = nullptr;
    m_layeredPanels.Reset();
    DestroyShadowWindow();
}

void CBaseWnd::KeepFullScreenPanelsShown() {
    if (g_setting.nScreenMode == 0) return;
    auto shown = [this](UINT id) {
        YXWindowMain* w = SkinChildWindow(id);
        return w && w->m_hWnd && ::IsWindowVisible(w->m_hWnd);
    };
    if (shown(mainwnd::kSkinPlaylistWindow)) g_setting.bShowPlayListWnd = 1;
    if (shown(mainwnd::kSkinChannelWindow)) g_setting.bShowChannelWnd = 1;
    if (shown(mainwnd::kSkinControlPanel)) g_setting.bShowControlWnd = 1;
}

void CBaseWnd::OnDestroy() {
    mainwnd::StopWatchingSessionEnd(m_hWnd);
    vek::registry::SetUnsavedFilesListener({});
    if (m_hUnsavedNotice && ::IsWindow(m_hUnsavedNotice)) CloseModelessMessageDlg(m_hUnsavedNotice);
    m_hUnsavedNotice = nullptr;
    KillTimer(1);
    KillTimer(55);
    KillTimer(62);
    RememberWindowPlacement();
    KeepFullScreenPanelsShown();
    if (m_pGraph) RequestCloseMedia(TRUE);
    QuitGraphThread();
    m_pGraph = nullptr;
    // Nothing plays any more: the desktop may blank the screen again.
    KeepAwakeInhibitor().Release();
    ChangeDisplayMode(FALSE);
    // Playlists still coming over the network are given up with the window.
    if (m_pPlayList) m_pPlayList->SetFetchWindow(nullptr, 0);
    SaveRecentPlaylist();
    EnableBluetoothKeys(FALSE, FALSE);
    DestroyTaskbarControl();
    m_sleepWatcher.reset();
    StopCaptureThread();
    m_bStopCapture = 1;
    DestroyGrabBitmapDialog();
    DestroyCapAudioDialog();
    DestroyPlayInfoDialog();
    DestroyBookmarkEditDialog();
    DestroySearchDialog();
    DestroyShadowWindow();
    ReleaseEndpointVolumeCallback();
    CWnd::OnDestroy();
}

// The playlist for the next start (with the current entry's path), or no
// such file when the user does not keep it.
void CBaseWnd::SaveRecentPlaylist() {
    const std::wstring recent = Yul::GetMakerAppDataFolder(L"VekPlayer") + L"recent.asx";
    if (!g_setting.bRecentPlayList) {
        ::DeleteFileW(recent.c_str());
        return;
    }
    if (!m_pPlayList) return;
    // What the user played last is for the user's eyes only.
    m_pPlayList->SaveAsx(recent, true);
    std::wstring path, subtitle;
    m_pPlayList->GetCurrentPathAndText(path, subtitle);
    g_setting.sRecentFile = path;
}

void CBaseWnd::RememberWindowPlacement() {
    // The window position, unless minimised, maximised or in full screen, with
    // the work-area edges it touches so that start-up can dock it again.
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ::GetWindowPlacement(m_hWnd, &wp);
    if (wp.showCmd != SW_SHOWMINIMIZED && !m_bMaximized && g_setting.nScreenMode == 0) {
        CRect r;
        GetWindowRect(&r);
        g_setting.posMainWnd2 = POINT{r.left, r.top};
        g_setting.sizeMainWnd = SIZE{r.Width(), r.Height()};
        g_setting.nWDPMainWnd = WorkAreaEdgesTouched(r);
    }
}

int CBaseWnd::WorkAreaEdgesTouched(const RECT& r) {
    BOOL left = FALSE, top = FALSE, right = FALSE, bottom = FALSE;
    Yul::GetWorkAreaEdgeContacts(r, &left, &top, &right, &bottom);
    return (left ? 1 : 0) | (top ? 2 : 0) | (right ? 4 : 0) | (bottom ? 8 : 0);
}

void CBaseWnd::FreeMenuBitmaps() {
    for (CDibImage* image : m_menuBitmaps) {
        if (!image) continue;
        image->Destroy();
        delete image;
    }
    m_menuBitmaps.clear();
}

// ---- accessors of the control interface ----
CGraphMain* CBaseWnd::GetGraph() {
    return m_pGraph.load();
}

ISubtitle* CBaseWnd::GetSubtitle() {
    return m_pSubtitle;
}

CVideoWnd* CBaseWnd::GetVideoWnd() {
    return m_wndVideo;
}

YXWindowMain* CBaseWnd::GetSkinWindow() {
    return m_pSkinWnd;
}

CCustomKeySet* CBaseWnd::GetCustomKeySet() {
    return m_pCustomKeySet;
}

int CBaseWnd::GetPagePlayState() {
    return m_nPagePlayState;
}

bool CBaseWnd::HasGraphObject() {
    // While the graph thread still closes the media, this thread finds no
    // graph: its commands do what they do with nothing open and leave the
    // graph being taken down alone.
    if (MediaClosingOnGraphThread()) return false;
    return m_pGraph.load() != nullptr;
}

bool CBaseWnd::MediaClosingOnGraphThread() const {
    // The close's record is the UI thread's own.
    return GetCurrentThreadId() == m_dwUiThreadId && m_graphCloseDone;
}

YXConBase* CBaseWnd::SkinControl(UINT id) const {
    auto it = m_skinControls.find(id);
    return it == m_skinControls.end() ? nullptr : it->second;
}
