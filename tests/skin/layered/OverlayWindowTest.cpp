/*
 * Checks the layered overlay window by drawing it and reading back its pixels, and checks the free
 * functions that format, measure and hit-test for it. For window tests the fixture makes an owner
 * and an overlay on top of it; a test changes g_setting or the overlay's public fields, calls
 * Redraw, then compares the reported boxes with the ink in the picture. Editing tests send mouse
 * messages instead and read back the drag mode, angles and settings. The settings are global and
 * shared with other tests, so they are reset before and after each fixture test. The function
 * tests at the end use plain values and no overlay.
 */
#include "LayeredTestSupport.h"

#include "skin/layered/DlgLayeredWnd.h"

#include "app/GlobalSetting.h"

#include <cmath>
#include <cwchar>
#include <memory>

namespace overlay_test {

using layered_test::Picture;
using layered_test::ShownBy;

// The expected pixel values below follow from this size: 10 percent of the width is 64, a tenth of
// the height is 36. Changing it breaks the literal positions such as 512 and 43.
constexpr int kWidth = 640, kHeight = 360;

// The overlay is created with the owner's window handle, so the owner must exist first and go
// last. Tests reach both through the two pointers.
class OverlayWindow : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        // The settings are reset before the windows are made, so that neither creation nor the
        // first drawing sees values left by an earlier test.
        layered_test::ResetLayerSettings();
        owner =
            std::make_unique<uitest::Host>(WS_POPUP | WS_VISIBLE, RECT{50, 50, 50 + kWidth, 50 + kHeight});
        overlay = std::make_unique<CDlgLayeredWnd>(CWnd::FromHandle(owner->hwnd));
        // A fatal failure here leaves SetUp at once and GoogleTest skips the test body, so no test
        // runs on a window that was not created. TearDown still runs.
        ASSERT_TRUE(overlay->Create(CWnd::FromHandle(owner->hwnd)));
        ::SetWindowPos(overlay->m_hWnd, nullptr, 50, 50, kWidth, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        // Shown without activation, so the overlay does not take the focus from the owner.
        overlay->ShowWindow(SW_SHOWNOACTIVATE);
    }
    void TearDown() override {
        // The overlay goes before its owner: Windows destroys owned windows along with their
        // owner, which would leave the overlay object with a dead handle.
        overlay.reset();
        owner.reset();
        layered_test::ResetLayerSettings();
        uitest::QtFixture::TearDown();
    }
    // Changed settings and fields are checked through a fresh drawing, so tests call this after
    // each change. It draws first and reads the window's picture afterwards; the boxes queried
    // later belong to that same drawing.
    Picture Redraw() {
        overlay->RedrawLayer();
        return ShownBy(overlay->m_hWnd);
    }
    std::unique_ptr<uitest::Host> owner;
    std::unique_ptr<CDlgLayeredWnd> overlay;
};

TEST_F(OverlayWindow, IsLayeredClickThroughAndEmptyAtFirst) {
    const LONG ex = ::GetWindowLongW(overlay->m_hWnd, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_LAYERED);
    EXPECT_TRUE(ex & WS_EX_TRANSPARENT);
    const Picture p = Redraw();
    ASSERT_EQ(p.width, kWidth);
    ASSERT_EQ(p.height, kHeight);
    const RECT ink = p.Ink();
    // An ink rectangle whose right edge is 0 stands for a picture without ink. The other tests use
    // the same check for "nothing drawn".
    EXPECT_EQ(ink.right, 0) << "nothing to show";
}

// The percentage is scaled to 0..255 and cut, not rounded: 50 x 255 / 100 = 127.5 gives 127.
TEST_F(OverlayWindow, OpacityBecomesTheConstantAlpha) {
    const std::wstring folder = layered_test::FreshFolder(L"overlay_opacity");
    // The logo colour has alpha 0xFF, so any transparency measured at its middle comes from the
    // window's constant alpha alone.
    ASSERT_TRUE(layered_test::WritePng(folder + L"logo.png", 40, 20, 0xFFFF0000));
    overlay->SetImageFile(folder + L"logo.png");
    overlay->m_bShowLogo = 1;
    struct Case {
        int percent;
        int alpha;
    };
    for (const Case c : {Case{100, 255}, Case{50, 127}, Case{0, 0}}) {
        g_setting.nWindowAlpha = c.percent;
        const Picture p = Redraw();
        EXPECT_EQ(overlay->LastAlpha(), c.alpha);
        // An opaque logo pixel shows the window's alpha.
        const RECT logo = overlay->LogoBox();
        // The box must have a width even at 0 percent, otherwise the middle point taken from it
        // below would mean nothing.
        ASSERT_GT(logo.right, logo.left);
        EXPECT_NEAR(p.Alpha((logo.left + logo.right) / 2, (logo.top + logo.bottom) / 2), c.alpha, 1)
            << c.percent;
    }
}

TEST_F(OverlayWindow, LogoSitsAtItsFractionsWithTheImageAspect) {
    const std::wstring folder = layered_test::FreshFolder(L"overlay_logo");
    ASSERT_TRUE(layered_test::WritePng(folder + L"logo.png", 100, 50, 0xFF00FF00));
    overlay->SetImageFile(folder + L"logo.png");
    overlay->m_bShowLogo = 1;
    g_setting.nLayerLogoSize = 10;
    const Picture p = Redraw();
    // 10 percent of 640 wide, half as high; at x 0.8 (pushed in to fit), y 0.12.
    const RECT box = overlay->LogoBox();
    // The width is 640 x 10 / 100 = 64 and the 100 x 50 image halves it to 32. The left edge is
    // 0.8 x 640 = 512 and the top is 0.12 x 360 = 43.2, cut to 43.
    EXPECT_EQ(box.right - box.left, 64);
    EXPECT_EQ(box.bottom - box.top, 32);
    EXPECT_EQ(box.left, 512);
    EXPECT_EQ(box.top, 43);
    const RECT ink = p.Ink(128);
    EXPECT_NEAR(ink.left, 512, 1);
    EXPECT_NEAR(ink.top, 43, 1);
    // The point (530, 55) lies inside the box 512..576 by 43..75. The mask drops the alpha byte,
    // so only the green of the image is compared.
    EXPECT_EQ(p.At(530, 55) & 0x00FFFFFF, 0x0000FF00u);
    // A missing file, a folder or a non-picture give no logo.
    for (const std::wstring& bad : {folder + L"missing.png", folder, std::wstring()}) {
        overlay->SetImageFile(bad);
        // A valid logo was drawn just before, so this also proves that a failed load drops the old
        // picture instead of keeping it.
        EXPECT_EQ(Redraw().Ink().right, 0);
    }
    layered_test::WriteText(folder + L"fake.png", "not a picture");
    overlay->SetImageFile(folder + L"fake.png");
    EXPECT_EQ(Redraw().Ink().right, 0);
}

TEST_F(OverlayWindow, ClockStandsAtItsFractionsAndFollowsTheSettings) {
    // The clock needs both the global setting and the window's own flag; the tests that draw it
    // set the two together.
    g_setting.bLayerShowClock = 1;
    overlay->m_bShowClock = 1;
    g_setting.sLayerClockFormat = L"%h:%m";
    g_setting.sLayerClockFont = L"DejaVu Sans";
    Picture p = Redraw();
    const RECT box = overlay->ClockBox();
    // With 0.1 for both fractions the box starts at (64, 36).
    EXPECT_EQ(box.left, static_cast<int>(0.1 * kWidth));
    EXPECT_EQ(box.top, static_cast<int>(0.1 * kHeight));
    const RECT ink = p.Ink(64);
    ASSERT_LT(ink.left, ink.right) << "the clock shows";
    EXPECT_GE(ink.left, box.left);
    EXPECT_GE(ink.top, box.top);
    EXPECT_LE(ink.right, box.right);
    EXPECT_LE(ink.bottom, box.bottom);
    // Automatic size: four times the smaller side per characters of a line.
    const int autoHeight = box.bottom - box.top;
    // Fewer characters per line mean larger text. By the rule above, 4 x 360 / 36 gives 40.
    g_setting.nLayerClockCharsPerLine = 36;
    Redraw();
    EXPECT_GT(overlay->ClockBox().bottom - overlay->ClockBox().top, autoHeight);
    // Characters per line of 0 fall back to the fixed size instead of dividing by zero.
    g_setting.nLayerClockCharsPerLine = 0;
    g_setting.nLayerClockFontSize = 24;
    Redraw();
    const int fixedHeight = overlay->ClockBox().bottom - overlay->ClockBox().top;
    // Mode 0 is the fixed size. The height must equal the one got from the fallback, which proves
    // that the fallback really used nLayerClockFontSize.
    g_setting.nLayerClockSizeMode = 0;
    Redraw();
    EXPECT_EQ(overlay->ClockBox().bottom - overlay->ClockBox().top, fixedHeight);
    // Only while playing, when asked.
    g_setting.bLayerClockPlayingOnly = 1;
    // m_bPlaying has not been set yet, so the clock disappears although both of its show flags are
    // still on.
    EXPECT_EQ(Redraw().Ink().right, 0);
    overlay->m_bPlaying = 1;
    EXPECT_GT(Redraw().Ink().right, 0);
    // An empty format draws no clock.
    g_setting.sLayerClockFormat.clear();
    EXPECT_EQ(Redraw().Ink().right, 0);
}

TEST_F(OverlayWindow, MessageDrawsOnlyForItsDrawTypeAndSurvivesBadSettings) {
    overlay->SetMessageText(L"abc");
    // The text is stored with brackets and spaces around it. An empty text stays empty, so that
    // clearing a message does not leave a bare pair of brackets.
    EXPECT_EQ(overlay->MessageText(), L"[ abc ]");
    overlay->SetMessageText(L"");
    EXPECT_EQ(overlay->MessageText(), L"");
    overlay->SetMessageText(L"Volume 50%");
    g_setting.msgFontStyle.SetFaceName(L"DejaVu Sans");
    // The overlay draws the message for draw type 2 and leaves it out for type 1, although the
    // text is set in both cases.
    g_setting.msgDrawType = 1;
    EXPECT_EQ(Redraw().Ink().right, 0);
    g_setting.msgDrawType = 2;
    const RECT ink = Redraw().Ink(64);
    ASSERT_GT(ink.right, ink.left);
    // The margins are percentages of the window: 640 x 5 / 100 = 32 and 360 x 5 / 100 = 18. Three
    // pixels of slack let the ink reach slightly outside them.
    EXPECT_GE(ink.left, kWidth * 5 / 100 - 3);
    EXPECT_GE(ink.top, kHeight * 5 / 100 - 3);
    // Automatic size with 0 characters per line, margins past the middle:
    // drawn without a fault.
    g_setting.bMsgAutoSize = 1;
    g_setting.nCharsInMsgLine = 0;
    g_setting.msgMarginX = 70;
    g_setting.msgMarginY = 90;
    // The result is not compared with anything; the call only has to return. The settings are put
    // back to usable values before the size is measured.
    Redraw();
    g_setting.nCharsInMsgLine = 20;
    g_setting.msgMarginX = 5;
    g_setting.msgMarginY = 5;
    const RECT big = Redraw().Ink(64);
    // The automatic height comes from the window width, 2 x 640 / 20 = 64, so it must exceed the
    // fixed size drawn earlier.
    EXPECT_GT(big.bottom - big.top, ink.bottom - ink.top) << "2 x 640 / 20 pixels is larger than 26";
}

// The window keeps its texts' pictures between redraws: a new text, a new
// colour or a new window size each gives a new picture, the same ones the same.
TEST_F(OverlayWindow, KeptTextPicturesFollowTextLookAndSize) {
    g_setting.msgFontStyle.SetFaceName(L"DejaVu Sans");
    g_setting.msgDrawType = 2;
    overlay->SetMessageText(L"Volume 5%");
    const Picture first = Redraw();
    const RECT ink = first.Ink(64);
    ASSERT_GT(ink.right, ink.left);
    // The whole pixel buffers are compared, so a redraw without changes must match in every pixel,
    // not just in the extent of its ink.
    EXPECT_EQ(Redraw().pixels, first.pixels) << "unchanged: the same picture";
    overlay->SetMessageText(L"Volume 5% and much more");
    const RECT longer = Redraw().Ink(64);
    EXPECT_GT(longer.right, ink.right + 40);
    overlay->SetMessageText(L"Volume 5%");
    // Going back to an earlier text must give its first picture again, not the longer text's
    // picture or a leftover part of it.
    EXPECT_EQ(Redraw().pixels, first.pixels) << "back to the first text";
    // The text colour from white to red: the middle of a stroke turns red.
    g_setting.msgFontStyle.Color[0] = 0x0000FF;
    const Picture red = Redraw();
    // Only fully opaque pixels with strong red and little green count. White text fails the green
    // limit, and half-covered edge pixels fail the alpha test.
    int reddish = 0;
    for (uint32_t px : red.pixels)
        reddish += (px >> 24) == 255 && ((px >> 16) & 0xFF) > 200 && ((px >> 8) & 0xFF) < 60;
    EXPECT_GT(reddish, 20);
    // With the size following the window, a wider window gives larger text.
    g_setting.bMsgAutoSize = 1;
    g_setting.nCharsInMsgLine = 40;
    const RECT small = Redraw().Ink(64);
    ::SetWindowPos(overlay->m_hWnd, nullptr, 50, 50, kWidth * 3 / 2, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    // The window grew from 640 to 960 wide at 40 characters per line, so the size goes from 2 x
    // 640 / 40 = 32 to 48. The check asks for a factor of 1.25 rather than the full 1.5, to leave
    // room for rounding and glyph shapes.
    const RECT large = Redraw().Ink(64);
    EXPECT_GT(large.bottom - large.top, (small.bottom - small.top) * 5 / 4);
}

TEST_F(OverlayWindow, DropGridShowsWhileThePointIsInACell) {
    g_setting.bBorderlessMode = 0;
    overlay->m_nVideoMarginTop = 20;
    // One column, two rows, the point in the upper half (after the top margin).
    overlay->SetDropGrid(1, 2, 100, 20 + 50, {L"Open as second subtitle", L"Replace subtitle"});
    Picture p = Redraw();
    EXPECT_EQ(overlay->DropColumns(), 1);
    // The hit cell is lighter (alpha 0x40) than the other (0x96).
    EXPECT_NEAR(p.Alpha(5, kHeight / 4), 0x40, 2);
    EXPECT_NEAR(p.Alpha(5, kHeight * 3 / 4 + 40), 0x96, 2);
    // Its text is white, the other's grey: somewhere in the middle of each cell.
    bool whiteText = false, greyText = false;
    // One pixel row is scanned across each cell because the exact place of the letters depends on
    // the font. The alpha limits keep the cell backgrounds, 0x40 and 0x96, from being taken for
    // text.
    for (int x = 0; x < kWidth; ++x) {
        const uint32_t up = p.At(x, kHeight / 4), down = p.At(x, kHeight * 3 / 4);
        whiteText = whiteText || ((up >> 24) == 255 && (up & 0xFF) > 240);
        greyText = greyText || ((down >> 24) > 200 && (down & 0xFF) > 120 && (down & 0xFF) < 170);
    }
    EXPECT_TRUE(whiteText);
    EXPECT_TRUE(greyText);
    // A point outside every cell hides the grid until it is set again.
    overlay->SetDropGrid(1, 2, 100, -500, {L"x"});
    p = Redraw();
    // A column count of 0 is the hidden state. The second redraw below checks that the grid stays
    // hidden and is not brought back by drawing again.
    EXPECT_EQ(overlay->DropColumns(), 0);
    EXPECT_EQ(p.Ink().right, 0);
    EXPECT_EQ(Redraw().Ink().right, 0);
}

// One row of the hit test table: the window state, the point asked for, and the cell expected.
struct HitCase {
    int screenMode, borderless, playlistShown;
    // The point is in window coordinates, before the top margin or the playlist width is taken
    // off.
    int columns, x, y;
    // Cells are numbered from 1, row by row; 0 means the point is in no cell.
    int cell;
};

// Deriving from the overlay fixture gives every row a fresh 640 x 360 window and reset settings.
class DropCellTable : public OverlayWindow, public ::testing::WithParamInterface<HitCase> {};

TEST_P(DropCellTable, HitTest) {
    const HitCase& c = GetParam();
    g_setting.nScreenMode = c.screenMode;
    g_setting.bBorderlessMode = c.borderless;
    g_setting.bShowPlayListWnd = c.playlistShown;
    // Both offsets are set for every row, so a row that expects no shift also proves that the
    // offset is ignored in that state.
    overlay->m_nVideoMarginTop = 30;
    overlay->m_nPlaylistLeftWidth = 100;
    EXPECT_EQ(overlay->HitTestDropCell(c.columns, c.x, c.y), c.cell);
}

// In the first group y 230 less 30 is 200, in the lower half, so cell 2; y 430 less 30 is 400,
// below the window, so 0; y 10 less 30 is negative, so 0. In full screen x 50 less 100 is
// negative, while 150 less 100 is 50 and hits. With two columns (400, 300) is the second row and
// second column: 1 x 2 + 1 + 1 = 4.
INSTANTIATE_TEST_SUITE_P(Cells, DropCellTable,
                         ::testing::Values(
                             // Windowed with a frame: y is shifted by the top margin.
                             HitCase{0, 0, 0, 1, 10, 30 + 10, 1}, HitCase{0, 0, 0, 1, 10, 30 + 200, 2},
                             HitCase{0, 0, 0, 1, 10, 30 + 400, 0}, HitCase{0, 0, 0, 1, 10, 10, 0},
                             // Borderless windowed: no shift.
                             HitCase{0, 1, 0, 1, 10, 10, 1},
                             // Full screen with the playlist: x shifted too.
                             HitCase{1, 0, 1, 1, 50, 40, 0}, HitCase{1, 0, 1, 1, 150, 40, 1},
                             // Two columns.
                             HitCase{0, 1, 0, 2, 400, 300, 4}, HitCase{0, 1, 0, 2, 10, 300, 3},
                             // No columns: no cell, and no division by zero.
                             HitCase{0, 0, 0, 0, 10, 40, 0}, HitCase{0, 0, 0, -3, 10, 40, 0}));

TEST_F(OverlayWindow, SecondSubtitleFromAnSrtStaysInsideTheMargins) {
    const std::wstring folder = layered_test::FreshFolder(L"overlay_subtitle");
    layered_test::WriteText(
        folder + L"second.srt",
        "1\r\n00:00:01,000 --> 00:00:05,000\r\nSecond subtitle line\r\n\r\n"
        "2\r\n00:00:06,000 --> 00:00:09,000\r\n"
        "A very long second subtitle line that is far wider than the frame it is given here\r\n");
    overlay->LoadSubtitleFile((folder + L"second.srt").c_str());
    // The subtitle object exists only after a successful load, and the style below is set on it,
    // so the test cannot go on without it.
    ASSERT_NE(overlay->Subtitle(), nullptr) << "the subtitle module loads and reads the file";
    // The main window gives the object its style, as it does its own subtitle's.
    SubtitleRenderStyle style{};
    std::wcscpy(style.face, L"DejaVu Sans");
    style.size = 24;
    style.outlineWidth = 1.5f;
    style.colours[0] = 0xFFFFFFFF;
    style.colours[1] = 0xFF000000;
    style.colours[2] = 0x80000000;
    ASSERT_TRUE(overlay->Subtitle()->SetStyle(&style));
    overlay->m_nSubMarginX = 10;
    overlay->m_nSubMarginY = 10;
    // The margins are percentages taken from each side: 64 pixels left and right, 36 above and
    // below.
    const int mx = kWidth / 10, my = kHeight / 10;
    // Times count in units of 100 nanoseconds, so 2 s falls into the first cue, which runs from 1
    // s to 5 s.
    overlay->m_llSubtitleTime = 20'000'000; // 2 s
    Picture p = Redraw();
    RECT ink = p.Ink();
    ASSERT_GT(ink.right, ink.left) << "the cue shows";
    EXPECT_GE(ink.left, mx);
    EXPECT_LE(ink.right, kWidth - mx);
    EXPECT_GT(ink.top, kHeight / 2) << "near the bottom (90 percent)";
    EXPECT_LE(ink.bottom, kHeight - my);
    // Centred on 50 percent.
    EXPECT_NEAR((ink.left + ink.right) / 2, kWidth / 2, 12);
    layered_test::SavePicture(p, "overlay_second_subtitle.png");

    // A narrow frame: the picture wider than it is pinned to the left margin.
    overlay->m_nSubMarginX = 45;
    // 7 s, inside the second cue.
    overlay->m_llSubtitleTime = 70'000'000;
    p = Redraw();
    ink = p.Ink();
    // The position is checked only if something was drawn; an empty picture is accepted for so
    // narrow a frame.
    if (ink.right > ink.left) {
        EXPECT_GE(ink.left, kWidth * 45 / 100);
    }

    // Switched off, or no cue at that time: nothing.
    overlay->m_nSubMarginX = 10;
    g_setting.bShowSubEx = 0;
    EXPECT_EQ(Redraw().Ink().right, 0);
    g_setting.bShowSubEx = 1;
    // 55.5 s, long after the last cue has ended at 9 s.
    overlay->m_llSubtitleTime = 555'000'000;
    EXPECT_EQ(Redraw().Ink().right, 0);
    // Null clears it.
    overlay->LoadSubtitleFile(nullptr);
    EXPECT_EQ(overlay->Subtitle(), nullptr);
}

TEST_F(OverlayWindow, AStyledSecondSubtitleStaysWhileItsCueDoesNotChange) {
    const std::wstring folder = layered_test::FreshFolder(L"overlay_subtitle_ass");
    // The script's own resolution equals the window size of 640 x 360, and it brings its own
    // style, so no style is set from here as for the plain text file.
    layered_test::WriteText(
        folder + L"second.ass",
        "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 640\r\nPlayResY: 360\r\n\r\n"
        "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
        "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, "
        "Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, "
        "Encoding\r\nStyle: Default,DejaVu Sans,28,&H00FFFFFF,&H00FFFFFF,&H00000000,"
        "&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,10,1\r\n\r\n"
        "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
        "Effect, Text\r\n"
        "Dialogue: 0,0:00:01.00,0:00:05.00,Default,,0,0,0,,Styled second line\r\n");
    overlay->LoadSubtitleFile((folder + L"second.ass").c_str());
    ASSERT_NE(overlay->Subtitle(), nullptr);
    overlay->m_llSubtitleTime = 20'000'000;
    const RECT first = Redraw().Ink();
    ASSERT_GT(first.right, first.left) << "the cue shows";
    // Redrawn during the same cue (the clock's timer, a message): the module
    // answers "unchanged" and the cue stays where it was.
    for (const int64_t time : {20'000'000LL, 25'000'000LL}) {
        overlay->m_llSubtitleTime = time;
        const RECT again = Redraw().Ink();
        EXPECT_EQ(again.left, first.left) << time;
        EXPECT_EQ(again.right, first.right) << time;
        EXPECT_EQ(again.top, first.top) << time;
    }
    // After the cue: nothing.
    overlay->m_llSubtitleTime = 60'000'000;
    EXPECT_EQ(Redraw().Ink().right, 0);
    overlay->LoadSubtitleFile(nullptr);
}

TEST_F(OverlayWindow, EditModeMovesResizesAndTurnsByMessages) {
    g_setting.bLayerEditMode = 1;
    g_setting.bLayerShowClock = 1;
    overlay->m_bShowClock = 1;
    // A format without placeholders keeps the text, and so the box, the same whatever the real
    // time is.
    g_setting.sLayerClockFormat = L"12:34";
    g_setting.sLayerClockFont = L"DejaVu Sans";
    g_setting.nLayerClockSizeMode = 0;
    g_setting.nLayerClockFontSize = 30;
    Redraw();
    HWND hwnd = overlay->m_hWnd;
    // SendMessage returns after the window has handled the message, so the state can be checked on
    // the next line without pumping messages.
    auto mouse = [&](UINT msg, int x, int y) {
        ::SendMessageW(hwnd, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
    };

    // Move: press inside the clock, drag by (100, 50), release.
    RECT box = overlay->ClockBox();
    mouse(WM_LBUTTONDOWN, box.left + 10, box.top + 10);
    // The drag mode tells which part was grabbed: 1 moves the clock, 2 resizes it, 3 turns it, and
    // 0 means no drag.
    EXPECT_EQ(overlay->DragMode(), 1);
    mouse(WM_MOUSEMOVE, box.left + 110, box.top + 60);
    // The press was 10 pixels inside the box and the mouse is now at 110, so the box moves by the
    // difference of 100. It does not jump its corner to the mouse.
    EXPECT_EQ(overlay->ClockBox().left, box.left + 100);
    mouse(WM_LBUTTONUP, box.left + 110, box.top + 60);
    EXPECT_EQ(overlay->DragMode(), 0);
    // The position is kept as a fraction of the window, not in pixels: a box that started at 64
    // ends at 164 / 640 = 0.25625.
    EXPECT_DOUBLE_EQ(overlay->ClockX(), static_cast<double>(box.left + 100) / kWidth);
    EXPECT_DOUBLE_EQ(overlay->ClockY(), static_cast<double>(box.top + 50) / kHeight);
    Redraw();
    EXPECT_EQ(overlay->ClockBox().left, box.left + 100) << "the stored fractions place it";

    // Resize: the handle at the bottom-right corner; the size grows and stops at 100.
    box = overlay->ClockBox();
    RECT handle = overlay->ClockResizeHandle();
    mouse(WM_LBUTTONDOWN, handle.left + 4, handle.top + 4);
    EXPECT_EQ(overlay->DragMode(), 2);
    mouse(WM_MOUSEMOVE, handle.left + 40, handle.top + 20);
    EXPECT_GT(g_setting.nLayerClockFontSize, 30);
    mouse(WM_MOUSEMOVE, handle.left + 3000, handle.top + 3000);
    EXPECT_EQ(g_setting.nLayerClockFontSize, 100);
    // The same drag goes on past the other limit. The coordinate turns negative here and must be
    // read as a signed 16-bit value: -2900 taken as unsigned would be 62636 and make the text
    // grow.
    mouse(WM_MOUSEMOVE, handle.left - 3000, handle.top - 3000);
    EXPECT_EQ(g_setting.nLayerClockFontSize, 10);
    mouse(WM_LBUTTONUP, handle.left, handle.top);
    // In automatic mode the characters per line stop at 20.
    g_setting.nLayerClockSizeMode = 1;
    g_setting.nLayerClockFontSize = 30;
    Redraw();
    handle = overlay->ClockResizeHandle();
    mouse(WM_LBUTTONDOWN, handle.left + 4, handle.top + 4);
    mouse(WM_MOUSEMOVE, handle.left + 3000, handle.top + 3000);
    // In this mode dragging outwards lowers the characters per line, since fewer of them make
    // larger text. That is why 20 is the lower end of the number but the largest clock.
    EXPECT_EQ(g_setting.nLayerClockCharsPerLine, 20);
    mouse(WM_LBUTTONUP, handle.left, handle.top);

    // Rotate: the handle above the middle; a quarter turn about the centre.
    Redraw();
    // The resizing above changed the clock, so the box and the handle are read again after a
    // redraw; old positions could miss the handle.
    box = overlay->ClockBox();
    RECT rotate = overlay->ClockRotateHandle();
    const POINT centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    const POINT press{(rotate.left + rotate.right) / 2, (rotate.top + rotate.bottom) / 2};
    mouse(WM_LBUTTONDOWN, press.x, press.y);
    EXPECT_EQ(overlay->DragMode(), 3);
    const int r = centre.y - press.y;
    // From straight above the centre to the same distance right of it. With y pointing down, that
    // is a clockwise quarter turn and counts as +90.
    mouse(WM_MOUSEMOVE, centre.x + r, centre.y);
    EXPECT_NEAR(overlay->ClockAngle(), 90.0f, 3.0f);
    mouse(WM_LBUTTONUP, centre.x + r, centre.y);
    EXPECT_NEAR(overlay->ClockAngle(), 90.0f, 3.0f) << "the angle stays";
    // The clock's ink now stands upright: taller than wide.
    const RECT ink = Redraw().Ink(128);
    EXPECT_GT(ink.bottom - ink.top, ink.right - ink.left);
}

TEST_F(OverlayWindow, LogoTurnsOnFromItsCurrentAngleAndResizesWithinItsLimits) {
    const std::wstring folder = layered_test::FreshFolder(L"overlay_logo_edit");
    ASSERT_TRUE(layered_test::WritePng(folder + L"logo.png", 80, 40, 0xFF0000FF));
    overlay->SetImageFile(folder + L"logo.png");
    overlay->m_bShowLogo = 1;
    g_setting.bLayerEditMode = 1;
    Redraw();
    HWND hwnd = overlay->m_hWnd;
    auto mouse = [&](UINT msg, int x, int y) { ::SendMessageW(hwnd, msg, 0, MAKELPARAM(x, y)); };
    // Turns the logo by a number of quarter turns with one full drag, starting from whatever angle
    // it has now.
    auto turn = [&](int quarter) {
        Redraw();
        const RECT box = overlay->LogoBox();
        const POINT c{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
        // The rotate handle turns with the logo: find where it is now.
        const RECT handle = overlay->LogoRotateHandle();
        POINT h{(handle.left + handle.right) / 2, (handle.top + handle.bottom) / 2};
        const double a = overlay->LogoAngle() * 3.14159265358979 / 180;
        const double dx = h.x - c.x, dy = h.y - c.y;
        // The handle's rectangle is given for the unturned logo, so its middle is turned about the
        // centre by the current angle. At 90 degrees a handle r above the centre, offset (0, -r),
        // is found at (r, 0), to the right.
        h = POINT{static_cast<LONG>(std::lround(c.x + dx * std::cos(a) - dy * std::sin(a))),
                  static_cast<LONG>(std::lround(c.y + dx * std::sin(a) + dy * std::cos(a)))};
        mouse(WM_LBUTTONDOWN, h.x, h.y);
        EXPECT_EQ(overlay->DragMode(), 6);
        // A quarter turn further around the centre.
        const double b = quarter * 3.14159265358979 / 2;
        const double ex = h.x - c.x, ey = h.y - c.y;
        mouse(WM_MOUSEMOVE, static_cast<int>(std::lround(c.x + ex * std::cos(b) - ey * std::sin(b))),
              static_cast<int>(std::lround(c.y + ex * std::sin(b) + ey * std::cos(b))));
        // The release point is far from the handle, yet the angle must stay as the last move left
        // it. Only moves turn the logo.
        mouse(WM_LBUTTONUP, 0, 0);
    };
    turn(1);
    EXPECT_NEAR(overlay->LogoAngle(), 90.0f, 2.0f);
    turn(1);
    // The absolute value is used because 180 and -180 are the same position. A drag that started
    // again from zero would end near 90 instead.
    EXPECT_NEAR(std::fabs(overlay->LogoAngle()), 180.0f, 3.0f) << "the second turn continues";

    // Resize: the size in percent of the width stays within 5..30.
    overlay->SetImageFile(folder + L"logo.png");
    Redraw();
    const RECT handle = overlay->LogoResizeHandle();
    // Turned by 180 degrees the handle lies at the opposite corner.
    const POINT c{(overlay->LogoBox().left + overlay->LogoBox().right) / 2,
                  (overlay->LogoBox().top + overlay->LogoBox().bottom) / 2};
    // Turning by 180 degrees mirrors a point through the centre, so each coordinate is twice the
    // centre less the old one. The press lands only if loading the image again has kept the angle.
    const POINT h{2 * c.x - (handle.left + handle.right) / 2, 2 * c.y - (handle.top + handle.bottom) / 2};
    mouse(WM_LBUTTONDOWN, h.x, h.y);
    ASSERT_EQ(overlay->DragMode(), 5);
    mouse(WM_MOUSEMOVE, h.x + 5000, h.y);
    // Both limits are reached in one drag, without a release between them.
    EXPECT_EQ(g_setting.nLayerLogoSize, 30);
    mouse(WM_MOUSEMOVE, h.x - 5000, h.y);
    EXPECT_EQ(g_setting.nLayerLogoSize, 5);
    mouse(WM_LBUTTONUP, 0, 0);
}

TEST_F(OverlayWindow, KeysGoToTheMainWindow) {
    int keys = 0;
    owner->handler = [&](UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_KEYDOWN && wParam == VK_SPACE) ++keys;
        // Returning no value leaves the key unanswered here, so the handler only counts it.
        return std::nullopt;
    };
    MSG msg{overlay->m_hWnd, WM_KEYDOWN, VK_SPACE, 0, 0, {}};
    // TRUE means the message is used up, so the overlay does not handle the key itself as well.
    // The call goes through CWnd, whose virtual function is public.
    EXPECT_TRUE(static_cast<CWnd*>(overlay.get())->PreTranslateMessage(&msg));
    // The key may reach the owner through the message queue, so messages are pumped until it is
    // counted, for at most two seconds.
    uitest::PumpUntil([&] { return keys == 1; }, 2000);
    EXPECT_EQ(keys, 1);
}

// The time is passed in, so the results do not depend on the real clock. The placeholders are
// case-sensitive: %m is the minute and %M the month, as "0503" for "%m%M" shows.
TEST(OverlayFunctions, FormatClockTextTable) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    // tm counts months from 0, so 2 must come out as 03; the year likewise counts from 1900.
    t.tm_mon = 2; // March
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    t.tm_wday = 4; // Thursday
    const std::pair<const wchar_t*, const wchar_t*> table[] = {
        {L"%h:%m", L"09:05"}, {L"%Y-%M-%D", L"2024-03-07"},
        {L"%s", L"03"},       {L"%D(%W)\\n%h:%m:%s", L"07(\uBAA9)\n09:05:03"},
        {L"%m%M", L"0503"},   {L"", L""},
        {L"100%", L"100%"},
    };
    // A backslash followed by n in the format, two separate characters, becomes a real line break.
    // A percent sign with nothing after it is kept as it is.
    for (const auto& [format, text] : table)
        EXPECT_EQ(FormatClockTextAt(format, t), text) << testing::PrintToString(std::wstring(format));
    // Sunday is 0 in tm, the first entry of the weekday names.
    t.tm_wday = 0;
    EXPECT_EQ(FormatClockTextAt(L"%W", t), L"\uC77C");
}

TEST(OverlayFunctions, FitFontSizeGrowsWithTheBox) {
    uitest::EnsureApp();
    const int small = FitFontSize(L"12:34", L"DejaVu Sans", RECT{0, 0, 60, 30});
    // The box is four times as large in both directions. The size must more than triple, which
    // leaves some room for rounding to whole sizes.
    const int large = FitFontSize(L"12:34", L"DejaVu Sans", RECT{0, 0, 240, 120});
    EXPECT_GT(small, 5);
    EXPECT_GT(large, small * 3);
    EXPECT_LE(large, 200);
    // The search stops at 200 however large the box is. A face that is not installed gives -1, so
    // callers must check the result before they use it as a size.
    EXPECT_EQ(FitFontSize(L"12:34", L"DejaVu Sans", RECT{0, 0, 100000, 100000}), 200);
    EXPECT_EQ(FitFontSize(L"12:34", L"No Such Face At All", RECT{0, 0, 60, 30}), -1);
}

TEST(OverlayFunctions, AnglesRotatedHitsAndCodePages) {
    // The third point is the centre. Going from the right of it to below it counts as +90, because
    // y points down.
    EXPECT_NEAR(AngleBetweenPoints(POINT{10, 0}, POINT{0, 10}, POINT{0, 0}), 90.0f, 1e-4);
    EXPECT_NEAR(AngleBetweenPoints(POINT{10, 0}, POINT{10, 0}, POINT{0, 0}), 0.0f, 1e-4);
    const RECT box{0, 0, 100, 20};
    EXPECT_TRUE(HitTestRotatedRect(POINT{90, 10}, box, 0, POINT{50, 10}));
    EXPECT_FALSE(HitTestRotatedRect(POINT{50, 50}, box, 0, POINT{50, 10}));
    // The point is turned back by the angle before it is compared with the upright box. The offset
    // (0, 40) from the centre becomes (40, 0), which is the point (90, 10) and inside; the next
    // case ends at (50, -30), outside.
    EXPECT_TRUE(HitTestRotatedRect(POINT{50, 50}, box, 90, POINT{50, 10}));
    EXPECT_FALSE(HitTestRotatedRect(POINT{90, 10}, box, 90, POINT{50, 10}));
    const std::pair<int, int> pages[] = {{0, 949},  {1, 0},    {2, 932}, {3, 936}, {4, 950},
                                         {5, 1251}, {6, 1252}, {7, 874}, {8, 0},   {-1, 0}};
    // Indexes outside the table, here 8 and -1, must give 0 instead of reading past its ends.
    for (const auto& [index, page] : pages)
        EXPECT_EQ(LanguageCodePageOf(index), page) << index;
}

TEST(OverlayFunctions, SubtitleTrackPreference) {
    // Zeroed first, so the fields that are not set below hold zeros rather than stray values.
    SubtitleTrackEntry tracks[2]{};
    tracks[0].id = 1;
    std::wcscpy(tracks[0].language, L"English");
    std::wcscpy(tracks[0].name, L"ENCC");
    tracks[1].id = 2;
    std::wcscpy(tracks[1].language, L"Korean");
    std::wcscpy(tracks[1].name, L"KRCC");
    const SubtitleTrackEntry* end = tracks + 2;
    // kor is looked for first and is held in "korean krcc".
    EXPECT_EQ(FindSubtitleTrack(tracks, end, L"kor"), &tracks[1]);
    // Case does not matter: "ENG" finds "English". The track's name is searched as well as its
    // language, which is how "krcc" is found.
    EXPECT_EQ(FindSubtitleTrack(tracks, end, L"ENG"), &tracks[0]);
    EXPECT_EQ(FindSubtitleTrack(tracks, end, L"krcc"), &tracks[1]);
    // No match returns the end pointer, not null, so callers compare with end before they read the
    // track.
    EXPECT_EQ(FindSubtitleTrack(tracks, end, L"jpn"), end);
}

} // namespace overlay_test

namespace overlay_test {

// The folder comes from VEK_SCREENSHOT_DIR, else HOME, else /tmp. The checks for null matter
// because building a string from a null pointer is undefined.
std::string ReviewPath(const std::string& name) {
    const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
    const char* home = std::getenv("HOME");
    return std::string(dir ? dir : (home ? home : "/tmp")) + "/" + name;
}

// Everything at once, saved for looking at: clock, logo, message, grid.
TEST_F(OverlayWindow, ScreenshotForReview) {
    const std::wstring folder = layered_test::FreshFolder(L"overlay_review");
    ASSERT_TRUE(layered_test::WritePng(folder + L"logo.png", 120, 60, 0xC02080F0));
    overlay->SetImageFile(folder + L"logo.png");
    overlay->m_bShowLogo = 1;
    g_setting.bLayerShowClock = 1;
    overlay->m_bShowClock = 1;
    g_setting.sLayerClockFont = L"DejaVu Sans";
    g_setting.bLayerEditMode = 1;
    g_setting.msgFontStyle.SetFaceName(L"DejaVu Sans");
    g_setting.msgFontStyle.Size = 28;
    overlay->SetMessageText(L"Volume 80%");
    // The point lies in the upper cell, so the saved picture shows one highlighted cell and one
    // plain cell.
    overlay->SetDropGrid(1, 2, 100, 60, {L"Open as second subtitle", L"Replace the subtitle"});
    overlay->RedrawLayer();
    // Only the saving is checked. How the parts look together is left to the eye, and the second
    // file holds the layer's own picture for comparison.
    EXPECT_TRUE(uitest::SaveScreenshot(overlay->m_hWnd, ReviewPath("overlay_window.png")));
    layered_test::SavePicture(ShownBy(overlay->m_hWnd), "overlay_window_layer.png");
}

} // namespace overlay_test
