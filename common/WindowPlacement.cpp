#include "common/WindowPlacement.h"

#include "common/MonitorFunctions.h"

#include <cstdlib>

namespace Yul {

std::vector<RECT> CollectWorkAreas() {
    std::vector<RECT> areas;
    auto collect = [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(monitor, &info)) return FALSE;
        reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcWork);
        return TRUE;
    };
    if (!EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&areas)) && areas.empty()) {
        RECT work{};
        if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) areas.push_back(work);
    }
    return areas;
}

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
    FitRectToWorkArea(&centred, &fitted, nullptr);
    SetWindowPos(hwnd, nullptr, fitted.left, fitted.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT DockBesideRect(const RECT& side, const RECT& main, const RECT& workArea, DockSides sides) {
    const LONG width = side.right - side.left, height = side.bottom - side.top;
    RECT placed = side;
    RECT overlap{};
    if (IntersectRect(&overlap, &side, &main)) {
        const bool horizontal = sides == DockSides::RightThenLeft;
        const LONG first = horizontal ? main.right : main.bottom;
        const LONG second = horizontal ? main.left - width : main.top - height;
        const LONG low = horizontal ? workArea.left : workArea.top;
        const LONG high = horizontal ? workArea.right : workArea.bottom;
        const LONG length = horizontal ? width : height;
        for (LONG start : {first, second}) {
            if (start < low || start + length > high) continue;
            placed = horizontal ? RECT{start, main.top, start + width, main.top + height}
                                : RECT{main.left, start, main.left + width, start + height};
            break;
        }
    }
    RECT fitted{};
    FitRectToWorkArea(&placed, &fitted, &workArea);
    return fitted;
}

void DockWindowBeside(HWND side, HWND main, DockSides sides) {
    RECT rect{}, mainRect{};
    if (!GetWindowRect(side, &rect)) return;
    if (!main || !GetWindowRect(main, &mainRect)) {
        KeepWindowOnScreen(side);
        return;
    }
    RECT work{};
    GetMonitorWorkArea(mainRect, &work, nullptr);
    const RECT docked = DockBesideRect(rect, mainRect, work, sides);
    if (docked.left != rect.left || docked.top != rect.top || docked.right != rect.right ||
        docked.bottom != rect.bottom)
        MoveWindow(side, docked.left, docked.top, docked.right - docked.left, docked.bottom - docked.top,
                   TRUE);
}

UINT GetWindowShowState(HWND hwnd) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(hwnd, &placement)) return 0;
    return placement.showCmd;
}

} // namespace Yul
