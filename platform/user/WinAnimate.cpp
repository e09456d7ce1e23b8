// Window animation (shown at once) and the taskbar query over the monitors' work areas.

#include "platform/user/WinAnimate.h"

#include "platform/core/WinError.h"

// Turns both calls into plain queries and one state change: the animation call checks the window's
// own style bit before a single ShowWindow, and the taskbar call compares the primary monitor's
// full and work rectangles.
BOOL AnimateWindow(HWND hwnd, DWORD, DWORD flags) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const bool visible = (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
    const bool hide = (flags & AW_HIDE) != 0;
    // Hiding needs a visible window and showing a hidden one, so the two flags must match: visible
    // with no AW_HIDE is true against false and is refused.
    if (visible != hide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ShowWindow(hwnd, hide ? SW_HIDE : ((flags & AW_ACTIVATE) ? SW_SHOW : SW_SHOWNOACTIVATE));
    return TRUE;
}

UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data) {
    if (message != ABM_GETTASKBARPOS || !data) return FALSE;
    const POINT origin{0, 0};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &info)) return FALSE;
    const RECT& m = info.rcMonitor;
    const RECT& w = info.rcWork;
    // The first edge that differs wins, bottom before top, left and right. With a monitor 1080
    // high and a work area ending at 1040, the strip is rows 1040 to 1080.
    if (w.bottom < m.bottom) {
        data->uEdge = ABE_BOTTOM;
        data->rc = RECT{m.left, w.bottom, m.right, m.bottom};
    } else if (w.top > m.top) {
        data->uEdge = ABE_TOP;
        data->rc = RECT{m.left, m.top, m.right, w.top};
    } else if (w.left > m.left) {
        data->uEdge = ABE_LEFT;
        data->rc = RECT{m.left, m.top, w.left, m.bottom};
    } else if (w.right < m.right) {
        data->uEdge = ABE_RIGHT;
        data->rc = RECT{w.right, m.top, m.right, m.bottom};
    } else {
        return FALSE;
    }
    return TRUE;
}
