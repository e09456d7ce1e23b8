#pragma once
// Window animation and the taskbar query. No animation exists here: the
// window is shown or hidden at once, as Windows does when animations are off.
// The taskbar is the strip of the primary monitor outside its work area (as
// the desktop reports its panels); without such a strip there is none.

#include "platform/user/WinUser.h"

#define AW_HOR_POSITIVE 0x00000001
#define AW_HOR_NEGATIVE 0x00000002
#define AW_VER_POSITIVE 0x00000004
#define AW_VER_NEGATIVE 0x00000008
#define AW_CENTER 0x00000010
#define AW_HIDE 0x00010000
#define AW_ACTIVATE 0x00020000
#define AW_SLIDE 0x00040000
#define AW_BLEND 0x00080000

// Shows (or with AW_HIDE hides) the window; FALSE with ERROR_INVALID_WINDOW_HANDLE
// for a window that does not exist, or ERROR_INVALID_PARAMETER for a hide of a
// hidden window or a show of a shown one, as Windows answers.
BOOL AnimateWindow(HWND hwnd, DWORD time, DWORD flags);

#define ABM_GETTASKBARPOS 0x00000005
#define ABE_LEFT 0
#define ABE_TOP 1
#define ABE_RIGHT 2
#define ABE_BOTTOM 3

struct APPBARDATA {
    DWORD cbSize;
    HWND hWnd;
    UINT uCallbackMessage;
    UINT uEdge;
    RECT rc;
    LPARAM lParam;
};

// Only ABM_GETTASKBARPOS: TRUE with the taskbar's rectangle and edge, FALSE
// when there is no taskbar.
UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data);
