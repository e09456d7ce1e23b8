/*
 * Checks the path from an ASS script to pixels at three depths. Whole files go through
 * FileSubtitle, which yields both a cue table for text queries and pictures from Render. A bare
 * AssTrackRenderer is then given files or stream samples and asked for frames directly. Last come
 * the blending routines, which turn libass masks into premultiplied BGRA and are compared with
 * hand-worked pixels or with a slower reference. Random inputs come from fixed seeds, so a failing
 * case comes back on the next run.
 */
#include "subtitle/AssTrackRenderer.h"
#include "subtitle/CodePages.h"
#include "subtitle/FileSubtitle.h"
#include "subtitle/FormatDetect.h"
#include "subtitle/LayerOps.h"

#include "TestSupport.h"

#include "platform/text/TextConv.h"

extern "C" {
#include <ass/ass.h>
}

#include <gtest/gtest.h>

#include <random>

using namespace vek::subtitle;
using namespace subtitle_test;

namespace {

// Cue and render times count units of 100 ns, so the event at 0:00:01.00 is found under 1000 * MS
// = 10,000,000. FeedSample differs: it takes plain milliseconds.
constexpr int64_t MS = 10000;

// A script made by ffmpeg from SubRip, with a positioned event and karaoke added.
fs::path MakeScript(const TempDir& dir) {
    dir.Write("in.srt", "1\n00:00:01,000 --> 00:00:03,000\nFirst event\n\n2\n00:00:05,000 --> "
                        "00:00:06,500\n<b>Second</b>\n\n");
    const fs::path out = dir.path() / "made.ass";
    std::string log;
    // An empty path reports that ffmpeg failed, so the caller must test for it before loading.
    if (RunTool({"ffmpeg", "-v", "error", "-y", "-i", (dir.path() / "in.srt").string(), out.string()},
                &log) != 0)
        return fs::path();
    std::string text = ReadAll(out);
    // The line is simply appended, so it counts as an event only while [Events] is the last
    // section of the made script. The \k values are hundredths of a second: 20 + 30 + 40 fill 0.9
    // s of the one-second event. Its cue text is later expected to be the syllables joined,
    // without the tags.
    text +=
        "Dialogue: 0,0:00:08.00,0:00:09.00,Default,,0,0,0,,{\\pos(100,100)}{\\k20}Ka{\\k30}ra{\\k40}oke\n";
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before the path is returned.
    std::ofstream(out, std::ios::binary | std::ios::trunc) << text;
    return out;
}

// What Inspect found in a rendered bitmap. The pixels are borrowed, so they must be read while the
// buffer passed to Inspect still exists. right and bottom lie one past the last pixel with alpha.
struct Picture {
    int width = 0, height = 0;
    const uint8_t* bits = nullptr;
    // Bounds of the pixels with alpha, or empty.
    int left = 0, top = 0, right = 0, bottom = 0;
    // One test is enough: a hit sets right to at least left + 1, and with no hit both are 0.
    bool Any() const { return right > left; }
};

Picture Inspect(const BITMAPINFOHEADER& h, void* bits) {
    Picture p;
    p.width = h.biWidth;
    // A negative biHeight marks a bitmap stored top row first, so flipping the sign gives the row
    // count, and y counts down from the top edge.
    p.height = -h.biHeight;
    p.bits = static_cast<const uint8_t*>(bits);
    // The bounds start inside out, left and top at the far edges and right and bottom at 0, so the
    // first hit sets all four. A single pixel at (5, 7) ends as left 5, right 6, top 7, bottom 8.
    p.left = p.width;
    p.top = p.height;
    // Rows are packed without padding, four bytes to a pixel, and byte 3 is the alpha. Any nonzero
    // alpha counts, so soft glyph edges widen the bounds too.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.bits[(static_cast<size_t>(y) * p.width + x) * 4 + 3]) {
                p.left = std::min(p.left, x);
                p.right = std::max(p.right, x + 1);
                p.top = std::min(p.top, y);
                p.bottom = std::max(p.bottom, y + 1);
            }
    // Without a hit left would still be the width and top the height; zeroing them gives the empty
    // rectangle that Any expects.
    if (p.right == 0) p.left = p.top = 0;
    return p;
}

} // namespace

TEST(AssRendering, ScriptMadeByFfmpeg) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg absent";
    TempDir dir;
    const fs::path script = MakeScript(dir);
    ASSERT_FALSE(script.empty());
    FileSubtitle sub;
    const int codePages[2] = {-1, 949};
    ASSERT_TRUE(sub.Load(script.wstring(), codePages, 0xFFFFFF));
    EXPECT_EQ(sub.GetKind(), 2);
    ASSERT_EQ(sub.languages.count(0), 1u);
    const CueTable& cues = sub.languages[0];
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues.at(1000 * MS).text, L"First event");
    EXPECT_EQ(cues.at(1000 * MS).stop, 3000 * MS);
    // The bold span comes through as a pair of marks around the text, while the position and
    // karaoke tags of the last event leave no trace in its cue.
    EXPECT_EQ(cues.at(5000 * MS).text, L"@@<Second@@>");
    EXPECT_EQ(cues.at(8000 * MS).text, L"Karaoke");

    // The frame size has to be set before rendering, since the header checked below must come back
    // with exactly these dimensions.
    sub.SetFrameSize(640, 360);
    BITMAPINFOHEADER header{};
    void* bits = nullptr;
    int64_t start = 0, stop = 0xFFFFFFFFLL;
    ASSERT_EQ(sub.Render(2000 * MS, &header, &bits, &start, &stop, 1.0f), RenderNewPicture);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 640);
    EXPECT_EQ(header.biHeight, -360);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biSizeImage, 640u * 360 * 4);
    // The start comes back as the time asked for, not the event's own start of 1 s. The stop is
    // that time plus the event's length, 2 s + 2 s = 4 s, which lies one second after the event
    // really ends.
    EXPECT_EQ(start, 2000 * MS);
    EXPECT_EQ(stop, 2000 * MS + 2000 * MS); // the event nearest in time lasts 2 s
    const Picture p = Inspect(header, bits);
    ASSERT_TRUE(p.Any());
    EXPECT_GT(p.top, 360 / 2); // a bottom-aligned line
    // The text must reach to both sides of column 320, the middle of the frame, as a centred line
    // does.
    EXPECT_LT(p.left, 320);
    EXPECT_GT(p.right, 320);
    // Nothing changed since: no new picture, the old one stays.
    void* again = nullptr;
    // A fresh null pointer is passed so that the check after it can tell that an unchanged frame
    // leaves the output pointer alone.
    EXPECT_EQ(sub.Render(2000 * MS, &header, &again, nullptr, nullptr, 1.0f), RenderUnchanged);
    EXPECT_EQ(again, nullptr);
    // 4 s falls in the gap between the first event, which ends at 3 s, and the second, which
    // starts at 5 s.
    EXPECT_EQ(sub.Render(4000 * MS, &header, &bits, nullptr, nullptr, 1.0f), RenderNothing);
    ASSERT_EQ(sub.Render(8500 * MS, &header, &bits, nullptr, nullptr, 1.0f), RenderNewPicture);
    const Picture positioned = Inspect(header, bits);
    ASSERT_TRUE(positioned.Any());
    EXPECT_LT(positioned.top, 150); // placed near the top, not at the bottom like the others
    // At the last event's end libass is still asked (and shows nothing); after it, the track is over.
    EXPECT_EQ(sub.Render(9000 * MS, &header, &bits, nullptr, nullptr, 1.0f), RenderNothing);
    EXPECT_EQ(sub.Render(9001 * MS, &header, &bits, nullptr, nullptr, 1.0f), RenderFinished);
    // The text queries see the markup; adjacent cue times are not looked up for libass.
    wchar_t* text = nullptr;
    EXPECT_TRUE(sub.GetText(5500 * MS, &text, nullptr, nullptr));
    EXPECT_EQ(std::wstring(text), L"@@<Second@@>");
    EXPECT_EQ(sub.GetAdjacentCueTime(0, 1234, 2), 1234);
}

// A script whose events begin far past the detection sample (60 KB of
// embedded font data and many styles first) is still read as a script and shown.
TEST(AssRendering, ScriptWithLongHeaderBeforeItsEvents) {
    TempDir dir;
    std::string script =
        "\xEF\xBB\xBF[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n"
        "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
        "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
        "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n";
    // One style line is about 105 bytes, so 400 of them take some 42 KB and alone exceed the
    // 40,960 bytes that format detection samples.
    for (int i = 0; i < 400; ++i)
        script +=
            "Style: Style" + std::to_string(i) +
            ",Sans,24,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\n";
    script += "\n[Fonts]\nfontname: embedded_0.ttf\n";
    const std::string fontLine(80, 'M'); // uuencoded bytes, no digits or brackets
    // Each pass adds 81 bytes, so the loop stops just past 100,000 and the events section starts
    // well beyond the sample.
    while (script.size() < 100000)
        script += fontLine + "\n";
    script += "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
              "Dialogue: 0,0:00:01.00,0:00:03.00,Style7,,0,0,0,,Shown after the fonts\n";
    // Guards the premise of the test: were the header ever shortened, the checks below would pass
    // without proving anything about late events.
    ASSERT_GT(script.find("Dialogue:"), 60000u);
    const fs::path path = dir.Write("fonts.ass", script);
    // With the events out of reach, the answer has to come from the [Script Info] header, which
    // here follows a byte-order mark.
    EXPECT_EQ(DetectSubtitleFormat(path.wstring(), 949), FormatAss);

    FileSubtitle sub;
    const int codePages[2] = {-1, 949};
    ASSERT_TRUE(sub.Load(path.wstring(), codePages, 0xFFFFFF));
    EXPECT_EQ(sub.GetKind(), 2);
    ASSERT_EQ(sub.languages.count(0), 1u);
    ASSERT_EQ(sub.languages[0].size(), 1u);
    EXPECT_EQ(sub.languages[0].at(1000 * MS).text, L"Shown after the fonts");
    sub.SetFrameSize(640, 360);
    BITMAPINFOHEADER header{};
    void* bits = nullptr;
    ASSERT_EQ(sub.Render(2000 * MS, &header, &bits, nullptr, nullptr, 1.0f), RenderNewPicture);
    EXPECT_TRUE(Inspect(header, bits).Any());
}

TEST(AssRendering, TrackRendererEdges) {
    TempDir dir;
    AssTrackRenderer r;
    // Four bytes are too little for a script. The refused load leaves r without a track, which the
    // next checks depend on.
    EXPECT_FALSE(r.LoadFile(dir.Write("tiny.ass", "abcd").wstring(), 949));
    std::unique_ptr<uint8_t[]> bits;
    int64_t stop = 0xFFFFFFFFLL;
    // Without a track the result is 3 and stop is overwritten with 0; it was preset to another
    // value so that the write shows.
    EXPECT_EQ(r.RenderFrame(0, FrameSize{320, 240}, bits, stop), 3);
    EXPECT_EQ(stop, 0);
    // A sample needs a track to go into, so feeding one before CreateTrackFromCodecPrivate is
    // refused.
    EXPECT_FALSE(r.FeedSample("x", 1, 0, 10));
    // Known faces are not looked up again.
    EXPECT_EQ(r.RegisteredFaces().count(L"Arial"), 1u);
    EXPECT_TRUE(r.AddFont(L"Arial", false, false, 1));
    EXPECT_FALSE(r.AddFont(L"dejavu sans", false, false, 0)); // names are exact, case included
    EXPECT_TRUE(r.AddFont(L"DejaVu Sans", false, false, -1));

    // Both events start at 1 s but end at 2 s and 4 s. Since cues are keyed by start time, only
    // one of them can stay in the table.
    const std::string script =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Italic\n"
        "Style: Default,DejaVu Sans,20,&H00FFFFFF,0,0\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Text\n"
        "Dialogue: 0,0:00:01.00,0:00:02.00,Default,A\n"
        "Dialogue: 0,0:00:01.00,0:00:04.00,Default,B\n";
    AssTrackRenderer bom;
    ASSERT_TRUE(bom.LoadFile(dir.Write("bom.ass", "\xEF\xBB\xBF" + script).wstring(), 949));
    const LanguageTable cues = bom.BuildCues();
    ASSERT_EQ(cues.at(0).size(), 1u); // equal starts: the later event's cue
    EXPECT_EQ(cues.at(0).at(1000 * MS).text, L"B");
    EXPECT_EQ(cues.at(0).at(1000 * MS).stop, 4000 * MS);
    AssTrackRenderer utf16;
    // The same script in UTF-16 must load as well, although the code page passed along is 949.
    EXPECT_TRUE(
        utf16.LoadFile(dir.Write("u16.ass", Utf16Le(vek::text::Utf8ToWide(script), true)).wstring(), 949));
}

TEST(AssRendering, StreamSamplesAndChunks) {
    AssTrackRenderer r;
    const std::string header =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Italic\n"
        "Style: Default,DejaVu Sans,20,&H00FFFFFF,0,0\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Text\n";
    // The track is opened from the header alone, as a stream delivers it; events arrive afterwards
    // as samples.
    ASSERT_TRUE(r.CreateTrackFromCodecPrivate(header.data(), static_cast<int>(header.size())));
    const std::string chunk = "1,0,Default,,0,0,0,,Chunk";
    // A chunk has no times of its own, so they come from the last two arguments in milliseconds:
    // start 1000, length 500, shown from 1.0 to 1.5 s.
    ASSERT_TRUE(r.FeedSample(chunk.data(), static_cast<int>(chunk.size()), 1000, 500));
    EXPECT_EQ(r.EventCount(), 1);
    const std::string line = "Dialogue: 0,0:00:03.00,0:00:04.00,Default,Line";
    // A whole Dialogue line brings its own times, 3 s to 4 s, so the zeros passed here do not
    // matter. The render at 3.5 s at the end confirms it.
    ASSERT_TRUE(r.FeedSample(line.data(), static_cast<int>(line.size()), 0, 0));
    EXPECT_EQ(r.EventCount(), 2);
    // Exactly "Dialogue" is not a whole line: it goes the chunk way (and holds no event).
    ASSERT_TRUE(r.FeedSample("Dialogue", 8, 5000, 100));
    std::unique_ptr<uint8_t[]> bits;
    int64_t stop = 0;
    EXPECT_EQ(r.RenderFrame(1200 * MS, FrameSize{320, 240}, bits, stop), 0);
    EXPECT_TRUE(bits);
    stop = 0xFFFFFFFFLL;
    // Asking for the same time again gives 2, no change, where the first call gave 0 for a new
    // picture. The stop comes back as the event's length in milliseconds, 500, not as an end time
    // in 100 ns units.
    EXPECT_EQ(r.RenderFrame(1200 * MS, FrameSize{320, 240}, bits, stop), 2);
    EXPECT_EQ(stop, 500);
    EXPECT_EQ(r.RenderFrame(3500 * MS, FrameSize{320, 240}, bits, stop), 0);
}

TEST(AssRendering, MixedCodePagesByStyle) {
    // Korean dialogue in code page 949 under one style, Japanese in 932 under
    // another, in one file without a byte-order mark.
    std::string text =
        "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Italic\n"
        "Style: Hangul,NanumGothic,20,&H00FFFFFF,0,0\nStyle: Nihongo,Noto Sans CJK JP,20,&H00FFFFFF,0,0\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Text\n";
    const std::wstring korean[] = {
        L"\uC548\uB155\uD558\uC138\uC694 \uC5EC\uB7EC\uBD84 \uBC18\uAC11\uC2B5\uB2C8\uB2E4",
        L"\uC624\uB298\uC740 \uB0A0\uC528\uAC00 \uC815\uB9D0 \uC88B\uC2B5\uB2C8\uB2E4",
        L"\uB2E4\uC74C\uC5D0 \uB610 \uB9CC\uB098\uC694 \uCE5C\uAD6C\uB4E4"};
    const std::wstring japanese[] = {
        L"\u3053\u3093\u306B\u3061\u306F\u3001\u7686\u3055\u3093\u3002\u5143\u6C17\u3067\u3059\u304B",
        L"\u4ECA\u65E5\u306F\u3068\u3066\u3082\u3044\u3044\u5929\u6C17\u3067\u3059\u306D",
        L"\u307E\u305F\u660E\u65E5\u4F1A\u3044\u307E\u3057\u3087\u3046\u3002\u3055\u3088\u3046\u306A\u3089"};
    // Korean lines start at 1, 3 and 5 s and Japanese ones at 11, 13 and 15 s, so the six cues
    // have distinct keys and none replaces another. The largest digit built is 2 * 2 + 2 = 6,
    // which keeps the one-digit time field valid.
    for (int i = 0; i < 3; ++i) {
        text += "Dialogue: 0,0:00:0" + std::to_string(2 * i + 1) + ".00,0:00:0" + std::to_string(2 * i + 2) +
                ".00,Hangul," + CodePageBytes(949, korean[i]) + "\n";
        text += "Dialogue: 0,0:00:1" + std::to_string(2 * i + 1) + ".00,0:00:1" + std::to_string(2 * i + 2) +
                ".00,Nihongo," + CodePageBytes(932, japanese[i]) + "\n";
    }
    TempDir dir;
    const auto path = dir.Write("mixed.ass", text);
    FileSubtitle sub;
    const int codePages[2] = {-1, 949};
    ASSERT_TRUE(sub.Load(path.wstring(), codePages, 0xFFFFFF));
    const CueTable& cues = sub.languages[0];
    ASSERT_EQ(cues.size(), 6u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cues.at((2 * i + 1) * 1000 * MS).text, korean[i]) << i;
    // The Japanese style depends on the code-page detector naming 932 for its text.
    std::string sample;
    for (const std::wstring& j : japanese)
        sample += CodePageBytes(932, j);
    bool ok = false;
    // The fallback passed is 949, so an answer of 932 can only come from real detection. Without
    // it the Japanese comparisons below would fail for a reason outside the ASS code.
    ASSERT_EQ(DetectCodePage(sample.data(), sample.size(), 949, &ok, true), 932);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cues.at((10 + 2 * i + 1) * 1000 * MS).text, japanese[i]) << i;
}

TEST(AssRendering, SplitLines) {
    // Empty lines are dropped and only the line feed splits, so the carriage return of a CRLF
    // ending stays on its line.
    EXPECT_EQ(SplitLines("a\n\nb\r\nc"), (std::vector<std::string>{"a", "b\r", "c"}));
    EXPECT_EQ(SplitLines("single"), (std::vector<std::string>{"single"}));
    EXPECT_TRUE(SplitLines("\n\n").empty());
}

namespace {
ASS_Image Image(int w, int h, int x, int y, uint32_t colour, std::vector<uint8_t>& mask, uint8_t coverage) {
    // The image keeps a bare pointer into the caller's vector, so the mask must outlive the image
    // and must not be resized afterwards. Changing its bytes in place is fine.
    mask.assign(static_cast<size_t>(w) * h, coverage);
    ASS_Image img{};
    img.w = w;
    img.h = h;
    img.stride = w;
    img.bitmap = mask.data();
    // libass colours are 0xRRGGBBAA where the low byte is transparency, not opacity: 0xFF000000 is
    // solid red, and 0x00FF00FF is green that cannot be seen.
    img.color = colour;
    img.dst_x = x;
    img.dst_y = y;
    return img;
}
const uint8_t* Px(const std::vector<uint8_t>& pic, int w, int x, int y) {
    // Gives the four bytes of one pixel in the order blue, green, red, alpha.
    return &pic[(static_cast<size_t>(y) * w + x) * 4];
}
} // namespace

TEST(AssComposition, LayersInListOrder) {
    std::vector<uint8_t> m1, m2, m3, m4;
    ASS_Image red = Image(4, 4, 0, 0, 0xFF000000, m1, 255);
    // Half coverage of solid red leaves 128 in both the red and the alpha byte, because the
    // picture holds premultiplied colour.
    ASS_Image half = Image(2, 2, 6, 0, 0xFF000000, m2, 128);
    ASS_Image invisible = Image(8, 8, 0, 0, 0x00FF00FF, m3, 255);
    ASS_Image blue = Image(2, 2, 3, 3, 0x0000FF00, m4, 255); // overlaps red, drawn above it
    red.next = &half;
    half.next = &invisible;
    invisible.next = &blue;
    // The picture starts as garbage, so the zeros expected at (5, 5), where only the invisible
    // layer lies, prove that composing clears it first.
    std::vector<uint8_t> pic(8 * 8 * 4, 0xAB);
    ASSERT_TRUE(ComposeAssImages(&red, FrameSize{8, 8}, pic.data()));
    EXPECT_EQ(std::vector<uint8_t>(Px(pic, 8, 0, 0), Px(pic, 8, 0, 0) + 4),
              (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(Px(pic, 8, 6, 1), Px(pic, 8, 6, 1) + 4),
              (std::vector<uint8_t>{0, 0, 128, 128}));
    EXPECT_EQ(std::vector<uint8_t>(Px(pic, 8, 3, 3), Px(pic, 8, 3, 3) + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(Px(pic, 8, 5, 5), Px(pic, 8, 5, 5) + 4),
              (std::vector<uint8_t>{0, 0, 0, 0}));
    // Layers past any edge are cut, also left of and above the picture.
    std::vector<uint8_t> m5, m6;
    // Of this 4 by 4 square at (6, 6) only columns and rows 6 and 7 fit. The next one, at (-2,
    // -2), keeps just columns and rows 0 and 1, so (2, 2) must stay empty.
    ASS_Image edge = Image(4, 4, 6, 6, 0xFF000000, m5, 255);
    ASS_Image before = Image(4, 4, -2, -2, 0x00FF0000, m6, 255);
    edge.next = &before;
    std::vector<uint8_t> small(8 * 8 * 4, 0);
    ComposeAssImages(&edge, FrameSize{8, 8}, small.data());
    EXPECT_EQ(Px(small, 8, 7, 7)[2], 255);
    EXPECT_EQ(Px(small, 8, 1, 1)[1], 255);
    EXPECT_EQ(Px(small, 8, 2, 2)[3], 0);
    std::vector<uint8_t> empty(4 * 4 * 4, 7);
    // An empty list is valid and still wipes the picture.
    ComposeAssImages(nullptr, FrameSize{4, 4}, empty.data());
    EXPECT_EQ(empty, std::vector<uint8_t>(4 * 4 * 4, 0));
}

TEST(AssComposition, Mul255AndOver) {
    EXPECT_EQ(Mul255(128, 255), 128);
    EXPECT_EQ(Mul255(255, 255), 255);
    EXPECT_EQ(Mul255(200, 0), 0);
    // One step either side of the rounded quotient is accepted. Both strides divide 255, so the
    // end value is among those tested for each factor.
    for (unsigned a = 0; a < 256; a += 5)
        for (unsigned b = 0; b < 256; b += 3)
            EXPECT_LE(std::abs(int(Mul255(a, b)) - int(a * b / 255.0 + 0.5)), 1);
    // Premultiplied red under blue of alpha 100: the blue is added whole and the red keeps (255 -
    // 100) / 255 of its value, about 122 of 200, so alpha ends near 222. The expected values go
    // through Mul255 to share its rounding.
    uint8_t dst[4] = {0, 0, 200, 200};
    const uint8_t src[4] = {100, 0, 0, 100};
    ASSERT_TRUE(ComposeOver(src, 1, 1, dst, 1, 1, 0, 0));
    EXPECT_EQ(dst[0], 100);
    EXPECT_EQ(dst[2], Mul255(200, 155));
    EXPECT_EQ(dst[3], 100 + Mul255(200, 155));
    EXPECT_FALSE(ComposeOver(nullptr, 1, 1, dst, 1, 1, 0, 0));
}

namespace {
// The reference: a colour layer of the mask composed over the row.
std::vector<uint8_t> LayerOver(std::vector<uint8_t> row, const std::vector<uint8_t>& mask, uint32_t colour) {
    // The row is handled as a picture n wide and one high. It was taken by value, so the caller's
    // row stays untouched for the two blends under test.
    const int n = static_cast<int>(mask.size());
    std::unique_ptr<uint8_t[]> layer;
    MakeColourLayer(mask.data(), n, colour, layer, n, 1, 0);
    ComposeOver(layer.get(), n, 1, row.data(), n, 1, 0, 0);
    return row;
}
} // namespace

// The vector row blend gives the layer-and-over result bit for bit, at every
// width around the vector steps, for masks with runs of zero, full and partial
// coverage, over premultiplied and over-bright pixels.
TEST(AssComposition, MaskRowBlendMatchesLayerOver) {
    std::mt19937 random(7);
    // The low bytes cover opaque (00), fully transparent (FF) and in between: 0x30 leaves an
    // opacity of 255 - 48 = 207.
    const uint32_t colours[] = {0xFFFFFFFF, 0xFF000000, 0x80FF8000, 0x01102030, 0xFE7F7F7F, 0x00FFFFFF};
    for (int n : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 250}) {
        for (uint32_t colour : colours) {
            std::vector<uint8_t> mask(n), row(static_cast<size_t>(n) * 4);
            for (int i = 0; i < n; ++i) {
                // About a quarter of the mask is zero, a quarter full and the rest random, so
                // neighbouring pixels often take different branches.
                const unsigned k = random() % 4;
                mask[i] = k == 0 ? 0 : k == 1 ? 255 : static_cast<uint8_t>(random());
            }
            // Independent random bytes let a colour exceed its alpha, where adding the layer can
            // pass 255 and has to match the reference as well.
            for (auto& b : row)
                b = static_cast<uint8_t>(random());
            const std::vector<uint8_t> expected = LayerOver(row, mask, colour);
            std::vector<uint8_t> scalar = row, vector = row;
            BlendMaskRowScalar(scalar.data(), mask.data(), n, colour);
            BlendMaskRow(vector.data(), mask.data(), n, colour);
            // The scalar blend is held to the same reference, so a failure tells whether the
            // arithmetic or just the vector path is off.
            EXPECT_EQ(scalar, expected) << "width " << n << " colour " << std::hex << colour;
            EXPECT_EQ(vector, expected) << "width " << n << " colour " << std::hex << colour;
        }
    }
}

// Drawing a sequence of lists into one picture, clearing only what the last
// list drew, gives what a fresh picture gives each time: images that move,
// shrink, vanish, and lie over the edges.
TEST(AssComposition, RedrawInPlaceEqualsFreshPicture) {
    const int W = 37, H = 23;
    std::mt19937 random(11);
    // One compositor and one buffer serve all frames, because clearing depends on what the
    // previous call drew into that same buffer.
    AssCompositor compositor;
    std::vector<uint8_t> reused(static_cast<size_t>(W) * H * 4, 0x5A);
    for (int frame = 0; frame < 40; ++frame) {
        // Every seventh frame, the first being frame 6, has no images, so what was drawn before
        // must vanish completely.
        const int count = frame % 7 == 6 ? 0 : 1 + static_cast<int>(random() % 5);
        // Both vectors get their final size here. The images point into the masks and at each
        // other, so growing either one later would break the list.
        std::vector<std::vector<uint8_t>> masks(count);
        std::vector<ASS_Image> images(count);
        for (int k = 0; k < count; ++k) {
            const int w = 1 + static_cast<int>(random() % 20), h = 1 + static_cast<int>(random() % 12);
            // x runs from -5 to 41 and y from -3 to 25, so images hang over each edge or miss the
            // 37 by 23 picture entirely. Masking the colour with 7F keeps transparency at 127 or
            // less, so covered pixels leave a trace.
            images[k] = Image(w, h, static_cast<int>(random() % (W + 10)) - 5, static_cast<int>(random() % (H + 6)) - 3,
                              static_cast<uint32_t>(random()) & 0xFFFFFF7F, masks[k], 0);
            for (auto& m : masks[k])
                m = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
            if (k) images[k - 1].next = &images[k];
        }
        const ASS_Image* list = count ? &images[0] : nullptr;
        // The filler differs from the one in the reused buffer, so a byte that either path fails
        // to clear shows up as a mismatch.
        std::vector<uint8_t> fresh(reused.size(), 0xC3);
        ASSERT_TRUE(ComposeAssImages(list, FrameSize{W, H}, fresh.data()));
        ASSERT_TRUE(compositor.Compose(list, FrameSize{W, H}, reused.data()));
        ASSERT_EQ(reused, fresh) << "frame " << frame;
    }
}
