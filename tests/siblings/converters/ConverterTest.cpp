// The subtitle converters as the player uses them: started with the paths as
// separate arguments, judged by their exit code, their output read by the
// subtitle module's SAMI reader.

#include "platform/text/TextConv.h"
#include "subtitle/FileSubtitle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <csignal>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Runs two command-line converters, quillconv for SubRip and tesselink for RealText, and checks
// both their exit codes and the cues that come back from their output. The usual path is to write
// or find an input file, start the program with Convert, load the resulting SAMI file with
// ReadSami and look cues up in the table of one language. Table keys and stop times count 100 ns
// units, so milliseconds are multiplied by 10000 throughout. Comparisons go through Plain unless
// the markup itself is under test. The last test leaves Convert out and hands the source files to
// FileSubtitle::Load.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using vek::subtitle::CueTable;
using vek::subtitle::FileSubtitle;

// A test makes its own instance, so fixed names such as out.smi can be used again in another test
// without meeting an older result.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/convtest-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "/tmp";
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Binary mode keeps the bytes exactly as given, which matters for the byte order marks, CRLF
    // line ends and legacy code pages in the inputs. An existing file of that name is replaced,
    // and the file is closed by the time the caller has the path.
    fs::path Write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(path_ / name, std::ios::binary);
        out << bytes;
        return path_ / name;
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// The result always has a folder in front, "." at the least, because posix_spawn takes a path as
// it stands and does not search PATH.
fs::path Program(const std::string& name) {
    const char* dir = std::getenv("VEK_BIN_DIR");
    return fs::path(dir ? dir : ".") / name;
}

// Starts argv[0] without a shell, so spaces or quotes in a path need no escaping. Returns the exit
// code, or -1 when the program could not be started or was ended by a signal; real exit codes run
// from 0 to 255, so the two cannot be confused.
int RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers lead into the caller's strings, which outlive the spawn. The cast is there only
    // because the interface asks for char*; the strings are not changed.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The programs' error messages are dropped, since many cases fail on purpose and would fill
    // the test log.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself rather than setting errno, so any nonzero value
    // means there is no child to wait for.
    if (rc != 0) return -1;
    int status = 0;
    // There is no time limit here: a converter that hangs also hangs the test.
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The order of arguments is input, output, then whatever is in extra, which the tests use for the
// code page.
int Convert(const std::string& program, const fs::path& in, const fs::path& out,
            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {Program(program).string(), in.string(), out.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProgram(argv);
}

// The SAMI reader's cues of the converted file, per language.
bool ReadSami(const fs::path& sami, FileSubtitle& sub) {
    // The last test passes this same pair and colour to Load, so both ways into the subtitle
    // module read under the same settings.
    const int codePages[2] = {-1, 949};
    return sub.LoadSami(sami.wstring(), codePages, 0xFFFFFF);
}

// Cue text without markup, every line trimmed, blanks collapsed, empty lines gone.
std::wstring Plain(const std::wstring& markup) {
    std::wstring text;
    for (size_t i = 0; i < markup.size(); ++i) {
        // A mark is "@@" and one more character, and with '^' six colour digits follow. The loop's
        // own ++i adds one, so 2 skips the three characters of "@@<" and 8 skips the nine of
        // "@@^ff0000". A "@@" at the very end has nothing after it and stays as text.
        if (markup.compare(i, 2, L"@@") == 0 && i + 2 < markup.size()) {
            i += markup[i + 2] == L'^' ? 8 : 2;
            continue;
        }
        const wchar_t c = markup[i];
        // A carriage return becomes a blank, so the one left over from a CRLF is trimmed away at
        // the end of its line.
        text += (c == 0xA0 || c == L'\t' || c == L'\r') ? L' ' : c;
    }
    std::wstring out, line;
    // Finishes one line: leading blanks and repeated blanks are not copied, trailing ones are cut
    // off, so "  a   b " becomes "a b". A line with nothing left adds neither text nor a line
    // break, which is why a cue of only blanks comes out as an empty string.
    auto flush = [&]() {
        std::wstring clean;
        for (wchar_t c : line)
            if (!(c == L' ' && (clean.empty() || clean.back() == L' '))) clean += c;
        while (!clean.empty() && clean.back() == L' ')
            clean.pop_back();
        if (!clean.empty()) out += (out.empty() ? L"" : L"\n") + clean;
        line.clear();
    };
    for (wchar_t c : text) {
        if (c == L'\n')
            flush();
        else
            line += c;
    }
    // The last line has no line break after it and would be lost without this call.
    flush();
    return out;
}

// Decodes the entities that the expected files may still hold, so that they compare equal to the
// reader's decoded text.
std::wstring Entities(std::wstring text) {
    const std::pair<const wchar_t*, const wchar_t*> table[] = {
        {L"&nbsp;", L" "}, {L"&amp;", L"&"}, {L"&lt;", L"<"}, {L"&gt;", L">"}, {L"&quot;", L"\""}};
    // The search goes on from the place just replaced, not after it, so "&amp;amp;" ends as a
    // single "&". Since "&amp;" comes before "&lt;" in the table, "&amp;lt;" ends as "<". Every
    // replacement is shorter than what it replaces, so the loop comes to an end.
    for (const auto& [from, to] : table)
        for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at))
            text.replace(at, std::wcslen(from), to);
    return text;
}

// Times are in milliseconds, unlike those of the cue table, and the text has already been through
// Plain.
struct ExpectedCue {
    long start, end;
    std::wstring text;
};

// Gives an empty path when the file is absent, which callers take as a reason to skip. Without
// VEK_TESTDATA_DIR the folder is looked for relative to the working directory.
fs::path TestData(const std::string& relative) {
    const char* root = std::getenv("VEK_TESTDATA_DIR");
    const fs::path path = fs::path(root ? root : "../shared/testdata") / relative;
    return fs::exists(path) ? path : fs::path();
}

// Reads one cue per line: start, end and text, separated by tabs. A line with fewer than two
// fields is passed over, while one without text gives a cue with empty text. Times that are not
// numbers make std::stol throw, which fails the test.
std::vector<ExpectedCue> ReadExpected(const fs::path& tsv) {
    std::vector<ExpectedCue> cues;
    std::ifstream in(tsv);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string a, b, text;
        if (!std::getline(fields, a, '\t') || !std::getline(fields, b, '\t')) continue;
        std::getline(fields, text);
        std::string joined;
        for (size_t i = 0; i < text.size(); ++i) {
            // A line break within a cue is written as a backslash and an n. Both characters are
            // consumed here, the second by the extra ++i.
            if (text.compare(i, 2, "\\n") == 0) {
                joined += '\n';
                ++i;
            } else {
                joined += text[i];
            }
        }
        // Entities come first, so that a decoded "&nbsp;" is trimmed and collapsed by Plain like
        // any other blank.
        cues.push_back({std::stol(a), std::stol(b), Plain(Entities(vek::text::Utf8ToWide(joined)))});
    }
    return cues;
}

// The one language of a converted file.
const CueTable& OnlyLanguage(FileSubtitle& sub) {
    EXPECT_EQ(sub.languages.size(), 1u);
    // The reference leads into sub and is good only as long as sub lives and its languages are
    // left alone.
    return sub.languages.begin()->second;
}

// The cue that starts within `tolerance` ms of `start` and shows the text.
bool HasCue(const CueTable& table, long start, const std::wstring& text, long tolerance = 0) {
    // The table is ordered by start time, so the search begins at the first key not before the
    // lower bound and stops at the first one past the upper. With the default tolerance of 0 only
    // the exact key matches. The text need only be contained in the cue, since overlapping cues
    // are joined into one.
    auto it = table.lower_bound(static_cast<int64_t>(start - tolerance) * 10000);
    for (; it != table.end() && it->first <= static_cast<int64_t>(start + tolerance) * 10000; ++it)
        if (Plain(it->second.text).find(text) != std::wstring::npos) return true;
    return false;
}

// ------------------------------------------------------------------ SubRip

TEST(Quillconv, RealWorldSubRipFilesReadBackThroughTheSamiReader) {
    struct Case {
        const char* file;
        // The reference read two fraction digits (",16") as milliseconds; they
        // are hundredths of a second.
        bool hundredths;
        std::vector<std::wstring> notExpected; // cues the reference got wrong
    } cases[] = {
        {"cp1252_crlf.srt", false, {}},
        {"utf8_lf.srt", false, {}},
        {"capability_tester.srt", false, {}},
        {"no_indexes.srt", false, {}},
        {"utf16le_bom.srt", false, {}},
        {"utf16be_bom.srt", false, {}},
        {"styled_tags.srt", false, {}},
        {"utf16le_coords.srt", true, {}},
        {"cr_newlines.srt", false, {}},
        {"html_entities.srt", false, {}},
        {"missing_sequence.srt", true, {}},
        {"cp1250_serbian.srt", false, {}},
        {"cp1251_russian.srt", false, {}},
        {"mayer_8bit_nel.srt", false, {}},
        {"romeo_bom_indent.srt", false, {}},
        // Negative times: the reference kept them without the sign.
        {"extended_negative.srt",
         false,
         {L"I always wanted to leave my country", L"I always wanted to come to France."}},
    };
    TempDir dir;
    bool any = false;
    for (const Case& c : cases) {
        const fs::path file = TestData(std::string("subtitles/srt/") + c.file);
        const fs::path expectedFile = TestData(std::string("subtitles/expected/") + c.file + ".tsv");
        // A sample is left out if either it or its expected cues are missing; the test as a whole
        // is skipped only when no pair was found.
        if (file.empty() || expectedFile.empty()) continue;
        any = true;
        const fs::path out = dir.Path() / (std::string(c.file) + ".smi");
        // As the player starts it: the paths, then the forced code page (none).
        ASSERT_EQ(Convert("quillconv", file, out, {"4294967295"}), 0) << c.file;
        FileSubtitle sub;
        ASSERT_TRUE(ReadSami(out, sub)) << c.file;
        const CueTable& table = OnlyLanguage(sub);
        size_t checked = 0;
        for (const ExpectedCue& e : ReadExpected(expectedFile)) {
            if (e.end <= e.start || e.text.empty()) continue; // never on screen
            bool skip = false;
            for (const std::wstring& text : c.notExpected)
                if (e.text.find(text) != std::wstring::npos) skip = true;
            if (skip) continue;
            ++checked;
            // Puts right only the part below a second: a reference start of 12016 ms, from ",16",
            // becomes 12000 + 16 * 10 = 12160 ms.
            const long start = c.hundredths ? e.start / 1000 * 1000 + e.start % 1000 * 10 : e.start;
            EXPECT_TRUE(HasCue(table, start, e.text))
                << c.file << " at " << e.start << ": " << vek::text::WideToUtf8(e.text);
        }
        // Without this, an expected file that is empty or wholly filtered out would pass with
        // nothing compared.
        EXPECT_GT(checked, 0u) << c.file;
    }
    if (!any) GTEST_SKIP() << "shared test data absent";
}

TEST(Quillconv, NegativeTimesAreCutOrDropped) {
    const fs::path file = TestData("subtitles/srt/extended_negative.srt");
    if (file.empty()) GTEST_SKIP() << "shared test data absent";
    TempDir dir;
    ASSERT_EQ(Convert("quillconv", file, dir.Path() / "out.smi"), 0);
    FileSubtitle sub;
    ASSERT_TRUE(ReadSami(dir.Path() / "out.smi", sub));
    const CueTable& table = OnlyLanguage(sub);
    for (const auto& [start, cue] : table)
        EXPECT_EQ(Plain(cue.text).find(L"leave my country"), std::wstring::npos) << start;
    // -1.471 to 0.946 shows from 0.
    ASSERT_EQ(table.count(0), 1u);
    EXPECT_EQ(Plain(table.at(0).text), L"I always wanted to come to France.");
    // The stop time keeps its place when the start is moved up to 0, so the cue is shown for 946
    // ms and not for its full original length.
    EXPECT_EQ(table.at(0).stop, 946 * 10000);
}

// 100,000 overlapping cues: at most eight of them are joined, and the file
// stays within what the player's reader takes, or the conversion is refused
// with nothing written. Before, every cue on screen was joined at every
// change, and the converter ran for many seconds writing half a gigabyte.
TEST(Quillconv, ManyOverlappingCuesMakeABoundedFile) {
    // Writes milliseconds as a SubRip time, so 3661500 gives "01:01:01,500". The latest time
    // needed here is 10010900 ms, or "02:46:50,900", so two digits are enough for the hours.
    auto at = [](long ms) {
        char text[32];
        std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld,%03ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
        return std::string(text);
    };
    struct Case {
        const char* name;
        long step, length; // ms between cue starts, ms each cue is shown
        int code;
    } cases[] = {
        // All on screen from the start to the end: the first eight show.
        {"all_at_once", 0, 3600000, 0},
        // A hundred at a time, every 0.1 s another: too much for the reader.
        {"a_hundred_at_a_time", 100, 10000, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string srt;
        // With step 0 all cues share one start and one end. With step 100 and length 10000 a cue
        // is still shown while the next 99 start, and every start changes what is on screen.
        for (long i = 0; i < 100000; ++i)
            srt += std::to_string(i + 1) + "\n" + at(1000 + i * c.step) + " --> " +
                   at(1000 + i * c.step + c.length) + "\nCue" + std::to_string(i) + "\n\n";
        const fs::path out = dir.Path() / "out.smi";
        ASSERT_EQ(Convert("quillconv", dir.Write("many.srt", srt), out), c.code);
        if (c.code != 0) {
            // A refusal must not leave a partial file that the player could take for a finished
            // one.
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        EXPECT_LT(fs::file_size(out), size_t{10000000});
        FileSubtitle sub;
        ASSERT_TRUE(ReadSami(out, sub));
        const CueTable& table = OnlyLanguage(sub);
        ASSERT_EQ(table.count(int64_t{1000} * 10000), 1u);
        // The eight that remain are the first in file order, one per line.
        EXPECT_EQ(Plain(table.at(int64_t{1000} * 10000).text), L"Cue0\nCue1\nCue2\nCue3\nCue4\nCue5\nCue6\nCue7");
        for (const auto& [start, cue] : table)
            EXPECT_EQ(Plain(cue.text).find(L"Cue8"), std::wstring::npos) << start;
    }
}

TEST(Quillconv, RealWorldFileQuirks) {
    TempDir dir;
    // The pieces join into one file. Cue 7 is followed directly by the line "8", so the reader has
    // to find the next cue from its number and time line instead of a blank line.
    const std::string srt =
        "\xEF\xBB\xBF"
        "1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Italic</i> and <b>bold</b>\r\n<font "
        "color=\"#ff0000\">red</font>\r\n\r\n"
        // numbering gap, no blank line before the next cue
        "7\r\n00:00:03,000 --> 00:00:04,000\r\nSeven\r\n"
        "8\r\n00:00:05,000 --> 00:00:06,000  X1:10 X2:20\r\n  indented  \r\n\r\n"
        // broken times: the block is skipped, the next one read
        "9\r\n00:00:07,000 --> 00:0x:08,000\r\nbroken\r\n\r\n"
        "10\r\n00:00:09,000 --> 00:00:10,000\r\nA < B && C > D\r\n{\\an8}top &amp; tail\r\n\r\n"
        // overlapping cues are shown together
        "11\r\n00:00:11,000 --> 00:00:15,000\r\nlong\r\n\r\n"
        "12\r\n00:00:12,000 --> 00:00:13,000\r\nshort\r\n";
    const fs::path in = dir.Write("quirks.srt", srt), out = dir.Path() / "quirks.smi";
    ASSERT_EQ(Convert("quillconv", in, out), 0);
    FileSubtitle sub;
    ASSERT_TRUE(ReadSami(out, sub));
    // Plain ASCII: the English class.
    ASSERT_EQ(sub.languages.count(1033), 1u);
    const CueTable& t = sub.languages[1033];
    auto text = [&](long ms) {
        return t.count(ms * 10000) ? t.at(ms * 10000).text : std::wstring(L"<none>");
    };
    // Compared with its markup: "@@/" and "@@\" enclose italics, "@@<" and "@@>" bold, and "@@^"
    // sets a colour, which goes back to ffffff after the red word.
    EXPECT_EQ(text(1000), L"@@/Italic@@\\ and @@<bold@@>\n@@^ff0000red@@^ffffff");
    EXPECT_EQ(t.at(10000000).stop, 25000000);
    EXPECT_EQ(Plain(text(2500)), L""); // the cue ends
    EXPECT_EQ(text(3000), L"Seven");
    // Coordinates after the times are ignored, and the indent is already gone without the help of
    // Plain.
    EXPECT_EQ(text(5000), L"indented");
    EXPECT_EQ(t.count(70000000), 0u);
    // A "<" or "&" that starts no tag or entity is kept as it is, "&amp;" is decoded, and the
    // "{\an8}" code is dropped.
    EXPECT_EQ(text(9000), L"A < B && C > D\ntop & tail");
    // A new entry is made at each change on screen: the long cue alone at 11 s, both at 12 s, the
    // long one again when the short one ends at 13 s, and a blank at 15 s.
    EXPECT_EQ(text(11000), L"long");
    EXPECT_EQ(text(12000), L"long\nshort");
    EXPECT_EQ(text(13000), L"long");
    EXPECT_EQ(Plain(text(15000)), L"");
}

TEST(Quillconv, TheCodePageArgumentDecodesUnmarkedText) {
    TempDir dir;
    const std::wstring russian = L"\u041F\u0440\u0438\u0432\u0435\u0442"; // "Привет"
    const std::string bytes =
        "1\n00:00:01,000 --> 00:00:02,000\n" + vek::text::WideToCodePage(1251, russian) + "\n";
    const fs::path in = dir.Write("ru.srt", bytes), out = dir.Path() / "ru.smi";
    struct Case {
        std::vector<std::string> args;
        // Only 1251 forces the right reading and only 1252 a wrong one. No argument, 0, -1 and
        // 4294967295 (-1 as an unsigned 32-bit number) leave the choice to the converter, which
        // must find the Russian text by itself.
        bool russianExpected;
    } cases[] = {{{"1251"}, true}, {{"1252"}, false}, {{}, true},
                 {{"0"}, true},    {{"-1"}, true},    {{"4294967295"}, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(Convert("quillconv", in, out, c.args), 0) << (c.args.empty() ? "" : c.args[0]);
        FileSubtitle sub;
        ASSERT_TRUE(ReadSami(out, sub));
        // The key is the cue's start, 1 s in 100 ns units. The text is copied, so it does not
        // depend on sub afterwards.
        const std::wstring text = OnlyLanguage(sub).at(10000000).text;
        if (c.russianExpected)
            EXPECT_EQ(text, russian) << (c.args.empty() ? "none" : c.args[0]);
        else
            EXPECT_NE(text, russian);
    }
    // Korean text goes into the Korean class.
    const std::wstring korean = L"\uC548\uB155\uD558\uC138\uC694";
    const fs::path ko = dir.Write("ko.srt", "1\n00:00:01,000 --> 00:00:02,000\n" +
                                                vek::text::WideToCodePage(949, korean) + "\n");
    ASSERT_EQ(Convert("quillconv", ko, out, {"949"}), 0);
    FileSubtitle sub;
    ASSERT_TRUE(ReadSami(out, sub));
    ASSERT_EQ(sub.languages.count(1042), 1u);
    EXPECT_EQ(sub.languages[1042].at(10000000).text, korean);
}

TEST(Converters, FailOnGarbageAndBadArguments) {
    TempDir dir;
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(20000, '\0');
    for (char& b : noise)
        b = static_cast<char>(random());
    const fs::path garbage = dir.Write("garbage.bin", noise);
    const fs::path empty = dir.Write("empty.srt", "");
    const fs::path prose = dir.Write("prose.txt", "Just some text\nwith lines\n\nbut no times at all.\n");
    const fs::path broken = dir.Write("broken.srt", "1\n00:00:xx,000 --> 00:00:02,000\nnothing\n\n");
    const fs::path good = dir.Write("good.srt", "1\n00:00:01,000 --> 00:00:02,000\nfine\n");
    const fs::path goodRt = dir.Write("good.rt", "<window>\n<time begin=\"1\"/>fine\n</window>\n");
    const fs::path out = dir.Path() / "out.smi";
    // The codes are shared by both programs: 1 for wrong arguments, 2 for an input that cannot be
    // opened, 3 for an input without usable cues, 4 for an output that cannot be written.
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {"quillconv", {garbage.string(), out.string()}, 3},
        {"quillconv", {empty.string(), out.string()}, 3},
        {"quillconv", {prose.string(), out.string()}, 3},
        {"quillconv", {broken.string(), out.string()}, 3},
        {"quillconv", {(dir.Path() / "missing.srt").string(), out.string()}, 2},
        {"quillconv", {good.string()}, 1},
        {"quillconv", {good.string(), out.string(), "949", "extra"}, 1},
        {"quillconv", {good.string(), out.string(), "cp949"}, 1},
        {"quillconv", {good.string(), (dir.Path() / "no" / "such" / "out.smi").string()}, 4},
        {"tesselink", {garbage.string(), out.string()}, 3},
        {"tesselink", {empty.string(), out.string()}, 3},
        {"tesselink", {good.string(), out.string()}, 3}, // SubRip is not RealText
        {"tesselink", {dir.Write("nowindow.rt", "<time begin=\"1\"/>text").string(), out.string()}, 3},
        {"tesselink",
         {dir.Write("emptywindow.rt", "<window duration=\"5\"></window>").string(), out.string()},
         3},
        {"tesselink", {(dir.Path() / "missing.rt").string(), out.string()}, 2},
        {"tesselink", {goodRt.string()}, 1},
        {"tesselink", {goodRt.string(), out.string(), "949", "extra"}, 1},
        {"tesselink", {goodRt.string(), out.string(), "cp949"}, 1},
        {"tesselink", {goodRt.string(), (dir.Path() / "no" / "out.smi").string()}, 4},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Clears the output before each case, so that a file found afterwards can only come from
        // that case.
        fs::remove(out, ec);
        std::vector<std::string> argv = {Program(c.program).string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(RunProgram(argv), c.code) << c.program << " " << (c.args.empty() ? "" : c.args[0]);
        // A failure leaves no output behind.
        EXPECT_FALSE(fs::exists(out)) << c.program << " " << c.args[0];
    }
    // The same good inputs convert when called properly, which shows that the failures above came
    // from the arguments or the output path and not from the files.
    EXPECT_EQ(Convert("quillconv", good, out), 0);
    EXPECT_EQ(Convert("tesselink", goodRt, out), 0);
}

// A FIFO given as input is refused at once (reading it would wait for a
// writer forever); when the write fails, an output path that existed before
// stays - only an output the converter made is removed.
TEST(Converters, RefuseAFifoAndRemoveOnlyTheirOwnOutput) {
    TempDir dir;
    const fs::path fifo = dir.Path() / "input.srt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path good = dir.Write("good.srt", "1\n00:00:01,000 --> 00:00:02,000\nfine\n");
    const fs::path goodRt = dir.Write("good.rt", "<window>\n<time begin=\"1\"/>fine\n</window>\n");
    const fs::path out = dir.Path() / "out.smi";
    EXPECT_EQ(Convert("quillconv", fifo, out), 2);
    EXPECT_EQ(Convert("tesselink", fifo, out), 2);
    EXPECT_FALSE(fs::exists(out));

    // Writes past 16 bytes fail (the file-size limit, its signal ignored).
    struct sigaction ignore {}, saved {};
    // An ignored signal stays ignored in the programs started from here. A write past the limit
    // then fails with an error that the converter can report as 4; otherwise the signal would end
    // it and RunProgram would return -1.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    const fs::path prlimit = "/usr/bin/prlimit";
    for (const auto& [program, input] : {std::pair{"quillconv", good}, std::pair{"tesselink", goodRt}}) {
        SCOPED_TRACE(program);
        // prlimit sets the limit and then becomes the converter, so the exit code is the
        // converter's own. The limit does not touch this process, which can still write its files.
        const std::vector<std::string> limited = {prlimit.string(), "--fsize=16", "--",
                                                  Program(program).string(), input.string(), out.string()};
        std::error_code ec;
        fs::remove(out, ec);
        EXPECT_EQ(RunProgram(limited), 4);
        EXPECT_FALSE(fs::exists(out)); // made by the converter: removed
        // The file now exists before the converter starts. Only its presence is checked
        // afterwards, not its content.
        dir.Write("out.smi", "keep");
        EXPECT_EQ(RunProgram(limited), 4);
        EXPECT_TRUE(fs::exists(out)); // there before: left in place
    }
    // Puts the former handling back, since later tests run in the same process.
    sigaction(SIGXFSZ, &saved, nullptr);
}

// ------------------------------------------------------------------ RealText

TEST(Tesselink, RealTextTimingReadsBackThroughTheSamiReader) {
    TempDir dir;
    // The begin times come in several forms that must all be read: "0:00:01.0", "3.5", "00:05.0"
    // and "7" mean 1, 3.5, 5 and 7 seconds.
    const std::string rt =
        "<window type=\"generic\" duration=\"00:00:20.0\" bgcolor=\"black\" wordwrap=\"true\">\r\n"
        "<font size=\"+1\" color=\"white\">\r\n"
        "<time begin=\"0:00:01.0\"/><clear/>First line<br/>second line\r\n"
        "<time begin=\"3.5\"/><clear/><b>Bold</b> &amp; <i>plain</i>\r\n"
        "<time begin=\"00:05.0\"/> and more\r\n"                // runs on without a clear
        "<time begin=\"7\" end=\"8.25\"/><clear/>Short one\r\n" // ends by itself
        "<time begin=\"10\"/>Last<!-- a comment > with a bracket -->\r\n"
        "<time begin=\"bogus\"/><clear/>hidden text\r\n" // an unreadable time hides what follows
        "</font>\r\n</window>\r\n";
    const fs::path in = dir.Write("show.rt", rt), out = dir.Path() / "show.smi";
    ASSERT_EQ(Convert("tesselink", in, out), 0);
    FileSubtitle sub;
    ASSERT_TRUE(ReadSami(out, sub));
    const CueTable& t = OnlyLanguage(sub);
    auto plain = [&](long ms) {
        return t.count(ms * 10000) ? Plain(t.at(ms * 10000).text) : std::wstring(L"<none>");
    };
    EXPECT_EQ(plain(1000), L"First line\nsecond line");
    // The window's white font opens every cue.
    EXPECT_EQ(t.at(35000000).text, L"@@^ffffff@@<Bold@@> & @@/plain@@\\@@^ffffff");
    // Without a clear the new text is added to what was already shown, so the cue at 5 s holds the
    // text from 3.5 s as well.
    EXPECT_EQ(plain(5000), L"Bold & plain and more");
    EXPECT_EQ(plain(7000), L"Short one");
    // The end attribute makes a blank entry at 8.25 s, and "Last" then appears alone although no
    // clear stands before it.
    EXPECT_EQ(plain(8250), L"");
    EXPECT_EQ(plain(10000), L"Last");
    EXPECT_EQ(plain(20000), L""); // the window's duration ends it
    for (const auto& [start, cue] : t)
        EXPECT_EQ(cue.text.find(L"hidden"), std::wstring::npos);
}

TEST(Tesselink, TextAddsUpLineByLineWithoutAClear) {
    TempDir dir;
    // Only a <br/> starts a new line; a line break in the source counts as a blank, so "two..."
    // and " one!" share a line. The <br/> before "Lift-off" follows another one, and the empty
    // line between them is removed by Plain.
    const std::string rt = "<window width=\"320\" height=\"160\">\n"
                           "Take-off in three seconds<br/>\n"
                           "<time begin=\"1\"/>Three<br/>\n"
                           "<time begin=\"2\"/>two...\n"
                           "<time begin=\"3\"/> one!<br/>\n"
                           "<time begin=\"4\"/><br/>Lift-off\n"
                           "</window>\n";
    const fs::path in = dir.Write("count.rt", rt), out = dir.Path() / "count.smi";
    ASSERT_EQ(Convert("tesselink", in, out), 0);
    FileSubtitle sub;
    ASSERT_TRUE(ReadSami(out, sub));
    const CueTable& t = OnlyLanguage(sub);
    auto plain = [&](long ms) {
        return t.count(ms * 10000) ? Plain(t.at(ms * 10000).text) : std::wstring(L"<none>");
    };
    // Text ahead of the first time mark is shown from 0.
    EXPECT_EQ(plain(0), L"Take-off in three seconds");
    EXPECT_EQ(plain(1000), L"Take-off in three seconds\nThree");
    EXPECT_EQ(plain(2000), L"Take-off in three seconds\nThree\ntwo...");
    EXPECT_EQ(plain(3000), L"Take-off in three seconds\nThree\ntwo... one!");
    EXPECT_EQ(plain(4000), L"Take-off in three seconds\nThree\ntwo... one!\nLift-off");
}

TEST(Tesselink, KoreanRealTextInTheLegacyCodePage) {
    TempDir dir;
    const std::wstring text = L"\uC548\uB155\uD558\uC138\uC694 \uC5EC\uB7EC\uBD84";
    const std::string rt = "<window duration=\"10\">\n<time begin=\"2\"/>" +
                           vek::text::WideToCodePage(949, text) + "\n<time begin=\"4\"/><clear/>" +
                           vek::text::WideToCodePage(949, L"\uB05D") + "\n</window>\n";
    const fs::path in = dir.Write("ko.rt", rt), out = dir.Path() / "ko.smi";
    // No code page is given, so the converter has to recognise the Korean bytes by itself and put
    // the cues under 1042.
    ASSERT_EQ(Convert("tesselink", in, out), 0);
    FileSubtitle sub;
    ASSERT_TRUE(ReadSami(out, sub));
    ASSERT_EQ(sub.languages.count(1042), 1u);
    EXPECT_EQ(Plain(sub.languages[1042].at(20000000).text), text);
    EXPECT_EQ(Plain(sub.languages[1042].at(40000000).text), L"\uB05D");
}

// ------------------------------------------------------------------ through the subtitle module

TEST(Converters, TheSubtitleModuleLoadsSubRipAndRealTextThroughThem) {
    TempDir dir;
    const fs::path srt = dir.Write("movie.srt", "1\n00:00:01,500 --> 00:00:03,000\nHello <i>world</i>\n\n"
                                                "2\n00:00:04,000 --> 00:00:05,000\nBye\n");
    const fs::path rt = dir.Write("movie.rt", "<window duration=\"6\">\n<time begin=\"1.5\"/>Hello\n"
                                              "<time begin=\"4\"/><clear/>Bye\n</window>\n");
    for (const fs::path& file : {srt, rt}) {
        FileSubtitle sub;
        const int codePages[2] = {-1, 949};
        ASSERT_TRUE(sub.Load(file.wstring(), codePages, 0xFFFFFF)) << file;
        EXPECT_EQ(sub.GetKind(), 1);
        wchar_t* text = nullptr;
        int64_t start = 0, stop = 0;
        // Asks for 2 s, inside the first cue of both files. Only "Hello" is compared, because the
        // SubRip cue goes on with "world".
        ASSERT_TRUE(sub.GetText(20000000, &text, &start, &stop)) << file;
        EXPECT_EQ(Plain(text).substr(0, 5), L"Hello") << file;
        EXPECT_EQ(start, 15000000);
        // SubRip gives an end of 3 s, whereas the RealText line has none and lasts until the clear
        // at 4 s.
        EXPECT_EQ(stop, file == srt ? 30000000 : 40000000);
        ASSERT_TRUE(sub.GetText(45000000, &text, &start, &stop));
        EXPECT_EQ(Plain(text), L"Bye");
    }
}

} // namespace
