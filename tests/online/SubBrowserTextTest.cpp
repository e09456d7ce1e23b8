// The subtitle browser's SAMI rewriter, row search and text export; rewritten
// real-world SAMI files are read back with the subtitle module.

#include "online/SubBrowserText.h"

#include "platform/text/TextConv.h"
#include "subtitle/ISubtitle.h"
#include "tests/common/FixtureTools.h"
#include "tests/online/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string SamiRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void SamiWrite(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string SamiUtf16(const std::wstring& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    const std::u16string units = vek::text::WideToUtf16(text);
    for (char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// Restores VEK_ACP when a case changed it.
struct SamiAcpScope {
    std::string old;
    bool had = false;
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

const std::wstring kSamiSmall = L"<SAMI><BODY>\n<SYNC Start=1000><P Class=KRCC>\uC548\uB155 1000\n"
                                L"<sync start=2000><P Class=KRCC>b\n"
                                L"<SYNC Start=3000 End=4000><P>c\n</BODY></SAMI>\n";

TEST(RewriteSamiSync, ShiftsSyncTagsOnlyAndKeepsTheEncodingRule) {
    fixture::ScratchDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        int offset;
        std::string expected; // the whole result file
    };
    auto shifted = [](int offset) {
        auto value = [&](int v) { return std::to_wstring(std::max(0, v + offset)); };
        return L"<SAMI><BODY>\n<SYNC Start=" + value(1000) + L"><P Class=KRCC>\uC548\uB155 1000\n<sync start=" +
               value(2000) + L"><P Class=KRCC>b\n<SYNC Start=3000 End=4000><P>c\n</BODY></SAMI>\n";
    };
    SamiAcpScope acp("949");
    const Case cases[] = {
        {"utf8 without mark", vek::text::WideToUtf8(kSamiSmall), 500, SamiUtf16(shifted(500), false)},
        {"utf8 with mark", "\xEF\xBB\xBF" + vek::text::WideToUtf8(kSamiSmall), -1500, SamiUtf16(shifted(-1500), false)},
        {"utf16le", SamiUtf16(kSamiSmall, false), 250, SamiUtf16(shifted(250), false)},
        {"utf16be", SamiUtf16(kSamiSmall, true), -250, SamiUtf16(shifted(-250), true)},
        {"cp949", vek::text::WideToCodePage(949, kSamiSmall), 1000, vek::text::WideToCodePage(949, shifted(1000))},
        {"unchanged", SamiUtf16(kSamiSmall, false), 0, SamiUtf16(kSamiSmall, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir / "in.smi", target = dir / "out.smi";
        SamiWrite(source, c.bytes);
        std::filesystem::remove(target);
        ASSERT_EQ(RewriteSamiSync(c.offset, onlinetest::W(source), onlinetest::W(target)), 0);
        EXPECT_EQ(SamiRead(target), c.expected);
        // In place as well.
        ASSERT_EQ(RewriteSamiSync(c.offset, onlinetest::W(source), onlinetest::W(source)), 0);
        EXPECT_EQ(SamiRead(source), c.expected);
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
    const Case cases[] = {
        {"upper-case extension", "a.SMI", good},
        {"other extension", "a.srt", good},
        {"too short", "b.smi", "<S"},
        {"utf32", "c.smi", std::string("\xFF\xFE\0\0<\0\0\0S\0\0\0", 12)},
        {"missing", "missing.smi", ""},
    };
    const std::string target = dir / "out.smi";
    SamiWrite(target, "keep");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) SamiWrite(dir / c.file, c.bytes);
        EXPECT_EQ(RewriteSamiSync(100, onlinetest::W(dir / c.file), onlinetest::W(target)), E_FAIL);
        EXPECT_EQ(SamiRead(target), "keep");
    }
    std::filesystem::create_directory(dir / "folder.smi");
    EXPECT_EQ(RewriteSamiSync(100, onlinetest::W(dir / "folder.smi"), onlinetest::W(target)), E_FAIL);
    // A destination that cannot be written: nothing in its folder.
    SamiWrite(dir / "ok.smi", good);
    EXPECT_EQ(RewriteSamiSync(100, onlinetest::W(dir / "ok.smi"), onlinetest::W(dir / "no/such/folder/x.smi")), 1011);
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
    for (int i = 0; i < 5000; ++i)
        text += L"<SYNC Start=" + std::to_wstring(100000 + i * 1000) + L"><P Class=KRCC>line " + std::to_wstring(i) + L"\n";
    const std::string path = dir / "big.smi";
    const std::string original = SamiUtf16(text, false);
    SamiWrite(path, original);
    ASSERT_EQ(RewriteSamiSync(7, onlinetest::W(path), onlinetest::W(path)), 0);
    const std::string shifted = SamiRead(path);
    ASSERT_NE(shifted, original);
    SamiWrite(path, original);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        for (int round = 0;; ++round) {
            RewriteSamiSync(round % 2 == 0 ? 7 : -7, onlinetest::W(path), onlinetest::W(path));
            if (round == 2) (void)!write(ready[1], "x", 1);
        }
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string after = SamiRead(path);
    EXPECT_TRUE(after == original || after == shifted) << after.size();
}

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
        for (std::string line; std::getline(tsv, line);)
            if (!line.empty()) expected.push_back(std::stoi(line));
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
    for (const TimeCase& c : {TimeCase{0, L"00:00:00"}, TimeCase{1999, L"00:00:01"}, TimeCase{3723004, L"01:02:03"},
                              TimeCase{360000000, L"100:00:00"}})
        EXPECT_EQ(vek::online::CueTimeText(c.ms), c.text);
    EXPECT_EQ(vek::online::CueStartMs(19999999), 1999);
    EXPECT_EQ(vek::online::CueListText(L"a\nb\n"), L"a | b | ");
    const std::vector<vek::online::SubtitleCue> cues{{L"@@^ff0000Red\nLine", 37230040000LL},
                                                     {L"plain @@^00FF00green @@$1aBig", 20000000}};
    EXPECT_EQ(vek::online::SubtitleTextExport(cues),
              L"01:02:03\tRed\r\n\t\tLine\r\n00:00:02\tplain green @@$1aBig\r\n");
}

} // namespace
