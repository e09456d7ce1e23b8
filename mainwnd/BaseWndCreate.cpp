// Window creation and start-up. The order matters: the skin is bound before
// anything touches a skin control, the window has its final position before
// the command line opens media, and the graph thread starts only after the
// command line has been handed over.

#include "mainwnd/BaseWnd.h"
#include "mainwnd/SessionEnd.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/UsageReport.h"
#include "common/DebugTrace.h"
#include "common/MessageDlg.h"
#include "common/MonitorFunctions.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/SpeakerMixer.h"
#include "common/WindowPlacement.h"
#include "mainwnd/MainWndResources.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/core/Files.h"
#include "platform/media/AudioOutput.h"
#include "platform/registry/RegistryControl.h"
#include "platform/ui/WinResources.h"

#include <cstdlib>

namespace mainwnd {

const wchar_t* const kMainWindowClass = L"VekPlayer1.x";

POINT DockedPosition(POINT pos, SIZE size, int edges, const RECT& work) {
    if (edges & 4) pos.x = work.right - size.cx;
    if (edges & 8) pos.y = work.bottom - size.cy;
    if (edges & 1) pos.x = work.left;
    if (edges & 2) pos.y = work.top;
    return pos;
}

SIZE ClampedWindowSize(SIZE size, int minWidth, int minHeight, int maxWidth, int maxHeight) {
    size.cx = std::max<LONG>(size.cx, minWidth);
    size.cy = std::max<LONG>(size.cy, minHeight);
    if (maxWidth > 0) size.cx = std::min<LONG>(size.cx, std::max(maxWidth, minWidth));
    if (maxHeight > 0) size.cy = std::min<LONG>(size.cy, std::max(maxHeight, minHeight));
    return size;
}

} // namespace mainwnd

BOOL CBaseWnd::CreateMainWindow() {
    mainwnd::RegisterMainWindowResources();
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(mainwnd::kMainIcon));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = mainwnd::kMainWindowClass;
    AfxRegisterClass(&wc); // a class registered already is no error
    const std::wstring caption = GetProductDisplayName();
    if (!CreateEx(WS_EX_APPWINDOW | WS_EX_ACCEPTFILES, mainwnd::kMainWindowClass, caption.c_str(),
                  WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0, 0, 320, 240, nullptr, nullptr))
        return FALSE;
    if (!m_hWnd) return FALSE;
    SetForegroundWindow();
    Yul::AllowCopyDataMessage();
    return TRUE;
}

int CBaseWnd::OnCreate(LPCREATESTRUCT cs) {
    // 1.
    SendUsageReport();
    Yul::TraceToReceiver(L"CBaseWnd::OnCreate(LPCREATESTRUCT lpCreateStruct)");
    // 2.
    if (CWnd::OnCreate(cs) == -1) return -1;
    const HWND self = m_hWnd;
    // A start with something to open loads the filter modules meanwhile.
    if (!StartupCommandLine().empty()) StartFilterModulePreload();
    // 3-4.
    m_snap.Attach(m_hWnd, 12);
    m_hAccel = LoadAcceleratorsW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(mainwnd::kAcceleratorsMain));
    m_hAccel2 = LoadAcceleratorsW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(mainwnd::kAcceleratorsPlaylist));
    // 5. The playlist.
    CreatePlaylist();
    // 6-7. The mixers and the system volume notices. Each is a connection of
    // its own to the sound server; a start makes them ahead (see
    // CVekApp::InitInstance), and these opens take them.
    m_speakerMixer->SetNotifyWindow(m_hWnd);
    m_speakerMixer->m_bOpen = m_speakerMixer->Open() == 1;
    // The sink reports more than volume changes (a stream starting or
    // stopping on it): the volume at start is the one already seen, so that
    // only a change of it is shown.
    if (m_speakerMixer->m_bOpen) m_nLastWaveNotified = m_speakerMixer->GetVolume();
    m_waveMixer->SetNotifyWindow(m_hWnd);
    m_waveMixer->m_bOpen = m_waveMixer->OpenSpeakers() == 1;
    CreateEndpointVolumeCallback();
    // 8.
    m_captureParams = SCaptureParams{g_setting.iVCapFormat, g_setting.dwVCapInterval, g_setting.dwVCapFrames,
                                     g_setting.sVCapFolder, g_setting.bCaptureUsingExactRatio};
    // 9-10. A random skin and logo.
    if (g_setting.bSkinRandom) PickRandomSkin();
    if (g_setting.bLogoRandom) {
        std::list<std::wstring> logos;
        if (GetLogoList(logos) && !logos.empty()) {
            auto it = logos.begin();
            std::advance(it, std::rand() % static_cast<int>(logos.size()));
            g_setting.sLogoFileName = *it;
        }
    }
    // 11-12. The skin; the built-in default skin when it fails.
    std::wstring skinName = g_setting.sSkinFileName;
    std::wstring skinFile = g_setting.sSkinXmlFileName;
    if (!g_setting.sSetOemSkin.empty()) {
        skinName = g_setting.sSetOemSkin;
        skinFile = L"SKIN.XML";
        g_setting.sSetOemSkin.clear();
    }
    m_nWindowAlpha = 100;
    if (!OpenSkin(skinName, skinFile)) {
        g_setting.sSkinFileName.clear();
        g_setting.sSkinXmlFileName = L"SKIN.XML";
        if (!OpenSkin(g_setting.sSkinFileName, g_setting.sSkinXmlFileName)) {
            PostMessage(WM_CLOSE, 0, 0);
            return 0;
        }
        skinName = g_setting.sSkinFileName;
    }
    // 13-14. Transparency and the size for the skin's default video.
    SetSkinSliderPos(mainwnd::kSkinTransparencySlider, g_setting.nWindowAlpha);
    if (g_setting.nWindowAlpha != 100) ApplyWindowTransparency(g_setting.nWindowAlpha);
    ResizeWindowToVideo(100);
    // 15.
    if (ShouldShowBridgeNotice()) {
        g_setting.bBridgeNotice = 1;
        g_setting.bShowChannelWnd = 0;
    }
    // 16. Position on the work area of the window's monitor.
    PlaceAtStart();
    // 17-18.
    if (g_setting.nOnTopMode == 1) SetTopMost(true);
    SetTimer(mainwnd::kTimerMain, 500);
    SetTimer(mainwnd::kTimerSecond, 1000);
    CreateTaskbarControl();
    // 19. Volume sliders.
    SetSkinSliderPos(mainwnd::kSkinVolumeSlider1, g_setting.nVolume);
    SetSkinSliderPos(mainwnd::kSkinVolumeSlider2, g_setting.nVolume);
    SetSkinSliderPos(mainwnd::kSkinVolumeSlider210, 200 - g_setting.nVolume);
    // 20-24. Tray icon, panels, side window, media remote, pages.
    ShowTrayIcon(FALSE);
    CreateLayeredPanels();
    PlaceSideWindows();
    EnableBluetoothKeys(g_setting.bSupportBluetooth, FALSE);
    StartSleepWatcher();
    InitMiniAppHost();
    StartWebPages();
    // 25.
    if (g_setting.bChangeWindowSize2) {
        ResizeWindowToVideo(100);
    } else {
        CRect before;
        GetWindowRect(&before);
        Yul::KeepWindowOnScreen(m_hWnd);
        CRect after;
        GetWindowRect(&after);
        Yul::TraceToReceiver(L"nochange:%d %d %d %d - %d %d %d %d", int(before.left), int(before.top),
                             int(before.right), int(before.bottom), int(after.left), int(after.top), int(after.right),
                             int(after.bottom));
    }
    // 26-27.
    // The skin opened, which a one-time skin replaces for this start only.
    if (g_setting.bBeginFullScreen || skinName == L"touch") SetScreenMode(1, 0, 0);
    BringToForeground();
    // 28-29.
    CallSkinScriptIfDefined(L"OnInit");
    LoadDspPlugin(g_setting.sCurDSPPath, g_setting.iCurDSPMod);
    // Later starts hand over from here on; what they send runs after this
    // window is made (and after any box its own open shows).
    if (m_onReadyForHandOffs) m_onReadyForHandOffs(m_hWnd);
    // 30. The command line, or the recent playlist.
    std::wstring commandLine = StartupCommandLine();
    if (!commandLine.empty()) {
        if (commandLine.front() != L'"' && commandLine.size() <= 260 && Yul::FileExistsAtPath(commandLine))
            commandLine = L"\"" + commandLine + L"\"";
        OnChannelHide();
        OpenCmdLine(commandLine);
        // The open may ask (similar files, an error): the window can be closed
        // while its box is up, and what follows needs a live window.
        if (ClosedDuringCreate(self)) return -1;
    } else if (g_setting.bRecentPlayList) {
        const std::wstring recent = Yul::GetMakerAppDataFolder(L"VekPlayer") + L"recent.asx";
        if (Yul::FileExistsAtPath(recent)) {
            AddUrlToPlaylist(recent, L"");
            SelectPlaylistEntryByPath(g_setting.sRecentFile);
        }
    }
    // 31. No sound output.
    if (g_setting.bNoticeNoSoundCard == 1 && !HasSoundOutput()) {
        int32_t check = 0;
        // One OK button beside the check box: a box without buttons could only
        // be dismissed with the Escape key.
        MessageDlg(m_hWnd, mainwnd::StringTable(L"lang_NoSoundCard"), GetProductDisplayName(), 0, MESSAGEDLG_CHECKBOX,
                   MessageDlgExtra(mainwnd::StringTable(L"IDS_NO_NOTICE_AGAIN")), nullptr, &check);
        if (check) g_setting.bNoticeNoSoundCard = 0;
        if (ClosedDuringCreate(self)) return -1;
    }
    // Settings files that could not be read whole were set aside meanwhile.
    ShowSetAsideSettingsNotice();
    // Saves that fail from now on are told in this window (and those before it).
    const HWND window = m_hWnd;
    vek::registry::SetUnsavedFilesListener(
        [window] { ::PostMessageW(window, WM_VEK_SETTINGS_UNSAVED, 0, 0); });
    ShowUnsavedSettingsNotice();
    // 32-34. The graph thread; remote commands are taken from here on.
    StartGraphThread();
    SetLiveClientWindow();
    m_bCreated = 1;
    if (HasPendingHandOffs()) PostMessage(WM_VEK_RUN_HANDOFFS, 0, 0);
    // The end of the desktop session (or SIGTERM) comes as WM_QUERYENDSESSION.
    mainwnd::WatchSessionEnd(m_hWnd);
    // 35-38. Pages and the search box.
    RefreshWebMoviePage();
    NotifyPagesPlayState();
    PrepareSearchBox();
    // 39.
    CreateTextToSpeech();
    return 0;
}

bool CBaseWnd::ClosedDuringCreate(HWND self) {
    return m_bExiting || !self || m_hWnd != self || !::IsWindow(self);
}

void CBaseWnd::PlaceAtStart() {
    CRect r;
    GetWindowRect(&r);
    RECT work{};
    Yul::GetMonitorWorkArea(r, &work, nullptr);
    const POINT saved = g_setting.posMainWnd2;
    if (saved.x == -128 && saved.y == -128) {
        int width = r.Width();
        if (SkinControl(mainwnd::kSkinChannelWindow) && !g_setting.bBridgeNotice && g_setting.bShowChannelWnd)
            width += m_nChannelDockWidth;
        const int x = work.left + ((work.right - work.left) - width) / 2;
        const int y = work.top + ((work.bottom - work.top) - r.Height()) / 2;
        SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (g_setting.bChangeWindowSize2) {
        const POINT p = mainwnd::DockedPosition(saved, r.Size(), g_setting.nWDPMainWnd, work);
        SetWindowPos(nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        g_setting.posMainWnd2 = p;
    } else {
        const SIZE size = mainwnd::ClampedWindowSize(g_setting.sizeMainWnd, m_nMinTrackWidth, m_nMinTrackHeight,
                                                     m_nMaxTrackWidth, m_nMaxTrackHeight);
        SetWindowPos(nullptr, saved.x, saved.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

bool CBaseWnd::HasSoundOutput() {
    return !vek::media::AudioOutput::ListSinks().empty();
}

std::wstring CBaseWnd::StartupCommandLine() {
    CWinApp* app = AfxGetApp();
    return app && app->m_lpCmdLine ? std::wstring(app->m_lpCmdLine) : std::wstring();
}

// The stored skin name (a one-time skin at start-up is not stored).
std::wstring CBaseWnd::CurrentSkinName() {
    return g_setting.sSkinFileName;
}
