// Text pictures drawn with the drawing layer's GDI+: glyph layout in the text
// box, and the shadow and text sets checked for their geometry (size, ink
// inside the picture, outline ring, shadow) rather than for exact pixels,
// which depend on the installed fonts.

#include "TestPictures.h"

#include "filters/yvf/TextImageMaker.h"
#include "filters/yvf/YVimgFilters.h"
#include "filters/yvf/YvfSettings.h"

#include "filters/yvf/GdiplusSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using namespace yvf;

namespace {

// White text with black outline and shadow colours. Outline width and shadow depth keep their
// defaults, and the tests rely on those drawing neither.
TextStyle Style(const std::wstring& text, int size = 40) {
    TextStyle s;
    s.text = text;
    s.font.face = L"Arial";
    s.font.size = size;
    s.font.textColour = 0xFFFFFFFF;
    s.font.outlineColour = 0xFF000000;
    s.font.shadowColour = 0xFF000000;
    return s;
}

// The ink of one plane set: pixels at least half opaque, their bounds, and
// how many of them are light or dark (luma un-premultiplied).
struct Ink {
    int count = 0, light = 0, dark = 0;
    // Without ink the bounds stay inverted, with left above right, so check count before using
    // them.
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
};

Ink InkOf(const PlaneVector& planes, const PlaneVector& weights, int w, int h) {
    Ink ink;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            // The weight is the share of the background that stays, so 255 minus it is the
            // opacity.
            const int alpha = 255 - weights[0][i];
            if (alpha < 128) continue;
            ++ink.count;
            // The planes hold luma already scaled by opacity, and this undoes it: a stored 118 at
            // alpha 128 gives 118 * 256 / 128 = 236. Skipping pixels below half opacity keeps
            // alpha from being 0 here and rounding errors from being blown up.
            const int luma = planes[0][i] * 256 / alpha;
            ink.light += luma > 180;
            ink.dark += luma < 60;
            ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

struct Union {
    float x = 0, y = 0, w = 0, h = 0;
};
Union UnionOf(const std::vector<GlyphBox>& glyphs) {
    // An empty list leaves these start values in place and gives a hugely negative size, so the
    // result means something only when there are glyphs.
    float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
    for (const GlyphBox& g : glyphs) {
        l = std::min(l, g.x), t = std::min(t, g.y);
        r = std::max(r, g.x + g.width), b = std::max(b, g.y + g.height);
    }
    return {l, t, r - l, b - t};
}

// The side a picture should have: the glyph extent plus padding, rounded to the nearest whole
// pixel and then up to an even one, as the half-size chroma planes need. 100.3 + 4.5 gives 105 and
// then 106, while 100.4 without padding stays 100.
int EvenSide(float unionSide, float pad) {
    return (static_cast<int>(unionSide + pad + 0.5f) + 1) & ~1;
}

} // namespace

class TextPictureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.Ok()); }

    // Uses the same default box as Render, so the glyph boxes can be compared with the size of the
    // picture made from the same style. A test that passes its own box must pass it to both.
    std::vector<GlyphBox> Layout(const TextStyle& style, int boxW = 600, int boxH = 400) {
        TextImageMaker maker(boxW, boxH);
        return maker.LayoutGlyphs(ParseTextMarkup(style));
    }
    struct Made {
        bool ok = false;
        int w = 0, h = 0;
        std::vector<PlaneVector> planes, weights;
        Ink InkAt(size_t set) const { return InkOf(planes[set], weights[set], w, h); }
    };
    Made Render(const TextStyle& style, int boxW = 600, int boxH = 400, float pixelAspect = 1.0f) {
        Made m;
        int size[2] = {0, 0};
        m.ok = maker.Make(style, boxW, boxH, size, m.planes, m.weights, pixelAspect);
        m.w = size[0], m.h = size[1];
        // Luma has one value per pixel and chroma one per 2x2 block. InkOf walks the planes by m.w
        // and m.h, so these have to match the real sizes.
        for (size_t i = 0; i < m.planes.size(); ++i) {
            EXPECT_EQ(m.planes[i][0].size(), size_t(m.w) * m.h);
            EXPECT_EQ(m.weights[i][1].size(), size_t(m.w / 2) * (m.h / 2));
        }
        return m;
    }
    // Members are built in this order and destroyed in reverse, so the session is there before the
    // maker and outlasts it.
    GdiplusSession session;
    GdiTextImageMaker maker;
};

TEST_F(TextPictureTest, TextSetHoldsTheGlyphsInsideItsPicture) {
    TextStyle style = Style(L"Hello");
    Union u = UnionOf(Layout(style));
    Made m = Render(style);
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.planes.size(), 1u) << "no shadow without a shadow depth";
    // With neither shadow nor outline the picture is exactly the union of the glyph boxes, made
    // even.
    EXPECT_EQ(m.w, EvenSide(u.w, 0));
    EXPECT_EQ(m.h, EvenSide(u.h, 0));
    EXPECT_EQ(m.w % 2, 0);
    Ink ink = m.InkAt(0);
    ASSERT_GT(ink.count, 200);
    EXPECT_EQ(ink.dark, 0) << "white text, no outline";
    EXPECT_GT(ink.light, ink.count * 9 / 10);
    // The glyphs sit inside the picture with their whole height: the ink of
    // "Hello" spans most of the line, and none of it touches the far edges.
    EXPECT_LE(ink.left, 6);
    EXPECT_LT(ink.right, m.w - 1);
    EXPECT_LT(ink.bottom, m.h - 1);
    EXPECT_GT(ink.bottom - ink.top, m.h / 2);
    EXPECT_GT(ink.right - ink.left, m.w * 3 / 4);
}

TEST_F(TextPictureTest, OutlineRingsTheGlyphsInItsOwnColour) {
    TextStyle plain = Style(L"Hello");
    TextStyle outlined = plain;
    outlined.font.outlineWidth = 3.0f;
    Made a = Render(plain), b = Render(outlined);
    ASSERT_TRUE(a.ok && b.ok);
    ASSERT_EQ(b.planes.size(), 1u);
    // The outline width is added once to each side length, not once for each edge: a width of 3
    // makes the picture 3 pixels wider before evening.
    EXPECT_EQ(b.w, EvenSide(UnionOf(Layout(outlined)).w, 3.0f));
    Ink inkA = a.InkAt(0), inkB = b.InkAt(0);
    EXPECT_GT(inkB.count, inkA.count * 13 / 10) << "the ring adds coverage around every glyph";
    EXPECT_GT(inkB.dark, inkA.count / 5) << "the ring is black";
    EXPECT_GT(inkB.light, inkA.count / 2) << "the glyphs stay white inside it";
    EXPECT_LT(inkB.right, b.w - 1);
    EXPECT_LT(inkB.bottom, b.h - 1);
}

TEST_F(TextPictureTest, ShadowSetComesFirstInTheShadowColour) {
    TextStyle style = Style(L"Shadow");
    style.font.shadowDepth = 4;
    Union u = UnionOf(Layout(style));
    Made m = Render(style);
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.planes.size(), 2u);
    EXPECT_EQ(m.w, EvenSide(u.w, 4));
    EXPECT_EQ(m.h, EvenSide(u.h, 4));
    Ink shadow = m.InkAt(0), text = m.InkAt(1);
    ASSERT_GT(text.count, 200);
    EXPECT_EQ(shadow.light, 0);
    EXPECT_GT(shadow.dark, shadow.count * 9 / 10);
    // Without an outline the shadow is the glyphs' own shape; the caller
    // shifts it by the depth, for which the picture leaves room.
    EXPECT_NEAR(shadow.count, text.count, text.count / 20);
    EXPECT_EQ(shadow.left, text.left);
    EXPECT_LE(text.right + 4, m.w - 1);
    EXPECT_LE(text.bottom + 4, m.h - 1);
}

TEST_F(TextPictureTest, ShadowAndOutlineWidenBothSides) {
    TextStyle style = Style(L"Wide");
    style.font.shadowDepth = 3;
    style.font.outlineWidth = 1.5f;
    Union u = UnionOf(Layout(style));
    Made m = Render(style);
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.planes.size(), 2u);
    // The padding is the sum of shadow depth and outline width, 3 + 1.5.
    EXPECT_EQ(m.w, EvenSide(u.w, 4.5f));
    EXPECT_EQ(m.h, EvenSide(u.h, 4.5f));
    EXPECT_GT(m.InkAt(0).count, m.InkAt(1).count * 9 / 10) << "the shadow covers text and outline";
}

TEST_F(TextPictureTest, SetsThatAreMadeOrLeftOut) {
    struct Case {
        const char* name;
        uint32_t textColour;
        float outline;
        int shadow;
        size_t sets;
    } cases[] = {
        {"shadow and text", 0xFFFFFFFF, 0, 3, 2},
        {"no shadow depth", 0xFFFFFFFF, 2, 0, 1},
        {"transparent text without outline: no shadow", 0x00FFFFFF, 0, 3, 1},
        {"transparent text with outline: the outline's shadow", 0x00FFFFFF, 2, 3, 2},
    };
    for (const Case& c : cases) {
        TextStyle style = Style(L"Sets");
        style.font.textColour = c.textColour;
        style.font.outlineWidth = c.outline;
        style.font.shadowDepth = c.shadow;
        Made m = Render(style);
        ASSERT_TRUE(m.ok) << c.name;
        EXPECT_EQ(m.planes.size(), c.sets) << c.name;
        // The top byte of the colour is its alpha. Fully transparent text with no outline still
        // succeeds and yields one set, but without any ink, so success depends on the glyphs laid
        // out and not on visible pixels.
        if (c.textColour >> 24 == 0 && c.outline == 0) {
            EXPECT_EQ(m.InkAt(0).count, 0) << c.name;
        }
    }
}

TEST_F(TextPictureTest, TextsThatDrawNothingFail) {
    // Empty, blank, newline-only and markup-only texts leave no glyph to draw, and Make has to
    // report that and leave no plane sets behind.
    for (const wchar_t* text : {L"", L" ", L"\n\n", L"@@<@@>", L"\n \n"}) {
        Made m = Render(Style(text));
        EXPECT_FALSE(m.ok) << "text of " << std::wcslen(text) << " characters";
        EXPECT_TRUE(m.planes.empty());
    }
    TextStyle unknown = Style(L"abc");
    unknown.font.face = L"No Such Face Anywhere";
    EXPECT_FALSE(Render(unknown).ok) << "a face no installed font has measures nothing";
}

TEST_F(TextPictureTest, PixelAspectSqueezesTheText) {
    TextStyle style = Style(L"Squeeze me");
    Made full = Render(style), half = Render(style, 600, 400, 0.5f);
    ASSERT_TRUE(full.ok && half.ok);
    EXPECT_EQ(half.w, full.w) << "the picture keeps its size";
    Ink a = full.InkAt(0), b = half.InkAt(0);
    // At an aspect of 0.5 the text takes half the width of an unchanged picture. Its ink should be
    // about half as well; the limits of 30 and 70 percent allow for edge pixels that fall on
    // either side of half opacity.
    EXPECT_LE(b.right, full.w / 2 + 1);
    EXPECT_GT(b.count, a.count * 3 / 10);
    EXPECT_LT(b.count, a.count * 7 / 10);
    EXPECT_EQ(b.bottom, a.bottom) << "heights are kept";
}

TEST_F(TextPictureTest, LongTextWrapsInsideTheBox) {
    TextStyle style = Style(L"one two three four five six seven eight nine ten", 30);
    std::vector<GlyphBox> glyphs = Layout(style, 300, 400);
    ASSERT_FALSE(glyphs.empty());
    for (const GlyphBox& g : glyphs)
        EXPECT_LT(g.x + g.width, 300.0f) << char(g.character);
    Union u = UnionOf(glyphs);
    // Lines are 30 high at this size, so a union of at least 90 means three lines or more.
    EXPECT_GE(u.h, 3 * 30.0f) << "several lines";
    Made m = Render(style, 300, 400);
    ASSERT_TRUE(m.ok);
    EXPECT_LE(m.w, 302);
    Ink ink = m.InkAt(0);
    EXPECT_GT(ink.bottom - ink.top, 2 * 30) << "every line drawn";
    EXPECT_LT(ink.bottom, m.h - 1);
}

TEST_F(TextPictureTest, LayoutOfLinesWordsAndBlanks) {
    const float lineHeight = 40.0f; // size 40, no extra line spacing
    {
        // Two newlines in a row move on by one line only, so B lands at 40 and not at 80.
        auto g = Layout(Style(L"A\n\nB"));
        ASSERT_EQ(g.size(), 2u);
        EXPECT_FLOAT_EQ(g[1].y, g[0].y + lineHeight) << "no empty line between them";
        EXPECT_FLOAT_EQ(g[1].x, 0.0f);
    }
    {
        TextStyle spaced = Style(L"A\nB");
        // Line spacing is a percentage of the size added to each line: 40 + 50% gives 60.
        spaced.font.lineSpacing = 50;
        auto g = Layout(spaced);
        ASSERT_EQ(g.size(), 2u);
        EXPECT_FLOAT_EQ(g[1].y - g[0].y, 60.0f);
    }
    {
        auto g = Layout(Style(L"ab "));
        ASSERT_EQ(g.size(), 2u) << "the blank that ends the line is dropped";
        EXPECT_LT(g[0].x, g[1].x);
    }
    {
        TextStyle spaced = Style(L"ab");
        auto plain = Layout(spaced);
        // Character spacing is a percentage too: 50 at size 40 moves the second character 20
        // further right.
        spaced.font.charSpacing = 50;
        auto wide = Layout(spaced);
        ASSERT_EQ(wide.size(), 2u);
        EXPECT_NEAR(wide[1].x - plain[1].x, 20.0f, 0.01f) << "half the size between characters";
    }
    {
        // The markup codes change the style of what follows and make no glyphs themselves, so
        // three boxes remain of the whole string. The six hex digits set the colour with full
        // opacity.
        auto g = Layout(Style(L"a@@<b@@^FF0000c"));
        ASSERT_EQ(g.size(), 3u);
        EXPECT_EQ(g[0].font.styleFlags, 0);
        EXPECT_EQ(g[1].font.styleFlags, 1);
        EXPECT_EQ(g[2].font.textColour, 0xFFFF0000u);
        EXPECT_EQ(g[2].character, L'c');
    }
}

TEST_F(TextPictureTest, CentredLinesAndWrappedWords) {
    TextStyle style = Style(L"ab");
    Union left = UnionOf(Layout(style));
    style.centre = 1;
    Union centred = UnionOf(Layout(style));
    EXPECT_NEAR(centred.x, (600.0f - left.w) / 2, 0.01f);

    // A box that holds the first word and its blank but not the second word.
    auto wide = Layout(Style(L"aaaa bbbb"));
    ASSERT_EQ(wide.size(), 9u);
    // Glyphs 0 to 3 are the first word, 4 is the blank and 5 the first b. Ending the box 4 pixels
    // before the right edge of that b pushes the second word to the next line.
    const int box = static_cast<int>(wide[5].x + wide[5].width) - 4;
    auto g = Layout(Style(L"aaaa bbbb"), box & ~1);
    ASSERT_EQ(g.size(), 8u) << "the blank at the end of the first line is dropped";
    // With the blank gone, index 4 is the first b, now at the start of the second line.
    EXPECT_FLOAT_EQ(g[4].x, 0.0f);
    EXPECT_FLOAT_EQ(g[4].y, 40.0f);
    EXPECT_FLOAT_EQ(g[3].y, 0.0f);

    // One word wider than the box breaks between characters.
    auto ws = Layout(Style(L"WWWWWWWW"), 120);
    ASSERT_EQ(ws.size(), 8u);
    int lines = 0;
    for (const GlyphBox& w : ws) {
        EXPECT_LT(w.x + w.width, 120.0f);
        // Each line starts at exactly 0, so glyphs at x = 0 count the lines.
        lines += w.x == 0.0f;
    }
    EXPECT_GE(lines, 3);
}

// The chain's default text renderer is this one: a message drawn with no
// stand-in changes the video under it, on the streaming thread or prepared by
// the chain's worker thread.
TEST(TextPictureChain, DefaultRendererDrawsTheMessage) {
    for (int singleThread : {1, 0}) {
        YvfSettings settings;
        settings.ChainSingleThread = singleThread;
        settings.PostProcSizeCx = 0;
        YVimgFilters chain;
        ASSERT_TRUE(chain.Configure(&settings, {640, 360}, {640, 360}, 1.0f));
        chain.SetMessageImage(L"Hello there");
        yvf::test::Yv12 pic(640, 360);
        // A luma of 100 lies between the two limits used below, so an untouched picture counts as
        // neither light nor dark.
        pic.FillAll(100, 128, 128);
        uint8_t* in[3];
        int inSteps[3];
        for (int p = 0; p < 3; ++p)
            in[p] = pic.data[p].data(), inSteps[p] = pic.steps[p];
        int light = 0, dark = 0;
        // Stops at the first frame that has both light and dark pixels, and the counts are those
        // of that frame alone. The message therefore has to appear complete at once to pass the
        // limits of 100 below.
        for (int frame = 0; frame < 300 && (light == 0 || dark == 0); ++frame) {
            uint8_t* out[3] = {};
            int outSteps[3] = {};
            chain.ProcessFrame(&settings, in, inSteps, out, outSteps);
            ASSERT_NE(out[0], nullptr);
            light = dark = 0;
            for (int y = 0; y < 360; ++y)
                for (int x = 0; x < 640; ++x) {
                    const uint8_t v = out[0][ptrdiff_t(y) * outSteps[0] + x];
                    light += v > 180;
                    dark += v < 70;
                }
            // When the worker thread prepares the message, early frames may come out without it.
            // The pauses give it up to about 3 s over the 300 frames.
            if (singleThread == 0 && light == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GT(light, 100) << "white glyphs, single thread " << singleThread;
        EXPECT_GT(dark, 100) << "black outline and shadow, single thread " << singleThread;
    }
}
