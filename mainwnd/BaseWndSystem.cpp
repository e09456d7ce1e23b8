// The window's own handlers: painting (the skin draws everything), focus and
// the cursor, the size limits, the caption commands of the skin, activation,
// the end of the desktop session, the window title, the resume switch, the
// update launcher's result and the closing notices of the modeless dialogs.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "common/ShellHelpers.h"
#include "common/WindowPlacement.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SessionEnd.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/core/TraceMarks.h"
#include "platform/registry/RegistryControl.h"
#include "platform/text/TextConv.h"

void CBaseWnd::OnPaint() {
    PAINTSTRUCT ps;
    BeginPaint(m_hWnd, &ps);
    EndPaint(m_hWnd, &ps);
}

BOOL CBaseWnd::OnEraseBkgnd(CDC* dc) {
    if (m_skinGeometry.innerGapEmpty) return TRUE;
    return CWnd::OnEraseBkgnd(dc);
}

void CBaseWnd::OnSetFocus(CWnd* old) {
    CWnd::OnSetFocus(old);
    if (!m_bCursorShown || !(g_setting.nScreenMode > 0 || g_setting.bHideCursorAlways == 1)) return;
    if (m_nPagePlayState != 1 && m_nPagePlayState != 2) return;
    SetTimer(mainwnd::kTimerCursorHide, 2000);
    if (SkinControl(mainwnd::kSkinVideoHost) && !m_bRegionApplied) {
        m_bFullScreenReturn = 1;
        SetTimer(mainwnd::kTimerFullScreenReturn, 1000);
        m_bRegionApplied = 1;
    }
}

void CBaseWnd::OnKillFocus(CWnd* next) {
    CWnd::OnKillFocus(next);
    if (next && next->m_hWnd) {
        wchar_t text[64] = {};
        ::GetWindowTextW(next->m_hWnd, text, 64);
        if (std::wstring(text) == L"ActiveMovie Window") return;
    }
    SetCursorShown(1);
}

void CBaseWnd::OnGetMinMaxInfo(MINMAXINFO* info) {
    if (!info) return;
    int minWidth = m_nMinTrackWidth;
    if (SkinControl(mainwnd::kSkinChannelWindow) && g_setting.bShowChannelWnd == 1) minWidth += m_nChannelDockWidth;
    info->ptMinTrackSize.x = minWidth;
    info->ptMinTrackSize.y = m_nMinTrackHeight;
    if (m_nMaxTrackWidth != -1) {
        info->ptMaxSize.x = m_nMaxTrackWidth;
        info->ptMaxTrackSize.x = m_nMaxTrackWidth;
    }
    if (m_nMaxTrackHeight != -1) {
        info->ptMaxSize.y = m_nMaxTrackHeight;
        info->ptMaxTrackSize.y = m_nMaxTrackHeight;
    }
}

void CBaseWnd::OnSysClose() {
    PostMessage(WM_CLOSE, 0, 0);
}

void CBaseWnd::OnSysMaximize() {
    if (g_setting.nScreenMode > 0) {
        SetScreenMode(0, 0, 1);
        return;
    }
    WINDOWPLACEMENT noted{};
    noted.length = sizeof noted;
    GetWindowPlacement(m_hWnd, &noted);
    if (noted.showCmd == SW_SHOWMAXIMIZED) {
        ShowWindow(SW_RESTORE);
        UpdateMaximizeButton(0);
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_ScreenRestore"));
        m_rcDragStart = RECT{9999, 9999, 0, 0};
        m_ptSnapPreview = POINT{9999, 9999};
        return;
    }
    if (m_ptSnapPreview.x != 9999 || m_ptSnapPreview.y != 9999)
        SetWindowPos(nullptr, m_ptSnapPreview.x, m_ptSnapPreview.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_bMaximizing = 1;
    ShowWindow(SW_SHOWMAXIMIZED);
    m_bMaximizing = 0;
    UpdateMaximizeButton(0);
    LayoutSkinWindow(0);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_Maximize"));
    WINDOWPLACEMENT now{};
    now.length = sizeof now;
    GetWindowPlacement(m_hWnd, &now);
    const bool noDrag = m_rcDragStart.left == 9999 && m_rcDragStart.top == 9999 && m_rcDragStart.right == 0 &&
                        m_rcDragStart.bottom == 0;
    now.rcNormalPosition = noDrag ? noted.rcNormalPosition : m_rcDragStart;
    SetWindowPlacement(m_hWnd, &now);
}

void CBaseWnd::OnSysMinimize() {
    ShowWindow(SW_MINIMIZE);
    if (TrayIconShown()) ShowWindow(SW_HIDE);
    if (g_setting.bEnableMinimizePause == 1 && GraphPlaybackState() >= 4) GraphPlay(false);
    if (SkinControl(mainwnd::kSkinVideoHost) && g_setting.nScreenMode > 0) {
        KillTimer(mainwnd::kTimerFullScreenReturn);
        RemoveVideoHostRegion(true);
        m_bRegionApplied = 0;
    } else if (m_bBorderless && SkinControl(mainwnd::kSkinVideoHost)) {
        RemoveVideoHostRegion(false);
    }
}

void CBaseWnd::OnOnTopButton() {
    const int mode = g_setting.nOnTopMode;
    const int next = (mode >= -1 && mode <= 1) ? mode + 1 : 0;
    SetOnTopMode(next, TRUE);
}

void CBaseWnd::OnActivateApp(BOOL active, DWORD thread) {
    CWnd::OnActivateApp(active, thread);
    if (g_setting.nScreenMode > 0) ChangeDisplayMode(active);
    SetActiveImage(active != FALSE);
}

BOOL CBaseWnd::OnQueryEndSession() {
    vek::core::TraceMark("session_end_asked");
    m_bExiting = 1;
    // A subtitle converter still running is ended: the process leaves below
    // without the window's close.
    CancelSubtitleConversion();
    ForgetFirstInstanceWindow();
    // What the window's close would store is stored first, without the close:
    // closing the media, tearing the graph down and joining its threads take
    // long on a loaded machine, and the session's end has a bound
    // (SessionEnd.h). Then every setting and the bookmarks, in one step.
    RememberWindowPlacement();
    KeepFullScreenPanelsShown();
    // A media still opening (on the graph thread) has no place to keep yet.
    if (m_pGraph && m_iMediaLoadState == MLS_OPEN) RememberMediaForResume(m_pGraph);
    SaveRecentPlaylist();
    vek::core::TraceMark("session_end_stored");
    g_setting.Save();
    vek::core::TraceMark("session_end_saved");
    // Nothing is left to save: the program leaves here (the desktop drops the
    // screen-saver inhibition of a client that is gone, and the sound server
    // its streams). Without a leave action the window closes as usual.
    mainwnd::LeaveAfterSessionSave();
    PostMessage(WM_CLOSE, 0, 0);
    return TRUE;
}

void CBaseWnd::ShowSetAsideSettingsNotice() {
    // The registry set the files aside while the settings were read, before
    // this window was there to tell; it tells each one once.
    const std::vector<vek::registry::SetAsideHive> files = vek::registry::TakeSetAsideHives();
    if (files.empty() || !m_hWnd) return;
    std::wstring text = L"Some settings could not be read: the settings file\n";
    for (const vek::registry::SetAsideHive& f : files)
        text += vek::text::Utf8ToWide(f.file.string()) + L"\n(" + vek::text::Utf8ToWide(f.why) +
                L")\nwas set aside as\n" + vek::text::Utf8ToWide(f.aside.string()) + L"\n";
    text += L"Every setting that could be read was kept; the others are back to their defaults.";
    if (m_hSettingsNotice && ::IsWindow(m_hSettingsNotice)) CloseModelessMessageDlg(m_hSettingsNotice);
    m_hSettingsNotice = ShowModelessMessageDlg(m_hWnd, text, GetProductDisplayName(), 0, 1);
}

LRESULT CBaseWnd::OnSettingsUnsaved(WPARAM, LPARAM) {
    ShowUnsavedSettingsNotice();
    return 0;
}

void CBaseWnd::ShowUnsavedSettingsNotice() {
    if (!m_hWnd) return;
    const std::vector<vek::registry::UnsavedFile> files = vek::registry::UnsavedFiles();
    std::wstring text;
    if (!files.empty()) {
        text = L"Your changes could not be saved:\n";
        for (const vek::registry::UnsavedFile& f : files)
            text += vek::text::Utf8ToWide(f.file.string()) + L"\n(" + vek::text::Utf8ToWide(f.why) + L")\n";
        text += L"They are kept while the player runs and saved again at the next save: when a setting "
                L"changes, and when the player ends.";
    }
    const bool shown = m_hUnsavedNotice && ::IsWindow(m_hUnsavedNotice);
    if (shown && text == m_unsavedNoticeText) return;
    if (shown) CloseModelessMessageDlg(m_hUnsavedNotice);
    m_hUnsavedNotice = nullptr;
    m_unsavedNoticeText = text;
    // Everything saved after all: nothing left to tell.
    if (!text.empty()) m_hUnsavedNotice = ShowModelessMessageDlg(m_hWnd, text, GetProductDisplayName(), 0, 1);
}

void CBaseWnd::OnRecentPlayPos() {
    g_setting.bUseRecentFilePosition = 1 - g_setting.bUseRecentFilePosition;
}

LRESULT CBaseWnd::OnLauncherResult(WPARAM wParam, LPARAM) {
    if (HandleLauncherResult(static_cast<int>(wParam))) PostMessage(WM_CLOSE, 0, 0);
    return 0;
}

LRESULT CBaseWnd::OnPlayInfoClose(WPARAM, LPARAM) {
    DestroyPlayInfoDialog();
    return 0;
}

LRESULT CBaseWnd::OnGrabBitmapClose(WPARAM, LPARAM) {
    StopCaptureThread();
    m_bStopCapture = 1;
    DestroyGrabBitmapDialog();
    return 0;
}

LRESULT CBaseWnd::OnGifPause(WPARAM wParam, LPARAM) {
    SetCaptureRecordingState(wParam != 0);
    return 0;
}

LRESULT CBaseWnd::OnCapAudioClose(WPARAM, LPARAM) {
    DestroyCapAudioDialog();
    return 0;
}

LRESULT CBaseWnd::OnBmEditClose(WPARAM, LPARAM) {
    DestroyBookmarkEditDialog();
    return 0;
}

void CBaseWnd::UpdateWindowTitle(const std::wstring& title) {
    const std::wstring product = GetProductDisplayName();
    if (m_hWnd) SetWindowText(title.empty() ? product : title + L" - " + product);
    SetSkinText(mainwnd::kSkinTitle1, title);
    SetSkinText(mainwnd::kSkinTitle2, title);
    UpdateTrayTip();
}

void CBaseWnd::BringToForeground() {
    if (!m_hWnd) return;
    // The instance that handed its command line over cannot restore another
    // process's window here, so the window restores itself; a maximised one
    // stays maximised.
    if (Yul::GetWindowShowState(m_hWnd) != SW_SHOWMAXIMIZED) ShowWindow(SW_RESTORE);
    Yul::ForceForegroundWindow(m_hWnd);
}
