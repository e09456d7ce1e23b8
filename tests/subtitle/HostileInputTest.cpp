// Hostile input, scaled down to what shows how the work grows: SAMI tags that
// make backtracking patterns run away, and one very long cue. The work is
// counted (pattern steps, bytes held by text runs), never timed.

#include "subtitle/AssTrackRenderer.h"
#include "subtitle/CueStore.h"
#include "subtitle/FileSubtitle.h"
#include "subtitle/RegPattern.h"
#include "subtitle/SamPa2.h"
#include "subtitle/TextCanvas.h"
#include "subtitle/TextCueRenderer.h"

#include "TestSupport.h"
#include "tests/common/TestWaitScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace hostile_input_test {

using namespace vek::subtitle;
using namespace subtitle_test;

std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(HostileInput, EveryMatchHasAStepBudget) {
    // Nested repetition over a subject it cannot match: without a budget this runs away.
    CRegPattern nested(L"^([^x]+)*:");
    ASSERT_TRUE(nested.HasProgram());
    for (size_t length : {40u, 80u}) {
        const std::wstring subject(length, L'a');
        const uint64_t before = nested.StepsUsed();
        EXPECT_FALSE(nested.Match(subject.c_str()));
        EXPECT_TRUE(nested.BudgetExceeded());
        // The budget grows with the subject's length only (the last step may count a whole
        // repetition of it).
        EXPECT_LE(nested.StepsUsed() - before, 4096u + 64u * length + length + 1u) << length;
    }
    // A match within its budget is unaffected, and a plain mismatch is no exhausted budget.
    EXPECT_TRUE(nested.Match(L"aaa:"));
    EXPECT_FALSE(nested.BudgetExceeded());
    EXPECT_EQ(nested.GetSub(1), L"aaa");
    EXPECT_FALSE(nested.Match(L"x"));
    EXPECT_FALSE(nested.BudgetExceeded());
}

// Pattern steps of reading a SAMI file whose one cue holds `line`.
uint64_t SamiSteps(const std::string& line, std::wstring* text = nullptr) {
    const std::string document =
        "<SAMI><HEAD><STYLE><!--\n.ENCC { Name: English; }\n--></STYLE></HEAD><BODY>\n"
        "<SYNC Start=1000><P Class=ENCC>" +
        line + "\n<SYNC Start=3000><P Class=ENCC>end\n</BODY></SAMI>\n";
    CSamPa2 reader;
    reader.forcedCodePage = 65001;
    EXPECT_TRUE(reader.LoadBytes(reinterpret_cast<const uint8_t*>(document.data()), document.size()));
    reader.Parse();
    if (text && !reader.tracks.empty() && !reader.tracks[0]->cues.empty())
        *text = reader.tracks[0]->cues[0].text.value_or(L"");
    return reader.PatternSteps();
}

TEST(HostileInput, SamiTagWorkGrowsWithTheFileOnly) {
    struct Case {
        const char* name;
        std::function<std::string(size_t)> line;
    } cases[] = {
        // An unclosed font tag repeated on one line (the cubic font-colour pattern).
        {"unclosed font tags", [](size_t n) { return Repeat("<FONT color = ", n); }},
        {"font tags closed at the end", [](size_t n) { return Repeat("<FONT color = ", n) + ">"; }},
        {"one tag, many colours", [](size_t n) { return "<FONT " + Repeat("color = ", n) + ">x"; }},
        {"blanks after <", [](size_t n) { return "<" + std::string(n * 8, ' ') + "x y>z"; }},
        {"blanks after < unclosed", [](size_t n) { return "<" + std::string(n * 8, ' ') + "x"; }},
        {"many short tags", [](size_t n) { return Repeat("<FONT color = <b x>a ", n); }},
        {"sync-like tags", [](size_t n) { return Repeat("<SYNC START = 1 ", n) + ">"; }},
    };
    for (const Case& c : cases) {
        constexpr size_t kSmall = 150, kLarge = 600;
        const uint64_t small = SamiSteps(c.line(kSmall));
        const uint64_t large = SamiSteps(c.line(kLarge));
        // Four times the input, at most about four times the work (backtracking gave 16 or 64).
        EXPECT_LE(large, 5 * small + 4096) << c.name << ": " << small << " then " << large << " steps";
    }
    // A tag that is not closed is text, shown as written.
    std::wstring text;
    SamiSteps("a <FONT color = <FONT color = b", &text);
    EXPECT_EQ(text, L"a <FONT color = <FONT color = b");
}

TEST(HostileInput, StyleRulesGrowLinearly) {
    auto steps = [](size_t n) {
        const std::string document = "<SAMI><HEAD><STYLE><!--\n" + Repeat(".x", n) + " {\n" +
                                     Repeat("a", n * 4) +
                                     ".b{ c }\n--></STYLE></HEAD><BODY><SYNC Start=1><P>a\n</BODY>\n";
        CSamPa2 reader;
        reader.forcedCodePage = 65001;
        reader.LoadBytes(reinterpret_cast<const uint8_t*>(document.data()), document.size());
        reader.Parse();
        return reader.PatternSteps();
    };
    const uint64_t small = steps(500), large = steps(2000);
    EXPECT_LE(large, 5 * small + 4096) << small << " then " << large;
}

TEST(HostileInput, TextRunsHoldOnlyTheirOwnText) {
    for (size_t words : {1000u, 4000u}) {
        TextRun cue;
        cue.style.face = L"DejaVu Sans";
        cue.style.size = 20;
        for (size_t i = 0; i < words; ++i)
            cue.text += (i % 50 == 49) ? L"word\n" : L"word ";
        const std::vector<TextRun> runs = ParseRuns(cue);
        ASSERT_EQ(runs.size(), words);
        size_t held = 0;
        for (const TextRun& run : runs)
            held += run.text.capacity();
        // Each run's text and its allocation slack; a copy of the whole cue per run
        // would hold words × cue length.
        EXPECT_LE(held, 2 * cue.text.size() + 8 * words) << words;
    }
}

TEST(HostileInput, ALongCueIsDrawn) {
    EnsureGuiApp();
    TextRun cue;
    cue.style.face = L"DejaVu Sans";
    cue.style.size = 16;
    cue.style.textColour = 0xFFFFFFFF;
    for (int i = 0; i < 600; ++i)
        cue.text += L"word ";
    TextCueRenderer renderer(FrameSize{1280, 720});
    FrameSize size;
    std::unique_ptr<uint8_t[]> bits;
    ASSERT_TRUE(renderer.RenderCue(cue, size, bits, 1.0f));
    EXPECT_GT(size.height, 100); // wrapped over many lines
    EXPECT_LE(size.width, 1280);
}

std::string SubRip(const std::string& text) {
    return "1\n00:00:01,000 --> 00:00:30,000\n" + text + "\n\n";
}

std::string AssScript(const std::string& events) {
    return "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n[V4+ Styles]\n"
           "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
           "Bold, "
           "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
           "Alignment, MarginL, MarginR, MarginV, Encoding\n"
           "Style: Default,DejaVu Sans,28,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,"
           "2,1,2,20,20,20,1\n\n[Events]\n"
           "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n" +
           events;
}

// The files of the kinds that held a player for minutes or for good: each is
// loaded and its cue drawn through the module's exports, as the player does.
TEST(HostileInput, HostileCuesLoadAndDrawInBoundedTime) {
    EnsureGuiApp();
    RealConverters converters;
    SubtitleModuleFile module;
    ASSERT_TRUE(module.Loaded());
    TempDir dir;
    struct Case {
        const char* name;
        const char* file;
        std::function<std::string()> bytes;
    } cases[] = {
        {"a cue of 10,000 characters", "long.srt", [] { return SubRip(std::string(10000, 'x')); }},
        {"200,000 words", "words.srt", [] { return SubRip(Repeat("word ", 200000)); }},
        {"invalid UTF-8 runs", "utf8.srt", [] { return SubRip(Repeat("ab\xC3\x28 \xE2\x82 ", 20000)); }},
        {"invalid UTF-16 runs", "utf16.srt",
         [] {
             std::string bytes = Utf16Le(L"1\n00:00:01,000 --> 00:00:30,000\n", true);
             for (int i = 0; i < 20000; ++i) // lone high surrogates between letters
                 bytes += std::string{static_cast<char>(i % 100), '\xD8', 'a', '\0'};
             return bytes + Utf16Le(L"\n\n", false);
         }},
        {"200,000 simultaneous events", "events.ass",
         [] {
             std::string events;
             for (int i = 0; i < 200000; ++i)
                 events +=
                     "Dialogue: 0,0:00:01.00,0:00:30.00,Default,,0,0,0,,Event " + std::to_string(i) + "\n";
             return AssScript(events);
         }},
    };
    constexpr int kFrameWidth = 1280, kFrameHeight = 720, kSize = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(__SANITIZE_THREAD__)
        // Under the race detector this case alone runs for minutes: it bounds
        // the time of the work, which the other builds check.
        if (std::string_view(c.name) == "200,000 simultaneous events") continue;
#endif
        const fs::path path = dir.Write(c.file, c.bytes());
        ISubtitle* sub = nullptr;
        int result = -1;
        BITMAPINFOHEADER header{};
        std::wstring text;
        // Minutes or for good before; about a second now in the sanitizer build.
        EndsWithin(vektest::ScaledWait(std::chrono::seconds(60)), c.name, [&] {
            sub = module.Open(path, -1, 65001);
            if (!sub) return;
            SubtitleRenderStyle style{};
            std::wcsncpy(style.face, L"DejaVu Sans", 255);
            style.size = kSize;
            style.outlineWidth = 2;
            style.shadowDepth = 2;
            style.colours[0] = 0xFFFFFFFF;
            style.colours[1] = 0xFF000000;
            style.colours[2] = 0x80000000;
            sub->SetStyle(&style);
            sub->SetFrameSize(kFrameWidth, kFrameHeight);
            void* bits = nullptr;
            result = sub->Render(2 * 10000000LL, &header, &bits, nullptr, nullptr, 1.0f);
            wchar_t* shown = nullptr;
            if (sub->GetText(2 * 10000000LL, &shown, nullptr, nullptr) && shown) text = shown;
        });
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(result, RenderNewPicture);
        // What shows is what fits the frame, from a text of bounded length.
        EXPECT_LE(text.size(), kMaxCueText);
        EXPECT_GT(header.biWidth, 4);
        EXPECT_LE(header.biWidth, kFrameWidth);
        EXPECT_LE(-header.biHeight, kFrameHeight + 3 * kSize);
        module.destroyInstance(sub);
    }
}

// A drawing runs without the object's lock: the window's thread sets a style
// and a frame size and asks for the text while a large cue is drawn.
TEST(HostileInput, SlotsAnswerWhileACueIsDrawn) {
    EnsureGuiApp();
    TempDir dir;
    const auto path =
        dir.Write("big.smi", "<SAMI><BODY><SYNC Start=1000><P Class=ENCC>" + Repeat("many words ", 200) +
                                 "\n<SYNC Start=30000><P Class=ENCC>&nbsp;\n</BODY></SAMI>\n");
    FileSubtitle sub;
    const int codePages[2] = {65001, 65001};
    ASSERT_TRUE(sub.Load(path.wstring(), codePages, 0xFFFFFF));
    SubtitleRenderStyle style{};
    std::wcsncpy(style.face, L"DejaVu Sans", 255);
    style.size = 48;
    style.outlineWidth = 3;
    style.shadowDepth = 3;
    style.blur = 1;
    style.colours[0] = 0xFFFFFFFF;
    style.colours[1] = 0xFF000000;
    style.colours[2] = 0x80000000;
    sub.SetStyle(&style);
    sub.SetFrameSize(1600, 1600);
    std::atomic<bool> started{false}, drawn{false};
    std::thread drawer([&] {
        BITMAPINFOHEADER header{};
        void* bits = nullptr;
        started = true;
        EXPECT_EQ(sub.Render(2 * 10000000LL, &header, &bits, nullptr, nullptr, 1.0f), RenderNewPicture);
        drawn = true;
    });
    while (!started)
        std::this_thread::yield();
    // Time for the drawer to take the lock, find the cue and start drawing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(drawn) << "the cue was drawn too fast for the test";
    style.size = 40;
    EXPECT_TRUE(sub.SetStyle(&style));
    EXPECT_TRUE(sub.SetFrameSize(1280, 720));
    const int centred = 1;
    EXPECT_TRUE(sub.SetCentered(&centred));
    wchar_t* text = nullptr;
    EXPECT_TRUE(sub.GetText(2 * 10000000LL, &text, nullptr, nullptr));
    EXPECT_FALSE(drawn) << "the slots waited for the drawing";
    drawer.join();
}

// A long line is measured in pieces; each character keeps the place it has in
// a line laid out whole, and right-to-left lines run from the right.
TEST(HostileInput, LongLinesAreMeasuredInPiecesInPlace) {
    EnsureGuiApp();
    const TextFontPtr font = MakeTextFont(L"DejaVu Sans", 20, 0);
    ASSERT_TRUE(font);
    std::wstring line;
    for (int i = 0; i < 300; ++i)
        line += (i % 7 == 6) ? L' ' : static_cast<wchar_t>(L'a' + i % 26);
    const std::wstring whole = line.substr(0, 250); // within one piece
    auto measure = [&](const std::wstring& text, bool rtl) {
        std::vector<std::pair<size_t, size_t>> ranges;
        for (size_t i = 0; i < text.size(); ++i)
            ranges.emplace_back(i, 1);
        std::vector<RectF> bounds;
        EXPECT_TRUE(MeasureCharacterRanges(font, text, rtl, ranges, bounds));
        return bounds;
    };
    const std::vector<RectF> reference = measure(whole, false);
    std::wstring longLine;
    for (int i = 0; i < 8; ++i)
        longLine += line;
    const std::vector<RectF> pieces = measure(longLine, false);
    for (size_t i = 0; i + 1 < whole.size(); ++i) {
        EXPECT_NEAR(pieces[i].x, reference[i].x, 0.5) << i;
        EXPECT_NEAR(pieces[i].width, reference[i].width, 0.5) << i;
    }
    // Every character of the long line, blanks aside, lies after the one before it.
    float right = 0;
    for (size_t i = 0; i < longLine.size(); ++i) {
        if (longLine[i] == L' ') continue;
        ASSERT_GT(pieces[i].width, 0) << i;
        EXPECT_GE(pieces[i].x, right - 0.5f) << i;
        right = pieces[i].x + pieces[i].width;
    }
    const std::wstring hebrew(2000, L'\u05D0');
    const std::vector<RectF> rtl = measure(hebrew, true);
    for (size_t i = 1; i < hebrew.size(); ++i)
        ASSERT_NEAR(rtl[i].x + rtl[i].width, rtl[i - 1].x, 0.5) << i;
    EXPECT_NEAR(rtl.back().x, 0, 0.5);
}

// The measuring and drawing steps on their own, with more than any cue holds:
// a line of 200,000 characters is measured, and 10,000 glyphs on 150 lines
// are drawn, well within a bound that they passed by minutes before (each
// position cost the line up to it, and one outline spanning every line was
// rendered band by band, each band going over all of it).
TEST(HostileInput, MeasuringAndDrawingGrowWithTheText) {
    EnsureGuiApp();
    const TextFontPtr font = MakeTextFont(L"DejaVu Sans", 20, 0);
    ASSERT_TRUE(font);
    std::wstring line;
    for (int i = 0; i < 200000; ++i)
        line += (i % 7 == 6) ? L' ' : static_cast<wchar_t>(L'a' + i % 26);
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t i = 0; i < line.size(); ++i)
        ranges.emplace_back(i, 1);
    std::vector<RectF> bounds;
    EndsWithin(vektest::ScaledWait(std::chrono::seconds(20)), "measuring a long line",
               [&] { EXPECT_TRUE(MeasureCharacterRanges(font, line, false, ranges, bounds)); });
    ASSERT_EQ(bounds.size(), line.size());
    EXPECT_GT(bounds.back().x, bounds.front().x);

    constexpr int kLines = 150, kPerLine = 66;
    LayerBitmaps layers(1280, kLines * 24 + 8);
    ASSERT_TRUE(layers.Valid());
    TextPath path;
    for (int i = 0; i < kLines * kPerLine; ++i)
        path.AddText(font, std::wstring(1, static_cast<wchar_t>(L'a' + i % 26)),
                     4.0f + 19.0f * (i % kPerLine), 4.0f + 24.0f * (i / kPerLine), false);
    EndsWithin(vektest::ScaledWait(std::chrono::seconds(20)), "drawing 10,000 glyphs",
               [&] { layers.Flush(path, 2.0f, 0xFFFFFFFFu); });
    // The last line is drawn, ring and glyphs.
    const int lastTop = 4 + 24 * (kLines - 1);
    const auto glyphs = layers.ReadMaskLayer(1, 0, 1280, kLines * 24 + 8);
    const auto ring = layers.ReadMaskLayer(0, 0, 1280, kLines * 24 + 8);
    int lastGlyphs = 0, lastRing = 0;
    for (int y = lastTop; y < lastTop + 24; ++y)
        for (int x = 0; x < 1280; ++x) {
            lastGlyphs += glyphs[static_cast<size_t>(y) * 1280 + x] == 255;
            lastRing += ring[static_cast<size_t>(y) * 1280 + x] > 0;
        }
    EXPECT_GT(lastGlyphs, 1000);
    EXPECT_GT(lastRing, 1000);
}

// libass fits every event shown at a time against the others: a track keeps
// the first events to start, up to its limit, at any time.
TEST(HostileInput, AnAssTrackKeepsItsLimitOfEventsAtOnce) {
    const int limit = AssTrackRenderer::kMaxShownEvents;
    std::string events;
    for (int i = 0; i < limit + 100; ++i) // all at once from 1 s
        events += "Dialogue: 0,0:00:01.00,0:00:04.00,Default,,0,0,0,,A" + std::to_string(i) + "\n";
    for (int i = 0; i < limit; ++i) // from 3 s, beside those still shown
        events += "Dialogue: 0,0:00:03.00,0:00:05.00,Default,,0,0,0,,B" + std::to_string(i) + "\n";
    events += "Dialogue: 0,0:00:04.00,0:00:06.00,Default,,0,0,0,,C\n"; // once the first have gone
    const std::string script = AssScript(events);
    AssTrackRenderer track;
    ASSERT_TRUE(track.LoadBytes(reinterpret_cast<const uint8_t*>(script.data()), script.size(), 65001));
    EXPECT_EQ(track.EventCount(), limit + 1);
    const LanguageTable cues = track.BuildCues();
    ASSERT_EQ(cues.size(), 1u);
    // The first of the early events stay, the ones beyond the limit and the
    // later ones that would join them go, and the one after them stays.
    const CueTable& table = cues.begin()->second;
    EXPECT_EQ(table.count(10000000), 1u);
    EXPECT_EQ(table.count(30000000), 0u);
    EXPECT_EQ(table.count(40000000), 1u);
}

} // namespace hostile_input_test
