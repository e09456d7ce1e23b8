#pragma once
// Display-side helpers: the work area of the monitor under a rectangle or a
// point, fitting a window rectangle into it, a solid-colour fill and an
// area-averaging resampler for bitmaps.

#include "platform/gdi/WinGdi.h"
#include "platform/user/WinUser.h"

#include <utility>
#include <vector>

namespace Yul {

// The work area and full rectangle of the monitor nearest to `rect`; either out
// may be null. Without monitor information: the system work area and the
// full-screen size.
void GetMonitorWorkArea(const RECT& rect, RECT* workArea, RECT* monitorRect);
// The work area of the monitor nearest to the point, else the system work area.
void GetWorkAreaAtPoint(POINT point, RECT* workArea);
// Moves `rect` into the work area (the given one, or that of the nearest
// monitor); a side longer than the work area is cut to it.
void FitRectToWorkArea(const RECT* rect, RECT* fitted, const RECT* workArea);
// Fills the rectangle with the colour; the background colour is restored.
void FillRectColor(HDC dc, int x, int y, int width, int height, COLORREF color);
// A new bitmap of width x height holding the picture resampled by area
// averaging, owned by the caller. Null when one side grows while the other
// shrinks, or when the bitmap cannot be read.
HBITMAP ScaleBitmap24(HBITMAP bitmap, int width, int height);

// Weights of a line of n cells covered by m units each: per cell the share
// that stays in the current target cell (first) and the share that spills into
// the next one (second; -1 when the cell ends exactly on a boundary).
std::vector<std::pair<float, float>> ScaleWeights(int n, int m, bool shrink);

} // namespace Yul
