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
// A side window (the playlist, the control panel) that would cover part of
// the main window docks beside it instead: on the first of its two preferred
// sides where it fits the work area, level with the main window's top (or
// left) edge. Where it fits on neither side whole, it takes the side with
// more room, made narrower (or lower) to the room when that leaves it at
// least `minLength` (0: it is not made smaller). A window docked below or
// above then goes to the main window's right or left, level with its top,
// and with room nowhere to the side with more room, inside the work area:
// over the side of the main window's picture, never over the buttons along
// its bottom. A window docked to the right or left where that fails too, or
// a window that covers nothing of the main window, only stays inside the
// work area.
enum class DockSides { RightThenLeft, BelowThenAbove };
RECT DockBesideRect(const RECT& side, const RECT& main, const RECT& workArea, DockSides sides,
                    int minLength = 0);
// The same for windows: moves `side` when it would cover `main`, or leaves
// the work area of the main window's monitor.
void DockWindowBeside(HWND side, HWND main, DockSides sides, int minLength = 0);

// 1 normal, 2 minimised, 3 maximised; 0 when the placement cannot be read.
UINT GetWindowShowState(HWND hwnd);

// The work areas of all monitors in enumeration order (the system work area
// when monitors cannot be enumerated).
std::vector<RECT> CollectWorkAreas();

} // namespace Yul
