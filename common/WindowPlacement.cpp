/*
 * Fits and docks windows by comparing their rectangles with monitor work areas. The window
 * functions share one pattern: read the current rectangle, compute a target with FitRectToWorkArea
 * or DockBesideRect, then move the window. DockBesideRect does pure rectangle arithmetic and
 * touches no window; DockWindowBeside supplies its input and applies its result. A window whose
 * rectangle cannot be read is left where it is.
 */
#include "common/WindowPlacement.h"

#include "common/MonitorFunctions.h"

#include <algorithm>
#include <cstdlib>

namespace Yul {

std::vector<RECT> CollectWorkAreas() {
    std::vector<RECT> areas;
    // The lambda captures nothing so that it can serve as a plain callback; the vector travels
    // through the LPARAM instead. Returning FALSE stops the enumeration.
    auto collect = [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(monitor, &info)) return FALSE;
        reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcWork);
        return TRUE;
    };
    // Areas gathered before a failure are kept; the system work area is the fallback only when
    // there are none.
    if (!EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&areas)) && areas.empty()) {
        RECT work{};
        if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) areas.push_back(work);
    }
    return areas;
}

// The sides are tested separately, so two flags may come from two different monitors. With a work
// area starting at 0, a left side at 2 counts as contact and one at 3 does not. Any of the output
// pointers may be null.
void GetWorkAreaEdgeContacts(const RECT& rect, BOOL* left, BOOL* top, BOOL* right, BOOL* bottom) {
    BOOL l = FALSE, t = FALSE, r = FALSE, b = FALSE;
    for (const RECT& work : CollectWorkAreas()) {
        if (std::abs(work.left - rect.left) < 3) l = TRUE;
        if (std::abs(work.top - rect.top) < 3) t = TRUE;
        if (std::abs(work.right - rect.right) < 3) r = TRUE;
        if (std::abs(work.bottom - rect.bottom) < 3) b = TRUE;
    }
    if (left) *left = l;
    if (top) *top = t;
    if (right) *right = r;
    if (bottom) *bottom = b;
}

void KeepWindowOnScreen(HWND hwnd) {
    RECT rect{};
    if (!GetWindowRect(hwnd, &rect)) return;
    RECT fitted{};
    FitRectToWorkArea(&rect, &fitted, nullptr);
    // Comparing first spares a window that already fits a needless move and repaint.
    if (fitted.left != rect.left || fitted.top != rect.top || fitted.right != rect.right ||
        fitted.bottom != rect.bottom) {
        MoveWindow(hwnd, fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top,
                   TRUE);
    }
}

void CenterWindowInWorkArea(HWND hwnd) {
    RECT rect{};
    if (!GetWindowRect(hwnd, &rect)) return;
    RECT work{};
    GetMonitorWorkArea(rect, &work, nullptr);
    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    RECT centred{};
    centred.left = (work.left + work.right) / 2 - width / 2;
    centred.top = (work.top + work.bottom) / 2 - height / 2;
    centred.right = centred.left + width;
    centred.bottom = centred.top + height;
    RECT fitted{};
    // A window larger than the work area would start outside it: 1200 wide in an area from 0 to
    // 1000 gives 500 - 600 = -100. Only the fitted position is used below; the size stays.
    FitRectToWorkArea(&centred, &fitted, nullptr);
    SetWindowPos(hwnd, nullptr, fitted.left, fitted.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT DockBesideRect(const RECT& side, const RECT& main, const RECT& workArea, DockSides sides,
                    int minLength) {
    const LONG width = side.right - side.left, height = side.bottom - side.top;
    // Where the window would stand once kept on screen decides whether it
    // covers the main window: one just past the main window's right edge and
    // across the screen's is moved back over it.
    RECT placed{};
    FitRectToWorkArea(&side, &placed, &workArea);
    RECT overlap{};
    // Rectangles that merely share an edge do not intersect, so a window already docked is not
    // moved again.
    if (IntersectRect(&overlap, &placed, &main)) {
        const bool horizontal = sides == DockSides::RightThenLeft;
        const LONG length = horizontal ? width : height;
        // the room after the main window and before it
        const LONG after = (horizontal ? workArea.right - main.right : workArea.bottom - main.bottom);
        const LONG before = (horizontal ? main.left - workArea.left : main.top - workArea.top);
        // `along` is the size in the docking direction; the other dimension keeps the side
        // window's own size.
        auto at = [&](bool afterMain, LONG along) {
            const LONG start = afterMain ? (horizontal ? main.right : main.bottom)
                                         : (horizontal ? main.left : main.top) - along;
            return horizontal ? RECT{start, main.top, start + along, main.top + height}
                              : RECT{main.left, start, main.left + width, start + along};
        };
        // Across: a window docked above or below may stand at the main
        // window's right or left instead, level with its top.
        const LONG right = workArea.right - main.right, left = main.left - workArea.left;
        const auto across = [&](bool rightSide) {
            const LONG start = rightSide ? main.right : main.left - width;
            return RECT{start, main.top, start + width, main.top + height};
        };
        // The order of the tests is the order of preference. With a work area from 0 to 1920, a
        // main window from 300 to 1700 and a side window 400 wide, there are 220 pixels after and
        // 300 before, so neither side takes it whole. A minLength of 250 then docks it on the left
        // at 0 to 300; a minLength of 0 leaves it at `placed`.
        if (after >= length)
            placed = at(true, length);
        else if (before >= length)
            placed = at(false, length);
        else if (minLength > 0 && std::max(after, before) >= minLength)
            placed = at(after >= before, std::max(after, before));
        else if (!horizontal && right >= width)
            placed = across(true);
        else if (!horizontal && left >= width)
            placed = across(false);
        else if (!horizontal)
            // No room anywhere: beside the main window on the side with more
            // room, moved inside the screen over the side of its picture, not
            // over the buttons along its bottom.
            placed = across(right >= left);
    }
    RECT fitted{};
    // Docking starts at the main window's top or left edge without looking at the far end, so a
    // tall or wide side window can still reach past the work area here.
    FitRectToWorkArea(&placed, &fitted, &workArea);
    return fitted;
}

void DockWindowBeside(HWND side, HWND main, DockSides sides, int minLength) {
    RECT rect{}, mainRect{};
    if (!GetWindowRect(side, &rect)) return;
    if (!main || !GetWindowRect(main, &mainRect)) {
        KeepWindowOnScreen(side);
        return;
    }
    RECT work{};
    // The main window's monitor counts, so a side window on another monitor is brought over to
    // this one.
    GetMonitorWorkArea(mainRect, &work, nullptr);
    const RECT docked = DockBesideRect(rect, mainRect, work, sides, minLength);
    if (docked.left != rect.left || docked.top != rect.top || docked.right != rect.right ||
        docked.bottom != rect.bottom)
        MoveWindow(side, docked.left, docked.top, docked.right - docked.left, docked.bottom - docked.top,
                   TRUE);
}

UINT GetWindowShowState(HWND hwnd) {
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement requires the structure's length to be set beforehand.
    placement.length = sizeof placement;
    if (!GetWindowPlacement(hwnd, &placement)) return 0;
    return placement.showCmd;
}

} // namespace Yul
