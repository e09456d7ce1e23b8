// Skin surfaces and the blit dispatcher on small synthetic pictures: exact
// pixels for each mode, opacity, clipping, key colour, colour themes, strip
// frames and image fonts.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXSubBitmap.h"
#include "skin/YXWindowMain.h"
#include "skin/YXSubFont.h"

#include "platform/gdi/Gdiplus.h"
#include "platform/ui/WinResources.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WindowPicture.h"

#include <cmath>

namespace drawing_test {

using namespace skintest;

// A surface whose pixel (x, y) is f(x, y) (premultiplied ARGB).
std::unique_ptr<YXSubBitmap> Picture(int w, int h, const std::function<DWORD(int, int)>& f) {
    auto b = std::make_unique<YXSubBitmap>();
    b->Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->Row(y)[x] = f(x, y);
    return b;
}

// Opaque, every column its own colour (red = column), rows told apart by green.
DWORD ColumnColour(int x, int y) {
    return 0xFF000000u | (static_cast<DWORD>(x * 16 + 1) << 16) | (static_cast<DWORD>(y * 16 + 1) << 8);
}

int RedOf(DWORD v) {
    return static_cast<int>((v >> 16) & 0xFF);
}

int SourceColumn(DWORD v) {
    return (RedOf(v) - 1) / 16;
}

std::unique_ptr<YXSubBitmap> Target(int w, int h, DWORD fill = 0xFF000000) {
    return Picture(w, h, [fill](int, int) { return fill; });
}

TEST(SkinBlit, NineGridAtTheSourceHeightIsDrawnAsThreeParts) {
    auto source = Picture(9, 9, ColumnColour);
    struct Case {
        int height, centre;
        int expectedColumn1; // the source column shown in destination column 1
    } cases[] = {
        {9, 1, 6},  // source height, tiled centre: three-part, the right half-cap overlaps
        {9, 2, 6},  // stretched centre: the same
        {9, 0, 1},  // no centre: stays a nine-grid (its 1-pixel corner, then the top edge)
        {10, 1, 1}, // another height: a nine-grid
    };
    for (const Case& c : cases) {
        auto target = Target(4, c.height);
        DrawBitmapNineGrid(target.get(), RECT{0, 0, 4, c.height}, source.get(), 0, 0, 9, 9, c.centre, 1.0);
        EXPECT_EQ(SourceColumn(target->PixelAt(1, 0)), c.expectedColumn1) << c.height << "/" << c.centre;
        EXPECT_EQ(SourceColumn(target->PixelAt(0, 0)), 0) << c.height << "/" << c.centre;
        EXPECT_EQ(SourceColumn(target->PixelAt(3, 0)), 8) << c.height << "/" << c.centre;
    }
}

TEST(SkinBlit, NineGridSmallerThanThreePixelsDrawsNothing) {
    auto source = Picture(9, 9, ColumnColour);
    auto small = Picture(2, 9, ColumnColour);
    struct Case {
        const YXSubBitmap* source;
        int w, h;
    } cases[] = {{source.get(), 2, 12}, {source.get(), 12, 2}, {small.get(), 12, 12}};
    for (const Case& c : cases) {
        auto target = Target(12, 12);
        DrawBitmapNineGrid(target.get(), RECT{0, 0, c.w, c.h}, c.source, 0, 0, c.source->width, c.source->height, 1,
                           1.0);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) ASSERT_EQ(target->PixelAt(x, y), 0xFF000000u) << x << "," << y;
    }
}

TEST(SkinBlit, OpacityOneCopiesAndStretchesEdgesOpacityBelowOneBlendsAndTiles) {
    // A half-transparent frame over opaque white: copied, its alpha arrives as it is.
    auto half = Picture(9, 9, [](int x, int y) { return 0x80000000u | (static_cast<DWORD>(x * 8) << 16) | (y * 8u); });
    auto copied = Target(21, 12, 0xFFFFFFFF);
    DrawBitmapNineGrid(copied.get(), RECT{0, 0, 21, 12}, half.get(), 0, 0, 9, 9, 2, 1.0);
    EXPECT_EQ(copied->PixelAt(0, 0) >> 24, 0x80u);
    auto blended = Target(21, 12, 0xFFFFFFFF);
    DrawBitmapNineGrid(blended.get(), RECT{0, 0, 21, 12}, half.get(), 0, 0, 9, 9, 2, 0.99);
    EXPECT_EQ(blended->PixelAt(0, 0) >> 24, 0xFFu); // source over white

    // Edges: stretched when copied, repeated when blended.
    auto columns = Picture(9, 9, ColumnColour);
    auto stretched = Target(21, 12);
    DrawBitmapNineGrid(stretched.get(), RECT{0, 0, 21, 12}, columns.get(), 0, 0, 9, 9, 1, 1.0);
    auto tiled = Target(21, 12);
    DrawBitmapNineGrid(tiled.get(), RECT{0, 0, 21, 12}, columns.get(), 0, 0, 9, 9, 1, 0.99);
    EXPECT_EQ(SourceColumn(tiled->PixelAt(4, 0)), 4);
    EXPECT_EQ(SourceColumn(tiled->PixelAt(6, 0)), 3); // the 3-pixel piece starts again
    EXPECT_EQ(SourceColumn(stretched->PixelAt(4, 0)), 3); // 3 source pixels spread over 15
}

TEST(SkinBlit, ConstantAlphaOfAnOpacity) {
    const struct {
        double opacity;
        int alpha;
    } cases[] = {{1.0, 255}, {0.5, 127}, {0.25, 63}, {2.0, 255}, {-1.0, 0}, {std::nan(""), 0}};
    for (const auto& c : cases) EXPECT_EQ(OpacityAlpha(c.opacity), c.alpha) << c.opacity;
    // Mode 0 blends an opaque white picture at half opacity over black: 127 of each channel.
    auto white = Target(4, 4, 0xFFFFFFFF);
    auto target = Target(4, 4);
    DrawBitmapAt(target.get(), 0, 0, white.get(), 0, 0, 0, 0, 0.5);
    EXPECT_EQ(RedOf(target->PixelAt(1, 1)), 127);
}

TEST(SkinBlit, ThreePartBoundariesDifferBetweenTheAxes) {
    // Horizontal: a destination exactly half the source width takes the two half-caps.
    auto columns = Picture(12, 6, ColumnColour);
    auto h = Target(6, 6);
    DrawBitmapThreePart(h.get(), RECT{0, 0, 6, 6}, columns.get(), kBlitThreeH, 1.0);
    // half = 6 / 2 + 1 = 4: columns 0-3 from 0-3, then 2-5 from 8-11
    EXPECT_EQ(SourceColumn(h->PixelAt(1, 2)), 1);
    EXPECT_EQ(SourceColumn(h->PixelAt(2, 2)), 8);
    EXPECT_EQ(SourceColumn(h->PixelAt(5, 2)), 11);
    // Vertical: a destination exactly half the source height is drawn in three tiled pieces.
    auto rows = Picture(6, 12, [](int x, int y) { return ColumnColour(y, x); });
    auto v = Target(6, 6);
    DrawBitmapThreePart(v.get(), RECT{0, 0, 6, 6}, rows.get(), kBlitThreeV, 1.0);
    // t = 4: top rows 0-3 from 0-3, bottom rows 2-5 from 8-11 (over the middle)
    EXPECT_EQ(SourceColumn(v->PixelAt(2, 0)), 0);
    EXPECT_EQ(SourceColumn(v->PixelAt(2, 5)), 11);
}

TEST(SkinBlit, TileRepeatsFromThePhaseAndHonoursTheTargetClip) {
    auto source = Picture(3, 3, ColumnColour);
    auto target = Target(10, 4);
    RECT clip{0, 0, 7, 4};
    target->SetClipRect(&clip);
    DrawBitmapTiled(target.get(), RECT{0, 0, 10, 4}, source.get(), 0, 0, 3, 3, POINT{1, 0}, 1.0);
    // The phase moves the first column left by one.
    EXPECT_EQ(SourceColumn(target->PixelAt(0, 0)), 1);
    EXPECT_EQ(SourceColumn(target->PixelAt(2, 0)), 0);
    EXPECT_EQ(SourceColumn(target->PixelAt(6, 1)), 1);
    EXPECT_EQ(target->PixelAt(7, 0), 0xFF000000u); // outside the clip
}

TEST(SkinSurface, FillsStopAtTheEdgesAndTheClip) {
    auto target = Target(6, 4);
    target->Fill(3, 1, 100, 2, 0xFF123456);
    EXPECT_EQ(target->PixelAt(5, 1), 0xFF123456u);
    EXPECT_EQ(target->PixelAt(2, 1), 0xFF000000u);
    EXPECT_EQ(target->PixelAt(5, 3), 0xFF000000u);
    RECT clip{1, 0, 2, 4};
    target->SetClipRect(&clip);
    target->FillClipColorRef(RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(target->PixelAt(1, 3), 0xFF102030u);
    EXPECT_EQ(target->PixelAt(0, 3), 0xFF000000u);
}

TEST(SkinSurface, CreateKeepsTheOldSurfaceForAnEmptySizeAndDropsGraphics) {
    YXSubBitmap b;
    b.Create(5, 5);
    b.Create(0, 10);
    EXPECT_EQ(b.width, 5);
    ASSERT_NE(b.GetGraphics(), nullptr);
    EXPECT_NE(b.graphics, nullptr);
    b.Create(10, 10);
    EXPECT_EQ(b.graphics, nullptr);
    EXPECT_EQ(b.width, 10);
    ASSERT_NE(b.GetGraphics(), nullptr);
    b.ReleaseGraphics();
}

TEST(SkinSurface, KeyColourClearsOnlyExactMatches) {
    auto picture = Picture(3, 1, [](int x, int) { return x == 0 ? 0xFFFF00FFu : x == 1 ? 0x80FF00FFu : 0xFF00FF00u; });
    ClearKeyColor(picture.get(), 3, 1, 0xFFFF00FF);
    EXPECT_EQ(picture->PixelAt(0, 0), 0u);
    EXPECT_EQ(picture->PixelAt(1, 0), 0x80FF00FFu);
    EXPECT_EQ(picture->PixelAt(2, 0), 0xFF00FF00u);
}

TEST(SkinSurface, StripFrameWithNoColumnsIsTheWholeWidth) {
    auto source = Picture(8, 2, ColumnColour);
    auto target = Target(10, 2);
    DrawBitmapStripFrame(target.get(), 1, 0, source.get(), 0, 0, 1, 0, 1.0);
    EXPECT_EQ(SourceColumn(target->PixelAt(8, 0)), 7);
    auto framed = Target(10, 2);
    DrawBitmapStripFrame(framed.get(), 0, 0, source.get(), 4, 2, 1, 0, 1.0);
    EXPECT_EQ(SourceColumn(framed->PixelAt(0, 0)), 4);
    EXPECT_EQ(framed->PixelAt(2, 0), 0xFF000000u);
}

TEST(SkinTheme, OffsetsAddPerChannelAndSaturate) {
    SColorTheme theme;
    theme.red = 250;
    theme.green = -50;
    EXPECT_EQ(OffsetColorRef(0x00102030, theme), 0x001000FFu);
    theme = SColorTheme{};
    theme.alpha = -10;
    theme.blue = 20;
    EXPECT_EQ(OffsetArgbColor(theme, 0xFFFF00F0), 0xF5FF00FFu);
    // The picture: every channel moves, alpha stays, transparent pixels stay.
    auto picture = Picture(2, 1, [](int x, int) { return x == 0 ? 0xFF204060u : 0u; });
    picture->ApplyColorOffset(16 / 255.0f, -32 / 255.0f, 255 / 255.0f, 0);
    EXPECT_EQ(picture->PixelAt(0, 0), 0xFF3020FFu);
    EXPECT_EQ(picture->PixelAt(1, 0), 0u);
    // An alpha offset moves the alpha too, on straight colours: a half-transparent
    // grey (premultiplied 0x80404040, straight 0x80) made opaque stays grey 0x80;
    // a transparent pixel takes the offset's alpha over black.
    auto faded = Picture(3, 1, [](int x, int) { return x == 0 ? 0x80404040u : x == 1 ? 0xFF808080u : 0u; });
    faded->ApplyColorOffset(0, 0, 0, 127 / 255.0f);
    EXPECT_EQ(faded->PixelAt(0, 0), 0xFF808080u);
    EXPECT_EQ(faded->PixelAt(1, 0), 0xFF808080u);
    EXPECT_EQ(faded->PixelAt(2, 0), 0x7F000000u);
    faded->ApplyColorOffset(0, 0, 0, -1.0f);
    EXPECT_EQ(faded->PixelAt(1, 0), 0u);
}

TEST(SkinSurface, FilePicturesLieOnBlackMemoryAndResourcePicturesKeepTheirAlpha) {
    EnsureApp();
    // Opaque red, half-transparent green, transparent.
    const fixture::Bytes png = PatternPng(3, 1, [](int x, int) {
        return x == 0 ? 0xFFFF0000u : x == 1 ? 0x8000FF00u : 0x00000000u;
    });
    SkinFolder folder;
    folder.Write("pic.png", png);
    YXSubBitmap fromFile;
    ASSERT_EQ(fromFile.LoadFile((folder.Path() + L"pic.png").c_str()), 1);
    EXPECT_EQ(fromFile.format, 4);
    EXPECT_EQ(fromFile.PixelAt(0, 0), 0xFFFF0000u);
    EXPECT_EQ(fromFile.PixelAt(1, 0), 0xFF008000u);
    EXPECT_EQ(fromFile.PixelAt(2, 0), 0xFF000000u);

    YXSubBitmap fromMemory;
    ASSERT_EQ(fromMemory.LoadMemory(png.data(), png.size()), 1);
    EXPECT_EQ(fromMemory.PixelAt(1, 0), 0x80008000u);
    EXPECT_EQ(fromMemory.PixelAt(2, 0), 0u);

    // A data resource of the program goes through the picture decoder; a
    // missing one leaves the surface empty.
    vek::ui::RegisterDataResource(L"SKIN", L"PIC_DATA", std::vector<uint8_t>(png.begin(), png.end()));
    YXSubBitmap fromResource;
    ASSERT_EQ(fromResource.LoadResource(nullptr, L"PIC_DATA", L"SKIN"), 1);
    EXPECT_EQ(fromResource.width, 3);
    EXPECT_EQ(fromResource.PixelAt(1, 0), 0x80008000u);
    EXPECT_EQ(fromResource.LoadResource(nullptr, L"NO_SUCH_PIC", L"SKIN"), 0);
    EXPECT_FALSE(fromResource.HasSurface());
    // A bitmap resource of that name is taken first.
    const fixture::Bytes blue = SolidPng(2, 2, 0xFF0000FF);
    vek::ui::RegisterBitmapResource(L"PIC_BITMAP", std::vector<uint8_t>(blue.begin(), blue.end()));
    vek::ui::RegisterDataResource(L"SKIN", L"PIC_BITMAP", std::vector<uint8_t>(png.begin(), png.end()));
    ASSERT_EQ(fromResource.LoadResource(nullptr, L"PIC_BITMAP", L"SKIN"), 1);
    EXPECT_EQ(fromResource.width, 2);
    EXPECT_EQ(fromResource.PixelAt(1, 1) & 0x00FFFFFFu, 0x0000FFu);
}

TEST(SkinSurface, PartOfABitmapIsPaintedIntoADeviceContextWithAnOpacity) {
    auto source = Picture(4, 1, ColumnColour);
    auto target = Target(4, 1, 0xFF000000);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, target->surface);
    // Columns 2 and 3 of the source at x = 0, half blended over black.
    PaintBitmapToDCBlended(dc, 0, 0, source.get(), 2, 0, 2, 1, 0.5);
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_NEAR(RedOf(target->PixelAt(0, 0)), RedOf(source->PixelAt(2, 0)) / 2, 1);
    EXPECT_NEAR(RedOf(target->PixelAt(1, 0)), RedOf(source->PixelAt(3, 0)) / 2, 1);
    EXPECT_EQ(target->PixelAt(2, 0), 0xFF000000u);
}

TEST(SkinTheme, ColourMatrixProduct) {
    float a[5][5] = {}, b[5][5] = {};
    for (int i = 0; i < 5; ++i) a[i][i] = b[i][i] = 1;
    b[4][0] = 0.25f;
    b[4][2] = -0.5f;
    EXPECT_EQ(MultiplyColorMatrix(a, b), 0);
    EXPECT_FLOAT_EQ(a[4][0], 0.25f);
    EXPECT_FLOAT_EQ(a[4][2], -0.5f);
    EXPECT_FLOAT_EQ(a[0][0], 1.0f);
    EXPECT_EQ(MultiplyColorMatrix(a, nullptr), 2);
}

TEST(SkinGeometry, FitKeepsTheRatioAndCentres) {
    RECT r = FitRectKeepRatio(RECT{0, 0, 100, 50}, 40, 40);
    EXPECT_EQ(r.left, 25);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 75);
    EXPECT_EQ(r.bottom, 50);
}

// Image fonts read their glyph picture through a skin window.
class ImageFontFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        // 11 glyphs of 10 x 12; glyph i is filled with red = 20 * (i + 1).
        folder.Write("digits.png", PatternPng(110, 12, [](int x, int) {
                         return 0xFF000000u | (static_cast<uint32_t>(20 * (x / 10 + 1)) << 16);
                     }));
        window = std::make_unique<YXWindowMain>();
        ASSERT_TRUE(window->SetSkinSource(folder.Path()));
        ASSERT_TRUE(font.SetImageFont(window.get(), L"digits.png", L"0123456789:"));
    }
    SkinFolder folder;
    std::unique_ptr<YXWindowMain> window;
    YXSubFont font;
};

TEST_F(ImageFontFixture, GlyphCellsAlignmentGapsAndMeasure) {
    EXPECT_EQ(font.glyphCount, 11);
    EXPECT_EQ(font.glyphWidth, 10);
    auto target = Target(100, 12);
    font.Draw(target.get(), L"12x3", YXTextRect{0, 0, 100, 12}, DT_RIGHT, 0, 1.0);
    EXPECT_EQ(target->PixelAt(59, 5), 0xFF000000u);
    EXPECT_EQ(RedOf(target->PixelAt(60, 5)), 40);  // '1' is glyph 1
    EXPECT_EQ(RedOf(target->PixelAt(75, 5)), 60);  // '2'
    EXPECT_EQ(target->PixelAt(85, 5), 0xFF000000u); // 'x' has no glyph: a gap
    EXPECT_EQ(RedOf(target->PixelAt(95, 5)), 80);
    YXTextRect measured;
    YXSubFont small;
    folder.Write("small.png", SolidPng(24, 12, 0xFFFFFFFF));
    ASSERT_TRUE(small.SetImageFont(window.get(), L"small.png", L"abc"));
    small.Measure(L"ab\nabc", &measured);
    EXPECT_FLOAT_EQ(measured.width, 24);
    EXPECT_FLOAT_EQ(measured.height, 24);
}

class SkinWindowPicture : public SkinHarness {
protected:
    // What the window shows at (x, y), read through its surface.
    uint32_t Shown(int x, int y) {
        auto surface = vek::user::GetWindowSurface(window->m_hWnd);
        auto lock = vek::user::LockSurfaces();
        return surface->pixels[static_cast<size_t>(y) * surface->width + x] | 0xFF000000u;
    }
};

// The window shows its back buffer itself rather than a copy of it; drawing
// into the window through a DC still shows, until the skin presents again; a
// new size brings a new buffer that the window shows.
TEST_F(SkinWindowPicture, TheWindowShowsTheBackBufferItself) {
    folder.Write("red.png", SolidPng(200, 50, 0xFFFF0000u));
    ASSERT_TRUE(Build(Description("<StaticControl ID=\"S\" Align=\"top\" Height=\"50\" "
                                  "StaticControlType=\"bitmap\" Image=\"red.png\"/>",
                                  "<DefineControlID ID=\"S\" Value=\"20\"/>")))
        << ErrorText();
    HWND hwnd = window->m_hWnd;
    ::ShowWindow(owner->hwnd, SW_SHOWNA); // a window out of view is not presented
    PumpAll();
    window->PresentBuffer(nullptr, nullptr);
    auto picture = vek::user::GetWindowPicture(hwnd);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 200);
    EXPECT_EQ(picture->height, 100);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(picture->bits), window->BackBuffer()->pixels);
    picture.reset();
    for (auto [x, y] : {std::pair{0, 0}, {199, 49}, {0, 50}, {199, 99}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        EXPECT_EQ(Shown(x, y), window->BackBuffer()->PixelAt(x, y) | 0xFF000000u);
        EXPECT_EQ(Shown(x, y), y < 50 ? 0xFFFF0000u : 0xFF000000u);
    }
    HDC dc = GetDC(hwnd);
    RECT patch{10, 60, 20, 70};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &patch, green);
    DeleteObject(green);
    ReleaseDC(hwnd, dc);
    EXPECT_EQ(Shown(15, 65), 0xFF00FF00u);
    EXPECT_EQ(vek::user::GetWindowPicture(hwnd), nullptr);
    window->PresentBuffer(nullptr, nullptr);
    EXPECT_NE(vek::user::GetWindowPicture(hwnd), nullptr);
    EXPECT_EQ(Shown(15, 65), 0xFF000000u);
    ::SetWindowPos(hwnd, nullptr, 0, 0, 240, 120, SWP_NOZORDER | SWP_NOMOVE);
    window->PresentBuffer(nullptr, nullptr);
    picture = vek::user::GetWindowPicture(hwnd);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 240);
    EXPECT_EQ(picture->height, 120);
    EXPECT_EQ(Shown(239, 0), window->BackBuffer()->PixelAt(239, 0) | 0xFF000000u);
}

// A window come into view whose whole client area waits for its first paint
// is not drawn ahead of that paint: a repaint or a new size meanwhile draws
// and shows nothing, and the paint shows the picture at the size it then has.
// Once painted, a new size is drawn and shown at once again.
TEST_F(SkinWindowPicture, NothingIsDrawnAheadOfTheFirstPaint) {
    folder.Write("red.png", SolidPng(200, 50, 0xFFFF0000u));
    ASSERT_TRUE(Build(Description("<StaticControl ID=\"S\" Align=\"top\" Height=\"50\" "
                                  "StaticControlType=\"bitmap\" Image=\"red.png\"/>",
                                  "<DefineControlID ID=\"S\" Value=\"20\"/>")))
        << ErrorText();
    HWND hwnd = window->m_hWnd;
    ::ShowWindow(owner->hwnd, SW_SHOWNA);
    RECT pending{};
    ASSERT_TRUE(::GetUpdateRect(hwnd, &pending, FALSE));
    window->PresentBuffer(nullptr, nullptr);
    EXPECT_EQ(vek::user::GetWindowPicture(hwnd), nullptr);
    ::SetWindowPos(owner->hwnd, nullptr, 0, 0, 240, 120, SWP_NOZORDER | SWP_NOMOVE);
    ::SetWindowPos(hwnd, nullptr, 0, 0, 240, 120, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_EQ(vek::user::GetWindowPicture(hwnd), nullptr);
    PumpAll();
    auto picture = vek::user::GetWindowPicture(hwnd);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 240);
    EXPECT_EQ(picture->height, 120);
    picture.reset();
    for (auto [x, y] : {std::pair{0, 0}, {199, 49}, {0, 50}, {239, 119}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        EXPECT_EQ(Shown(x, y), y < 50 ? 0xFFFF0000u : 0xFF000000u);
    }
    ::SetWindowPos(owner->hwnd, nullptr, 0, 0, 260, 130, SWP_NOZORDER | SWP_NOMOVE);
    ::SetWindowPos(hwnd, nullptr, 0, 0, 260, 130, SWP_NOZORDER | SWP_NOMOVE);
    picture = vek::user::GetWindowPicture(hwnd);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 260);
    EXPECT_EQ(picture->height, 130);
}

// A window over the skin window (the video window over the player's skin)
// hides a part of it that is not drawn; when that window goes, the part it
// uncovered is painted and drawn then.
TEST_F(SkinWindowPicture, WhatAWindowOverItHidesIsDrawnOnlyOnceUncovered) {
    folder.Write("red.png", SolidPng(400, 50, 0xFFFF0000u));
    ASSERT_TRUE(Build(Description("<StaticControl ID=\"S\" Align=\"top\" Height=\"50\" "
                                  "StaticControlType=\"bitmap\" Image=\"red.png\"/>",
                                  "<DefineControlID ID=\"S\" Value=\"20\"/>"),
                      400, 300))
        << ErrorText();
    ::ShowWindow(owner->hwnd, SW_SHOWNA);
    PumpAll();
    HWND over = ::CreateWindowExW(0, L"SkinTestOwner", L"", WS_CHILD | WS_VISIBLE, 50, 20, 300, 260,
                                  owner->hwnd, nullptr, nullptr, nullptr);
    ASSERT_NE(over, nullptr);
    ::SetWindowPos(over, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    PumpAll();
    const DWORD marker = 0xFF123456u;
    window->BackBuffer()->FillAll(marker);
    window->PresentBuffer(nullptr, nullptr);
    YXSubBitmap* buffer = window->BackBuffer();
    struct Spot {
        int x, y;
        DWORD drawn;
    };
    const Spot spots[] = {{10, 10, 0xFFFF0000u},
                          {200, 30, 0xFFFF0000u},
                          {200, 150, 0xFF000000u},
                          {10, 150, 0xFF000000u},
                          {399, 299, 0xFF000000u}};
    for (const Spot& s : spots) {
        SCOPED_TRACE(::testing::Message() << s.x << "," << s.y);
        const bool hidden = s.x >= 50 && s.x < 350 && s.y >= 20 && s.y < 280;
        EXPECT_EQ(buffer->PixelAt(s.x, s.y), hidden ? marker : s.drawn);
    }
    ::ShowWindow(over, SW_HIDE);
    PumpAll();
    for (const Spot& s : spots) {
        SCOPED_TRACE(::testing::Message() << "uncovered " << s.x << "," << s.y);
        EXPECT_EQ(buffer->PixelAt(s.x, s.y), s.drawn);
    }
    ::DestroyWindow(over);
}

// Letting the memory under a part of a picture go keeps the pixels around the
// part and gives back the pages wholly inside it, which read as 0.
TEST(SkinSurface, ReleasingAPartKeepsWhatIsAroundIt) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the race detector's memory keeps the pages it is told to give back";
#endif
    // Rows of 16 KB: the part holds a whole page of each row wherever the
    // rows lie against the pages (a surface of its own starts on one).
    YXSubBitmap surface;
    surface.Create(4096, 16);
    ASSERT_TRUE(surface.HasSurface());
    surface.FillAll(0xFF112233u);
    surface.ReleaseArea(RECT{1, 4, 4095, 12});
    for (int y = 0; y < 16; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(surface.PixelAt(0, y), 0xFF112233u);
        EXPECT_EQ(surface.PixelAt(4095, y), 0xFF112233u);
        int zeros = 0;
        for (int x = 0; x < 4096; ++x)
            zeros += surface.PixelAt(x, y) == 0;
        if (y < 4 || y >= 12)
            EXPECT_EQ(zeros, 0);
        else
            EXPECT_GE(zeros, 1024 - 2) << "a whole page of the row given back";
    }
}

// Resetting the skin draws the window whole over its background colour: the
// controls are updated and laid out without drawing themselves first. Out of
// view nothing is drawn then; the picture drawn later is the same. A window
// whose background picture leaves parts of the buffer as they were keeps the
// controls' own drawing.
TEST_F(SkinWindowPicture, ResettingTheSkinDrawsTheWindowOnce) {
    folder.Write("red.png", SolidPng(200, 50, 0xFFFF0000u));
    folder.Write("corner.png", SolidPng(10, 10, 0xFF0000FFu));
    const std::string control = "<StaticControl ID=\"S\" Align=\"top\" Height=\"50\" "
                                "StaticControlType=\"bitmap\" Image=\"red.png\"/>";
    const std::string ids = "<DefineControlID ID=\"S\" Value=\"20\"/>";
    struct Case {
        std::string windowAttributes;
        bool controlsDrawOnTheirOwn;
    } cases[] = {{"", false}, {"BkgndImage=\"corner.png\" BkgndType=\"none\"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowAttributes);
        ASSERT_TRUE(Build(Description(control, ids, c.windowAttributes))) << ErrorText();
        ASSERT_FALSE(::IsWindowVisible(window->m_hWnd));
        ASSERT_FALSE(window->Controls().empty());
        YXSubBitmap* buffer = window->Controls()[0]->surface;
        ASSERT_NE(buffer, nullptr);
        buffer->FillAll(0);
        window->ResetSkin();
        EXPECT_EQ(buffer->PixelAt(5, 5), c.controlsDrawOnTheirOwn ? 0xFFFF0000u : 0u);
        EXPECT_EQ(window->BackBuffer()->PixelAt(5, 5), 0xFFFF0000u);
        EXPECT_EQ(window->BackBuffer()->PixelAt(150, 20), 0xFFFF0000u);
    }
    // In view the reset shows the same picture.
    ::ShowWindow(owner->hwnd, SW_SHOWNA);
    PumpAll();
    window->ResetSkin();
    EXPECT_EQ(Shown(150, 20), 0xFFFF0000u);
    EXPECT_EQ(Shown(150, 70), 0xFF000000u);
}

} // namespace drawing_test
