/*
 * Exercises YDrawText with gdiMode left at its default, from markup conversion to pixels. Marks
 * written with @@ and ## become BEL and backspace command characters; Layout then splits the text
 * into runs that carry size, style, colours, link and position, and collects a width and a height
 * for each line. Most checks read those results directly. The last two tests lay out a text, Draw
 * it into a 32-bit bitmap and inspect the pixels.
 */
#include "common/YDrawText.h"

#include <gtest/gtest.h>

#include <numeric>

using Yul::YDrawText;

namespace {

// GDI+ has to be running while a drawer works in this mode. The drawers are locals of the test
// bodies, so they are gone before TearDown shuts it down.
class YDrawTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

    // Lays out with automatic spacing and converted markup; the runs' texts.
    std::vector<std::wstring> Texts(YDrawText& d, const std::wstring& text, int wrap = 1000, UINT flags = 0) {
        // The final TRUE asks for markup conversion; the FALSE before the indent asks for a full
        // layout instead of keeping an earlier one.
        d.Layout(text, wrap, YDrawText::kAutoSpacing, flags, FALSE, 0, TRUE);
        std::vector<std::wstring> texts;
        for (const auto& r : d.Runs())
            texts.push_back(r.text);
        return texts;
    }

    ULONG_PTR token_ = 0;
};

TEST_F(YDrawTextTest, MarkupBecomesCommandCharacters) {
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"@@Rred", L"\arred"},
        {L"@@3x@@$12y@@^00ff00z", L"\a3x\a$12y\a^00ff00z"},
        {L"@@*@@_@@-@@<@@>@@/@@\\", L"\a*\a_\a-\a<\a>\a/\a\\"},
        {L"##Bx##^123456##<Link/>", L"\bbx\b^123456\b<Link/>"},
        {L"a@@!b", L"a@@!b"}, // not a mark: both characters stay
        {L"@@@r", L"@\ar"},   // the scan goes on at the second mark character
        {L"##1", L"##1"},
        {L"plain text", L"plain text"},
        {L"end@@", L"end@@"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(YDrawText::ConvertMarkup(c.in), c.out) << c.in.size();
}

TEST_F(YDrawTextTest, PaletteAndPixelSizes) {
    EXPECT_EQ(YDrawText::PaletteColor(L'a'), 0xFF9932CCu);
    EXPECT_EQ(YDrawText::PaletteColor(L'R'), 0xFFFF0000u);
    EXPECT_EQ(YDrawText::PaletteColor(L'z'), 0xFFDC143Cu);
    EXPECT_EQ(YDrawText::PaletteColor(L'1'), 0u);
    // Points become pixels at 96 to the inch, 72 points to the inch: 10 * 96 / 72 is 13.33, which
    // gives 13.
    EXPECT_EQ(YDrawText::PointsToPixels(10), 13); // 13.33
    EXPECT_EQ(YDrawText::PointsToPixels(9), 12);  // 12.0
    EXPECT_EQ(YDrawText::PointsToPixels(15), 20); // 20.0
    EXPECT_EQ(YDrawText::PointsToPixels(3), 4);   // exactly 4
}

TEST_F(YDrawTextTest, ColourMarkThenResetReturnsToTheTextColour) {
    YDrawText d;
    d.textColor = 0xFF123456;
    // In "@@@@*" the first two positions see "@@" followed by another "@", which is no mark, so
    // one "@" is copied each time. The third position sees "@@*", the reset. That is why the red
    // run ends in two written "@".
    EXPECT_EQ(Texts(d, L"@@rRed@@@@* rest"), (std::vector<std::wstring>{L"Red@@", L" rest"}));
    ASSERT_EQ(d.Runs().size(), 2u);
    EXPECT_EQ(d.Runs()[0].color, 0xFFFF0000u);
    EXPECT_EQ(d.Runs()[1].color, 0xFF123456u);
    EXPECT_EQ(d.Runs()[1].size, 10);
    EXPECT_EQ(d.Runs()[1].x, d.Runs()[0].width);
}

TEST_F(YDrawTextTest, SizeAndStyleCommands) {
    YDrawText d;
    // Digit 3 gives 16 points on the base size of 10, and "$12" is hexadecimal, so 18. The reset
    // before "c" brings back 10, then three marks add up to style 7. The closing marks before "d"
    // clear those bits again.
    Texts(d, L"@@3a@@$12b@@*@@<@@/@@_c@@>@@\\@@-d");
    ASSERT_EQ(d.Runs().size(), 4u);
    EXPECT_EQ(d.Runs()[0].size, 16);
    EXPECT_EQ(d.Runs()[1].size, 18);
    EXPECT_EQ(d.Runs()[2].size, 10);
    EXPECT_EQ(d.Runs()[2].style, 1 | 2 | 4);
    EXPECT_EQ(d.Runs()[3].style, 0);
    // a larger size makes its line taller
    EXPECT_GE(d.LineHeights()[0], YDrawText::PointsToPixels(18));
}

TEST_F(YDrawTextTest, ShortColourCommandIsDroppedAndItsCharactersDrawn) {
    YDrawText d;
    d.textColor = 0xFF000000;
    // A colour needs six digits and only five follow. The command goes, yet it still splits the
    // text, so the digits form a run of their own.
    EXPECT_EQ(Texts(d, L"x@@^12345"), (std::vector<std::wstring>{L"x", L"12345"}));
    EXPECT_EQ(d.Runs()[1].color, 0xFF000000u);
    // Digits are read as red, green, blue in either case. The "##" form sets the background and
    // leaves the green text colour standing for the second run.
    Texts(d, L"@@^00fF00g##^0000ffh");
    EXPECT_EQ(d.Runs()[0].color, 0xFF00FF00u);
    EXPECT_EQ(d.Runs()[1].backColor, 0xFF0000FFu);
    EXPECT_EQ(d.Runs()[1].color, 0xFF00FF00u);
}

TEST_F(YDrawTextTest, Links) {
    YDrawText d;
    // The link's text is padded with a blank on both sides, so "Home" is measured and drawn as "
    // Home ".
    EXPECT_EQ(Texts(d, L"go ##<Link Text=\"Home\" Url=\"https://example.org/\"/> now"),
              (std::vector<std::wstring>{L"go ", L" Home ", L" now"}));
    EXPECT_EQ(d.Runs()[1].color, YDrawText::kLinkColor);
    EXPECT_EQ(d.Runs()[1].link, L"https://example.org/");
    EXPECT_GT(d.Runs()[1].width, 0);
    EXPECT_EQ(d.Runs()[2].x, d.Runs()[1].x + d.Runs()[1].width);

    // the command form: address up to '|', then the link text until BEL ']'
    d.textColor = 0xFF111111;
    EXPECT_EQ(Texts(d, L"\a[http://a/|click\a]after"), (std::vector<std::wstring>{L"click", L"after"}));
    EXPECT_EQ(d.Runs()[0].link, L"http://a/");
    EXPECT_EQ(d.Runs()[0].color, YDrawText::kLinkColor);
    EXPECT_EQ(d.Runs()[1].color, 0xFF111111u);
    // without '|' before ']' there is no address
    Texts(d, L"\a[plain\a]");
    ASSERT_EQ(d.Runs().size(), 1u);
    EXPECT_EQ(d.Runs()[0].text, L"plain");
    EXPECT_EQ(d.Runs()[0].link, L"");
    // another element is no link and draws nothing
    EXPECT_EQ(Texts(d, L"a##<Other Text=\"x\"/>b"), (std::vector<std::wstring>{L"a", L"b"}));
}

TEST_F(YDrawTextTest, WrapsBeforeTheCharacterThatWouldPassTheWidth) {
    YDrawText d;
    const std::wstring text(60, L'w');
    // Layout returns the width of the whole text over its lines, not that of the widest line. As
    // the letters are all the same, a sixtieth of it is one letter's width.
    const int total = d.Layout(text, 100, YDrawText::kAutoSpacing, 0, FALSE, 0, TRUE);
    ASSERT_GT(d.LineWidths().size(), 1u);
    const int charWidth = total / 60;
    // The last line is left out because it holds only the remainder. On the others one more letter
    // would have passed the 100 pixels.
    for (size_t i = 0; i + 1 < d.LineWidths().size(); ++i) {
        EXPECT_LE(d.LineWidths()[i], 100);
        EXPECT_GT(d.LineWidths()[i] + charWidth, 100);
    }
    EXPECT_EQ(std::accumulate(d.LineWidths().begin(), d.LineWidths().end(), 0), total);
    EXPECT_EQ(d.TotalHeight(), std::accumulate(d.LineHeights().begin(), d.LineHeights().end(), 0));
    EXPECT_EQ(d.CharCount(), 60);

    d.Layout(text, 100, YDrawText::kAutoSpacing, YDrawText::kSingleLine, FALSE, 0, TRUE);
    EXPECT_EQ(d.LineWidths().size(), 1u);
    // a line feed is an ordinary character on a single line
    d.Layout(L"a\nb", 100, YDrawText::kAutoSpacing, YDrawText::kSingleLine, FALSE, 0, TRUE);
    EXPECT_EQ(d.LineWidths().size(), 1u);
    EXPECT_EQ(d.CharCount(), 3);
}

TEST_F(YDrawTextTest, LineFeedsStartLinesEvenWhenEmpty) {
    YDrawText d;
    Texts(d, L"\n\nX");
    ASSERT_EQ(d.LineHeights().size(), 3u);
    ASSERT_EQ(d.Runs().size(), 1u);
    EXPECT_EQ(d.Runs()[0].line, 2);
    EXPECT_EQ(d.Runs()[0].y, d.LineHeights()[0] + d.LineHeights()[1]);
    EXPECT_EQ(d.LineHeights()[0], YDrawText::PointsToPixels(10)); // an empty line keeps the size's height
    // fixed line spacing adds to the character height
    YDrawText spaced;
    spaced.Layout(L"X", 100, 7, 0, FALSE, 0, TRUE);
    YDrawText tight;
    tight.Layout(L"X", 100, 0, 0, FALSE, 0, TRUE);
    EXPECT_EQ(spaced.LineHeights()[0], tight.LineHeights()[0] + 7);
}

TEST_F(YDrawTextTest, HotkeyPrefixTakesNoWidth) {
    YDrawText d;
    const int plain =
        d.Layout(L"File", 1000, YDrawText::kAutoSpacing, YDrawText::kSingleLine, FALSE, 0, TRUE);
    const int prefixed = d.Layout(L"&File", 1000, YDrawText::kAutoSpacing,
                                  YDrawText::kSingleLine | YDrawText::kHotkeyPrefix, FALSE, 0, TRUE);
    EXPECT_EQ(prefixed, plain);
    const int literal =
        d.Layout(L"&File", 1000, YDrawText::kAutoSpacing, YDrawText::kSingleLine, FALSE, 0, TRUE);
    EXPECT_GT(literal, plain);
}

TEST_F(YDrawTextTest, RelayoutOnlyKeepsASingleRun) {
    YDrawText d;
    const int width = d.Layout(L"short", 500, YDrawText::kAutoSpacing, 0, FALSE, 0, TRUE);
    // Keep is TRUE here: with one run that still fits the new width, the new text is ignored and
    // only the wrap width changes.
    EXPECT_EQ(d.Layout(L"ignored", 600, YDrawText::kAutoSpacing, 0, TRUE, 0, TRUE), width);
    EXPECT_EQ(d.WrapWidth(), 600);
    EXPECT_EQ(d.Runs()[0].text, L"short");
    // narrower than the run: laid out again
    d.Layout(L"other text", 5, YDrawText::kAutoSpacing, 0, TRUE, 0, TRUE);
    EXPECT_NE(d.Runs()[0].text, L"short");
}

TEST_F(YDrawTextTest, DrawsRunsInTheirColours) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 200;
    // A negative height makes the bitmap top-down, so row y starts at px[y * 200].
    info.bmiHeader.biHeight = -40;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    auto* px = static_cast<uint32_t*>(bits);
    std::fill(px, px + 200 * 40, 0xFFFFFFFFu);

    YDrawText d;
    d.backColor = 0xFFFFFFFF;
    d.Layout(L"@@rWWW@@* WWW", 200, YDrawText::kAutoSpacing, YDrawText::kFillBackground, FALSE, 0, TRUE);
    d.Draw(dc, 0, 0, 40);
    // GDI may batch its drawing; without the flush the direct reads of the bitmap memory could
    // miss it.
    GdiFlush();
    const int split = d.Runs()[1].x;
    int red = 0, dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            const uint32_t p = px[y * 200 + x];
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // The limits leave out the blended edge pixels of smoothed glyphs. The 4 pixels of
            // slack around the split allow for letters reaching slightly past their run.
            if (r > 180 && g < 90 && b < 90) {
                ++red;
                EXPECT_LT(x, split + 4);
            }
            if (r < 90 && g < 90 && b < 90) {
                ++dark;
                EXPECT_GE(x, split - 4);
            }
        }
    EXPECT_GT(red, 10);
    EXPECT_GT(dark, 10);
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST_F(YDrawTextTest, SelectionIsDrawnOnGreyOrInverted) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 200;
    info.bmiHeader.biHeight = -40;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    auto* px = static_cast<uint32_t*>(bits);
    // The top byte is masked off because GDI drawing does not keep a meaningful alpha there.
    auto count = [&](uint32_t rgb) {
        int n = 0;
        for (int i = 0; i < 200 * 40; ++i)
            n += (px[i] & 0xFFFFFF) == rgb;
        return n;
    };
    for (const int viewFlags : {2, 0}) {
        std::fill(px, px + 200 * 40, 0xFFFFFFFFu);
        YDrawText d;
        d.viewFlags = viewFlags;
        d.backColor = 0xFFFFFFFF;
        d.Layout(L"WWWW", 200, YDrawText::kAutoSpacing, 0, FALSE, 0, TRUE);
        // Selects from character 1 up to, not including, 2. With a single run the run's own bounds
        // equal those of the text.
        d.SetSelection(1, 2);
        ASSERT_EQ(d.Runs()[0].selStart, 1);
        ASSERT_EQ(d.Runs()[0].selEnd, 2);
        d.Draw(dc, 0, 0, 40);
        GdiFlush();
        // grey: C8C8C8 behind the selected characters; inverted: the white background becomes black
        EXPECT_GT(count(viewFlags == 2 ? 0xC8C8C8 : 0x000000), 40) << viewFlags;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

} // namespace
