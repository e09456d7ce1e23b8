#pragma once
// Windows and messages: the Windows window-manager functions over the window
// layer (wide forms, with unsuffixed aliases; a few narrow forms where callers
// use them). Window handles are entries of a process-wide table; each window
// belongs to the thread that made it. See UserLayer.h for the back ends.
//
// Between processes only three things travel, over per-user Unix sockets:
// FindWindow by class and title, WM_COPYDATA (sent, with its result) and the
// WM_NULL liveness probe of SendMessageTimeout. Other messages to a window of
// another process fail with ERROR_ACCESS_DENIED.

#include "platform/core/Geometry.h"
#include "platform/user/UserDefs.h"

// ---- classes ----
ATOM RegisterClassW(const WNDCLASSW* wc);
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc);
int GetClassNameW(HWND hwnd, LPWSTR name, int maxCount);
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index);
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);
DWORD GetClassLongW(HWND hwnd, int index);
inline ATOM RegisterClass(const WNDCLASSW* wc) {
    return RegisterClassW(wc);
}
inline ATOM RegisterClassEx(const WNDCLASSEXW* wc) {
    return RegisterClassExW(wc);
}
inline BOOL UnregisterClass(LPCWSTR c, HINSTANCE i) {
    return UnregisterClassW(c, i);
}
inline BOOL GetClassInfoEx(HINSTANCE i, LPCWSTR c, WNDCLASSEXW* wc) {
    return GetClassInfoExW(i, c, wc);
}
inline int GetClassName(HWND h, LPWSTR n, int m) {
    return GetClassNameW(h, n, m);
}
inline ULONG_PTR GetClassLongPtr(HWND h, int i) {
    return GetClassLongPtrW(h, i);
}
inline ULONG_PTR SetClassLongPtr(HWND h, int i, LONG_PTR v) {
    return SetClassLongPtrW(h, i, v);
}

// A class name may also be given as an atom (MAKEINTATOM).
#define MAKEINTATOM(i) reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i)))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

// ---- windows ----
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
inline HWND CreateWindowW(LPCWSTR c, LPCWSTR n, DWORD s, int x, int y, int w, int h, HWND p, HMENU m,
                          HINSTANCE i, LPVOID a) {
    return CreateWindowExW(0, c, n, s, x, y, w, h, p, m, i, a);
}
inline HWND CreateWindowEx(DWORD e, LPCWSTR c, LPCWSTR n, DWORD s, int x, int y, int w, int h, HWND p,
                           HMENU m, HINSTANCE i, LPVOID a) {
    return CreateWindowExW(e, c, n, s, x, y, w, h, p, m, i, a);
}
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowUnicode(HWND hwnd);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
inline LRESULT DefWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}
inline LRESULT CallWindowProc(WNDPROC p, HWND h, UINT m, WPARAM w, LPARAM l) {
    return CallWindowProcW(p, h, m, w, l);
}
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
inline LONG GetWindowLong(HWND h, int i) {
    return GetWindowLongW(h, i);
}
inline LONG SetWindowLong(HWND h, int i, LONG v) {
    return SetWindowLongW(h, i, v);
}
inline LONG_PTR GetWindowLongPtr(HWND h, int i) {
    return GetWindowLongPtrW(h, i);
}
inline LONG_PTR SetWindowLongPtr(HWND h, int i, LONG_PTR v) {
    return SetWindowLongPtrW(h, i, v);
}
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
HANDLE GetPropW(HWND hwnd, LPCWSTR name);
HANDLE RemovePropW(HWND hwnd, LPCWSTR name);
inline BOOL SetProp(HWND h, LPCWSTR n, HANDLE d) {
    return SetPropW(h, n, d);
}
inline HANDLE GetProp(HWND h, LPCWSTR n) {
    return GetPropW(h, n);
}
inline HANDLE RemoveProp(HWND h, LPCWSTR n) {
    return RemovePropW(h, n);
}

HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND newParent);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetTopWindow(HWND hwnd);
inline HWND GetNextWindow(HWND h, UINT cmd) {
    return GetWindow(h, cmd);
}
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetDesktopWindow();
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);
// Top-level windows by class and title (null for either matches any); windows
// of the user's other processes are searched after this process's.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
inline HWND FindWindow(LPCWSTR c, LPCWSTR n) {
    return FindWindowW(c, n);
}
inline HWND FindWindowEx(HWND p, HWND a, LPCWSTR c, LPCWSTR n) {
    return FindWindowExW(p, a, c, n);
}
int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount);
int GetWindowTextLengthW(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
inline int GetWindowText(HWND h, LPWSTR t, int m) {
    return GetWindowTextW(h, t, m);
}
inline int GetWindowTextLength(HWND h) {
    return GetWindowTextLengthW(h);
}
inline BOOL SetWindowText(HWND h, LPCWSTR t) {
    return SetWindowTextW(h, t);
}
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
int GetDlgCtrlID(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);

// ---- messages ----
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result);
BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
inline BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
    return PostMessageW(h, m, w, l);
}
inline LRESULT SendMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
    return SendMessageW(h, m, w, l);
}
inline LRESULT SendMessageTimeout(HWND h, UINT m, WPARAM w, LPARAM l, UINT f, UINT t, PDWORD_PTR r) {
    return SendMessageTimeoutW(h, m, w, l, f, t, r);
}
inline BOOL SendNotifyMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
    return SendNotifyMessageW(h, m, w, l);
}
inline BOOL PostThreadMessage(DWORD t, UINT m, WPARAM w, LPARAM l) {
    return PostThreadMessageW(t, m, w, l);
}
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
inline BOOL GetMessage(LPMSG m, HWND h, UINT a, UINT b) {
    return GetMessageW(m, h, a, b);
}
inline BOOL PeekMessage(LPMSG m, HWND h, UINT a, UINT b, UINT r) {
    return PeekMessageW(m, h, a, b, r);
}
inline LRESULT DispatchMessage(const MSG* m) {
    return DispatchMessageW(m);
}
void PostQuitMessage(int exitCode);
BOOL WaitMessage();
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs,
                                DWORD wakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeoutMs, DWORD wakeMask,
                                  DWORD flags);
DWORD GetQueueStatus(UINT flags);
BOOL GetInputState();
LONG GetMessageTime();
DWORD GetMessagePos();
BOOL InSendMessage();
DWORD InSendMessageEx(LPVOID reserved);
BOOL ReplyMessage(LRESULT result);
BOOL IsHungAppWindow(HWND hwnd);
// Same number for the same name (without regard to case) in every process of
// the user, from 0xC000 to 0xFFFF; 0 on failure. Safe in static initialisers.
UINT RegisterWindowMessageW(LPCWSTR name);
UINT RegisterWindowMessageA(LPCSTR name);
inline UINT RegisterWindowMessage(LPCWSTR n) {
    return RegisterWindowMessageW(n);
}
// There is no integrity-level message filter here: always succeeds.
BOOL ChangeWindowMessageFilter(UINT msg, DWORD flag);

// ---- timers ----
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- geometry and state ----
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL BringWindowToTop(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
// A region (hrgn) is taken as the whole client area: regions belong to the drawing layer.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);

// ---- input and focus ----
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
// Input state is shared by the process's threads already: accepted, no effect.
BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);
int ShowCursor(BOOL show);
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL GetKeyboardState(PBYTE state);
UINT GetDoubleClickTime();

// ---- desktop ----
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);
inline BOOL GetMonitorInfo(HMONITOR m, LPMONITORINFO i) {
    return GetMonitorInfoW(m, i);
}
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);
BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT winIni);
inline BOOL SystemParametersInfo(UINT a, UINT p, PVOID d, UINT w) {
    return SystemParametersInfoW(a, p, d, w);
}
int GetSystemMetrics(int index);
DWORD GetSysColor(int index);
// The current mode of each display (mode 0 and ENUM_CURRENT_SETTINGS); the
// device is null or "\\.\DISPLAYn".
BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD modeNum, DEVMODEW* mode);
inline BOOL EnumDisplaySettings(LPCWSTR d, DWORD n, DEVMODEW* m) {
    return EnumDisplaySettingsW(d, n, m);
}
// The window layer changes no display mode: a mode that asks for what the
// primary display has now (every field named in dmFields) is "changed" at
// once, any other is DISP_CHANGE_BADMODE, for a test (CDS_TEST) as for the
// change itself. A null mode (back to the stored mode) always succeeds.
LONG ChangeDisplaySettingsW(DEVMODEW* mode, DWORD flags);
inline LONG ChangeDisplaySettings(DEVMODEW* m, DWORD f) {
    return ChangeDisplaySettingsW(m, f);
}

// ---- hooks ----
// Only thread-local hooks exist: WH_CBT, told of window creation alone
// (HCBT_CREATEWND, before WM_NCCREATE; a non-zero answer refuses the window),
// and WH_MOUSE, told (HC_ACTION, the message, a MOUSEHOOKSTRUCT) of every
// mouse message the thread's GetMessage or PeekMessage with PM_REMOVE takes; a
// non-zero answer discards the message. Other hook kinds fail with
// ERROR_INVALID_HOOK_FILTER, hooks of another thread or of every thread with
// ERROR_ACCESS_DENIED.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
inline HHOOK SetWindowsHookEx(int i, HOOKPROC p, HINSTANCE m, DWORD t) {
    return SetWindowsHookExW(i, p, m, t);
}
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// ---- cursor ----
// The cursor shape shown over this process's windows. Cursor objects belong to
// the control layer, which shows them (see SetCursorProvider in UserLayer.h);
// DefWindowProc sets the class cursor over the client area on WM_SETCURSOR.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// ---- synthetic input ----
// Input events go where the layer's synthetic input goes (see UserLayer.h):
// the capture window or the window under the point, the focus for keys.
// Answers the number of events inserted.
UINT SendInput(UINT count, LPINPUT inputs, int size);
