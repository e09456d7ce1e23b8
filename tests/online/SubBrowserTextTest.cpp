// The subtitle browser's SAMI rewriter, row search and text export; rewritten
// real-world SAMI files are read back with the subtitle module.

#include "online/SubBrowserText.h"

#include "platform/text/TextConv.h"
#include "subtitle/ISubtitle.h"
#include "tests/common/FixtureTools.h"
#include "tests/online/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <regex>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads in binary, so line ends, marks and zero bytes come back exactly as stored. A file that
// cannot be opened gives an empty string, the same as an empty file, so comparisons need a
// non-empty expectation to notice it.
std::string SamiRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream truncates the file and is closed at the end of the statement, so the bytes
// are written out before the next call reads the path. A failed write is not reported.
void SamiWrite(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds UTF-16 bytes by hand, mark first, so the byte order does not depend on the machine.
// U+C548 becomes 48 C5 in little endian and C5 48 in big endian; characters beyond U+FFFF have
// already been split into two units by the conversion.
std::string SamiUtf16(const std::wstring& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    const std::u16string units = vek::text::WideToUtf16(text);
    for (char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        // The braces matter: they make a string of these two characters, whereas parentheses would
        // pass them as a count and a fill character.
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// Restores VEK_ACP when a case changed it.
struct SamiAcpScope {
    std::string old;
    // Tells a variable that was unset from one set to an empty string, so the destructor can unset
    // the first and put back the second.
    bool had = false;
    // The old value is copied before setenv, because the pointer from getenv may no longer be
    // valid once the variable is changed.
    explicit SamiAcpScope(const char* value) {
        if (const char* v = std::getenv("VEK_ACP")) {
            had = true;
            old = v;
        }
        setenv("VEK_ACP", value, 1);
    }
    ~SamiAcpScope() {
        if (had)
            setenv("VEK_ACP", old.c_str(), 1);
        else
            unsetenv("VEK_ACP");
    }
};

// The text of the first cue contains 1000, the same digits as its Start value, so a rewrite that
// replaced numbers outside the tags would show. The Hangul makes the encodings differ in their
// bytes, and the third tag alone has an End.
const std::wstring kSamiSmall = L"<SAMI><BODY>\n<SYNC Start=1000><P Class=KRCC>\uC548\uB155 1000\n"
                                L"<sync start=2000><P Class=KRCC>b\n"
                                L"<SYNC Start=3000 End=4000><P>c\n</BODY></SAMI>\n";

// Only the Start and End values change; every other character, the encoding
// and its mark stay as they were.
TEST(RewriteSamiSync, ShiftsTheTimesOnlyAndKeepsTheEncoding) {
    fixture::ScratchDir dir;
    struct Case {
        const char* name;
        std::function<std::string(const std::wstring&)> encode;
        int offset;
    };
    // Builds the expected text with times clamped at 0. With -1500 the times 1000, 2000, 3000 and
    // 4000 become 0, 500, 1500 and 2500; just one cue reaches 0, so none has to be left out.
    auto shifted = [](int offset) {
        auto value = [&](int v) { return std::to_wstring(std::max(0, v + offset)); };
        return L"<SAMI><BODY>\n<SYNC Start=" + value(1000) +
               L"><P Class=KRCC>\uC548\uB155 1000\n<sync start=" + value(2000) +
               L"><P Class=KRCC>b\n<SYNC Start=" + value(3000) + L" End=" + value(4000) + L"><P>c\n</BODY></SAMI>\n";
    };
    auto utf8 = [](const std::wstring& t) { return vek::text::WideToUtf8(t); };
    auto utf8Mark = [](const std::wstring& t) { return "\xEF\xBB\xBF" + vek::text::WideToUtf8(t); };
    auto utf16le = [](const std::wstring& t) { return SamiUtf16(t, false); };
    auto utf16be = [](const std::wstring& t) { return SamiUtf16(t, true); };
    auto cp949 = [](const std::wstring& t) { return vek::text::WideToCodePage(949, t); };
    // Has to be in force before the loop: the cp949 bytes carry no mark that would name their
    // encoding.
    SamiAcpScope acp("949");
    const Case cases[] = {
        {"utf8 without mark", utf8, 500}, {"utf8 with mark", utf8Mark, -1500},
        {"utf16le", utf16le, 250},        {"utf16be", utf16be, -250},
        {"cp949", cp949, 1000},           {"unchanged", utf16le, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir / "in.smi", target = dir / "out.smi";
        SamiWrite(source, c.encode(kSamiSmall));
        // Removes the output of the previous round, so a rewrite that wrote nothing cannot pass on
        // an old file.
        std::filesystem::remove(target);
        ASSERT_EQ(RewriteSamiSync(c.offset, onlinetest::W(source), onlinetest::W(target)), 0);
        EXPECT_EQ(SamiRead(target), c.encode(shifted(c.offset)));
        // In place as well.
        ASSERT_EQ(RewriteSamiSync(c.offset, onlinetest::W(source), onlinetest::W(source)), 0);
        // One shift is expected here, not two: the first call wrote to the target and left the
        // source with its original times.
        EXPECT_EQ(SamiRead(source), c.encode(shifted(c.offset)));
    }
}

// Tags as they are written in the wild: quoted values, closing tags, other
// attributes before and after Start in any case, comments.
TEST(RewriteSamiSync, TouchesNothingButTheTimeDigits) {
    fixture::ScratchDir dir;
    struct Case {
        const char* in;
        const char* out; // with an offset of 500
    };
    // A number is written anew when it changes, so 00042 becomes 542 without its zeros, and
    // 99999999999 stops at 2147483647. Values that do not begin with a digit stay as they are, and
    // an End is moved just where the same tag has a usable Start.
    const Case cases[] = {
        {"<SYNC start=\"9209\">", "<SYNC start=\"9709\">"},
        {"<SYNC Start='100'>", "<SYNC Start='600'>"},
        {"<SYNC Start=1000></SYNC>", "<SYNC Start=1500></SYNC>"},
        {"</SYNC>", "</SYNC>"},
        {"<SYNC>", "<SYNC>"},
        {"<SYNC Start=1000 END=2000 ID=x>", "<SYNC Start=1500 END=2500 ID=x>"},
        {"<SYNC Start=1000 End=2000>", "<SYNC Start=1500 End=2500>"},
        {"<SYNC End='2000' Start=1000>", "<SYNC End='2500' Start=1500>"},
        {"<SYNC Start=1000 End=x2000>", "<SYNC Start=1500 End=x2000>"},
        {"<SYNC End=2000>", "<SYNC End=2000>"},
        {"<SYNC Start=1000 Ending=2000>", "<SYNC Start=1500 Ending=2000>"},
        {"<SYNC ID=\"a>1000\" Start=1000>", "<SYNC ID=\"a>1000\" Start=1000>"}, // '>' ends the tag
        {"<SYNC ID=1000 Start=1000>", "<SYNC ID=1000 Start=1500>"},
        {"<SYNC  Start = 1000 >", "<SYNC  Start = 1500 >"},
        {"<sync\tstart=1000>", "<sync\tstart=1500>"},
        {"<SYNC Start=1000/>", "<SYNC Start=1500/>"},
        {"<SYNC Start=00042>", "<SYNC Start=542>"},
        {"<SYNC Start=x1000>", "<SYNC Start=x1000>"},
        {"<SYNC Start=-1000>", "<SYNC Start=-1000>"},
        {"<SYNC Start=99999999999>", "<SYNC Start=2147483647>"},
        {"<SYNCS Start=1000>", "<SYNCS Start=1000>"},
        {"<P Start=1000>SYNC 1000", "<P Start=1000>SYNC 1000"},
        {"<!-- <SYNC Start=1000> -->", "<!-- <SYNC Start=1000> -->"},
        {"<!-- a --><SYNC Start=1000>", "<!-- a --><SYNC Start=1500>"},
        {"<<SYNC Start=1000>", "<<SYNC Start=1500>"},
        {"<SYNC Start=1000", "<SYNC Start=1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const std::string path = dir / "tag.smi";
        SamiWrite(path, std::string("<SAMI><BODY>\r\n") + c.in + "\r\n</BODY></SAMI>");
        ASSERT_EQ(RewriteSamiSync(500, onlinetest::W(path), onlinetest::W(path)), 0);
        EXPECT_EQ(SamiRead(path), std::string("<SAMI><BODY>\r\n") + c.out + "\r\n</BODY></SAMI>");
    }
}

// A shift to earlier times: the cue showing when the media starts begins at
// 0 and those that would be over by then are left out, so no two cues come
// to show together at 0; End values move with their starts.
TEST(RewriteSamiSync, CuesShiftedBeforeTheStartAreNotPiledUpAtZero) {
    fixture::ScratchDir dir;
    struct Case {
        const char* name;
        int offset;
        const char* out;
    };
    const std::string head = "<SAMI><BODY>\r\n";
    // Two cues share the start 500 to show that equal starts are kept or left out together, and
    // the last one carries an End to show that it moves along.
    const std::string in = "<SYNC Start=500><P>one\r\n<SYNC Start=500><P>also one\r\n"
                           "<SYNC Start=1000><P>two\r\n<SYNC Start=2000 End=3000><P>three\r\n";
    // The last start that lands at or below 0 decides what is kept. With -1500 the starts become
    // -1000, -1000, -500 and 500, so "two" is put at 0 and both cues before it go. With -700 they
    // become -200, -200, 300 and 1300, so both cues at -200 are put at 0.
    const Case cases[] = {
        {"two cues before 0", -1500, "<SYNC Start=0><P>two\r\n<SYNC Start=500 End=1500><P>three\r\n"},
        {"one exactly at 0", -1000, "<SYNC Start=0><P>two\r\n<SYNC Start=1000 End=2000><P>three\r\n"},
        {"all but the last before 0", -2500,
         "<SYNC Start=0 End=500><P>three\r\n"},
        {"equal starts stay together", -700,
         "<SYNC Start=0><P>one\r\n<SYNC Start=0><P>also one\r\n<SYNC Start=300><P>two\r\n"
         "<SYNC Start=1300 End=2300><P>three\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "early.smi";
        SamiWrite(path, head + in + "</BODY></SAMI>");
        ASSERT_EQ(RewriteSamiSync(c.offset, onlinetest::W(path), onlinetest::W(path)), 0);
        EXPECT_EQ(SamiRead(path), head + c.out + "</BODY></SAMI>");
    }
}

// The SYNC tags of a real file and the file with their start values shifted,
// found by a pattern of their own, independent of the rewriter's walk.
struct SamiExpectedShift {
    std::string bytes;
    // Number of tags matched; the caller checks it so that a file in which the pattern finds
    // nothing cannot pass unnoticed.
    size_t tags = 0;
};

// Copies the bytes between matches unchanged and replaces the digits of the second group. It is
// simpler than the rewriter: End values stay, tags inside comments are shifted too and no cue is
// left out, so it suits later shifts of files without those cases. It matches single bytes, so
// UTF-16 text gives no tags.
SamiExpectedShift SamiShiftByPattern(const std::string& original, int offset) {
    // Excluding < and > keeps the search for START inside one tag, and the blank required before
    // it keeps longer attribute names ending in START from matching. An opening quote belongs to
    // the first group and is therefore copied. The pattern is static because building it is
    // costly.
    static const std::regex tag(
        "(<[ \\t]*SYNC[ \\t\\r\\n]+(?:[^<>]*?[ \\t\\r\\n])?START[ \\t]*=[ \\t]*[\"']?)([0-9]+)",
        std::regex::icase);
    SamiExpectedShift result;
    size_t copied = 0;
    for (auto it = std::sregex_iterator(original.begin(), original.end(), tag); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        const size_t digits = static_cast<size_t>(m.position(2));
        result.bytes += original.substr(copied, digits - copied);
        // The sum is made in 64 bits and then clamped to the range of an int, so a large start
        // cannot overflow. Digits too long for a long long would make stoll throw.
        result.bytes += std::to_string(std::clamp(std::stoll(m.str(2)) + offset, 0LL, 2147483647LL));
        copied = digits + static_cast<size_t>(m.length(2));
        ++result.tags;
    }
    // Adds what follows the last match, or the whole file when there was none.
    result.bytes += original.substr(copied);
    return result;
}

// Gives an empty list when the variable is unset or the folder cannot be read, which the caller
// turns into a skip. Sorting gives a fixed order, as directory iteration promises none.
std::vector<std::string> RealSamiFiles() {
    std::vector<std::string> files;
    const char* data = std::getenv("VEK_TESTDATA_DIR");
    if (!data) return files;
    const std::filesystem::path folder = std::filesystem::path(data) / "subtitles" / "sami";
    std::error_code ec;
    // With the error code overload a folder that cannot be opened ends the loop at once instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".smi") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Every real SAMI file of the test data, used in place: the rewrite changes
// the digits of its Start values and not one other byte, and shifting back
// gives the file back byte for byte.
TEST(RewriteSamiSync, RealFilesKeepEveryByteOutsideTheStartValues) {
    const std::vector<std::string> files = RealSamiFiles();
    if (files.empty()) GTEST_SKIP() << "no test data";
    fixture::ScratchDir dir;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string original = SamiRead(file);
        const std::string shifted = dir / "shifted.smi", back = dir / "back.smi";
        const SamiExpectedShift expected = SamiShiftByPattern(original, 1500);
        EXPECT_GT(expected.tags, 0u);
        ASSERT_EQ(RewriteSamiSync(1500, onlinetest::W(file), onlinetest::W(shifted)), 0);
        const std::string result = SamiRead(shifted);
        EXPECT_EQ(result.size(), expected.bytes.size());
        // Comparing inside EXPECT_TRUE keeps two whole files out of the failure message; the size
        // check before it still gives a first hint.
        EXPECT_TRUE(result == expected.bytes) << "the rewrite changed more than the start values";
        // After +1500 the starts are at least 1500, so going back clamps nothing: 0 becomes 1500
        // and then 0 again. The round trip also relies on starts written without leading zeros,
        // since those would not return.
        ASSERT_EQ(RewriteSamiSync(-1500, onlinetest::W(shifted), onlinetest::W(back)), 0);
        EXPECT_TRUE(SamiRead(back) == original) << "shifting back did not give the file back";
    }
}

TEST(RewriteSamiSync, RefusesWhatItCannotRewrite) {
    fixture::ScratchDir dir;
    const std::string good = vek::text::WideToUtf8(kSamiSmall);
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
    };
    // The UTF-32 bytes are given with their length of 12 because they contain zeros, which would
    // otherwise end the string. Their mark begins with FF FE, just like that of little-endian
    // UTF-16, so the rewriter has to look beyond two bytes.
    const Case cases[] = {
        {"upper-case extension", "a.SMI", good},
        {"other extension", "a.srt", good},
        {"too short", "b.smi", "<S"},
        {"utf32", "c.smi", std::string("\xFF\xFE\0\0<\0\0\0S\0\0\0", 12)},
        {"missing", "missing.smi", ""},
    };
    const std::string target = dir / "out.smi";
    // Known content in the destination shows that a refused rewrite neither truncates nor replaces
    // it.
    SamiWrite(target, "keep");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty bytes mean that no file is created, which is what the "missing" case needs.
        if (!c.bytes.empty()) SamiWrite(dir / c.file, c.bytes);
        EXPECT_EQ(RewriteSamiSync(100, onlinetest::W(dir / c.file), onlinetest::W(target)), E_FAIL);
        EXPECT_EQ(SamiRead(target), "keep");
    }
    std::filesystem::create_directory(dir / "folder.smi");
    EXPECT_EQ(RewriteSamiSync(100, onlinetest::W(dir / "folder.smi"), onlinetest::W(target)), E_FAIL);
    // A destination that cannot be written: nothing in its folder.
    SamiWrite(dir / "ok.smi", good);
    // The two destination failures have different results: a folder that does not exist gives
    // 1011, an existing file without write permission gives E_FAIL.
    EXPECT_EQ(RewriteSamiSync(100, onlinetest::W(dir / "ok.smi"), onlinetest::W(dir / "no/such/folder/x.smi")), 1011);
    // Root may write despite the permission bits, so the read-only check would not hold there.
    if (geteuid() != 0) {
        std::filesystem::permissions(target, std::filesystem::perms::owner_read);
        EXPECT_EQ(RewriteSamiSync(100, onlinetest::W(dir / "ok.smi"), onlinetest::W(target)), E_FAIL);
        EXPECT_EQ(SamiRead(target), "keep");
    }
}

TEST(RewriteSamiSync, AKilledRewriteLeavesTheOldOrTheNewFile) {
    fixture::ScratchDir dir;
    // A long file, already UTF-16, rewritten back and forth by a child until it is killed.
    std::wstring text = L"<SAMI><BODY>\n";
    // Starts run from 100000 to 5099000, so a shift by 7 changes one digit, as in 100000 to
    // 100007, and never the length. Both valid states thus have the same size, and a cut or mixed
    // file matches neither.
    for (int i = 0; i < 5000; ++i)
        text += L"<SYNC Start=" + std::to_wstring(100000 + i * 1000) + L"><P Class=KRCC>line " + std::to_wstring(i) + L"\n";
    const std::string path = dir / "big.smi";
    const std::string original = SamiUtf16(text, false);
    SamiWrite(path, original);
    ASSERT_EQ(RewriteSamiSync(7, onlinetest::W(path), onlinetest::W(path)), 0);
    const std::string shifted = SamiRead(path);
    ASSERT_NE(shifted, original);
    // Puts the original back so that the child's first round, a shift by 7, starts from it; the
    // rounds then alternate between the two known states.
    SamiWrite(path, original);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // The loop has no end on purpose: the child must never return into the test framework, and
        // it leaves only by the kill.
        for (int round = 0;; ++round) {
            RewriteSamiSync(round % 2 == 0 ? 7 : -7, onlinetest::W(path), onlinetest::W(path));
            // Signals once, after three finished rewrites, so the kill comes while the child is
            // going on with further rounds.
            if (round == 2) (void)!write(ready[1], "x", 1);
        }
    }
    // With the parent's write end closed, a child that dies early makes the read return 0 and the
    // assertion fail, instead of blocking forever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    // Waits until the child is gone, so nothing is still writing when the file is read.
    waitpid(child, nullptr, 0);
    const std::string after = SamiRead(path);
    EXPECT_TRUE(after == original || after == shifted) << after.size();
}

// Loads the subtitle module at run time. The pointers stay null when the variable is unset or the
// library cannot be loaded, so callers check createFromFile before using the object.
struct SubtitleModuleForTest {
    void* handle = nullptr;
    CreateFromFileFn createFromFile = nullptr;
    DestroyInstanceFn destroyInstance = nullptr;
    SubtitleModuleForTest() {
        const char* bin = std::getenv("VEK_BIN_DIR");
        if (!bin) return;
        handle = dlopen((std::string(bin) + "/subtitle.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        createFromFile = reinterpret_cast<CreateFromFileFn>(dlsym(handle, "CreateFromFile"));
        destroyInstance = reinterpret_cast<DestroyInstanceFn>(dlsym(handle, "DestroyInstance"));
    }
    ~SubtitleModuleForTest() {
        if (handle) dlclose(handle);
    }
    // Needs createFromFile to be set. A file the module cannot read gives an empty list, which
    // fails against a non-empty expectation. The cues are read before the subtitle is destroyed,
    // and the subtitle is destroyed before the destructor unloads its code.
    std::vector<int> Starts(const std::string& path) {
        std::vector<int> starts;
        const int codePages[2] = {65001, 949};
        ISubtitle* sub = nullptr;
        if (!createFromFile(onlinetest::W(path).c_str(), codePages, -1, &sub) || !sub) return starts;
        for (const auto& cue : vek::online::ReadSubtitleCues(sub)) starts.push_back(vek::online::CueStartMs(cue.start));
        destroyInstance(sub);
        return starts;
    }
};

// The real-world SAMI files in each encoding, shifted, read back by the
// subtitle module: every cue moved by the offset.
TEST(RewriteSamiSync, RealFilesReadBackShifted) {
    const char* data = std::getenv("VEK_TESTDATA_DIR");
    const std::string folder = data ? std::string(data) + "/subtitles/" : "";
    if (folder.empty() || !std::filesystem::exists(folder + "sami/ko_subsrt.smi")) GTEST_SKIP() << "no test data";
    SubtitleModuleForTest module;
    if (!module.createFromFile) GTEST_SKIP() << "no subtitle module";
    fixture::ScratchDir dir;
    SamiAcpScope acp("949");
    for (const char* name : {"ko_subsrt.smi", "en_pycaption.smi"}) {
        std::vector<int> expected;
        std::ifstream tsv(folder + "expected/" + name + ".tsv");
        // Takes the number at the start of the line; stoi stops at the first character that is not
        // a digit, so further columns are ignored.
        for (std::string line; std::getline(tsv, line);)
            if (!line.empty()) expected.push_back(std::stoi(line));
        // The loop below calls front(), which needs at least one entry.
        ASSERT_FALSE(expected.empty());
        const std::wstring text = vek::text::Utf8ToWide(SamiRead(folder + "sami/" + name));
        struct Variant {
            const char* encoding;
            std::string bytes;
        };
        const Variant variants[] = {{"utf8", vek::text::WideToUtf8(text)},
                                    {"utf16le", SamiUtf16(text, false)},
                                    {"utf16be", SamiUtf16(text, true)},
                                    {"cp949", vek::text::WideToCodePage(949, text)}};
        for (const Variant& v : variants) {
            // The second offset brings the first cue to 113: a first start of 9209 would give
            // -9096. With ascending starts no cue then falls below 0, so the rewriter leaves none
            // out and the lists keep the same length.
            for (int offset : {1500, -expected.front() + 113}) {
                SCOPED_TRACE(std::string(name) + " " + v.encoding + " " + std::to_string(offset));
                const std::string source = dir / "source.smi", target = dir / "shifted.smi";
                SamiWrite(source, v.bytes);
                ASSERT_EQ(RewriteSamiSync(offset, onlinetest::W(source), onlinetest::W(target)), 0);
                std::vector<int> want;
                for (int ms : expected) want.push_back(std::max(0, ms + offset));
                EXPECT_EQ(module.Starts(target), want);
            }
        }
    }
}

TEST(SubBrowserRows, FindRowByTime) {
    const std::vector<int> rows{1000, 2000, 2000, 5000};
    struct Case {
        int ms;
        int row;
    };
    // The result is the last row starting at or before the time, so 2000 gives row 2, the later of
    // two equal starts. Before the first row there is none, and the largest int also gives -1
    // although the last row started long before.
    for (const Case& c : {Case{0, -1}, Case{999, -1}, Case{1000, 0}, Case{1999, 0}, Case{2000, 2}, Case{4999, 2},
                          Case{5000, 3}, Case{999999, 3}, Case{2147483647, -1}})
        EXPECT_EQ(vek::online::FindRowByTime(rows, c.ms), c.row) << c.ms;
    EXPECT_EQ(vek::online::FindRowByTime({}, 5), -1);
}

TEST(SubBrowserRows, TimesListTextsAndTheTextExport) {
    struct TimeCase {
        int ms;
        const wchar_t* text;
    };
    // Milliseconds are cut off, not rounded, and hours run past 99: 3723004 is 1 hour, 2 minutes,
    // 3 seconds and 4 ms.
    for (const TimeCase& c : {TimeCase{0, L"00:00:00"}, TimeCase{1999, L"00:00:01"}, TimeCase{3723004, L"01:02:03"},
                              TimeCase{360000000, L"100:00:00"}})
        EXPECT_EQ(vek::online::CueTimeText(c.ms), c.text);
    // Cue times count units of 100 ns, 10000 to a millisecond, so 19999999 is cut to 1999 rather
    // than rounded to 2000.
    EXPECT_EQ(vek::online::CueStartMs(19999999), 1999);
    EXPECT_EQ(vek::online::CueListText(L"a\nb\n"), L"a | b | ");
    // 37230040000 units are 3723004 ms, hence 01:02:03. The colour marks with six hex digits are
    // dropped from the export while the @@$1a mark stays, and a second line of a cue is set under
    // the first by two tabs.
    const std::vector<vek::online::SubtitleCue> cues{{L"@@^ff0000Red\nLine", 37230040000LL},
                                                     {L"plain @@^00FF00green @@$1aBig", 20000000}};
    EXPECT_EQ(vek::online::SubtitleTextExport(cues),
              L"01:02:03\tRed\r\n\t\tLine\r\n00:00:02\tplain green @@$1aBig\r\n");
}

} // namespace
