#include "common/MonitorFunctions.h"
#include "common/WindowPlacement.h"

#include "DesktopTestSupport.h"

#include <cstring>

using desktoptest::R;

namespace {

class MonitorFunctionsTest : public desktoptest::DesktopTest {};

// Two monitors side by side: the primary with a taskbar at the bottom, a
// second one to its right with a bar at its top.
void TwoMonitors() {
    vek::user::SetHeadlessMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true},
                                    {RECT{1920, 0, 3200, 1024}, RECT{1920, 30, 3200, 1024}, false}});
}

TEST_F(MonitorFunctionsTest, WorkAreaOfTheNearestMonitor) {
    TwoMonitors();
    RECT work{}, monitor{};
    Yul::GetMonitorWorkArea(RECT{2000, 100, 2100, 200}, &work, &monitor);
    EXPECT_EQ(R(work), R(RECT{1920, 30, 3200, 1024}));
    EXPECT_EQ(R(monitor), R(RECT{1920, 0, 3200, 1024}));
    // far off screen: the nearest monitor still answers; null outs are allowed
    Yul::GetMonitorWorkArea(RECT{-5000, 10, -4900, 20}, &work, nullptr);
    EXPECT_EQ(R(work), R(RECT{0, 0, 1920, 1040}));
    Yul::GetMonitorWorkArea(RECT{0, 0, 1, 1}, nullptr, nullptr);

    Yul::GetWorkAreaAtPoint(POINT{3000, 500}, &work);
    EXPECT_EQ(R(work), R(RECT{1920, 30, 3200, 1024}));
    Yul::GetWorkAreaAtPoint(POINT{10, 10}, &work);
    EXPECT_EQ(R(work), R(RECT{0, 0, 1920, 1040}));
}

TEST_F(MonitorFunctionsTest, FitRectToWorkArea) {
    const RECT work{0, 0, 1000, 800};
    struct Case {
        RECT in, out;
    } cases[] = {
        {{-50, 100, 250, 300}, {0, 100, 300, 300}},     // 50 left of the work area: moved right
        {{900, 100, 1100, 300}, {800, 100, 1000, 300}}, // past the right edge: moved left
        {{-10, 100, 1090, 300}, {0, 100, 1000, 300}},   // wider: cut to the work area
        {{100, 750, 300, 850}, {100, 700, 300, 800}},   // below: moved up
        {{100, -20, 300, 80}, {100, 0, 300, 100}},      // above: moved down
        {{100, -5, 300, 900}, {100, 0, 300, 800}},      // taller: cut
        {{100, 100, 300, 300}, {100, 100, 300, 300}},   // inside: unchanged
    };
    for (const auto& c : cases) {
        RECT out{};
        Yul::FitRectToWorkArea(&c.in, &out, &work);
        EXPECT_EQ(R(out), R(c.out)) << desktoptest::S(c.in);
    }
    // without a work area: that of the nearest monitor
    RECT in{1800, 1000, 2000, 1100}, out{};
    Yul::FitRectToWorkArea(&in, &out, nullptr);
    EXPECT_EQ(R(out), R(RECT{1720, 940, 1920, 1040}));
}

TEST_F(MonitorFunctionsTest, EdgeContactsWithinTwoPixels) {
    struct Case {
        RECT rect;
        BOOL left, top, right, bottom;
    } cases[] = {
        {{100, 100, 1918, 500}, FALSE, FALSE, TRUE, FALSE},  // 2 px from the right: contact
        {{100, 100, 1917, 500}, FALSE, FALSE, FALSE, FALSE}, // 3 px: none
        {{2, 0, 500, 1042}, TRUE, TRUE, FALSE, TRUE},
    };
    for (const auto& c : cases) {
        BOOL l = 9, t = 9, r = 9, b = 9;
        Yul::GetWorkAreaEdgeContacts(c.rect, &l, &t, &r, &b);
        EXPECT_EQ(std::make_tuple(l, t, r, b), std::make_tuple(c.left, c.top, c.right, c.bottom))
            << desktoptest::S(c.rect);
    }
    // spanning two monitors: left on the first, right on the second
    TwoMonitors();
    BOOL l = 0, t = 0, r = 0, b = 0;
    Yul::GetWorkAreaEdgeContacts(RECT{1, 500, 3199, 600}, &l, &t, &r, &b);
    EXPECT_TRUE(l);
    EXPECT_TRUE(r);
    EXPECT_FALSE(t);
    EXPECT_FALSE(b);
}

TEST_F(MonitorFunctionsTest, KeepWindowOnScreen) {
    HWND inside = MakeWindow({100, 100, 500, 400});
    Yul::KeepWindowOnScreen(inside);
    EXPECT_EQ(R(WindowRect(inside)), R(RECT{100, 100, 500, 400}));

    HWND below = MakeWindow({100, 890, 500, 1090}); // 50 below the work area's bottom
    Yul::KeepWindowOnScreen(below);
    EXPECT_EQ(R(WindowRect(below)), R(RECT{100, 840, 500, 1040}));

    HWND wide = MakeWindow({-50, 100, 1970, 300}); // 100 wider than the work area
    Yul::KeepWindowOnScreen(wide);
    EXPECT_EQ(R(WindowRect(wide)), R(RECT{0, 100, 1920, 300}));

    Yul::KeepWindowOnScreen(nullptr); // no window: nothing happens
}

// A side window that would cover the main window docks beside it, on the
// first preferred side with room, level with it; one docked below or above
// then goes to the main window's side; otherwise it only stays on screen (a
// 1280 by 760 work area).
TEST_F(MonitorFunctionsTest, SideWindowsDockBesideTheMainWindow) {
    const RECT work{0, 0, 1280, 760};
    const RECT wide{400, 100, 1100, 600}, small{300, 50, 1000, 350};
    using Yul::DockSides;
    struct Case {
        RECT side, main;
        DockSides sides;
        RECT out;
        const char* what;
        int minLength = 0;
    } cases[] = {
        {{900, 60, 1140, 460},
         small,
         DockSides::RightThenLeft,
         {1000, 50, 1240, 450},
         "over its right part: right"},
        {{1080, 74, 1380, 725},
         wide,
         DockSides::RightThenLeft,
         {100, 100, 400, 751},
         "no room on the right: left"},
        {{1110, 50, 1270, 400},
         wide,
         DockSides::RightThenLeft,
         {1110, 50, 1270, 400},
         "beside it: unchanged"},
        {{700, 200, 1150, 500},
         wide,
         DockSides::RightThenLeft,
         {700, 200, 1150, 500},
         "no room: where it was"},
        {{320, 200, 1060, 572},
         small,
         DockSides::BelowThenAbove,
         {300, 350, 1040, 722},
         "over its bottom: below"},
        // no room below or above: across to its side, level with its top;
        // with room on neither side whole, the side with more room, on screen
        // over the side of the main window rather than over its bottom
        {{120, 560, 820, 932},
         {100, 200, 500, 600},
         DockSides::BelowThenAbove,
         {500, 200, 1200, 572},
         "no room below or above: right"},
        {{420, 400, 1160, 772}, wide, DockSides::BelowThenAbove, {0, 100, 740, 472}, "no room: left, on screen"},
        // the main window centred, 722 wide: 279 left on its right, 279 on its left
        {{980, 74, 1280, 725},
         {279, 74, 1001, 725},
         DockSides::RightThenLeft,
         {1001, 74, 1280, 725},
         "narrowed to the room on the right",
         240},
        {{980, 74, 1280, 725},
         {279, 74, 1001, 725},
         DockSides::RightThenLeft,
         {980, 74, 1280, 725},
         "the room is below its minimum: on screen",
         290},
        // a default place just right of that window, across the screen's edge
        {{1001, 74, 1301, 725},
         {279, 74, 1001, 725},
         DockSides::RightThenLeft,
         {1001, 74, 1280, 725},
         "past the screen's edge: narrowed to the room on the right",
         240},
        {{1180, 100, 1480, 400},
         wide,
         DockSides::RightThenLeft,
         {100, 100, 400, 400},
         "past the screen's edge, no room on the right: left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(R(Yul::DockBesideRect(c.side, c.main, work, c.sides, c.minLength)), R(c.out)) << c.what;
}

TEST_F(MonitorFunctionsTest, CenterWindowInWorkArea) {
    HWND w = MakeWindow({10, 10, 411, 311});
    Yul::CenterWindowInWorkArea(w);
    // (0 + 1920) / 2 - 401 / 2 = 760, (0 + 1040) / 2 - 301 / 2 = 370
    EXPECT_EQ(R(WindowRect(w)), R(RECT{760, 370, 1161, 671}));

    HWND big = MakeWindow({0, 0, 2400, 500});
    Yul::CenterWindowInWorkArea(big);
    const RECT r = WindowRect(big);
    EXPECT_EQ(r.left, 0);              // larger than the work area: its left edge on the work area's
    EXPECT_EQ(r.right - r.left, 2400); // the size is kept
}

TEST_F(MonitorFunctionsTest, ShowState) {
    HWND w = MakeWindow({10, 10, 100, 100});
    EXPECT_EQ(Yul::GetWindowShowState(w), 1u);
    ShowWindow(w, SW_MAXIMIZE);
    EXPECT_EQ(Yul::GetWindowShowState(w), 3u);
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_EQ(Yul::GetWindowShowState(w), 2u);
    EXPECT_EQ(Yul::GetWindowShowState(nullptr), 0u);
}

// ---- bitmaps ----

HBITMAP MakeDib(int width, int height, BYTE** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    *bits = static_cast<BYTE*>(pixels);
    return bitmap;
}

std::vector<BYTE> ReadPixels(HBITMAP bitmap, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<BYTE> pixels(static_cast<size_t>((width * 3 + 3) & ~3) * static_cast<size_t>(height));
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS),
              height);
    ReleaseDC(nullptr, screen);
    return pixels;
}

TEST(ScaleBitmap24, WeightsCoverEachCellOnce) {
    // 100 cells into 50: every second one ends on a boundary
    const auto shrink = Yul::ScaleWeights(100, 50, true);
    ASSERT_EQ(shrink.size(), 100u);
    EXPECT_FLOAT_EQ(shrink[0].first, 0.5f);
    EXPECT_FLOAT_EQ(shrink[0].second, 0.0f);
    EXPECT_FLOAT_EQ(shrink[1].second, -1.0f);
    // 3 cells into 2: the middle one straddles a boundary half and half
    const auto third = Yul::ScaleWeights(3, 2, true);
    EXPECT_FLOAT_EQ(third[1].first, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(third[1].second, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(third[2].second, -1.0f);
    // enlarging 2 into 3 destination cells
    const auto grow = Yul::ScaleWeights(3, 2, false);
    EXPECT_FLOAT_EQ(grow[0].first, 1.0f);
    EXPECT_FLOAT_EQ(grow[1].first, 0.5f);
    EXPECT_FLOAT_EQ(grow[1].second, 0.5f);
}

TEST(ScaleBitmap24, ShrinkAveragesBlocks) {
    BYTE* bits = nullptr;
    HBITMAP source = MakeDib(100, 100, &bits);
    ASSERT_NE(source, nullptr);
    const size_t row = 300;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            BYTE* p = bits + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 3;
            p[0] = static_cast<BYTE>((x + y) % 2 ? 200 : 0); // checkerboard blue: averages to 100
            p[1] = static_cast<BYTE>(x * 2);                 // green ramp: pairs average
            p[2] = static_cast<BYTE>(y < 50 ? 40 : 240);     // red halves stay apart
        }
    HBITMAP half = Yul::ScaleBitmap24(source, 50, 50);
    ASSERT_NE(half, nullptr);
    BITMAP bm{};
    GetObjectW(half, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 50);
    EXPECT_EQ(bm.bmHeight, 50);
    const auto pixels = ReadPixels(half, 50, 50);
    for (int y = 0; y < 50; y += 7)
        for (int x = 0; x < 50; x += 7) {
            const BYTE* p = pixels.data() + static_cast<size_t>(y) * 152 + static_cast<size_t>(x) * 3;
            EXPECT_EQ(p[0], 100) << x << "," << y;
            EXPECT_EQ(p[1], x * 4 + 1) << x << "," << y;
            EXPECT_EQ(p[2], y < 25 ? 40 : 240) << x << "," << y;
        }
    DeleteObject(half);

    // the same size copies the picture
    HBITMAP same = Yul::ScaleBitmap24(source, 100, 100);
    ASSERT_NE(same, nullptr);
    const auto copy = ReadPixels(same, 100, 100);
    EXPECT_EQ(std::memcmp(copy.data(), bits, copy.size()), 0);
    DeleteObject(same);

    // one side growing while the other shrinks
    EXPECT_EQ(Yul::ScaleBitmap24(source, 200, 50), nullptr);
    EXPECT_EQ(Yul::ScaleBitmap24(source, 50, 200), nullptr);
    EXPECT_EQ(Yul::ScaleBitmap24(nullptr, 10, 10), nullptr);
    DeleteObject(source);
}

TEST(ScaleBitmap24, EnlargeInterpolatesBetweenNeighbours) {
    BYTE* bits = nullptr;
    HBITMAP source = MakeDib(2, 1, &bits);
    ASSERT_NE(source, nullptr);
    bits[0] = 0;   // left pixel blue 0
    bits[3] = 200; // right pixel blue 200
    HBITMAP wide = Yul::ScaleBitmap24(source, 3, 1);
    ASSERT_NE(wide, nullptr);
    const auto pixels = ReadPixels(wide, 3, 1);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[3], 100); // the middle one straddles both
    EXPECT_EQ(pixels[6], 200);
    DeleteObject(wide);
    DeleteObject(source);
}

TEST(FillRectColor, FillsAndRestoresTheBackground) {
    BYTE* bits = nullptr;
    HBITMAP bitmap = MakeDib(20, 20, &bits);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetBkColor(dc, RGB(1, 2, 3));
    Yul::FillRectColor(dc, 5, 5, 10, 10, RGB(255, 0, 0));
    EXPECT_EQ(GetBkColor(dc), RGB(1, 2, 3));
    GdiFlush();
    // bottom-up rows: y = 10 from the top is row 9 from the bottom
    const BYTE* inside = bits + 9 * 60 + 10 * 3;
    EXPECT_EQ(inside[2], 255);
    EXPECT_EQ(inside[0], 0);
    const BYTE* outside = bits + 19 * 60 + 0;
    EXPECT_EQ(outside[2], 0);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

} // namespace
