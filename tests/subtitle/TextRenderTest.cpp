#include "subtitle/FileSubtitle.h"
#include "subtitle/TextCanvas.h"
#include "subtitle/TextCueRenderer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstring>

using namespace vek::subtitle;
using namespace subtitle_test;

namespace {

const wchar_t kFace[] = L"DejaVu Sans";

TextRun MakeRun(const std::wstring& text, int size = 20) {
    TextRun r;
    r.text = text;
    r.style.face = kFace;
    r.style.size = size;
    r.style.textColour = 0xFFFFFFFF;
    r.style.outlineColour = 0xFF000000;
    r.style.shadowColour = 0x80000000;
    return r;
}

class TextRender : public testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApp();
        if (ResolveFontFamily(kFace).empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    }
};

// Bounds of the pixels whose alpha passes `threshold`.
struct Bounds {
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
};
Bounds AlphaBounds(const uint8_t* p, int w, int h, int threshold = 0) {
    Bounds b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (p[(static_cast<size_t>(y) * w + x) * 4 + 3] > threshold) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

} // namespace

TEST(TextMarkup, ParseRuns) {
    TextRun in;
    in.text = L"Hello world\n@@<Bye";
    in.style.textColour = 0x80FFFFFF;
    auto runs = ParseRuns(in);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, L"Hello ");
    EXPECT_EQ(runs[1].text, L"world\n");
    EXPECT_EQ(runs[2].text, L"Bye");
    EXPECT_EQ(runs[2].style.flags, 1);
    in.text = L"A@@^00ff00B";
    runs = ParseRuns(in);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].style.textColour, 0x80FFFFFFu);
    EXPECT_EQ(runs[1].style.textColour, 0xFF00FF00u); // a colour mark is always opaque
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> runs;
    } cases[] = {
        {L"@@<@@>", {}},
        {L"a@@#b", {L"a", L"b"}},
        {L"text@@<", {L"text"}},
        {L"text@@", {L"text"}}, // a lone "@@" at the end ends the cue
        {L"@@", {}},
        {L"x@@^zz0000y", {L"x", L"y"}}, // no number: the colour stays
        {L"x@@^12", {L"x"}},
        {L"a\nb", {L"a\n", L"b"}},
    };
    for (const Case& c : cases) {
        in.text = c.text;
        std::vector<std::wstring> texts;
        for (const TextRun& r : ParseRuns(in))
            texts.push_back(r.text);
        EXPECT_EQ(texts, c.runs) << testing::PrintToString(std::wstring(c.text));
    }
    in.text = L"x@@^zz0000y";
    EXPECT_EQ(ParseRuns(in)[1].style.textColour, 0x80FFFFFFu);
}

TEST(TextMarkup, DetectScript) {
    auto script = DetectScript({MakeRun(L"abc \u05D0")});
    EXPECT_TRUE(script.rightToLeft);
    EXPECT_FALSE(script.arabic);
    script = DetectScript({MakeRun(L"\u0627\u0644")});
    EXPECT_TRUE(script.rightToLeft && script.arabic);
    EXPECT_FALSE(DetectScript({MakeRun(L"plain")}).rightToLeft);
}

TEST_F(TextRender, WrapsAtSpacesAndCentres) {
    const std::vector<TextRun> runs = ParseRuns(MakeRun(L"one two"));
    TextCueRenderer wide(FrameSize{1000, 500});
    const auto one = wide.LayOutRuns(runs);
    ASSERT_EQ(one.size(), 7u);
    const float width = one.back().rect.x + one.back().rect.width;
    const float lineHeight = LineHeight(runs[0].style);
    EXPECT_GT(lineHeight, 15.0f);
    // Just too narrow: "one" and "two" on two sub-lines, the space dropped.
    TextCueRenderer narrow(FrameSize{static_cast<int>(width) - 2, 500});
    auto items = narrow.LayOutRuns(runs);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].rect.y, 0.0f);
    EXPECT_EQ(items[3].text, L"t");
    EXPECT_FLOAT_EQ(items[3].rect.y, lineHeight);
    EXPECT_FLOAT_EQ(items[3].rect.x, 0.0f);
    // Centred: each sub-line centred on its own in the available width.
    std::vector<TextRun> centred = runs;
    for (TextRun& r : centred)
        r.centred = 1;
    items = narrow.LayOutRuns(centred);
    const float a = narrow.AvailableWidth(runs[0].style);
    EXPECT_NEAR(items[0].rect.x + (items[2].rect.x + items[2].rect.width), a, 1.0f);
    EXPECT_NEAR(items[3].rect.x + (items[5].rect.x + items[5].rect.width), a, 1.0f);
}

TEST_F(TextRender, WrapsWithoutSpacesAndAlwaysProgresses) {
    const auto runs = ParseRuns(MakeRun(L"abcdefgh"));
    TextCueRenderer wide(FrameSize{1000, 500});
    const auto all = wide.LayOutRuns(runs);
    const float fiveWide = all[4].rect.x + all[4].rect.width;
    TextCueRenderer five(FrameSize{static_cast<int>(fiveWide) + 1, 500});
    const auto items = five.LayOutRuns(runs);
    ASSERT_EQ(items.size(), 8u);
    // The break comes before the last fitting character.
    EXPECT_EQ(items[3].rect.y, 0.0f);
    EXPECT_GT(items[4].rect.y, 0.0f);
    // Narrower than two characters: every sub-line still takes one, and the layout ends.
    TextCueRenderer tiny(FrameSize{12, 500});
    const auto narrow = tiny.LayOutRuns(runs);
    EXPECT_EQ(narrow.size(), 8u);
    TextCueRenderer none(FrameSize{0, 0});
    EXPECT_EQ(none.LayOutRuns(runs).size(), 8u);
}

TEST_F(TextRender, SpacingAndLines) {
    TextRun spaced = MakeRun(L"ab");
    spaced.style.charSpacing = 100;
    TextCueRenderer r(FrameSize{1000, 500});
    const auto plain = r.LayOutRuns(ParseRuns(MakeRun(L"ab")));
    const auto items = r.LayOutRuns(ParseRuns(spaced));
    EXPECT_NEAR(items[1].rect.x - plain[1].rect.x, 20.0f, 0.01f);
    TextRun twoLines = MakeRun(L"a\nb");
    twoLines.style.lineSpacing = 50;
    const auto lines = r.LayOutRuns(ParseRuns(twoLines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[1].rect.y, LineHeight(MakeRun(L"a").style) * 1.5f, 0.01f);
    // A right-to-left cue is laid out edge to edge from shadow + outline.
    TextRun hebrew = MakeRun(L"\u05E9\u05DC\u05D5\u05DD");
    hebrew.style.outlineWidth = 2;
    hebrew.style.shadowDepth = 3;
    const auto rtl = r.LayOutRuns(ParseRuns(hebrew));
    ASSERT_EQ(rtl.size(), 4u);
    EXPECT_FLOAT_EQ(rtl[0].rect.x, 5.0f);
    EXPECT_FLOAT_EQ(rtl[1].rect.x, rtl[0].rect.x + rtl[0].rect.width);
}

TEST_F(TextRender, PictureGeometry) {
    TextRun run = MakeRun(L"Subtitle\nsecond line", 24);
    run.style.outlineWidth = 2;
    run.style.shadowDepth = 3;
    TextCueRenderer r(FrameSize{640, 360});
    FrameSize size;
    std::unique_ptr<uint8_t[]> bits;
    ASSERT_TRUE(r.RenderCue(run, size, bits, 1.0f));
    ASSERT_GT(size.width, 50);
    ASSERT_GT(size.height, 40);
    const Bounds all = AlphaBounds(bits.get(), size.width, size.height);
    ASSERT_FALSE(all.Empty());
    // Room around the glyphs: nothing is cut at the picture's edges, so its
    // outermost rows and columns stay empty.
    EXPECT_GT(all.left, 0);
    EXPECT_GT(all.top, 0);
    EXPECT_LT(all.right, size.width - 1);
    EXPECT_LT(all.bottom, size.height - 1);
    // The outline grows the ink by its width on each side and the shadow by
    // its depth to the right and down.
    {
        TextRun plainRun = run;
        plainRun.style.outlineWidth = 0;
        plainRun.style.shadowDepth = 0;
        FrameSize plainSize;
        std::unique_ptr<uint8_t[]> plainBits;
        ASSERT_TRUE(r.RenderCue(plainRun, plainSize, plainBits, 1.0f));
        const Bounds plain = AlphaBounds(plainBits.get(), plainSize.width, plainSize.height, 40);
        const Bounds dressed = AlphaBounds(bits.get(), size.width, size.height, 40);
        ASSERT_FALSE(plain.Empty());
        EXPECT_NEAR((dressed.right - dressed.left) - (plain.right - plain.left), 2 * 2 + 3, 1);
        EXPECT_NEAR((dressed.bottom - dressed.top) - (plain.bottom - plain.top), 2 * 2 + 3, 1);
    }
    // Opaque white text, black outline pixels around it, and a translucent shadow to the lower right.
    bool white = false, black = false, shadow = false;
    for (int i = 0; i < size.width * size.height; ++i) {
        const uint8_t* p = bits.get() + static_cast<size_t>(i) * 4;
        if (p[3] == 255 && p[0] > 240 && p[1] > 240 && p[2] > 240) white = true;
        if (p[3] == 255 && p[0] < 10 && p[1] < 10 && p[2] < 10) black = true;
        if (p[3] > 0 && p[3] < 200 && p[0] == 0 && p[2] == 0) shadow = true;
    }
    EXPECT_TRUE(white);
    EXPECT_TRUE(black);
    EXPECT_TRUE(shadow);
    // Without outline the shadow follows the glyphs; transparent text keeps only the ring.
    TextRun ring = run;
    ring.style.textColour = 0x00FFFFFF;
    ASSERT_TRUE(r.RenderCue(ring, size, bits, 1.0f));
    bool anyWhite = false;
    for (int i = 0; i < size.width * size.height; ++i) {
        const uint8_t* p = bits.get() + static_cast<size_t>(i) * 4;
        if (p[0] > 200 && p[3] > 200) anyWhite = true;
    }
    EXPECT_FALSE(anyWhite);
}

TEST_F(TextRender, SqueezeAndBlur) {
    TextRun run = MakeRun(L"Wide text for squeezing", 30);
    TextCueRenderer r(FrameSize{1280, 720});
    FrameSize normal, squeezed;
    std::unique_ptr<uint8_t[]> a, b;
    ASSERT_TRUE(r.RenderCue(run, normal, a, 1.0f));
    ASSERT_TRUE(r.RenderCue(run, squeezed, b, 0.75f));
    EXPECT_EQ(normal.width, squeezed.width); // the picture keeps its size, the content shrinks
    const Bounds wide = AlphaBounds(a.get(), normal.width, normal.height, 40);
    const Bounds narrow = AlphaBounds(b.get(), squeezed.width, squeezed.height, 40);
    EXPECT_LT(narrow.right - narrow.left, (wide.right - wide.left) * 0.85);
    run.blur = 1;
    std::unique_ptr<uint8_t[]> blurred;
    FrameSize bs;
    ASSERT_TRUE(r.RenderCue(run, bs, blurred, 1.0f));
    EXPECT_NE(std::memcmp(a.get(), blurred.get(), static_cast<size_t>(bs.width) * bs.height * 4), 0);
}

// The blur, from the module the renderer opens at the first blurred cue, is
// OpenCV's box filter over the composed cue: 2 x 2 up to 1280 pixels wide,
// 3 x 3 beyond, borders reflected without repeating the edge.
TEST_F(TextRender, TheBlurIsTheBoxFilterOverTheComposedCue) {
    struct Case {
        FrameSize video;
        int size;
    };
    const Case cases[] = {{{320, 240}, 12}, {{1280, 720}, 30}, {{1281, 720}, 30}, {{1920, 1080}, 44}};
    for (const Case& c : cases) {
        TextCueRenderer r(c.video);
        TextRun run = MakeRun(L"Blurred glyphs", c.size);
        FrameSize sharpSize, blurredSize;
        std::unique_ptr<uint8_t[]> sharp, blurred;
        ASSERT_TRUE(r.RenderCue(run, sharpSize, sharp, 1.0f));
        run.blur = 1;
        ASSERT_TRUE(r.RenderCue(run, blurredSize, blurred, 1.0f));
        ASSERT_EQ(sharpSize.width, blurredSize.width);
        ASSERT_EQ(sharpSize.height, blurredSize.height);
        const int k = sharpSize.width > 1280 ? 3 : 2;
        const cv::Mat source(sharpSize.height, sharpSize.width, CV_8UC4, sharp.get());
        cv::Mat expected;
        cv::blur(source, expected, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
        const size_t bytes = static_cast<size_t>(sharpSize.width) * static_cast<size_t>(sharpSize.height) * 4;
        EXPECT_EQ(std::memcmp(expected.data, blurred.get(), bytes), 0) << c.video.width << " x " << c.video.height;
        EXPECT_NE(std::memcmp(sharp.get(), blurred.get(), bytes), 0) << c.video.width;
    }
}

// The masks hold the coverage the colour layer gets from the same paths:
// the glyph mask equals the alpha of opaque glyphs, antialiased edges
// included, and the outline mask holds the ring around them.
TEST_F(TextRender, MasksHoldTheCoverageOfTheColourLayer) {
    const TextFontPtr font = MakeTextFont(kFace, 37, 0);
    ASSERT_TRUE(font);
    const int w = 260, h = 60;
    for (const float outline : {0.0f, 2.5f}) {
        TextPath path;
        path.AddText(font, L"Ag coverage", 3.3f, 5.6f, false);
        LayerBitmaps layers(w, h);
        ASSERT_TRUE(layers.Valid());
        layers.Flush(path, outline, 0xFFFFFFFFu);
        const auto colour = layers.ReadColourLayer(0, w, h);
        const auto glyphs = layers.ReadMaskLayer(1, 0, w, h);
        const auto ring = layers.ReadMaskLayer(0, 0, w, h);
        int edges = 0, ringPixels = 0;
        for (int i = 0; i < w * h; ++i) {
            ASSERT_EQ(glyphs[i], colour[static_cast<size_t>(i) * 4 + 3]) << outline << ": pixel " << i;
            if (glyphs[i] == 255) ASSERT_EQ(ring[i], 0) << outline << ": pixel " << i; // the ring is outside
            edges += glyphs[i] > 0 && glyphs[i] < 255;
            ringPixels += ring[i] > 0 && glyphs[i] == 0;
        }
        EXPECT_GT(edges, 100); // antialiased
        if (outline > 0)
            EXPECT_GT(ringPixels, 100);
        else
            EXPECT_EQ(ringPixels, 0);
    }
}

TEST_F(TextRender, FailuresGiveTheEmptyPicture) {
    TextCueRenderer r(FrameSize{640, 360});
    FrameSize size;
    std::unique_ptr<uint8_t[]> bits;
    TextRun missing = MakeRun(L"x");
    missing.style.face = L"No Such Face 12345";
    EXPECT_FALSE(r.RenderCue(missing, size, bits, 1.0f));
    EXPECT_FALSE(r.RenderCue(MakeRun(L"@@<@@>"), size, bits, 1.0f));
    EXPECT_FALSE(r.RenderCue(MakeRun(L"x", 0), size, bits, 1.0f));
    EXPECT_FALSE(bits);
}

TEST_F(TextRender, RenderSlotAndRepeatedCues) {
    TempDir dir;
    const auto path = dir.Write(
        "t.smi", "<SAMI><BODY><SYNC Start=1000><P Class=ENCC>Hello <b>there</b><br>"
                 "<font color=#ff0000>red</font>\n<SYNC Start=5000><P Class=ENCC>&nbsp;\n</BODY></SAMI>\n");
    FileSubtitle sub;
    const int codePages[2] = {65001, 949};
    ASSERT_TRUE(sub.Load(path.wstring(), codePages, 0xFFFFFF));
    BITMAPINFOHEADER header{};
    void* bits = nullptr;
    // No style yet: the all-zero style draws the 4 × 4 transparent picture.
    ASSERT_EQ(sub.Render(2 * 10000000LL, &header, &bits, nullptr, nullptr, 1.0f), RenderNewPicture);
    EXPECT_EQ(header.biWidth, 4);
    EXPECT_EQ(header.biHeight, -4);
    EXPECT_EQ(AlphaBounds(static_cast<uint8_t*>(bits), 4, 4).Empty(), true);

    SubtitleRenderStyle style{};
    std::wcsncpy(style.face, L"Arial", 255); // a Windows face, drawn with what stands in for it
    style.size = 28;
    style.outlineWidth = 2;
    style.shadowDepth = 2;
    style.colours[0] = 0xFFFFFFFF;
    style.colours[1] = 0xFF000000;
    style.colours[2] = 0xFF000000;
    ASSERT_TRUE(sub.SetStyle(&style));
    sub.SetFrameSize(1280, 720);
    int centred = 1;
    sub.SetCentered(&centred);
    int64_t start = 0, stop = 0;
    ASSERT_EQ(sub.Render(2 * 10000000LL, &header, &bits, &start, &stop, 1.0f), RenderNewPicture);
    EXPECT_EQ(start, 10000000);
    EXPECT_EQ(stop, 50000000);
    const int w = header.biWidth, h = -header.biHeight;
    EXPECT_GT(w, 100);
    EXPECT_EQ(header.biSizeImage, static_cast<DWORD>(w * h * 4));
    std::vector<uint8_t> first(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + w * h * 4);
    bool red = false;
    for (int i = 0; i < w * h; ++i)
        if (first[i * 4 + 2] > 200 && first[i * 4 + 1] < 40 && first[i * 4 + 3] == 255) red = true;
    EXPECT_TRUE(red);
    // The same cue in a later frame: a new picture with the same pixels.
    void* again = nullptr;
    ASSERT_EQ(sub.Render(3 * 10000000LL, &header, &again, nullptr, nullptr, 1.0f), RenderNewPicture);
    EXPECT_EQ(std::memcmp(again, first.data(), first.size()), 0);
    // A style change draws anew.
    style.size = 40;
    sub.SetStyle(&style);
    ASSERT_EQ(sub.Render(3 * 10000000LL, &header, &again, nullptr, nullptr, 1.0f), RenderNewPicture);
    EXPECT_GT(-header.biHeight, h);
}
