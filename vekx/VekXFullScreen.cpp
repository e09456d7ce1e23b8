// Full screen: the control window leaves its container for a topmost pop-up
// over the container's monitor, and goes back into it at its old size.

#include "vekx/VekXCtrl.h"

#include "engine/VideoWnd.h"
#include "platform/gdi/LayeredWindows.h"
#include "skin/YXConEdit.h"
#include "skin/YXWindowMain.h"
#include "vekx/Dummy4Full.h"

namespace vekxfullscreen_impl {
constexpr UINT_PTR kTimerHideCursor = 2;
} // namespace vekxfullscreen_impl

void CVekXCtrl::SetFullScreen(bool on) {
    if (!m_hWnd) return;
    AddRef();
    if (on) {
        m_savedHost = ::GetParent(m_hWnd);
        RECT hostRect{}, own{};
        if (m_savedHost) ::GetWindowRect(m_savedHost, &hostRect);
        ::GetWindowRect(m_hWnd, &own);
        RECT screen{0, 0, GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN)};
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (HMONITOR monitor = MonitorFromRect(&hostRect, MONITOR_DEFAULTTONEAREST);
            monitor && GetMonitorInfoW(monitor, &info))
            screen = info.rcMonitor;
        ShowFrames(false);
        if (m_skin) {
            // No border sizing and no shaped window over the whole screen.
            m_skin->hitTestMode = 0;
            m_skin->regionFromControls = 0;
        }
        ::ShowWindow(m_hWnd, SW_HIDE);
        LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
        style = (style & ~static_cast<LONG>(WS_CHILD)) | static_cast<LONG>(WS_POPUP);
        ::SetParent(m_hWnd, nullptr);
        ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
        ::SetWindowLongW(m_hWnd, GWL_EXSTYLE,
                         ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) | static_cast<LONG>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, screen.left, screen.top, screen.right - screen.left,
                       screen.bottom - screen.top, SWP_FRAMECHANGED);
        // The video keeps the whole screen; the control bar only clips it.
        if (auto* movie = dynamic_cast<YXConWindow*>(SkinControl(kIdMovie))) movie->regionMode = 1;
        ::ShowWindow(m_hWnd, SW_SHOW);
        // The pulse dialog makes the desktop treat the new pop-up as the
        // foreground full-screen window; it closes itself at once.
        vek::vekx::CDummy4Full pulse;
        pulse.DoModal();
        m_savedWidth = own.right - own.left;
        m_savedHeight = own.bottom - own.top;
        EnableWindow(m_enabled);
    } else {
        ::ShowWindow(m_hWnd, SW_HIDE);
        if (m_skin) {
            m_skin->hitTestMode = 1;
            m_skin->regionFromControls = 1;
        }
        ShowFrames(!m_nude);
        if (auto* movie = dynamic_cast<YXConWindow*>(SkinControl(kIdMovie))) movie->regionMode = 0;
        if (m_video && m_video->m_hWnd) ::SetWindowRgn(m_video->m_hWnd, nullptr, TRUE);
        // Topmost is a state of top-level windows: it goes before the window
        // goes back into the page.
        ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (m_savedHost && ::IsWindow(m_savedHost)) ::SetParent(m_hWnd, m_savedHost);
        LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
        style = (style & ~static_cast<LONG>(WS_POPUP)) | static_cast<LONG>(WS_CHILD);
        ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
        ::SetWindowLongW(m_hWnd, GWL_EXSTYLE,
                         ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, m_savedWidth, m_savedHeight, SWP_NOZORDER | SWP_FRAMECHANGED);
        if (m_savedHost && ::IsWindow(m_savedHost)) ::SetFocus(m_savedHost);
        ShowCursorState(true);
        ::ShowWindow(m_hWnd, SW_SHOW);
    }
    if (m_skin)
        FitSkinWindow();
    else
        LayoutVideo();
    Release();
}

void CVekXCtrl::ToggleFullScreen() {
    // Switching moves the focus (back to the page when leaving), and the focus
    // loss must not switch again half way through.
    // Without a window there is nothing to switch: a page's put before the
    // control is placed leaves it as it is.
    if (m_switchingFullScreen || !m_hWnd) return;
    m_switchingFullScreen = true;
    const bool on = m_fullScreen == 0;
    SetFullScreen(on);
    m_fullScreen = on ? 1 : 0;
    m_switchingFullScreen = false;
}

POINT CVekXCtrl::s_lastCursor{0, 0};

// The system keeps one display count for the cursor: the control moves it by
// at most one each way, whatever the order of moves and timers.
void CVekXCtrl::ShowCursorState(bool show) {
    if (show != m_cursorShown) ::ShowCursor(show ? TRUE : FALSE);
    m_cursorShown = show;
}

void CVekXCtrl::OnMouseMoved() {
    POINT pt{};
    if (!::GetCursorPos(&pt)) return;
    // Windows send moves without a move (a window shown under the cursor).
    if (pt.x == s_lastCursor.x && pt.y == s_lastCursor.y) return;
    s_lastCursor = pt;
    ShowCursorState(true);
    OnFullScreenMouse(pt);
    if (m_fullScreen && m_hWnd) SetTimer(vekxfullscreen_impl::kTimerHideCursor, 2000);
}

void CVekXCtrl::OnCursorTimer() {
    KillTimer(vekxfullscreen_impl::kTimerHideCursor);
    if (m_fullScreen && ::GetActiveWindow() == m_hWnd && !m_contextMenuOpen) ShowCursorState(false);
}

void CVekXCtrl::OnFocusLost() {
    // A click into another window brings the control back into its page.
    if (m_fullScreen) ToggleFullScreen();
}

void CVekXCtrl::TakeFocusOnClick() {
    if (m_hWnd && ::GetFocus() != m_hWnd) ::SetFocus(m_hWnd);
}
