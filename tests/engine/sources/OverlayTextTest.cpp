// The overlay text layer: markup runs, line breaking, placement, and what it
// draws (colours, outline rings, shadows, 3D copies) on real fonts.

#include "engine/DrawOverlayText.h"

#include "platform/gdi/WinGdi.h"
#include "tests/engine/sources/SourcesTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace overlay_text_test {

SFontStyle Style(int size, int weight, double outline = 0.0, double shadow = 0.0) {
    SFontStyle style;
    style.SetFaceName(L"Arial");
    style.Size = size;
    style.Weight = weight;
    style.OutlineWidth = outline;
    style.ShadowDepth = shadow;
    // Entry 0 colours the glyphs, 1 the outline ring and 2 the shadow. Three distinct pure colours
    // let the drawing tests tell the parts apart by pixel.
    style.Color[0] = RGB(255, 255, 255);
    style.Color[1] = RGB(0, 255, 0);
    style.Color[2] = RGB(0, 0, 255);
    return style;
}

// A plain copy of the run fields under test, so expected runs can be written as brace lists.
struct RunView {
    std::wstring text;
    int flags;
    COLORREF colour;
};

// Parsing needs no device context; sizes and lines come later from LayoutLines. The layer must
// have been through Setup, since the style decides whether runs start out bold.
std::vector<RunView> Parse(CDrawOverlayText& layer, const wchar_t* text) {
    layer.ParseMarkup(text);
    std::vector<RunView> out;
    for (const auto& run : layer.Runs())
        out.push_back({run->text, run->flags, run->colour});
    return out;
}

constexpr int kBold = OverlayTextRun::kBold;
constexpr int kEnds = OverlayTextRun::kEndsLine;
constexpr int kStyleColour = OverlayTextRun::kStyleColour;

} // namespace overlay_text_test

TEST(OverlayTextTest, MarkupBecomesRuns) {
    using namespace overlay_text_test;
    // The same markup is parsed under both weights: the closing bold mark returns to the style's
    // own weight, so under the 700 style the text after it remains bold.
    const SFontStyle regular = Style(26, 400);
    const SFontStyle bold = Style(26, 700);
    struct Case {
        const char* name;
        const SFontStyle* style;
        const wchar_t* text;
        // A colour mark is written RRGGBB, while a run holds a COLORREF with red in the low byte:
        // FF0000 becomes 0x000000FF. A run that carries kStyleColour takes the style's colour, and
        // its own colour field is not compared. kEnds marks the last run of a line; empty lines
        // and leading spaces produce no run.
        std::vector<RunView> expected;
    } cases[] = {
        {"bold on and off", &regular, L"@@<Bold@@> plain",
         {{L"Bold", kStyleColour | kBold, 0xFFFFFFFF}, {L" ", kStyleColour, 0xFFFFFFFF},
          {L"plain", kStyleColour | kEnds, 0xFFFFFFFF}}},
        {"bold style keeps bold", &bold, L"@@<Bold@@> plain",
         {{L"Bold", kStyleColour | kBold, 0xFFFFFFFF}, {L" ", kStyleColour | kBold, 0xFFFFFFFF},
          {L"plain", kStyleColour | kBold | kEnds, 0xFFFFFFFF}}},
        {"colour mark", &regular, L"@@^FF0000red", {{L"red", kEnds, 0x000000FF}}},
        {"colour mark cut by the end", &regular, L"@@^FF00", {{L"@@^FF00", kStyleColour | kEnds, 0xFFFFFFFF}}},
        {"unknown mark", &regular, L"a@@zb", {{L"a@@zb", kStyleColour | kEnds, 0xFFFFFFFF}}},
        {"line feeds and spaces", &regular, L"one\n\n  two",
         {{L"one", kStyleColour | kEnds, 0xFFFFFFFF}, {L"two", kStyleColour | kEnds, 0xFFFFFFFF}}},
        {"italic and underline", &regular, L"@@_u@@- @@/i@@\\ n",
         {{L"u", kStyleColour | OverlayTextRun::kUnderline, 0xFFFFFFFF},
          {L" ", kStyleColour, 0xFFFFFFFF},
          {L"i", kStyleColour | OverlayTextRun::kItalic, 0xFFFFFFFF},
          {L" ", kStyleColour, 0xFFFFFFFF},
          {L"n", kStyleColour | kEnds, 0xFFFFFFFF}}},
        {"words keep their spaces", &regular, L"a  b", {{L"a  ", kStyleColour, 0xFFFFFFFF},
                                                          {L"b", kStyleColour | kEnds, 0xFFFFFFFF}}},
        {"empty", &regular, L"", {}},
    };
    for (const Case& c : cases) {
        // A new layer for each row, so bold, italic or colour left open by one text cannot reach
        // the next.
        CDrawOverlayText layer;
        layer.Setup(c.style, 800, 600, FALSE, TRUE, 0, 0.0, 1.0);
        const std::vector<RunView> runs = Parse(layer, c.text);
        // Fatal, because the loop indexes both vectors by the same position.
        ASSERT_EQ(runs.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.expected[i].text) << c.name << " run " << i;
            EXPECT_EQ(runs[i].flags, c.expected[i].flags) << c.name << " run " << i;
            if (!(c.expected[i].flags & kStyleColour)) {
                EXPECT_EQ(runs[i].colour, c.expected[i].colour) << c.name << " run " << i;
            }
        }
    }
}

TEST(OverlayTextTest, FontHeightsAndThreeDDefaults) {
    using namespace overlay_text_test;
    const SFontStyle small = Style(10, 400);
    const SFontStyle normal = Style(26, 400);
    CDrawOverlayText layer;
    layer.Setup(&small, 640, 480, FALSE, TRUE, 0, 0.0, 1.0);
    // Size 10 times scale 1.0 would be 10, which is raised to the minimum.
    EXPECT_EQ(layer.FontHeight(), 12) << "never below 12";
    layer.Setup(&normal, 640, 480, FALSE, TRUE, 0, 0.0, 2.5);
    // 26 * 2.5 = 65.
    EXPECT_EQ(layer.FontHeight(), 65);
    // A percentage of 0 and a ratio of 0.5 make way for built-in values. Which ones depends on the
    // flag after the stereo flag: 100 and 0.22 when it is TRUE, 45 and 1.0 when it is FALSE, as
    // the next Setup shows.
    layer.Setup(&normal, 640, 480, TRUE, TRUE, 0, 0.5, 1.0);
    EXPECT_EQ(layer.FontSizePercent(), 100);
    EXPECT_DOUBLE_EQ(layer.FontWidthRatio(), 0.22);
    layer.Setup(&normal, 640, 480, TRUE, FALSE, 0, 0.5, 1.0);
    EXPECT_EQ(layer.FontSizePercent(), 45);
    EXPECT_DOUBLE_EQ(layer.FontWidthRatio(), 1.0);
    // Other values, here 50 and 0.287, are used as given.
    layer.Setup(&normal, 640, 480, TRUE, FALSE, 50, 0.287, 1.0);
    EXPECT_EQ(layer.FontSizePercent(), 50);
    EXPECT_DOUBLE_EQ(layer.FontWidthRatio(), 0.287);
    // Without a style nothing is drawn.
    layer.Setup(nullptr, 640, 480, FALSE, TRUE, 0, 0.0, 1.0);
    sourcestest::Canvas canvas(64, 64);
    const RECT r = layer.Draw(canvas.Dc(), L"text", 50, 50, FALSE);
    // The rectangle has no width, so a caller can tell that nothing was drawn.
    EXPECT_TRUE(r.left == r.right);
}

TEST(OverlayTextTest, LinesBreakToTheAreaAndTheBlockIsPlacedByItsAnchor) {
    using namespace overlay_text_test;
    const SFontStyle style = Style(20, 400);
    sourcestest::Canvas canvas(400, 900);
    CDrawOverlayText layer;
    layer.Setup(&style, 400, 900, FALSE, TRUE, 0, 0.0, 1.0);
    // Measures one word in the font really in use, so the widths below do not depend on particular
    // font metrics. LayoutLines is what fills in the run's size.
    layer.ParseMarkup(L"alpha");
    layer.LayoutLines(canvas.Dc());
    const int word = layer.Runs()[0]->size.cx;
    // Room for two words a line: the third wraps, and its line starts without the space.
    const int width = word * 5 / 2 + 4;
    // Two and a half words plus 4 pixels: with a word of 40 the area is 104, enough for two words
    // (80) and the space between them, but not for three (120).
    layer.Setup(&style, width, 900, FALSE, TRUE, 0, 0.0, 1.0);
    layer.Draw(canvas.Dc(), L"alpha alpha alpha", 50, 50, FALSE);
    ASSERT_EQ(layer.Lines().size(), 2u);
    // The runs were parsed as "alpha " with the space attached; the break strips it from the run
    // that ends the line.
    EXPECT_EQ(layer.Lines()[0]->runs.size(), 2u);
    EXPECT_EQ(layer.Lines()[0]->runs[1]->text, L"alpha") << "trailing space removed at the break";

    // One line of height h in an available height of 900.
    layer.Setup(&style, 400, 900, FALSE, TRUE, 0, 0.0, 1.0);
    const RECT at90 = layer.MeasureRect(canvas.Dc(), L"line", 50, 90);
    const int h = at90.bottom - at90.top;
    ASSERT_GT(h, 0);
    // 90 percent of 900 is 810, and the block is centred on that point.
    EXPECT_EQ(at90.top, 810 - h / 2);
    const RECT at100 = layer.MeasureRect(canvas.Dc(), L"line", 50, 100);
    // Centred on 900 the line would hang h / 2 below the area, so it is moved up until its bottom
    // edge meets the area's.
    EXPECT_EQ(at100.top, 900 - h);
    layer.m_marginY = 0.05; // 45 pixels on each side
    // The margin is assigned directly to the member, so the flag must be raised by hand; Setup is
    // not called again here.
    layer.m_needsLayout = TRUE;
    const RECT margin = layer.MeasureRect(canvas.Dc(), L"line", 50, 100);
    // Margins of 45 above and below leave 810 usable pixels. The line is held at the bottom of
    // those, at 810 - h, then moved down by the top margin.
    EXPECT_EQ(margin.top, 810 - h + 45);
    // A block taller than the area loses lines from its end.
    layer.Setup(&style, 400, h * 2 + h / 2, FALSE, TRUE, 0, 0.0, 1.0);
    // The area is two and a half lines high, so two of the four lines fit whole and the block
    // measures 2 * h.
    layer.Draw(canvas.Dc(), L"1\n2\n3\n4", 50, 50, FALSE);
    const RECT r = layer.MeasureRect(canvas.Dc(), L"1\n2\n3\n4", 50, 50);
    EXPECT_EQ(r.bottom - r.top, 2 * h);
}

TEST(OverlayTextTest, ANewTextInTheSameBufferIsParsedAgain) {
    using namespace overlay_text_test;
    const SFontStyle style = Style(20, 400);
    sourcestest::Canvas canvas(300, 100);
    CDrawOverlayText layer;
    layer.Setup(&style, 300, 100, FALSE, TRUE, 0, 0.0, 1.0);
    wchar_t cue[32];
    std::wcscpy(cue, L"first cue");
    layer.Draw(canvas.Dc(), cue, 50, 50, FALSE);
    ASSERT_EQ(layer.Runs().front()->text, L"first ");
    // The buffer's address stays the same and only its content changes, so a layer that compared
    // pointers would go on showing the first cue.
    std::wcscpy(cue, L"other words");
    layer.Draw(canvas.Dc(), cue, 50, 50, FALSE);
    EXPECT_EQ(layer.Runs().front()->text, L"other ");
}

TEST(OverlayTextTest, ColourMarksDrawInTheirColour) {
    using namespace overlay_text_test;
    const SFontStyle style = Style(48, 700);
    sourcestest::Canvas canvas(400, 120);
    CDrawOverlayText layer;
    layer.Setup(&style, 400, 120, FALSE, TRUE, 0, 0.0, 1.0);
    const RECT drawn = layer.Draw(canvas.Dc(), L"WW @@^FF0000WW", 50, 50, FALSE);
    // Each rectangle receives the bounds of the pixels counted in that colour, which the position
    // checks below rely on.
    RECT white{}, red{};
    EXPECT_GT(canvas.Count(0xFFFFFF, &white), 50);
    EXPECT_GT(canvas.Count(0xFF0000, &red), 50) << "the mark's RRGGBB is red";
    EXPECT_LT(white.right, red.left) << "white words first, then the red ones";
    // The returned rectangle has to enclose both colours, not just the last run drawn.
    EXPECT_LE(drawn.left, white.left);
    EXPECT_GE(drawn.right, red.right);
}

TEST(OverlayTextTest, OutlineRingsAndShadows) {
    using namespace overlay_text_test;
    // The extent of everything drawn. A ring or shadow in the background's
    // colour is invisible but keeps the placement, so two drawings differ only
    // by the ring: its edges are copies of the glyph's moved by whole pixels.
    auto extent = [](double outline, double shadow, COLORREF ring, COLORREF shade, int* coloured = nullptr) {
        SFontStyle style = Style(64, 700, outline, shadow);
        style.Color[1] = ring;
        style.Color[2] = shade;
        sourcestest::Canvas canvas(200, 120);
        CDrawOverlayText layer;
        layer.Setup(&style, 200, 120, FALSE, TRUE, 0, 0.0, 1.0);
        layer.Draw(canvas.Dc(), L"I", 50, 50, FALSE);
        // Starts inside out, so the first lit pixel sets all four edges. Right and bottom are
        // exclusive, hence the + 1 below.
        RECT box{200, 120, -1, -1};
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 200; ++x)
                if (canvas.Pixel(x, y) != 0) {
                    box.left = std::min<LONG>(box.left, x);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.top = std::min<LONG>(box.top, y);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        // Counts the ring's green and the shadow's blue, whatever colours this call asked for.
        if (coloured) *coloured = canvas.Count(0x00FF00) + canvas.Count(0x0000FF);
        return box;
    };
    const COLORREF black = RGB(0, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255);
    // The ring is the outline width rounded to whole pixels and limited to 3: 1.4 gives 1, 2.6
    // gives 3, and 7.0 also gives 3.
    struct Case {
        double outline;
        int ring;
    } cases[] = {{1.4, 1}, {2.0, 2}, {2.6, 3}, {7.0, 3}};
    for (const Case& c : cases) {
        // Same outline, but painted in the background's black: the visible extent is the glyph's
        // alone, at the place it has in the ringed drawing.
        const RECT glyph = extent(c.outline, 0.0, black, black);
        const RECT ringed = extent(c.outline, 0.0, green, black);
        // The ring must stand out by the same number of pixels on all four sides.
        EXPECT_EQ(glyph.left - ringed.left, c.ring) << c.outline;
        EXPECT_EQ(ringed.right - glyph.right, c.ring) << c.outline;
        EXPECT_EQ(glyph.top - ringed.top, c.ring) << c.outline;
        EXPECT_EQ(ringed.bottom - glyph.bottom, c.ring) << c.outline;
    }
    // A shadow is the ring moved by the shadow depth.
    const RECT ringed = extent(1.0, 5.0, green, black);
    const RECT shadowed = extent(1.0, 5.0, green, blue);
    // The shadow goes right and down, so the left and top edges remain those of the ring.
    EXPECT_EQ(shadowed.left, ringed.left);
    EXPECT_EQ(shadowed.top, ringed.top);
    // Its far edge lies exactly the shadow depth beyond the ring's.
    EXPECT_EQ(shadowed.right - ringed.right, 5);
    EXPECT_EQ(shadowed.bottom - ringed.bottom, 5);
    // Below half a pixel of outline there is neither ring nor shadow.
    int coloured = -1;
    // 0.4 rounds to no ring, and the shadow goes with it although its depth is 5. The counter
    // starts at -1, so a result of 0 proves that the lambda wrote it.
    extent(0.4, 5.0, green, blue, &coloured);
    EXPECT_EQ(coloured, 0);
}

TEST(OverlayTextTest, SideBySideDrawsTwoNarrowCopies) {
    using namespace overlay_text_test;
    const SFontStyle style = Style(60, 700);
    const int width = 400, height = 100;
    sourcestest::Canvas flat(width, height);
    CDrawOverlayText layer;
    layer.Setup(&style, width, height, FALSE, TRUE, 0, 0.0, 1.0);
    // The flat drawing is the yardstick for the height and width of the two copies.
    layer.Draw(flat.Dc(), L"HH", 25, 50, FALSE);
    RECT full{};
    ASSERT_GT(flat.Count(0xFFFFFF, &full), 0);

    sourcestest::Canvas stereo(width, height);
    layer.Setup(&style, width, height, TRUE, TRUE, 0, 0.0, 1.0);
    layer.Draw(stereo.Dc(), L"HH", 50, 50, FALSE);
    RECT left{}, right{};
    int leftCount = 0, rightCount = 0;
    {
        // Split the canvas at the middle to look at each copy.
        left = RECT{width, height, -1, -1};
        right = left;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Only pure white counts, which leaves out blended edge pixels and the background.
                if (stereo.Pixel(x, y) != 0xFFFFFF) continue;
                // The pixel's half decides the copy: x below 200 belongs to the left one.
                RECT& box = x < width / 2 ? left : right;
                (x < width / 2 ? leftCount : rightCount)++;
                box.left = std::min<LONG>(box.left, x);
                box.right = std::max<LONG>(box.right, x + 1);
                box.top = std::min<LONG>(box.top, y);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    }
    ASSERT_GT(leftCount, 0);
    ASSERT_GT(rightCount, 0);
    // Equal offsets mean both copies take the same place within their halves, so the second is the
    // first moved by 200 pixels.
    EXPECT_EQ(right.left - left.left, width / 2) << "the second copy half the window to the right";
    EXPECT_EQ(right.top, left.top);
    // Two pixels of tolerance, as narrowed glyphs need not rasterise to exactly the same height.
    EXPECT_NEAR(left.bottom - left.top, full.bottom - full.top, 2) << "full height";
    // Each copy must be less than half as wide as the flat text.
    EXPECT_LT((left.right - left.left) * 2, full.right - full.left) << "narrowed glyphs";
}
