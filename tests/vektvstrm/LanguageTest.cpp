// The helper's language texts and the control-identifier names.

#include "vektvstrm/StrmLanguage.h"

#include "vektvstrm/StreamerRuntime.h"
#include "vektvstrm/StreamerUtil.h"

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/text/TextConv.h"
#include "platform/ui/WinControls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace language_test {

// Gives each test a folder of its own for the language, fallback and ID files that it writes.
class StrmLanguageTest : public uitest::HeadlessFixture {
protected:
    void SetUp() override {
        uitest::HeadlessFixture::SetUp();
        dir_ = std::filesystem::temp_directory_path() / ("strm-lang-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        uitest::HeadlessFixture::TearDown();
    }
    std::wstring Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return Path(name);
    }
    // Only builds the name, so tests also use it for files that do not exist.
    std::wstring Path(const std::string& name) const { return vek::text::Utf8ToWide((dir_ / name).string()); }

    std::filesystem::path dir_;
};

TEST_F(StrmLanguageTest, TextsComeFromTheLanguageFileThenTheFallBack) {
    vektvstrm::CStrmLanguage language;
    // The ID file is empty but present, which is enough for Load to return true.
    ASSERT_TRUE(language.Load(Write("main.ini", "[TEXT]\nBOTH=main\nLINES=one\\ntwo\\tthree\n"),
                              Write("fallback.ini", "[TEXT]\nBOTH=fallback\nONLY=from fallback\n"),
                              Write("ids.data", "")));
    EXPECT_EQ(language.GetText(L"BOTH"), L"main");
    EXPECT_EQ(language.GetText(L"ONLY"), L"from fallback");
    EXPECT_EQ(language.GetText(L"NEITHER"), L"");
    // Only the escape for a line break is converted. The one for a tab stays as a backslash and a
    // t.
    EXPECT_EQ(language.GetText(L"LINES"), L"one\ntwo\\tthree");
    // The four are BOTH, ONLY, NEITHER and LINES.
    EXPECT_EQ(language.CachedTextCount(), 4u); // the empty text is cached too
    // The files match keys without case, the cache by exact key.
    EXPECT_EQ(language.GetText(L"both"), L"main");
    // "both" finds the same text as "BOTH" but is stored under its own spelling, so the count goes
    // from 4 to 5.
    EXPECT_EQ(language.CachedTextCount(), 5u);
}

TEST_F(StrmLanguageTest, ALaterLoadReplacesEverything) {
    vektvstrm::CStrmLanguage language;
    language.Load(Write("a.ini", "[TEXT]\nK=first\n"), Path("none.ini"), Write("ids.data", "#define IDC_X 5\n"));
    EXPECT_EQ(language.GetText(L"K"), L"first");
    EXPECT_EQ(language.ControlName(L"5"), L"IDC_X");
    // No ID file: false, tables loaded all the same, the map empty.
    EXPECT_FALSE(language.Load(Write("b.ini", "[TEXT]\nK=second\n"), Path("none.ini"), Path("missing.data")));
    EXPECT_EQ(language.GetText(L"K"), L"second");
    EXPECT_EQ(language.ControlName(L"5"), L"");
    // Even the built-in name for 1 is gone. Those names come with an ID file that can be read,
    // even an empty one, as the last of the cases below shows for 2.
    EXPECT_EQ(language.ControlName(L"1"), L"");
}

// One ID file, the value to look up and the name it must give.
struct IdLineCase {
    const char* line;
    const wchar_t* value;
    const wchar_t* name; // empty: no entry
};

// Joins the fixture's folder and file helpers with the parameters of the cases.
class IdLines : public StrmLanguageTest, public ::testing::WithParamInterface<IdLineCase> {};

TEST_P(IdLines, MapValuesToNames) {
    const IdLineCase& c = GetParam();
    vektvstrm::CStrmLanguage language;
    // Neither INI file exists and Load still returns true, so its result depends on the ID file
    // and not on the texts.
    ASSERT_TRUE(language.Load(Path("none.ini"), Path("none.ini"), Write("ids.data", c.line)));
    EXPECT_EQ(language.ControlName(c.value), c.name) << c.line;
}

// Values are compared as text, so 0x3E9 is not found as 1001 although the numbers are equal. The
// later of two names for one value wins, but the built-in IDOK stays on 1 even when the file names
// it MY_OK. Text after the value is ignored, "#defined" is accepted like "#define", a commented
// line is skipped, and _APS_NEXT gets no entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdLines,
    ::testing::Values(IdLineCase{"#define IDC_A 1001\n", L"1001", L"IDC_A"},
                      IdLineCase{"  #define\tIDC_A   1001  trailing\n", L"1001", L"IDC_A"},
                      IdLineCase{"#define IDC_A 1001\n#define IDC_B 1001\n", L"1001", L"IDC_B"},
                      IdLineCase{"#define IDC_HEX 0x3E9\n", L"1001", L""},
                      IdLineCase{"#define _APS_NEXT 1001\n", L"1001", L""},
                      IdLineCase{"#define IDC_ONLY\n", L"", L"IDC_ONLY"},
                      IdLineCase{"#defined IDC_C 7\n", L"7", L"IDC_C"},
                      IdLineCase{"// #define IDC_D 8\n", L"8", L""},
                      IdLineCase{"#define MY_OK 1\n", L"1", L"IDOK"},
                      IdLineCase{"", L"2", L"IDCANCEL"}));

// A control is translated in two steps, from its number to a name in the ID file and from that
// name to a text under [DLGTEXT]. If either step finds nothing, the control keeps the text it was
// made with.
TEST_F(StrmLanguageTest, DialogsTakeTheirTextsFromTheLanguageFileOnly) {
    vektvstrm::CStrmLanguage language;
    ASSERT_TRUE(language.Load(Write("main.ini", "[DLGTEXT]\nIDD_BOX=Box caption\nIDC_LINE=Two\\nlines\nIDOK=Yes!\n"),
                              Write("fallback.ini", "[DLGTEXT]\nIDC_FALLBACK_ONLY=from fallback\n"),
                              Write("ids.data", "#define IDD_BOX 300\n#define IDC_LINE 11\n"
                                                "#define IDC_FALLBACK_ONLY 12\n#define IDC_INNER 13\n")));
    uitest::Host host;
    HWND line = host.Child(WC_STATICW, WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 20}, 11, L"resource line");
    // 12 has a name, but its text is only in the fallback file, which GetText uses and dialogs do
    // not.
    HWND fallbackOnly = host.Child(WC_STATICW, WS_CHILD | WS_VISIBLE, RECT{0, 20, 50, 40}, 12, L"resource 12");
    // IDOK is not in the ID file. Its built-in name finds the text "Yes!".
    HWND ok = host.Child(WC_BUTTONW, WS_CHILD | WS_VISIBLE, RECT{0, 40, 50, 60}, IDOK, L"OK");
    HWND unnamed = host.Child(WC_STATICW, WS_CHILD | WS_VISIBLE, RECT{0, 60, 50, 80}, 99, L"no name");
    HWND group = host.Child(WC_STATICW, WS_CHILD | WS_VISIBLE, RECT{0, 80, 50, 120}, 50, L"");
    // Has the same number, 11, as the translated line but sits one level deeper, so it shows that
    // only direct children are changed.
    HWND inner = CreateWindowExW(0, WC_STATICW, L"grandchild", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, group,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(11)), nullptr, nullptr);
    SetWindowTextW(host.hwnd, L"resource caption");
    // 300 stands for the dialog itself: it leads to IDD_BOX, whose text becomes the window's
    // caption.
    language.TranslateDialog(host.hwnd, 300);
    EXPECT_EQ(uitest::TextOf(line), L"Two\nlines");
    EXPECT_EQ(uitest::TextOf(fallbackOnly), L"resource 12");
    EXPECT_EQ(uitest::TextOf(ok), L"Yes!");
    EXPECT_EQ(uitest::TextOf(unnamed), L"no name");
    EXPECT_EQ(uitest::TextOf(inner), L"grandchild");
    EXPECT_EQ(uitest::TextOf(host.hwnd), L"Box caption");
}

TEST_F(StrmLanguageTest, TheHelperObjectLoadsItsLanguageBesideTheModule) {
    std::filesystem::create_directories(dir_ / "vektvstrmlang");
    // The mixed case is on purpose: the file for KOREAN must be found even where the file system
    // tells upper from lower case.
    std::ofstream(dir_ / "vektvstrmlang" / "korean.INI") << "[TEXT]\nTEXT_APP_NAME=Korean name\n";
    vektvstrm::ResetSeams();
    // Set before the helper object is made, because its constructor already loads the language
    // from below this folder. The folder name ends in a slash.
    vektvstrm::Seams().moduleFolder = vek::text::Utf8ToWide(dir_.string() + "/");
    {
        vektvstrm::StreamerUtil util;
        // KOREAN is the language without any call to SetLanguage.
        EXPECT_EQ(util.Language(), L"KOREAN");
        EXPECT_EQ(vektvstrm::theStrmLanguage.GetText(L"TEXT_APP_NAME"), L"Korean name");
        // No English file: refused, the Korean texts stay.
        EXPECT_EQ(util.SetLanguage(L"ENGLISH"), E_FAIL);
        EXPECT_EQ(util.Language(), L"KOREAN");
        EXPECT_EQ(vektvstrm::theStrmLanguage.GetText(L"TEXT_APP_NAME"), L"Korean name");
        // With one (and no "controlid.data"): taken, its texts first, the Korean file behind them.
        std::ofstream(dir_ / "vektvstrmlang" / "English.ini") << "[TEXT]\nTEXT_OTHER=English other\n";
        // Without controlid.data a load returns false, as tested above, yet SetLanguage reports
        // success. The language file alone decides.
        EXPECT_EQ(util.SetLanguage(L"ENGLISH"), S_OK);
        EXPECT_EQ(util.Language(), L"ENGLISH");
        EXPECT_EQ(vektvstrm::theStrmLanguage.GetText(L"TEXT_OTHER"), L"English other");
        // English.ini has no such key, so the text comes from the Korean file, now the fallback.
        EXPECT_EQ(vektvstrm::theStrmLanguage.GetText(L"TEXT_APP_NAME"), L"Korean name");
    }
    // The seams and theStrmLanguage outlast this test, so both are reset for the tests that
    // follow, after the helper object has gone.
    vektvstrm::ResetSeams();
    vektvstrm::theStrmLanguage.Load(L"", L"", L"");
}

} // namespace language_test
