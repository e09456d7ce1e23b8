// Full screen: the control window leaves its container for a topmost pop-up
// over the container's monitor, and goes back into it at its old size.

#include "vekx/VekXCtrl.h"

#include "engine/VideoWnd.h"
#include "vekx/Dummy4Full.h"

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
        ::ShowWindow(m_hWnd, SW_HIDE);
        LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
        style = (style & ~static_cast<LONG>(WS_CHILD)) | static_cast<LONG>(WS_POPUP);
        ::SetParent(m_hWnd, nullptr);
        ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
        ::SetWindowLongW(m_hWnd, GWL_EXSTYLE,
                         ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) | static_cast<LONG>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, screen.left, screen.top, screen.right - screen.left,
                       screen.bottom - screen.top, SWP_FRAMECHANGED);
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
        ::ShowWindow(m_hWnd, SW_SHOW);
    }
    LayoutVideo();
    Release();
}

void CVekXCtrl::ToggleFullScreen() {
    const bool on = m_fullScreen == 0;
    SetFullScreen(on);
    m_fullScreen = on ? 1 : 0;
}
