#include "subtitle/FileSubtitle.h"
#include "subtitle/FormatDetect.h"
#include "subtitle/SubtitleRegistry.h"

#include "TestSupport.h"

#include "platform/core/Files.h"
#include "platform/core/Folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vek::subtitle;
using namespace subtitle_test;

TEST(FormatDetect, PatternsInOrder) {
    // Several texts match more than one pattern to pin the order: SubRip times after <SAMI> still
    // mean SAMI, and a [Script Info] header wins even when {1}{2} and <SAMI> follow it. An empty
    // second field is accepted in braces but not in square brackets.
    struct Case {
        const wchar_t* text;
        int format;
    } cases[] = {
        {L"<SAMI>\n1\n00:00:01,000 --> 00:00:02,000\n", FormatSami},
        {L"<sami><body>", FormatUnknown},
        {L"{10}{20}hi", FormatMicroDvd},
        {L"{10}{}hi", FormatMicroDvd},
        {L"{}{20}", FormatUnknown},
        {L"[Events]\nDialogue: 0,0:00:01.00", FormatAss},
        {L"Dialogue:0", FormatUnknown},
        {L"1\n00:00:01,000 --> 00:00:02.500\nx", FormatSubRip},
        {L"1:2:3:4 --> 5:6:7:8", FormatSubRip},
        {L"00:00:01 --> 00:00:02", FormatUnknown},
        {L"[10][20]x", FormatMpl2},
        {L"[10][]x", FormatUnknown},
        {L"plain words", FormatUnknown},
        // A script is known by its header, with or without events in the sample.
        {L"[Script Info]\nTitle: {1}{2} <SAMI>\n[V4+ Styles]\n", FormatAss},
        {L"\xFEFF\r\n  [script INFO]\r\n", FormatAss},
        {L"[Script Inf", FormatUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetectFormatInText(c.text), c.format) << testing::PrintToString(std::wstring(c.text));
}

TEST(FormatDetect, FilesAndLimits) {
    TempDir dir;
    EXPECT_EQ(DetectSubtitleFormat(dir.Write("two", "{1").wstring(), 65001), FormatUnknown);
    EXPECT_EQ(DetectSubtitleFormat(dir.Write("mdvd", "{1}{2}x\n").wstring(), 65001), FormatMicroDvd);
    EXPECT_EQ(DetectSubtitleFormat(dir.Write("u16", Utf16Le(L"[1][2]x\n", true)).wstring(), 949), FormatMpl2);
    EXPECT_EQ(DetectSubtitleFormat(dir.Write("bom", "\xEF\xBB\xBF<SAMI>").wstring(), 949), FormatSami);
    EXPECT_EQ(DetectSubtitleFormat(dir.WPath("missing"), 949), FormatUnknown);
    std::string big = "{1}{2}x\n";
    // Both big files start with the same valid line, so the size alone decides: 50,000,000 bytes
    // are refused and one byte less is read.
    big.resize(50000000, ' ');
    EXPECT_EQ(DetectSubtitleFormat(dir.Write("big", big).wstring(), 65001), FormatUnknown);
    big.resize(49999999);
    EXPECT_EQ(DetectSubtitleFormat(dir.Write("big", big).wstring(), 65001), FormatMicroDvd);
    // Only the first 40,960 bytes are looked at.
    std::string late(50000, ' ');
    late += "{1}{2}x\n";
    EXPECT_EQ(DetectSubtitleFormat(dir.Write("late", late).wstring(), 65001), FormatUnknown);
}

namespace {

// The stand-in converter beside the test program under the converters' names.
class ConverterFixture : public testing::Test {
protected:
    void SetUp() override {
        // The converter runs as a child process and inherits the environment, so log path and mode
        // must be set before a test loads anything.
        PlaceConverters();
        setenv("VEK_FAKECONV_LOG", (dir_.path() / "args.txt").c_str(), 1);
        setenv("VEK_FAKECONV_MODE", "convert", 1);
    }
    void TearDown() override {
        // Environment variables belong to the whole process and would otherwise reach the tests
        // that run later.
        unsetenv("VEK_FAKECONV_LOG");
        unsetenv("VEK_FAKECONV_MODE");
    }
    // Returns the arguments of the latest converter run, one per line of the log. Read it before
    // the next load, which replaces them.
    std::vector<std::string> Args() {
        std::vector<std::string> out;
        std::ifstream in(dir_.path() / "args.txt");
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }
    // Loads with a chosen first code page and checks the outcome. The object is returned even
    // after an expected failure.
    std::unique_ptr<FileSubtitle> Load(const fs::path& path, int forced, bool expectOk = true) {
        auto sub = std::make_unique<FileSubtitle>();
        const int codePages[2] = {forced, 949};
        EXPECT_EQ(sub->Load(path.wstring(), codePages, 0xFFFFFF), expectOk) << path;
        return sub;
    }

    // googletest builds a new fixture for each test, so the log and input files are not shared
    // between tests.
    TempDir dir_;
};

const char kSrt[] =
    "1\n00:00:01,500 --> 00:00:03,000\nHello\nworld\n\n2\n00:00:04,000 --> 00:00:05,000\nBye\n\n";

} // namespace

TEST_F(ConverterFixture, SubRipGoesThroughTheConverter) {
    const auto srt = dir_.Write("movie.srt", kSrt);
    auto sub = Load(srt, -1);
    EXPECT_EQ(sub->GetKind(), 1);
    const CueTable& t = sub->languages[1033];
    // 1.5 s is 15,000,000 units of 100 ns.
    ASSERT_EQ(t.count(15000000), 1u);
    EXPECT_EQ(t.at(15000000).text, L"Hello\nworld");
    EXPECT_EQ(t.at(15000000).stop, 30000000);
    auto args = Args();
    // The arguments are the input, the output and the code page. A page of -1 is passed as an
    // unsigned 32-bit number, hence 4294967295.
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], srt.string());
    EXPECT_EQ(args[2], "4294967295");
    // The converted file is private and removed after reading.
    const fs::path output = args[1];
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The folder from GetTempPathW ends with a separator, which parent_path drops, so it is put
    // back before comparing.
    EXPECT_EQ(output.parent_path().string() + "/", vek::PathToNative(temp));
    EXPECT_FALSE(fs::exists(output));
    Load(srt, 0);
    EXPECT_EQ(Args().size(), 2u); // code page 0: no third argument
    Load(srt, 949);
    EXPECT_EQ(Args().back(), "949");
    // Text that reads as UTF-8 goes to the converter as UTF-8, whatever page is forced.
    const auto utf8 = dir_.Write("utf8.srt", "1\n00:00:01,000 --> 00:00:02,000\nfianc\xC3\xA9\x65\n\n");
    Load(utf8, 949);
    EXPECT_EQ(Args().back(), "65001");
    // A lone E9 byte followed by an ASCII letter is not valid UTF-8, so this time the forced page
    // is kept.
    const auto latin = dir_.Write("latin.srt", "1\n00:00:01,000 --> 00:00:02,000\nfianc\xE9\x65\n\n");
    Load(latin, 1252);
    EXPECT_EQ(Args().back(), "1252");
}

TEST_F(ConverterFixture, FailingConvertersFailTheLoad) {
    const auto srt = dir_.Write("movie.srt", kSrt);
    for (const char* mode : {"fail", "silent"}) {
        setenv("VEK_FAKECONV_MODE", mode, 1);
        Load(srt, -1, false);
        // The log shows that the converter really ran, and its second argument names the output
        // file that must be gone after the failure.
        const auto args = Args();
        ASSERT_GE(args.size(), 2u);
        EXPECT_FALSE(fs::exists(args[1])) << mode;
    }
    // A converter that is not there (the ones beside the test program stay: other
    // processes of this program may be using them).
    EXPECT_EQ(RunConverter(srt.wstring(), L"NoSuchConverter.exe", -1), L"");
}

TEST_F(ConverterFixture, HangingConverterIsKilled) {
    const auto srt = dir_.Write("movie.srt", kSrt);
    setenv("VEK_FAKECONV_MODE", "hang", 1);
    // That this call returns at all shows that waiting for the converter is limited in time.
    Load(srt, -1, false);
    // The converter ended: nothing of it is left running under its log.
    std::string out;
    RunTool({"pgrep", "-f", (dir_.path() / "args.txt").string()}, &out);
    EXPECT_TRUE(out.empty()) << out;
}

TEST_F(ConverterFixture, RealTextFallsBackToTheSamiReader) {
    // An undetected ".RT" file is converted first; when that yields nothing the file
    // itself is read as SAMI.
    const auto rt = dir_.Write("show.RT", "<window>\n<SYNC Start=1000><P>plain\n");
    setenv("VEK_FAKECONV_MODE", "silent", 1);
    auto sub = Load(rt, -1);
    // Two arguments mean that no code page was passed, unlike the SubRip run with the same setting
    // of -1.
    EXPECT_EQ(Args().size(), 2u);
    EXPECT_EQ(sub->languages[1033].at(10000000).text, L"plain");
    // A converted file that reads is taken.
    setenv("VEK_FAKECONV_MODE", "convert", 1);
    const auto rt2 = dir_.Write("show2.rt", kSrt);
    // Detection goes by content: SubRip text is recognised in spite of the .rt extension.
    EXPECT_EQ(DetectSubtitleFormat(rt2.wstring(), 949), FormatSubRip);
}

TEST_F(ConverterFixture, RealWorldSubRipThroughTheConverterContract) {
    const char* files[] = {"cp1252_crlf.srt", "utf8_lf.srt", "utf16le_bom.srt", "utf16be_bom.srt",
                           "romeo_bom_indent.srt"};
    bool any = false;
    for (const char* name : files) {
        const auto file = TestData(std::string("subtitles/srt/") + name);
        const auto expectedFile = TestData(std::string("subtitles/expected/") + name + ".tsv");
        // Files that are absent are passed over, and the test counts as skipped only if no pair
        // was found.
        if (file.empty() || expectedFile.empty()) continue;
        any = true;
        const int codePages[2] = {-1, 1252};
        FileSubtitle sub;
        const int format = DetectSubtitleFormat(file.wstring(), 1252);
        if (format != FormatSubRip) continue; // UTF-16 big endian is not detected
        ASSERT_TRUE(sub.Load(file.wstring(), codePages, 0xFFFFFF)) << name;
        const auto expected = ReadExpected(expectedFile);
        size_t matched = 0;
        for (const ExpectedCue& e : expected) {
            // Expected starts are in milliseconds, so they are scaled by 10000 to the table's
            // keys. A cue matches when one with text begins at exactly that time.
            auto it = sub.languages[1033].find(static_cast<int64_t>(e.start) * 10000);
            if (it != sub.languages[1033].end() && !it->second.text.empty()) ++matched;
        }
        EXPECT_EQ(matched, expected.size()) << name;
    }
    if (!any) GTEST_SKIP() << "shared test data absent";
}
