// Mouse input of the main window: clicks on the video area, double clicks,
// the middle and right buttons, the extra buttons, the wheel and movement.
// Each button and the wheel can be bound to one of fifteen actions; without a
// binding each has its built-in behaviour. Movement shows the cursor, arms its
// hiding, and in full-screen and borderless modes pops up the overlay panels.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/MouseInput.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"

#include <cstdlib>

namespace mainwnd {

// Actions 1 and 15 have no row here because DoMouseAction carries them out itself. A return of 0
// means "no command", and the caller then posts nothing.
UINT MouseActionCommand(int action) {
    switch (action) {
    case 2: return ID_PLAYLIST_TOGGLESHOW;
    case 3: return ID_CONTROLPANEL_TOGGLESHOW;
    case 4: return ID_SIZE_FULLSCREEN;
    case 5: return ID_SYS_MAXIMIZE;
    case 6: return ID_PLAYPAUSE;
    case 7: return ID_PLAYLISTNEXT;
    case 8: return ID_PLAYLISTPREV;
    case 9: return ID_FF;
    case 10: return ID_REW;
    case 11: return ID_PLAY_RATE_DEFAULT;
    case 12: return ID_PLAY_RATE_UP;
    case 13: return ID_PLAY_RATE_DN;
    default: return 0;
    }
}

// Works in client coordinates, with R and B as the right and bottom edges. The bottom has two
// strips: the pointer opens the panel in bottomShow, and while it stays in bottomKeep the panels
// are not hidden. With Hb 80, B 1080 and playing false in full screen, the panel opens from y 1040
// (80 / 2) but is kept from y 960 (80 * 3 / 2), so small movements at the edge don't make it
// flicker. With playing true, both strips are 120 high.
PanelZones ComputePanelZones(int R, int B, int Hb, int Ht, int Wl, int Wr, bool borderlessWindow, bool playing,
                             int channelWidth) {
    PanelZones z;
    const int bottomShow = borderlessWindow ? Hb : (playing ? Hb * 3 / 2 : Hb / 2);
    const int bottomKeep = borderlessWindow ? Hb : Hb * 3 / 2;
    z.bottomShow = RECT{0, B - bottomShow, R, B};
    z.bottomKeep = RECT{0, B - bottomKeep, R, B};
    const int top = borderlessWindow ? Ht : Ht * 3 / 2;
    z.top = RECT{0, 0, R, top};
    z.left = RECT{0, 0, 2 * Wl, B};
    const int third = B / 3;
    // A negative width means there is no channel width to use, so Wr sizes the right strip
    // instead. In full screen, the strip covers only the middle third of the height.
    if (channelWidth >= 0) {
        z.right = borderlessWindow ? RECT{R - channelWidth, 0, R, B} : RECT{R - 2 * channelWidth, third, R, B - third};
    } else {
        z.right = borderlessWindow ? RECT{R - Wr, top, R, B} : RECT{R - 2 * Wr, third, R, B - third};
    }
    return z;
}

} // namespace mainwnd

void CBaseWnd::DoMouseAction(int action) {
    if (action == 1) {
        OnSizeToFit();
        return;
    }
    if (action == 15) {
        PostMessage(WM_CLOSE, 0, 0);
        return;
    }
    // Posted rather than sent, so the mouse handler returns before the command runs.
    if (const UINT command = mainwnd::MouseActionCommand(action)) PostMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// False tells the caller that the click is still free for other uses. With any graph kind other
// than 3 that is the answer at once.
bool CBaseWnd::HandleDvdClick(CPoint point, int activate) {
    if (CurrentGraphKind() != 3) return false;
    return DvdClickAt(point, activate);
}

// Acts only in screen mode 0. Pressing the caption is simulated on the main window, which needs
// screen coordinates in the message. The message is sent, so the caller continues only once it has
// been handled.
void CBaseWnd::StartWindowDrag(CPoint point) {
    if (g_setting.nScreenMode != 0) return;
    POINT screen = point;
    ClientToScreen(&screen);
    HWND main = AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : m_hWnd;
    ::SendMessageW(main, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
}

// The first taker wins: the DVD, then a banner, then the configured action. The first two return
// early, so they also leave an open popup panel alone.
void CBaseWnd::OnLButtonDown(UINT flags, CPoint point) {
    if (HandleDvdClick(point, 1)) return;
    if (HasGraphObject() && TakeBannerClick(point)) return;
    if (g_setting.nLCMClk == 0) {
        StartWindowDrag(point);
        if (GraphHasGraph()) TogglePlayPauseNotice();
    } else if (g_setting.bLBtnNoDblClk == 1) {
        if (PointInVideoArea(point, false))
            DoMouseAction(g_setting.nLCMClk);
        else
            StartWindowDrag(point);
    } else if (PointInVideoArea(point, true)) {
        // The action waits a little longer than the double-click time, for example 520 ms for 500,
        // so that OnLButtonDblClk can still cancel it. The cursor position is kept in screen
        // coordinates for the check in OnSingleClickTimer.
        SetTimer(mainwnd::kTimerSingleClick, GetDoubleClickTime() + 20);
        POINT p{0, 0};
        GetCursorPos(&p);
        m_ptPendingClick = p;
    }
    HidePopupPanelOutside(point);
}

void CBaseWnd::OnSingleClickTimer() {
    // Window timers repeat, so without this the click action would run again and again.
    KillTimer(mainwnd::kTimerSingleClick);
    POINT p{0, 0};
    GetCursorPos(&p);
    const int dx = std::abs(p.x - m_ptPendingClick.x), dy = std::abs(p.y - m_ptPendingClick.y);
    // A pointer that has moved away since the press cancels the click. With a double-click size of
    // 4 pixels, a shift of 11 still counts and one of 12 does not.
    if (dx < 3 * GetSystemMetrics(SM_CXDOUBLECLK) && dy < 3 * GetSystemMetrics(SM_CYDOUBLECLK))
        DoMouseAction(g_setting.nLCMClk);
}

void CBaseWnd::OnLButtonDblClk(UINT flags, CPoint point) {
    // In this mode there are no double clicks: the second press counts as one more single click.
    if (g_setting.bLBtnNoDblClk == 1) {
        if (g_setting.nLCMClk != 0) DoMouseAction(g_setting.nLCMClk);
        return;
    }
    // The first press may have armed the single-click timer. It must be stopped before any return
    // below, or both actions would run.
    KillTimer(mainwnd::kTimerSingleClick);
    if (HandleDvdClick(point, 1)) return;
    if (g_setting.nMCLDblClk != 0) {
        DoMouseAction(g_setting.nMCLDblClk);
        return;
    }
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(m_hWnd, &wp);
    if (g_setting.nScreenMode > 0 || wp.showCmd == SW_SHOWMAXIMIZED)
        OnPlayPause();
    else
        OnSizeToFit();
}

void CBaseWnd::OnMButtonDown(UINT flags, CPoint point) {
    if (g_setting.nMCMClk != 0)
        DoMouseAction(g_setting.nMCMClk);
    else
        PostMessage(WM_COMMAND, MAKEWPARAM(ID_PLAYLIST_TOGGLESHOW, 0), 0);
}

void CBaseWnd::OnMButtonDblClk(UINT flags, CPoint point) {
    // A quick second press arrives as a double click, so it is passed on to count as a normal
    // press.
    OnMButtonDown(flags, point);
}

void CBaseWnd::OnRButtonUp(UINT flags, CPoint point) {
    if (g_setting.nMCRClk != 0) {
        DoMouseAction(g_setting.nMCRClk);
        return;
    }
    POINT screen = point;
    ClientToScreen(&screen);
    ShowContextMenu(screen.x, screen.y, -1, -1, 0);
}

void CBaseWnd::OnXButtonUp(WPARAM wParam) {
    switch (HIWORD(wParam)) {
    case 1:
        if (g_setting.nMCBtnX1 != 0)
            DoMouseAction(g_setting.nMCBtnX1);
        else
            OnRew();
        break;
    case 2:
        if (g_setting.nMCBtnX2 != 0)
            DoMouseAction(g_setting.nMCBtnX2);
        else
            OnFF();
        break;
    default:
        break;
    }
}

// A bound direction takes the wheel everywhere, even over the playlist. An unbound one goes to the
// playlist first, then is swallowed over the mini browser, and only then changes the volume.
BOOL CBaseWnd::OnMouseWheel(UINT flags, short delta, CPoint screenPoint) {
    if (delta > 0 && g_setting.nMCWheelUp != 0) {
        DoMouseAction(g_setting.nMCWheelUp);
        return TRUE;
    }
    if (delta < 0 && g_setting.nMCWheelDn != 0) {
        DoMouseAction(g_setting.nMCWheelDn);
        return TRUE;
    }
    if (WheelScrollsPlaylist(screenPoint, delta)) return TRUE;
    if (IsSkinControlVisible(mainwnd::kSkinMiniBrowser)) {
        RECT r{};
        if (HWND browser = SkinControlWindow(mainwnd::kSkinMiniBrowser)) {
            ::GetWindowRect(browser, &r);
            if (PtInRect(&r, screenPoint)) return TRUE;
        }
    }
    // Only the sign of delta counts: 120 and 240 both give a step of 5.
    const int step = delta >= 1 ? 5 : -5;
    if (flags & MK_CONTROL)
        AdjustWaveVolume(step);
    else if (flags & MK_SHIFT)
        AdjustMasterVolume(step);
    else if (delta > 0)
        OnVolumeUp();
    else
        OnVolumeDown();
    return TRUE;
}

void CBaseWnd::OnMouseMove(UINT flags, CPoint point) {
    HandleDvdClick(point, 0);
    POINT screen{0, 0};
    GetCursorPos(&screen);
    // A move message can arrive although the pointer stands still. Comparing screen positions
    // keeps such a message from bringing a hidden cursor back.
    if (screen.x != m_ptLastCursor.x || screen.y != m_ptLastCursor.y) {
        SetCursorShown(1);
        if (g_setting.nScreenMode > 0 || m_bBorderless) UpdateOverlayPanelsForPoint(point);
        // Setting the same timer again restarts it, so the two seconds count from the latest
        // movement.
        if (m_bCursorShown && (g_setting.nScreenMode > 0 || g_setting.bHideCursorAlways == 1) &&
            (m_nPagePlayState == 1 || m_nPagePlayState == 2))
            SetTimer(mainwnd::kTimerCursorHide, 2000);
    }
    m_ptLastCursor = screen;
    Default();
}

void CBaseWnd::UpdateOverlayPanelsForPoint(CPoint point) {
    CRect client;
    GetClientRect(&client);
    const bool borderlessWindow = g_setting.nScreenMode == 0 && m_bBorderless;
    const bool playing = GraphPlaybackState() >= 3;
    const int channelWidth = SkinControlWidth(mainwnd::kSkinChannelStatic);
    // Passed on in the calls below, so that opening or hiding another panel leaves a visible
    // channel window as it is.
    const int c = IsChannelWindowVisible() ? 1 : 0;
    const mainwnd::PanelZones z =
        mainwnd::ComputePanelZones(client.right, client.bottom, m_nPanelBottomHeight, m_nPanelTopHeight,
                                   m_nPanelLeftWidth, m_nPanelRightWidth, borderlessWindow, playing, channelWidth);
    // The order settles the corners: a point in both the bottom and left strips opens the bottom
    // panel.
    if (PtInRect(&z.bottomShow, point)) {
        ShowOverlayPanels(1, 0, 0, c, 1, 0);
    } else if (PtInRect(&z.top, point)) {
        ShowOverlayPanels(0, 1, 0, c, 1, 0);
    } else if (PtInRect(&z.left, point)) {
        ShowOverlayPanels(0, 0, 1, c, 1, 0);
    } else if (PtInRect(&z.right, point)) {
        if (!c) ShowOverlayPanels(0, 0, 0, 1, 1, 0);
    } else if (!PtInRect(&z.bottomKeep, point) && !PointInPopupPanel(point) && !IsLayeredNoticeVisible()) {
        // Hides the panels only when the pointer is outside every strip, including bottomKeep, and
        // no popup panel or notice is in the way.
        ShowOverlayPanels(0, 0, 0, c, 1, 0);
        if (borderlessWindow && !c) RemoveVideoHostRegion(false);
    }
}
