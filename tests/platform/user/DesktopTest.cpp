// The desktop: monitors and work areas, metrics, colours, display settings.

#include "tests/platform/user/TestSupport.h"

using namespace usertest;

namespace {

class DesktopTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        RegisterRecordingClass(L"VekTestDesk");
        // a second monitor to the left of the primary one, taskbar at the bottom of the primary
        vek::user::SetHeadlessMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true},
                                        {RECT{-1280, 56, 0, 1080}, RECT{-1280, 56, 0, 1080}, false}});
    }
    void TearDown() override {
        HeadlessTest::TearDown();
        // The monitor layout outlives a test, so the single-monitor one is put back for whatever
        // runs next.
        vek::user::SetHeadlessMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
    }
    static MONITORINFOEXW Info(HMONITOR m) {
        MONITORINFOEXW mi{};
        mi.cbSize = sizeof mi;
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_TRUE(GetMonitorInfoW(m, &mi));
        return mi;
    }
};

TEST_F(DesktopTest, MonitorsByPointRectAndWindow) {
    HMONITOR primary = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL);
    HMONITOR left = MonitorFromPoint(POINT{-10, 500}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(left, nullptr);
    EXPECT_NE(primary, left);
    EXPECT_EQ(MonitorFromPoint(POINT{-100, 50}, MONITOR_DEFAULTTONULL), nullptr); // above the left monitor
    EXPECT_EQ(MonitorFromPoint(POINT{-100, 50}, MONITOR_DEFAULTTOPRIMARY), primary);
    // The point is 6 rows above the left monitor but 100 columns from the primary one, so the left
    // is nearer.
    EXPECT_EQ(MonitorFromPoint(POINT{-100, 50}, MONITOR_DEFAULTTONEAREST), left);
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 500}, MONITOR_DEFAULTTONEAREST), primary);
    // 500 columns lie on the left monitor and 100 on the primary, so the larger overlap decides.
    RECT mostlyLeft{-500, 100, 100, 300};
    EXPECT_EQ(MonitorFromRect(&mostlyLeft, MONITOR_DEFAULTTONULL), left);
    // Only 120 of the window's 400 columns are on the primary monitor; the rest are on no monitor,
    // so it still belongs to the primary.
    HWND w = CreateRecorded(L"VekTestDesk", WS_POPUP, RECT{1800, 500, 2200, 700});
    EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), primary);
    // A handle that names no window falls back to the default flag, as a point outside the
    // monitors does.
    EXPECT_EQ(MonitorFromWindow(reinterpret_cast<HWND>(0x8), MONITOR_DEFAULTTOPRIMARY), primary);

    auto p = Info(primary);
    EXPECT_EQ(p.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
    EXPECT_EQ(p.rcWork.bottom, 1040);
    EXPECT_STREQ(p.szDevice, L"\\\\.\\DISPLAY1");
    auto l = Info(left);
    EXPECT_EQ(l.dwFlags, 0u);
    EXPECT_EQ(l.rcMonitor.left, -1280);
    MONITORINFO plain{};
    // The size tells the call which structure it was given; the shorter form without a device name
    // is accepted too.
    plain.cbSize = sizeof plain;
    EXPECT_TRUE(GetMonitorInfoW(left, &plain));
    MONITORINFOEXA narrow{};
    narrow.cbSize = sizeof narrow;
    EXPECT_TRUE(GetMonitorInfoA(left, &narrow));
    EXPECT_STREQ(narrow.szDevice, "\\\\.\\DISPLAY2");
    MONITORINFO bad{};
    // A size that matches neither structure must be refused.
    bad.cbSize = 3;
    EXPECT_FALSE(GetMonitorInfoW(left, &bad));
    EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(0x1), &plain));
}

TEST_F(DesktopTest, EnumerationAndClipping) {
    std::vector<std::pair<HMONITOR, RECT>> seen;
    // The lambda captures nothing, so it can serve as a plain callback; the vector travels through
    // the LPARAM instead.
    auto collect = [](HMONITOR m, HDC, LPRECT r, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<std::pair<HMONITOR, RECT>>*>(p)->emplace_back(m, *r);
        return TRUE;
    };
    EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&seen));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(Info(seen[0].first).dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY)); // primary first
    seen.clear();
    // The clip touches both monitors. The callback receives the overlap, so for the left one
    // columns -100 to 0 and rows from 56, not the whole monitor.
    RECT clip{-100, 0, 100, 100};
    EnumDisplayMonitors(nullptr, &clip, collect, reinterpret_cast<LPARAM>(&seen));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].second.left, -100);
    EXPECT_EQ(seen[1].second.top, 56);
    EXPECT_EQ(seen[1].second.right, 0);
}

TEST_F(DesktopTest, MetricsWorkAreaColoursAndModes) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1280);
    // The virtual screen spans both monitors: 1280 plus 1920 gives 3200. Its height stays 1080
    // because the left monitor lies within the primary's rows.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1080);
    EXPECT_GT(GetSystemMetrics(SM_CXDOUBLECLK), 0);
    EXPECT_GT(GetSystemMetrics(SM_CYCAPTION), 0);
    // An unknown index yields 0 rather than a failure.
    EXPECT_EQ(GetSystemMetrics(-12345), 0);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    // The work area is the primary monitor's, without the 40 taskbar rows.
    EXPECT_EQ(work.bottom, 1040);
    UINT lines = 0;
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
    EXPECT_EQ(lines, 3u);
    EXPECT_FALSE(SystemParametersInfoW(0x7777, 0, &lines, 0));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 120, 215));
    // An index outside the colour table reads as 0, which is also black, so the value alone does
    // not signal an error.
    EXPECT_EQ(GetSysColor(99), 0u);
    EXPECT_GT(GetDoubleClickTime(), 0u);

    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &dm));
    EXPECT_EQ(dm.dmPelsWidth, 1920u);
    EXPECT_EQ(dm.dmPelsHeight, 1080u);
    EXPECT_GT(dm.dmBitsPerPel, 0u);
    EXPECT_EQ(dm.dmFields & (DM_PELSWIDTH | DM_PELSHEIGHT), static_cast<DWORD>(DM_PELSWIDTH | DM_PELSHEIGHT));
    // Naming a device selects that monitor. Its width is 0 minus -1280, and its position is its
    // left edge on the virtual screen.
    ASSERT_TRUE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY2", 0, &dm));
    EXPECT_EQ(dm.dmPelsWidth, 1280u);
    EXPECT_EQ(dm.display.dmPosition.x, -1280);
    EXPECT_FALSE(EnumDisplaySettingsW(nullptr, 1, &dm)); // only the current mode is known
    // A device name that no monitor carries fails and does not fall back to the primary.
    EXPECT_FALSE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY9", 0, &dm));
}

} // namespace
