#include "subtitle/FileSubtitle.h"
#include "subtitle/TextSubFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vek::subtitle;
using namespace subtitle_test;

namespace {
std::vector<SSubText> Read(const std::string& text, int format, bool* ok = nullptr) {
    CTextSubFile f;
    f.forcedCodePage = 65001;
    const bool accepted =
        f.OpenBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0xFFFFFF, format);
    if (ok) *ok = accepted;
    return f.cues;
}
} // namespace

TEST(TextSubFile, MicroDvdLines) {
    bool ok = false;
    auto cues = Read("{0}{25}A|B\n", 1, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].start, 0);
    EXPECT_EQ(*cues[0].text, L"A\nB");
    EXPECT_EQ(cues[1].start, 1042);
    EXPECT_EQ(*cues[1].text, L"");

    struct Case {
        const char* line;
        const wchar_t* text;
    } cases[] = {
        {"{10}{20}{y:i}A|B\n", L"@@/A@@\\\nB"},
        {"{10}{20}{Y:i}A|B\n", L"@@/A\nB"},
        {"{10}{20}{c:$FF0000}A\n", L"@@^ff0000A"},
        {"{10}{20}{c:$0000ff}A|B\n", L"@@^0000ffA@@^ffffff\nB"},
        {"{10}{20}{x:1}A\n", L"{x:1A"},
        {"{10}{20}{f:Arial}{s:20}A\n", L"A"},
        {"{10}{20}{y:bu}A|B|C\n", L"@@<@@_A@@>@@-\nB@@>@@-\nC"},
        {"{10}{}open\n", L"open"},
        {"{10}{20}{c:$1FF0000}A\n", L"@@^ff0000A"}, // a mark takes the low 24 bits
    };
    for (const Case& c : cases) {
        auto r = Read(c.line, 1);
        ASSERT_FALSE(r.empty()) << c.line;
        EXPECT_EQ(*r[0].text, c.text) << c.line;
    }
}

TEST(TextSubFile, FrameRateLines) {
    auto cues = Read("{1}{1}25\n{50}{75}x\n", 1);
    ASSERT_EQ(cues.size(), 4u);
    EXPECT_EQ(cues[0].start, 40);
    EXPECT_EQ(*cues[0].text, L"25");
    EXPECT_EQ(cues[2].start, 2000);
    EXPECT_EQ(cues[3].start, 3000);
    // A rate of 0 (or no number) is ignored rather than making every time infinite.
    cues = Read("{1}{1}0\n{2397}{2400}x\n", 1);
    ASSERT_EQ(cues.size(), 4u);
    EXPECT_EQ(cues[2].start, 99974);
    cues = Read("{1}{1}nan\n{24}{48}x\n", 1);
    EXPECT_EQ(cues[2].start, 1001);
    // Frame numbers whose milliseconds pass 32 bits stay in range.
    cues = Read("{2000000000}{2147483647}x\n", 1);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].start, 2147483647);
}

TEST(TextSubFile, FailuresAndLineRules) {
    bool ok = true;
    Read("# comment\n{1}{2}x\n", 1, &ok);
    EXPECT_FALSE(ok);
    // A last line without a line break is a cue like the others.
    auto cues = Read("{10}{20}a\n{30}{40}last without line feed", 1, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(cues.size(), 4u);
    EXPECT_EQ(*cues[2].text, L"last without line feed");
    Read("{1}{2}x\n", 7, &ok);
    EXPECT_FALSE(ok);
    // MPL2 counts tenths of a second.
    cues = Read("[10][20]A\n[486][526]B", 13, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(cues.size(), 4u);
    EXPECT_EQ(cues[0].start, 1000);
    EXPECT_EQ(cues[1].start, 2000);
    EXPECT_EQ(cues[2].start, 48600);
    EXPECT_EQ(cues[3].start, 52600);
    // A rate line means nothing to MPL2.
    cues = Read("[1][1]25\n[50][75]x\n", 13, &ok);
    ASSERT_EQ(cues.size(), 4u);
    EXPECT_EQ(cues[2].start, 5000);
}

TEST(TextSubFile, Mpl2LinePrefixes) {
    struct Case {
        const char* line;
        const wchar_t* text;
    } cases[] = {
        {"[0][10]/slanted|plain\n", L"@@/slanted@@\\\nplain"},
        {"[0][10]plain|/slanted\n", L"plain\n@@/slanted"},
        {"[0][10]\\bold|/both\n", L"@@<bold@@>\n@@/both"},
        {"[0][10]/\\both|x\n", L"@@/@@<both@@\\@@>\nx"},
        {"[0][10]a/b\\c\n", L"a/b\\c"}, // only at the start of a display line
        {"[0][10]/\n", L"@@/"},
    };
    for (const Case& c : cases) {
        auto cues = Read(c.line, 13);
        ASSERT_FALSE(cues.empty()) << c.line;
        EXPECT_EQ(*cues[0].text, c.text) << c.line;
    }
    // MicroDVD has no such prefixes.
    auto cues = Read("{0}{10}/x\n", 1);
    ASSERT_FALSE(cues.empty());
    EXPECT_EQ(*cues[0].text, L"/x");
}

TEST(TextSubFile, Utf16BigEndianEqualsLittleEndian) {
    const std::wstring text = L"{10}{20}\uD55C\uAE00|x\n";
    CTextSubFile le, be;
    const std::string a = Utf16Le(text, true), b = Utf16Be(text, true);
    ASSERT_TRUE(le.OpenBytes(reinterpret_cast<const uint8_t*>(a.data()), a.size(), 0xFFFFFF, 1));
    ASSERT_TRUE(be.OpenBytes(reinterpret_cast<const uint8_t*>(b.data()), b.size(), 0xFFFFFF, 1));
    EXPECT_EQ(*le.cues[0].text, L"\uD55C\uAE00\nx");
    EXPECT_EQ(*be.cues[0].text, *le.cues[0].text);
}

TEST(TextSubFile, NextLine) {
    size_t pos = 0;
    std::wstring line;
    const std::wstring text = L"a\r\nb\rc\nd";
    ASSERT_TRUE(NextLine(text, pos, line));
    EXPECT_EQ(line, L"a");
    ASSERT_TRUE(NextLine(text, pos, line));
    EXPECT_EQ(line, L"b\rc");
    ASSERT_TRUE(NextLine(text, pos, line)); // the last line has no line feed
    EXPECT_EQ(line, L"d");
    EXPECT_FALSE(NextLine(text, pos, line));
}

namespace {
// The other reader's cues that this reader keeps: a cue whose end frame equals its
// start is replaced by its own closing cue.
std::vector<ExpectedCue> Kept(const fs::path& tsv) {
    std::vector<ExpectedCue> out;
    for (const ExpectedCue& e : ReadExpected(tsv))
        if (e.start != e.end) out.push_back(e);
    return out;
}

// Cue starts and texts of language 0 without the empty closing cues.
std::vector<std::pair<long, std::wstring>> Shown(FileSubtitle& sub) {
    std::vector<std::pair<long, std::wstring>> out;
    for (const auto& [k, cue] : sub.languages[0])
        if (!cue.text.empty()) out.emplace_back(static_cast<long>(cue.start / 10000), cue.text);
    return out;
}
} // namespace

// Files written by aeidon, read at 23.976 frames per second as the reader does.
TEST(TextSubFile, FilesWrittenByAeidon) {
    if (!HaveTool("/usr/bin/python3") && access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP();
    std::string probe;
    if (RunTool({"/usr/bin/python3", "-c", "import aeidon"}, &probe) != 0)
        GTEST_SKIP() << "python3-aeidon absent";
    TempDir dir;
    const std::string script = R"PY(
import aeidon, sys
out, fmt = sys.argv[1], sys.argv[2]
project = aeidon.Project()
subs = []
for i, (start, end, text) in enumerate([(1.0, 2.5, "First line|second"), (3.0, 4.0, "{y:i}Slanted"), (10.0, 12.0, "Last")]):
    s = aeidon.Subtitle(mode=aeidon.modes.TIME, framerate=aeidon.framerates.FPS_23_976)
    s.start_seconds = start
    s.end_seconds = end
    s.main_text = text.replace("|", "\n")
    subs.append(s)
project.subtitles = subs
f = aeidon.files.new(getattr(aeidon.formats, fmt), out, "utf_8")
project.save_main(f)
)PY";
    dir.Write("make.py", script);
    for (const std::string fmt : {"MICRODVD", "MPL2"}) {
        const auto path = dir.path() / (fmt + ".sub");
        std::string out;
        ASSERT_EQ(RunTool({"/usr/bin/python3", (dir.path() / "make.py").string(), path.string(), fmt}, &out),
                  0)
            << out;
        const std::string bytes = ReadAll(path);
        const int codePages[2] = {-1, 949};
        FileSubtitle sub;
        ASSERT_TRUE(sub.Load(path.wstring(), codePages, 0xFFFFFF)) << fmt << "\n" << bytes;
        const auto cues = Shown(sub);
        ASSERT_EQ(cues.size(), 3u) << bytes;
        if (fmt == "MICRODVD") {
            // aeidon writes frames at 24000/1001 per second; the reader takes 23.976.
            EXPECT_NEAR(cues[0].first, 1000, 42); // within a frame
            EXPECT_NEAR(cues[1].first, 3000, 42);
            EXPECT_NEAR(cues[2].first, 10000, 42);
            EXPECT_EQ(cues[0].second, L"First line\nsecond");
            EXPECT_EQ(cues[1].second, L"@@/Slanted");
        } else {
            // MPL2 counts tenths of a second; it has no brace codes, so the MicroDVD code the
            // script wrote is text there.
            EXPECT_EQ(cues[0].first, 1000);
            EXPECT_EQ(cues[1].first, 3000);
            EXPECT_EQ(cues[2].first, 10000);
            EXPECT_EQ(cues[0].second, L"First line\nsecond");
            EXPECT_EQ(cues[1].second, L"{y:i}Slanted");
        }
    }
}

TEST(TextSubFile, RealWorldMicroDvdMatchesAnIndependentReader) {
    const char* files[] = {"pycaption.sub",   "gnome_bom_ytags.sub",  "subconvert_tags.sub",
                           "pulpfiction.sub", "subsrt_bigframes.sub", "gaupol_negative.sub"};
    bool any = false;
    for (const char* name : files) {
        const auto file = TestData(std::string("subtitles/microdvd/") + name);
        const auto expectedFile = TestData(std::string("subtitles/expected/") + name + ".tsv");
        if (file.empty() || expectedFile.empty()) continue;
        any = true;
        const int codePages[2] = {-1, 949};
        FileSubtitle sub;
        ASSERT_TRUE(sub.Load(file.wstring(), codePages, 0xFFFFFF)) << name;
        const auto expected = Kept(expectedFile);
        // Starts: every expected cue starts where one of ours does (within the
        // rounding of the frame conversion).
        std::vector<long> starts;
        for (const auto& [k, cue] : sub.languages[0])
            if (!cue.text.empty()) starts.push_back(static_cast<long>(cue.start / 10000));
        ASSERT_EQ(starts.size(), expected.size()) << name;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(starts[i], expected[i].start, 1) << name << " " << i;
    }
    if (!any) GTEST_SKIP() << "shared test data absent";
}

TEST(TextSubFile, RealWorldMpl2CountsTenthsOfASecond) {
    const auto file = TestData("subtitles/mpl2/pulpfiction.mpl");
    const auto expectedFile = TestData("subtitles/expected/pulpfiction.mpl.tsv");
    if (file.empty() || expectedFile.empty()) GTEST_SKIP();
    const int codePages[2] = {-1, 949};
    FileSubtitle sub;
    ASSERT_TRUE(sub.Load(file.wstring(), codePages, 0xFFFFFF));
    const auto expected = Kept(expectedFile);
    std::vector<long> starts;
    for (const auto& [k, cue] : sub.languages[0])
        if (!cue.text.empty()) starts.push_back(static_cast<long>(cue.start / 10000));
    ASSERT_EQ(starts.size(), expected.size()); // its last line has no line break
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(starts[i], expected[i].start) << i;
}
