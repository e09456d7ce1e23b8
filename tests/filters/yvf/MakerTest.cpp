// Pictures into overlay planes, the text markup and the text layer arithmetic.

#include "filters/yvf/ImageMaker.h"
#include "filters/yvf/TextImageMaker.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace yvf;

namespace {
// Each pixel carries its own position, blue being the column and green the row, so one output byte
// tells which source pixel landed there. Values wrap at 256; the pictures used here are at most
// 101 wide.
PixelBlock Gradient(int w, int h, uint8_t alpha) {
    PixelBlock b;
    b.width = w, b.height = h;
    b.pixels.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.pixels.data() + (size_t(y) * w + x) * 4;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 100, p[3] = alpha;
        }
    return b;
}
} // namespace

TEST(ImageMaker, DestinationIsClippedToEvenValues) {
    ImageMaker maker(640, 480);
    PixelBlock pic = Gradient(101, 51, 255), out;
    // A 101 x 51 rectangle at an odd position, the same size as the picture. The overlay planes
    // have half-size chroma, so neither an odd edge nor an odd size can be kept.
    RECT dest = {5, 3, 106, 54};
    ASSERT_TRUE(maker.DrawToCanvas(pic, {0, 0, 101, 51}, dest, out));
    EXPECT_EQ(dest.left, 4);
    EXPECT_EQ(dest.top, 2);
    // The right edge follows from the moved left edge and the size rounded down: 4 + 100 = 104,
    // although 106 was even already. The bottom is 2 + 50 = 52 in the same way.
    EXPECT_EQ(dest.right, 104);
    EXPECT_EQ(dest.bottom, 52);
    EXPECT_EQ(out.width, 100);
    // Row 10, column 7 still holds blue 7. The rectangle lost a column and a row, but the picture
    // is cut for that and not resampled.
    EXPECT_EQ(out.pixels[(10 * 100 + 7) * 4], 7) << "drawn from the block's origin, unscaled";
}

TEST(ImageMaker, NegativeDestinationKeepsThePicturesRightPart) {
    ImageMaker maker(640, 480);
    PixelBlock pic = Gradient(100, 20, 255), out;
    // Twenty of the hundred columns lie left of the canvas. They are cut off and the rest stays
    // where it was.
    RECT dest = {-20, 0, 80, 20};
    ASSERT_TRUE(maker.DrawToCanvas(pic, {0, 0, 100, 20}, dest, out));
    EXPECT_EQ(dest.left, 0);
    EXPECT_EQ(out.width, 80);
    EXPECT_EQ(out.pixels[0], 20) << "column 0 of the block is picture column 20";
    // Only column 639 of the 640 wide canvas is left, which is too little for an even width, so
    // the call fails and the caller's rectangle must stay as it was.
    RECT tiny = {639, 0, 700, 20};
    EXPECT_FALSE(maker.DrawToCanvas(pic, {0, 0, 100, 20}, tiny, out));
    EXPECT_EQ(tiny.left, 639) << "unchanged on failure";
}

TEST(ImageMaker, ScaledDrawingKeepsFlatColoursFlat) {
    ImageMaker maker(64, 64);
    PixelBlock pic;
    pic.width = 10, pic.height = 10;
    // One opaque colour for all 10 x 10 pixels. Any mixing with something outside the picture, or
    // filter weights that do not add up to one, would show as a changed value.
    pic.pixels.assign(400, 0);
    for (size_t i = 0; i < 100; ++i)
        pic.pixels[4 * i] = 30, pic.pixels[4 * i + 1] = 60, pic.pixels[4 * i + 2] = 90,
                       pic.pixels[4 * i + 3] = 255;
    PixelBlock up, down;
    // Enlarging by 4 and 3 and reducing by 2.5, so both directions and a ratio that is not whole
    // are covered.
    RECT a = {0, 0, 40, 30}, b = {0, 0, 4, 4};
    ASSERT_TRUE(maker.DrawToCanvas(pic, {0, 0, 10, 10}, a, up));
    ASSERT_TRUE(maker.DrawToCanvas(pic, {0, 0, 10, 10}, b, down));
    for (const PixelBlock* blk : {&up, &down})
        for (size_t i = 0; i < blk->pixels.size(); i += 4) {
            ASSERT_EQ(blk->pixels[i], 30);
            ASSERT_EQ(blk->pixels[i + 2], 90);
            ASSERT_EQ(blk->pixels[i + 3], 255);
        }
}

// The weight is the share of the video that stays, 255 less alpha times opacity. The product is
// cut to a whole number: 255 * 0.5 = 127.5 counts as 127, leaving a weight of 128.
TEST(ImageMaker, OverlayPlanesFromAlphaAndOpacity) {
    struct Case {
        uint8_t alpha;
        float opacity;
        int weight;
    } cases[] = {
        {255, 1.0f, 0}, {0, 1.0f, 255}, {200, 1.0f, 55}, {255, 0.5f, 255 - 127}, {200, 0.5f, 255 - 100}};
    for (const Case& c : cases) {
        PixelBlock pic = Gradient(4, 2, c.alpha);
        // Turns the gradient white but leaves the alpha of the case in place.
        for (size_t i = 0; i < 8; ++i)
            pic.pixels[4 * i] = pic.pixels[4 * i + 1] = pic.pixels[4 * i + 2] = 255;
        PlaneVector planes, weights;
        ASSERT_TRUE(ToOverlayPlanes(c.opacity, pic.pixels.data(), 4, 2, planes, weights));
        ASSERT_EQ(planes.size(), 3u);
        // A 4 x 2 picture has 2 x 1 chroma samples.
        ASSERT_EQ(planes[1].size(), 2u);
        EXPECT_EQ(weights[0][0], c.weight) << int(c.alpha) << " " << c.opacity;
        EXPECT_EQ(weights[1][0], c.weight);
        // The colour planes are already multiplied by the picture's share. For alpha 200 white
        // luma becomes (235 * 200 + 128) >> 8 = 184, and the blend only has to add the weighted
        // video.
        int kept = 255 - c.weight;
        EXPECT_EQ(planes[0][0], (235 * kept + 128) >> 8) << "white premultiplied";
        EXPECT_EQ(planes[1][0], (128 * kept + 128) >> 8);
    }
    PlaneVector p, w;
    EXPECT_FALSE(ToOverlayPlanes(1.0f, nullptr, 4, 2, p, w));
    // Large enough for 3 x 2 pixels, so it is the odd width alone that is refused.
    uint8_t odd[4 * 3 * 2] = {};
    EXPECT_FALSE(ToOverlayPlanes(1.0f, odd, 3, 2, p, w));
}

TEST(ImageMaker, DibsOfOtherDepthsAreRefused) {
    // Room for the header, a palette of 256 entries of 4 bytes and 4 x 4 pixels of one byte: a
    // complete 8 bit DIB that is refused for its depth and not for missing data.
    std::vector<uint8_t> dib(40 + 1024 + 16, 0);
    BITMAPINFOHEADER h{40, 4, 4, 1, 8, 0, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &h, 40);
    ImageMaker maker(64, 64);
    RECT dest = {0, 0, 4, 4};
    PlaneVector p, w;
    EXPECT_FALSE(maker.MakePlanesFromDib(reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), false, {0, 0, 4, 4},
                                         dest, 1.0f, p, w));
    EXPECT_TRUE(p.empty());
    EXPECT_STREQ(MimeTypeForFormat(3), "");
    EXPECT_FALSE(
        SaveDibToFile(3, 90, {}, reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), L"/tmp/never-written.x"));
}

namespace {
// The half-transparent white marks the style as untouched: a colour mark gives alpha 0xFF, so the
// tests can tell the two apart.
TextStyle Style(const std::wstring& text) {
    TextStyle s;
    s.text = text;
    s.font.textColour = 0x80FFFFFF;
    return s;
}
std::vector<std::wstring> Texts(const std::vector<TextStyle>& runs) {
    std::vector<std::wstring> t;
    for (auto& r : runs)
        t.push_back(r.text);
    return t;
}
} // namespace

TEST(TextMarkup, MarksSwitchStylesBetweenRuns) {
    auto runs = ParseTextMarkup(Style(L"a@@<b"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].font.styleFlags, 0);
    EXPECT_EQ(runs[1].font.styleFlags, 1);
    runs = ParseTextMarkup(Style(L"@@/@@_x@@\\@@-y"));
    // Marks that follow each other with no text between them make no empty runs; only x and y
    // remain.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].font.styleFlags, 6);
    EXPECT_EQ(runs[1].font.styleFlags, 0);
    runs = ParseTextMarkup(Style(L"@@^FF0000red words"));
    // The six hex digits belong to the mark. The rest splits at the blank into "red " and "words",
    // and the colour carries over to both.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].font.textColour, 0xFFFF0000u) << "opaque red whatever the style's alpha";
    EXPECT_EQ(runs[1].font.textColour, 0xFFFF0000u);
}

// Text is cut into words so that lines can be broken between them. The delimiter stays at the end
// of its word, so putting the runs together gives back the whole text.
TEST(TextMarkup, WordsCarryTheirBlankOrLineFeed) {
    auto runs = ParseTextMarkup(Style(L"one two\nthree"));
    EXPECT_EQ(Texts(runs), (std::vector<std::wstring>{L"one ", L"two\n", L"three"}));
    // Two line feeds in a row give a piece that is only a line feed, which keeps the empty line.
    EXPECT_EQ(SplitKeepingDelimiter(L"a\n\nb", L'\n'), (std::vector<std::wstring>{L"a\n", L"\n", L"b"}));
}

// Every mark has to move the reading position forward, or the parser would loop for ever on such
// input. In @@@@@@x the third @ is taken as the unknown letter of the first mark, the next three
// go the same way, and x is left. In @@^12ab!!tail all six characters after ^ are consumed, but
// only 12ab count, giving 0x0012AB.
TEST(TextMarkup, MalformedMarksAlwaysConsumeInput) {
    struct Case {
        std::wstring text;
        std::vector<std::wstring> runs;
        uint32_t colour;
    } cases[] = {
        {L"@@Zrest", {L"rest"}, 0x80FFFFFF}, // unknown mark: the mark and its letter go
        {L"end@@", {L"end"}, 0x80FFFFFF},    // a bare mark at the end ends the parse
        {L"@@", {}, 0x80FFFFFF},
        {L"@@@@@@x", {L"x"}, 0x80FFFFFF},
        {L"@@^xyz123go", {L"go"}, 0x80FFFFFF},     // no hex digit: the colour stays, six go
        {L"@@^12", {}, 0xFF000012},                // fewer than six characters at the end
        {L"@@^12ab!!tail", {L"tail"}, 0xFF0012AB}, // reading stops at the first non-digit
    };
    for (const Case& c : cases) {
        auto runs = ParseTextMarkup(Style(c.text));
        EXPECT_EQ(Texts(runs), c.runs) << std::string(c.text.begin(), c.text.end());
        uint32_t colour = runs.empty() ? 0 : runs.back().font.textColour;
        // Where the marks leave no text there is no run to carry a colour, so only the empty list
        // is checked.
        if (!runs.empty()) {
            EXPECT_EQ(colour, c.colour);
        }
    }
}

TEST(TextStyleRecord, BuiltFromTheFontStyle) {
    SFontStyle font;
    font.Weight = 400;
    font.Italic = 1;
    font.Color[0] = RGB(10, 20, 30);
    font.Alpha[0] = 5;
    TextStyle s = BuildTextStyle(L"t", font, 3, 4, 0, true, true);
    EXPECT_EQ(s.font.styleFlags, 2);
    // The style stores transparency, the record opacity: 255 - 5 = 250 = 0xFA. RGB() keeps red in
    // the lowest byte while the record has it above green and blue, so 10, 20, 30 must come out as
    // 0A141E.
    EXPECT_EQ(s.font.textColour, 0xFA0A141Eu);
    EXPECT_FLOAT_EQ(s.font.scaleX, 0.5f);
    EXPECT_EQ(s.font.shadowDepth, 3);
    EXPECT_FLOAT_EQ(s.font.outlineWidth, 1.5f);
    EXPECT_EQ(s.centre, 1);
    EXPECT_EQ(s.font.charSpacing, 3);
    EXPECT_EQ(BuildTextStyle(L"t", font, 0, 0, 1, false, false).centre, 0);
}

TEST(TextLayers, ColouredMasksComposeOverEachOther) {
    std::vector<uint8_t> mask = {0, 128, 255, 255};
    auto layer = ColouriseMask(mask, 0xFF102030);
    // Four bytes a pixel in the order blue, green, red, alpha, so 3, 7 and 11 are the alphas of
    // the first three pixels. With an opaque colour the alpha is the mask value itself.
    EXPECT_EQ(layer[3], 0);
    EXPECT_EQ(layer[7], 128);
    // Red 16 at coverage 128 gives 16 * 128 / 255 = 8. At full coverage the blue of the third
    // pixel keeps its 0x30.
    EXPECT_EQ(layer[4 + 2], 0x10 * 128 / 255) << "red premultiplied";
    EXPECT_EQ(layer[8 + 0], 0x30);
    auto half = ColouriseMask(mask, 0x80FFFFFF);
    // Full coverage with a colour of alpha 0x80: the two are multiplied, so 255 gives 128.
    EXPECT_EQ(half[11], 128);
    // The sum stops at 255 and does not wrap: 200 + 100 would otherwise become 44.
    EXPECT_EQ(AddMasks({200, 10}, {100, 20}), (std::vector<uint8_t>{255, 30}));

    // White text fully over a black outline: the text wins where it is opaque.
    std::vector<uint8_t> outline = ColouriseMask({255, 255, 255, 255}, 0xFF000000);
    // The text covers pixels 0 and 2 only, so pixel 0 shows text over outline and pixel 1 the
    // outline alone.
    std::vector<uint8_t> text = ColouriseMask({255, 0, 255, 0}, 0xFFFFFFFF);
    PlaneVector planes, weights;
    ASSERT_TRUE(ComposeLayerPlanes(&outline, &text, 2, 2, planes, weights));
    EXPECT_EQ(weights[0][0], 0);
    EXPECT_EQ(planes[0][0], 234);
    EXPECT_EQ(planes[0][1], (16 * 255 + 128) >> 8) << "black outline";
    // With neither an outline nor a text layer there is nothing to compose, which is reported as a
    // failure.
    EXPECT_FALSE(ComposeLayerPlanes(nullptr, nullptr, 2, 2, planes, weights));
}
