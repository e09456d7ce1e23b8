#pragma once
// Shell pieces of the desktop: dropped files (WM_DROPFILES on windows with
// WS_EX_ACCEPTFILES or DragAcceptFiles) and the notification-area icon over
// Qt's system tray icon.

#include "platform/core/Guid.h"
#include "platform/ui/WinDialogs.h"

// ---- dropped files ----
// An HDROP is global memory holding a DROPFILES block followed by the names
// (wide, each zero-terminated, one more zero at the end).
struct DROPFILES {
    DWORD pFiles; // offset of the names
    POINT pt;     // the drop point, client coordinates (screen when fNC)
    BOOL fNC;
    BOOL fWide;
};
using LPDROPFILES = DROPFILES*;
void DragAcceptFiles(HWND hwnd, BOOL accept);
// With index 0xFFFFFFFF: the number of files. With a null buffer: the length of
// the name. Otherwise copies at most maxCount - 1 characters and a terminator
// and answers the characters copied.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT maxCount);
inline UINT DragQueryFile(HDROP d, UINT i, LPWSTR f, UINT m) {
    return DragQueryFileW(d, i, f, m);
}
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);
// An HDROP block of the paths and point (for drops made by this program).
HDROP MakeDropFiles(const std::vector<std::wstring>& paths, POINT pt, bool nonClient);

// ---- notification-area icon ----
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010
#define NIF_GUID 0x00000020
#define NIF_REALTIME 0x00000040
#define NIF_SHOWTIP 0x00000080
#define NIS_HIDDEN 0x00000001
#define NIS_SHAREDICON 0x00000002
#define NIIF_NONE 0x00000000
#define NIIF_INFO 0x00000001
#define NIIF_WARNING 0x00000002
#define NIIF_ERROR 0x00000003
#define NIIF_USER 0x00000004
#define NIIF_NOSOUND 0x00000010
#define NIN_SELECT (WM_USER + 0)
#define NIN_KEYSELECT (WM_USER + 1)
#define NIN_BALLOONSHOW (WM_USER + 2)
#define NIN_BALLOONHIDE (WM_USER + 3)
#define NIN_BALLOONTIMEOUT (WM_USER + 4)
#define NIN_BALLOONUSERCLICK (WM_USER + 5)
#define NOTIFYICON_VERSION 3
#define NOTIFYICON_VERSION_4 4

struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
};
using NOTIFYICONDATA = NOTIFYICONDATAW;
using PNOTIFYICONDATAW = NOTIFYICONDATAW*;
// Icons are told apart by window and id. Clicks on the icon are posted to the
// window as the callback message with the id in wParam and the mouse message
// (WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONDBLCLK, ...) in lParam; a click on a
// balloon as NIN_BALLOONUSERCLICK. Fails without a Qt application (no shell).
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
inline BOOL Shell_NotifyIcon(DWORD m, PNOTIFYICONDATAW d) {
    return Shell_NotifyIconW(m, d);
}
