#pragma once
// Window rectangles against the work areas of the display monitors: which
// sides touch a work-area side, keeping a window on screen, centring it, and
// its show state.

#include "platform/user/WinUser.h"

#include <vector>

namespace Yul {

// Each flag is set when that side of `rect` lies within 2 pixels of the same
// side of any monitor's work area.
void GetWorkAreaEdgeContacts(const RECT& rect, BOOL* left, BOOL* top, BOOL* right, BOOL* bottom);
// Moves (and, when larger than its work area, sizes) the window back inside the
// work area of its nearest monitor; nothing when it is inside already.
void KeepWindowOnScreen(HWND hwnd);
// Centres the window in the work area of its nearest monitor, keeping its size,
// z-order and activation.
void CenterWindowInWorkArea(HWND hwnd);
// 1 normal, 2 minimised, 3 maximised; 0 when the placement cannot be read.
UINT GetWindowShowState(HWND hwnd);

// The work areas of all monitors in enumeration order (the system work area
// when monitors cannot be enumerated).
std::vector<RECT> CollectWorkAreas();

} // namespace Yul
