#pragma once
// A window shown straight from a 32-bit bitmap its owner keeps complete (a
// skin window's back buffer): the window holds no surface of its own, and a
// change of the bitmap is shown by vek::user::SurfaceChanged for its rectangle
// (see platform/user/WindowPicture.h). The bitmap's memory lives as long as the
// window shows it, even after DeleteObject.

#include "platform/gdi/WinGdi.h"

namespace vek::gdi {
// False when the window does not exist or the bitmap is not a 32-bit bitmap
// with plain 8-bit channels.
bool ShowBitmapInWindow(HWND hwnd, HBITMAP bitmap);
// Whether the window shows that bitmap now (not after GetDC drew into it).
bool WindowShowsBitmap(HWND hwnd, HBITMAP bitmap);
} // namespace vek::gdi
