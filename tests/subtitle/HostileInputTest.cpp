// Hostile input, scaled down to what shows how the work grows: SAMI tags that
// make backtracking patterns run away, and one very long cue. The work is
// counted (pattern steps, bytes held by text runs), never timed.

#include "subtitle/RegPattern.h"
#include "subtitle/SamPa2.h"
#include "subtitle/TextCueRenderer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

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

} // namespace hostile_input_test
