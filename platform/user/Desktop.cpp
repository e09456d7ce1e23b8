// The desktop: monitors and work areas, system metrics, system colours,
// system parameters and display settings.

#include "platform/core/Thread.h"
#include "platform/user/UserInternal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace vek::user::detail {
namespace {

// Monitor handles are this base plus an index into the table, not pointers. The base keeps the
// handle of index 0 from being null.
constexpr uintptr_t kMonitorBase = 0x4D0000;

// Read and replaced under LockUser, by Monitors and SetMonitors.
struct MonitorTable {
    std::vector<MonitorData> monitors;
};

// Built on first use and never freed, so calls made while the process shuts down still find it. It
// starts with one 1920x1080 monitor, so there is a display before SetMonitors is called.
MonitorTable& Table() {
    static MonitorTable* table = [] {
        auto* t = new MonitorTable;
        MonitorData m;
        m.rc = RECT{0, 0, 1920, 1080};
        m.work = RECT{0, 0, 1920, 1040}; // a taskbar at the bottom
        m.primary = true;
        m.device = L"\\\\.\\DISPLAY1";
        t->monitors.push_back(m);
        return t;
    }();
    return *table;
}

HMONITOR HandleOf(size_t index) {
    return reinterpret_cast<HMONITOR>(kMonitorBase + index);
}

// The lower bound is tested before the subtraction, which would wrap for a smaller value. A handle
// stands for a position only: after SetMonitors the same handle may name another monitor or none.
bool IndexOf(HMONITOR h, const std::vector<MonitorData>& list, size_t& index) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v < kMonitorBase || v >= kMonitorBase + list.size()) return false;
    index = v - kMonitorBase;
    return true;
}

// Also gives 0 for an empty list, so a caller must check for that before it indexes.
size_t PrimaryIndex(const std::vector<MonitorData>& list) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].primary) return i;
    return 0;
}

// Widened before multiplying, as the area of a large rectangle would overflow a 32-bit LONG. An
// inverted rectangle counts as 0.
long long Area(const RECT& r) {
    return static_cast<long long>(std::max<LONG>(0, r.right - r.left)) * std::max<LONG>(0, r.bottom - r.top);
}

// Measures the gap between the nearest pixels; right and bottom lie outside the rectangle, hence
// the + 1. A 1x1 rectangle at (2000,500) against a 1920x1080 monitor at the origin gives dx = 2000
// - 1920 + 1 = 81 and dy = 0, so 6561. The square root is not needed for comparing.
long long DistanceSq(const RECT& a, const RECT& b) {
    long long dx = std::max<long long>(
        {0, static_cast<long long>(b.left) - a.right + 1, static_cast<long long>(a.left) - b.right + 1});
    long long dy = std::max<long long>(
        {0, static_cast<long long>(b.top) - a.bottom + 1, static_cast<long long>(a.top) - b.bottom + 1});
    return dx * dx + dy * dy;
}

// The monitor with the largest overlap wins, and the earlier one on a tie. The flags matter only
// when nothing overlaps; a value other than the two tested below is treated as nearest.
HMONITOR FromRect(const RECT& r, DWORD flags) {
    auto list = Monitors();
    if (list.empty()) return nullptr;
    long long best = 0;
    size_t bestIndex = SIZE_MAX;
    for (size_t i = 0; i < list.size(); ++i) {
        RECT x;
        RECT probe = r;
        if (IsRectEmpty(&probe)) { // a point or an empty rectangle: its corner decides
            // IntersectRect finds nothing in an empty rectangle, so it is widened to one pixel at
            // its top left corner.
            probe.right = probe.left + 1;
            probe.bottom = probe.top + 1;
        }
        if (IntersectRect(&x, &probe, &list[i].rc) && Area(x) > best) {
            best = Area(x);
            bestIndex = i;
        }
    }
    if (bestIndex != SIZE_MAX) return HandleOf(bestIndex);
    if (flags == MONITOR_DEFAULTTONULL) return nullptr;
    if (flags == MONITOR_DEFAULTTOPRIMARY) return HandleOf(PrimaryIndex(list));
    long long nearest = LLONG_MAX;
    for (size_t i = 0; i < list.size(); ++i) {
        long long d = DistanceSq(r, list[i].rc);
        // The list is not empty, so the first distance always replaces LLONG_MAX and bestIndex is
        // valid on return.
        if (d < nearest) {
            nearest = d;
            bestIndex = i;
        }
    }
    return HandleOf(bestIndex);
}

// UnionRect ignores an empty rectangle, so the empty start does not pull the origin into the
// result. Monitors from -1280 to 0 and from 0 to 1920 give left -1280 and a width of 3200.
RECT VirtualScreen() {
    auto list = Monitors();
    RECT u{};
    for (auto& m : list)
        UnionRect(&u, &u, &m.rc);
    return u;
}

} // namespace

// Returns a copy, so callers can walk the list and call out without the lock, and a concurrent
// SetMonitors does not disturb them.
std::vector<MonitorData> Monitors() {
    auto lock = LockUser();
    return Table().monitors;
}

void SetMonitors(std::vector<MonitorData> monitors) {
    // An empty list is ignored, so the table keeps at least one monitor.
    if (monitors.empty()) return;
    bool anyPrimary = std::any_of(monitors.begin(), monitors.end(), [](auto& m) { return m.primary; });
    if (!anyPrimary) monitors.front().primary = true;
    // the primary monitor comes first, as Windows enumerates it
    std::stable_partition(monitors.begin(), monitors.end(), [](auto& m) { return m.primary; });
    // Names are given after the sort, so they follow the final order: an unnamed primary monitor
    // becomes DISPLAY1 wherever it stood in the input.
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].device.empty()) monitors[i].device = L"\\\\.\\DISPLAY" + std::to_wstring(i + 1);
    // Locked only for the swap; the new list is prepared beforehand on the caller's own copy.
    auto lock = LockUser();
    Table().monitors = std::move(monitors);
}

} // namespace vek::user::detail

using namespace vek::user::detail;

namespace vek::user {

// Does nothing when a native backend exists. The device name is left empty for SetMonitors to fill
// in, and fields not set here, such as depth and refresh, keep the defaults of MonitorData.
void SetHeadlessMonitors(const std::vector<MonitorDesc>& monitors) {
    if (Native()) return;
    std::vector<MonitorData> list;
    for (auto& m : monitors) {
        MonitorData d;
        d.rc = m.rect;
        d.work = m.work;
        d.primary = m.primary;
        list.push_back(d);
    }
    SetMonitors(std::move(list));
}

} // namespace vek::user

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect) return nullptr;
    return FromRect(*rect, flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    // One pixel wide and high, as right and bottom are exclusive: with monitors side by side, x =
    // 1920 belongs to the second one, not to the one that ends there.
    RECT r{point.x, point.y, point.x + 1, point.y + 1};
    return FromRect(r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r{};
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        // An unknown window gets the primary monitor, even when the nearest is asked for, because
        // there is no rectangle to measure from.
        if (!w) {
            if (flags == MONITOR_DEFAULTTONULL) return nullptr;
            // Monitors takes the lock itself, so it is released here first.
            lock.unlock();
            auto list = Monitors();
            return list.empty() ? nullptr : reinterpret_cast<HMONITOR>(kMonitorBase + PrimaryIndex(list));
        }
        // a minimised window belongs to the monitor of its restored rectangle
        r = (w->style & WS_MINIMIZE) && !w->parent ? w->normalRect : ScreenRectLocked(*w);
    }
    return FromRect(r, flags);
}

namespace {

// Shared by the W and A versions. It checks the handle before it writes, so a failure leaves info
// untouched, and it never changes cbSize, which the callers read again afterwards.
bool FillInfo(HMONITOR monitor, LPMONITORINFO info, std::wstring* device) {
    auto list = Monitors();
    size_t index;
    if (!info || !IndexOf(monitor, list, index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    info->rcMonitor = list[index].rc;
    info->rcWork = list[index].work;
    info->dwFlags = list[index].primary ? MONITORINFOF_PRIMARY : 0;
    if (device) *device = list[index].device;
    return true;
}

} // namespace

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    // cbSize is how the caller says which structure it passed, so it must be set before the call;
    // any other size is refused before anything is written.
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring device;
    if (!FillInfo(monitor, info, &device)) return FALSE;
    if (info->cbSize == sizeof(MONITORINFOEXW)) {
        auto* ex = static_cast<MONITORINFOEXW*>(info);
        // Leaves room for the terminator: at most 31 of the 32 characters are copied.
        size_t n = std::min(device.size(), static_cast<size_t>(CCHDEVICENAME - 1));
        std::wmemcpy(ex->szDevice, device.data(), n);
        ex->szDevice[n] = 0;
    }
    return TRUE;
}

BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring device;
    if (!FillInfo(monitor, info, &device)) return FALSE;
    if (info->cbSize == sizeof(MONITORINFOEXA)) {
        auto* ex = static_cast<MONITORINFOEXA*>(info);
        size_t n = std::min(device.size(), static_cast<size_t>(CCHDEVICENAME - 1));
        for (size_t i = 0; i < n; ++i)
            ex->szDevice[i] = static_cast<char>(device[i]); // device names are ASCII
        ex->szDevice[n] = 0;
    }
    return TRUE;
}

BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The callback runs on a copy and without the lock, so it may call back into these functions;
    // a change of monitors during the walk does not affect it.
    auto list = Monitors();
    for (size_t i = 0; i < list.size(); ++i) {
        RECT r = list[i].rc;
        // With a clip rectangle the callback gets only the part of the monitor inside it, and
        // monitors outside are skipped; without one it gets the whole monitor.
        if (clip && !IntersectRect(&r, &list[i].rc, clip)) continue;
        if (!proc(reinterpret_cast<HMONITOR>(kMonitorBase + i), dc, &r, data)) break;
    }
    return TRUE;
}

// Screen and virtual screen sizes and the monitor count come from the current table; the rest are
// fixed values. An unknown index gives 0 and sets no error.
int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CYFULLSCREEN:
    case SM_CXMAXIMIZED:
    case SM_CYMAXIMIZED: {
        auto list = Monitors();
        if (list.empty()) return 0;
        const MonitorData& p = list[PrimaryIndex(list)];
        switch (index) {
        case SM_CXSCREEN:
            return p.rc.right - p.rc.left;
        case SM_CYSCREEN:
            return p.rc.bottom - p.rc.top;
        case SM_CXFULLSCREEN:
            return p.work.right - p.work.left;
        case SM_CYFULLSCREEN:
            // Work area less the same 23 that SM_CYCAPTION returns: 1040 - 23 = 1017 on the
            // default monitor.
            return p.work.bottom - p.work.top - 23;
        case SM_CXMAXIMIZED:
            // A maximised window is wider than the work area: 1920 + 16 = 1936 on the default
            // monitor.
            return p.work.right - p.work.left + 16;
        default:
            return p.work.bottom - p.work.top + 16;
        }
    }
    case SM_XVIRTUALSCREEN:
        // Negative when a monitor stands left of the primary one, so callers must not take 0 as
        // the left end of the desktop.
        return VirtualScreen().left;
    case SM_YVIRTUALSCREEN:
        return VirtualScreen().top;
    case SM_CXVIRTUALSCREEN:
        return VirtualScreen().right - VirtualScreen().left;
    case SM_CYVIRTUALSCREEN:
        return VirtualScreen().bottom - VirtualScreen().top;
    case SM_CXMAXTRACK:
        return VirtualScreen().right - VirtualScreen().left + 16;
    case SM_CYMAXTRACK:
        return VirtualScreen().bottom - VirtualScreen().top + 16;
    case SM_CMONITORS:
        return static_cast<int>(Monitors().size());
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CYMENU:
        return 20;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_MOUSEHORIZONTALWHEELPRESENT:
    case SM_SAMEDISPLAYFORMAT:
    case SM_IMMENABLED:
        return 1;
    case SM_CXMIN:
    case SM_CXMINTRACK:
        return 136;
    case SM_CYMIN:
    case SM_CYMINTRACK:
        return 39;
    case SM_CXSIZE:
        return 36;
    case SM_CYSIZE:
        return 22;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXPADDEDBORDER:
        return 4;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
        return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING:
        return 75;
    case SM_CMOUSEBUTTONS:
        return 5;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXMINSPACING:
    case SM_CXMINIMIZED:
        return 160;
    case SM_CYMINSPACING:
    case SM_CYMINIMIZED:
        return 28;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CYSMCAPTION:
        return 17;
    case SM_CXSMSIZE:
    case SM_CYSMSIZE:
        return 22;
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE:
        return 19;
    case SM_ARRANGE:
        return 8;
    case SM_NETWORK:
        return 3;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
        return 15;
    default:
        return 0;
    }
}

// A colour's place in the table is its COLOR_ index, so the order must not change: index 13,
// COLOR_HIGHLIGHT, is RGB(0, 120, 215).
DWORD GetSysColor(int index) {
    // the default colours of Windows 10
    static const COLORREF colors[] = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
        RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
        RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
        RGB(180, 180, 180), RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(51, 153, 255),
        RGB(240, 240, 240)};
    // The table has 31 entries, so 0 to 30 are valid. Other indexes give 0, which cannot be told
    // from black.
    if (index < 0 || index >= static_cast<int>(sizeof colors / sizeof colors[0])) return 0;
    return colors[index];
}

// A break means that a required data pointer was null and leads to ERROR_INVALID_PARAMETER at the
// end. The two unnamed parameters are ignored.
BOOL SystemParametersInfoW(UINT action, UINT, PVOID data, UINT) {
    switch (action) {
    case SPI_GETWORKAREA: {
        if (!data) break;
        auto list = Monitors();
        if (list.empty()) return FALSE;
        *static_cast<RECT*>(data) = list[PrimaryIndex(list)].work;
        return TRUE;
    }
    case SPI_GETMOUSEHOVERWIDTH:
    case SPI_GETMOUSEHOVERHEIGHT:
        if (!data) break;
        *static_cast<UINT*>(data) = 4;
        return TRUE;
    case SPI_GETMOUSEHOVERTIME:
        if (!data) break;
        *static_cast<UINT*>(data) = 400;
        return TRUE;
    case SPI_GETWHEELSCROLLLINES:
    case SPI_GETWHEELSCROLLCHARS:
        if (!data) break;
        *static_cast<UINT*>(data) = 3;
        return TRUE;
    case SPI_SETDESKWALLPAPER:
        // Unlike the reading actions, this one passes data on without testing it for null.
        return SetDeskWallpaper(static_cast<const wchar_t*>(data));
    default:
        // Screen-saver and power settings are not the window layer's; callers
        // take the "setting unreadable" path.
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD modeNum, DEVMODEW* mode) {
    if (!mode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto list = Monitors();
    // A null device means the primary monitor. For an empty list this index is not valid, so the
    // empty test further down must stay before list[index].
    size_t index = PrimaryIndex(list);
    if (device) {
        bool found = false;
        for (size_t i = 0; i < list.size(); ++i)
            if (EqualNoCase(list[i].device, device)) {
                index = i;
                found = true;
            }
        if (!found) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    // Only the current mode of each display is known here.
    if (modeNum != ENUM_CURRENT_SETTINGS && modeNum != ENUM_REGISTRY_SETTINGS && modeNum != 0) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    if (list.empty()) return FALSE;
    const MonitorData& m = list[index];
    // Saved before the memset wipes them: both describe the caller's buffer and must come back as
    // they were. A size of 0 is replaced by the full structure size.
    WORD size = mode->dmSize, extra = mode->dmDriverExtra;
    std::memset(mode, 0, sizeof *mode);
    mode->dmSize = size ? size : static_cast<WORD>(sizeof(DEVMODEW));
    mode->dmDriverExtra = extra;
    mode->dmSpecVersion = DM_SPECVERSION;
    size_t n = std::min(m.device.size(), static_cast<size_t>(CCHDEVICENAME - 1));
    // No terminator is written, because the memset has already zeroed the rest of the array.
    std::wmemcpy(mode->dmDeviceName, m.device.data(), n);
    mode->dmFields =
        DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_POSITION | DM_DISPLAYFLAGS;
    mode->dmBitsPerPel = static_cast<DWORD>(m.depth);
    mode->dmPelsWidth = static_cast<DWORD>(m.rc.right - m.rc.left);
    mode->dmPelsHeight = static_cast<DWORD>(m.rc.bottom - m.rc.top);
    mode->dmDisplayFrequency = static_cast<DWORD>(m.refresh);
    // The position in the virtual screen, which can be negative for a monitor that is not the
    // primary one.
    mode->display.dmPosition = POINTL{m.rc.left, m.rc.top};
    return TRUE;
}

// Never changes a mode. It only reports whether the request matches what the primary monitor
// already shows; a null mode, which asks for the default settings, always succeeds.
LONG ChangeDisplaySettingsW(DEVMODEW* mode, DWORD) {
    if (!mode) return DISP_CHANGE_SUCCESSFUL;
    DEVMODEW now{};
    now.dmSize = sizeof now;
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &now)) return DISP_CHANGE_FAILED;
    const DWORD f = mode->dmFields;
    // Only fields flagged in dmFields are compared. On the default monitor a flagged 1920x1080
    // succeeds and 1280x720 gives DISP_CHANGE_BADMODE; with no flags set, any request succeeds.
    const bool same = (!(f & DM_PELSWIDTH) || mode->dmPelsWidth == now.dmPelsWidth) &&
                      (!(f & DM_PELSHEIGHT) || mode->dmPelsHeight == now.dmPelsHeight) &&
                      (!(f & DM_BITSPERPEL) || mode->dmBitsPerPel == now.dmBitsPerPel) &&
                      (!(f & DM_DISPLAYFREQUENCY) || mode->dmDisplayFrequency == now.dmDisplayFrequency);
    return same ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_BADMODE;
}
