#pragma once
// The slide-in notification window: a small borderless pop-up (class
// "TrayMessage") at the corner of the work area next to the taskbar, showing
// an HTML page for a few seconds. The page goes to a fresh file in the
// process's private temporary folder; the main window receives the clicks on
// its links as the browser's event receiver. One notification is current at
// a time.

#include "platform/user/WinUser.h"

#include <string>

class CWebBrowserEventReceiver;

// Closes the current notification and shows a new one with the page (written
// in the code page, 0 the ANSI one), for displayMs (0: until closed). True
// when the window was made.
bool CreateTrayMessageWindow(CWebBrowserEventReceiver* receiver, HINSTANCE instance, const std::wstring& page,
                             int displayMs, int codePage);
// Asks the current notification to close.
void CloseTrayMessageWindow();
// Places the window in the corner next to the taskbar and shows it (or hides
// it); `clamp` cuts a window higher than the work area. False when the window
// is gone or the animation fails.
bool ShowTrayMessageWindow(HWND hwnd, int kind, int timeMs, bool show, bool clamp);

namespace vek::online {
// The current notification window (null when none) and its page file.
HWND CurrentTrayMessageWindow();
std::wstring CurrentTrayMessagePageFile();
// The animation flags of a kind for a taskbar edge (1 bottom, 2 top, 3 left, 4 right).
DWORD TrayAnimationFlags(int kind, int edge, bool show);
inline constexpr UINT_PTR kTrayDisplayTimer = 19671;
inline constexpr UINT_PTR kTrayHoverTimer = 19672;
} // namespace vek::online
