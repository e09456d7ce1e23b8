#pragma once
// Layered and shaped windows: per-pixel alpha content (UpdateLayeredWindow),
// whole-window alpha and colour keys (SetLayeredWindowAttributes), and window
// regions (SetWindowRgn). Under the Qt back end the window's widget shows the
// content translucently and its mask follows the region; the headless back
// end records them. Click-through (WS_EX_TRANSPARENT) is the window layer's
// hit testing.

#include "platform/gdi/WinGdi.h"

#include <vector>

#define ULW_COLORKEY 0x00000001
#define ULW_ALPHA 0x00000002
#define ULW_OPAQUE 0x00000004
#define ULW_EX_NORESIZE 0x00000008
#define LWA_COLORKEY 0x00000001
#define LWA_ALPHA 0x00000002

// Fails (ERROR_INVALID_PARAMETER) for a window without WS_EX_LAYERED, or one
// whose look was set with SetLayeredWindowAttributes, as on Windows.
BOOL UpdateLayeredWindow(HWND hwnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc,
                         COLORREF crKey, BLENDFUNCTION* pblend, DWORD dwFlags);
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* pcrKey, BYTE* pbAlpha, DWORD* pdwFlags);
// The window takes the region: the caller must not use or delete it afterwards.
int SetWindowRgn(HWND hwnd, HRGN hrgn, BOOL redraw);
int GetWindowRgn(HWND hwnd, HRGN hrgn);

namespace vek::gdi::testing {
// What a layered window shows after UpdateLayeredWindow: premultiplied
// 0xAARRGGBB pixels, rows from the top (empty when it has no such content).
std::vector<uint32_t> LayeredContent(HWND hwnd, int* width, int* height);
} // namespace vek::gdi::testing
