// The UI-language object: texts from language files and from the built-in
// tables, the cache, escapes, the unloaded answer, identifier headers, control
// texts by several names, and dialog translation on real windows.

#include "common/UILanguage.h"

#include "tests/common/UtilityTestSupport.h"

#include "lang/BuiltInControlIdMap.h"
#include "lang/BuiltInTables.h"
#include "lang/ResourceIds.h"
#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"
#include "platform/ui/AfxDlgs.h"
#include "platform/ui/WinDialogs.h"
#include "platform/ui/WinMenus.h"
#include "platform/ui/WinResources.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <string>

using utiltest::Scratch;

namespace {

// Spelled out here and compared once with the class's own constant, so a change to that text is
// noticed.
const std::wstring kNotLoaded = L"Can't load language file";

// UTF-16LE with FF FE, the form the shipped language files have.
std::string Utf16File(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        // Each wchar_t is written as one 16-bit unit, low byte first: U+D55C becomes 5C D5. A
        // character beyond U+FFFF would lose its upper bits, so texts passed in must stay below
        // that.
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

// Gives each test an English and a Korean file whose keys overlap only in part, so a result shows
// which file answered. The map from control identifiers to names is handed to Load by address, and
// a load writes into it. It therefore belongs to the fixture and outlives the language objects,
// which are locals of the tests.
class UILanguageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.Ok());
        english = scratch.Path(L"english.ini");
        korean = scratch.Path(L"korean.ini");
        // Written without a byte order mark, unlike the Korean file. A doubled backslash in these
        // literals is a single one in the file, so the file holds escapes such as \n as two
        // characters, and converting them is left to the language object.
        ASSERT_TRUE(utiltest::WriteBytes(vek::PathToNative(english),
                                         "[GENERAL]\r\nCODEPAGE=1252\r\n"
                                         "[STRINGTABLE]\r\n"
                                         "lang_Only_English=From English\r\n"
                                         "lang_Empty_Here=English fills in\r\n"
                                         "lang_Both=English both\r\n"
                                         "lang_Lines=first\\nsecond\\r\\tend\r\n"
                                         "[MENU]\r\nID_FILE_OPEN=&Open\\tCtrl+O\r\n"
                                         "ID_ONLY_EN=English only\r\nID_MENU_FILE=&File\r\n"
                                         "[DIALOG]\r\nIDOK=OK\r\nIDC_SHARED=Shared English\r\n"));
        // Several keys are present with nothing after the equals sign. For string-table and menu
        // texts such an entry gives way to the English file, whereas an empty control text in a
        // dialog's section is itself an answer and blanks the control.
        ASSERT_TRUE(utiltest::WriteBytes(vek::PathToNative(korean),
                                         Utf16File(L"[GENERAL]\r\nCODEPAGE=949\r\n"
                                                   L"[STRINGTABLE]\r\n"
                                                   L"lang_Empty_Here=\r\n"
                                                   L"lang_Both=\uD55C\uAD6D\uC5B4\r\n"
                                                   L"Lang_Section_Two=second section\r\n"
                                                   L"[IDD_TEST]\r\n"
                                                   L"IDD_TEST=Test caption\r\n"
                                                   L"IDC_FIRST=\r\n"
                                                   L"IDC_SECOND=Second name\r\n"
                                                   L"IDC_TABBED=a\\tb\\nc\r\n"
                                                   L"[DIALOG]\r\nIDCANCEL=Cancel KO\r\n"
                                                   L"[MENU]\r\nID_FILE_OPEN=\r\n"
                                                   L"ID_MENU_FILE=\uD30C\uC77C(&F)\r\n"
                                                   L"ID_PATH=C:\\\\Temp\\\\nX\\tF5\r\n"
                                                   L"[IDD_PAGE_ONE]\r\nIDD_PAGE_ONE=Page one KO\r\n")));
        // Keys are identifiers as decimal text. A value may list several names separated by
        // commas, which are tried in turn: for 1002, IDC_MISSING has no text, the empty name gives
        // nothing, and IDC_SECOND supplies the label. The entry for 1 holds a wrong name that a
        // load has to overwrite.
        idMap = {{L"100", L"IDD_TEST"},    {L"1001", L"IDC_FIRST"},    {L"1002", L"IDC_MISSING,,IDC_SECOND"},
                 {L"1003", L"IDC_SHARED"}, {L"1004", L"IDC_TABBED"},   {L"1005", L"IDC_NOWHERE"},
                 {L"1", L"stale"},         {L"9101", L"IDD_PAGE_ONE"}, {L"9103", L"IDD_PAGE_THREE"}};
    }

    Scratch scratch;
    std::wstring english, korean;
    ControlIdMap idMap;
};

TEST_F(UILanguageFiles, UnloadedAnswersTheSharedText) {
    CUILanguage language;
    EXPECT_EQ(language.GetText(L"lang_Both", L"STRINGTABLE"), CUILanguage::kNotLoadedText);
    EXPECT_EQ(std::wstring(CUILanguage::kNotLoadedText), kNotLoaded);
    EXPECT_FALSE(language.IsLoaded());
    // Control texts have no such message: an unloaded object answers with an empty string.
    EXPECT_EQ(language.GetControlText(1), L"");
}

TEST_F(UILanguageFiles, TextsComeFromTheLanguageThenTheFallBack) {
    CUILanguage language;
    // Load returns 1 on success and 0 on failure.
    ASSERT_EQ(language.Load(korean, english, &idMap), 1);
    EXPECT_TRUE(language.IsLoaded());
    EXPECT_EQ(language.CodePage(), 949);
    // The language file is asked first, then the English file if the key is missing or empty, and
    // a key found in neither gives an empty string. The last row shows the escapes \n, \r and \t
    // turned into their characters.
    const struct {
        const wchar_t* key;
        std::wstring expected;
    } cases[] = {
        {L"lang_Both", L"\uD55C\uAD6D\uC5B4"},
        {L"lang_Only_English", L"From English"},
        {L"lang_Empty_Here", L"English fills in"}, // empty in the language file
        {L"LANG_ONLY_ENGLISH", L"From English"},   // files match keys without case
        {L"lang_Nowhere", L""},
        {L"lang_Lines", L"first\nsecond\r\tend"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(language.GetText(c.key, L"STRINGTABLE"), c.expected) << c.key;
    // Apply replaced whatever the map held for the two standard buttons.
    EXPECT_EQ(idMap[L"1"], L"IDOK");
    // The fixture's map has no entry for 2, so a load adds the standard names as well as replacing
    // them.
    EXPECT_EQ(idMap[L"2"], L"IDCANCEL");
}

TEST_F(UILanguageFiles, CacheIsKeyedByTheKeyAlone) {
    CUILanguage language;
    ASSERT_EQ(language.Load(korean, english, &idMap), 1);
    // Kept as a pointer so that the comparison below is one of addresses: the cached string itself
    // must come back, not an equal copy.
    const wchar_t* first = language.GetText(L"Lang_Section_Two", L"STRINGTABLE");
    EXPECT_STREQ(first, L"second section");
    // Another section holds nothing under the key, yet the cached text answers.
    EXPECT_EQ(language.GetText(L"Lang_Section_Two", L"MENU"), first);
    // Empty answers are cached too: asking in the right section later is too late.
    EXPECT_STREQ(language.GetText(L"lang_Both", L"MENU"), L"");
    EXPECT_STREQ(language.GetText(L"lang_Both", L"STRINGTABLE"), L"");
    // With the cache empty the key is looked up afresh, so the section counts again and the Korean
    // text is found.
    language.FreeTextCache();
    EXPECT_STREQ(language.GetText(L"lang_Both", L"STRINGTABLE"), L"\uD55C\uAD6D\uC5B4");
}

TEST_F(UILanguageFiles, OneReadableFileIsEnough) {
    CUILanguage language;
    // One missing file is no failure: the English file is read and answers as the fall-back.
    EXPECT_EQ(language.Load(scratch.Path(L"missing.ini"), english, &idMap), 1);
    EXPECT_EQ(language.CodePage(), 0); // the code page comes from the language file only
    EXPECT_STREQ(language.GetText(L"lang_Both", L"STRINGTABLE"), L"English both");

    // Without a fall-back path no earlier fall-back answers.
    EXPECT_EQ(language.Load(korean, L"", &idMap), 1);
    // This key is not in the Korean file, so a text here could only be left over from the English
    // file of the load before.
    EXPECT_STREQ(language.GetText(L"lang_Only_English", L"STRINGTABLE"), L"");
}

TEST_F(UILanguageFiles, FailedLoadLeavesTheObjectUnloaded) {
    CUILanguage language;
    ASSERT_EQ(language.Load(korean, english, &idMap), 1);
    // Puts a text into the cache, so the checks after the failed load also catch an old cached
    // answer.
    EXPECT_STREQ(language.GetText(L"lang_Both", L"STRINGTABLE"), L"\uD55C\uAD6D\uC5B4");
    // Neither path can be read, so the load fails and the object gives up its earlier texts
    // instead of keeping them.
    EXPECT_EQ(language.Load(scratch.Path(L"none.ini"), scratch.Path(L"nothing.ini"), &idMap), 0);
    EXPECT_FALSE(language.IsLoaded());
    EXPECT_EQ(language.GetText(L"lang_Both", L"STRINGTABLE"), kNotLoaded);
    EXPECT_EQ(language.GetText(L"lang_Only_English", L"STRINGTABLE"), kNotLoaded);
    // A later load works again.
    EXPECT_EQ(language.Load(english, L"", &idMap), 1);
    EXPECT_STREQ(language.GetText(L"lang_Both", L"STRINGTABLE"), L"English both");
}

TEST_F(UILanguageFiles, AnsiFilesAreReadInTheAnsiCodePage) {
    utiltest::AnsiCodePage page("949");
    std::string encoded;
    // The input is UTF-8: ED 95 9C is U+D55C and EA B5 AD is U+AD6D. Iconv turns both into CP949
    // bytes, which have no byte order mark and so are read in the ANSI code page set above.
    ASSERT_TRUE(utiltest::Iconv("[STRINGTABLE]\r\nlang_Both=\xED\x95\x9C\xEA\xB5\xAD\r\n", "CP949", encoded));
    const std::wstring path = scratch.Path(L"ansi.ini");
    ASSERT_TRUE(utiltest::WriteBytes(vek::PathToNative(path), encoded));
    CUILanguage language;
    ASSERT_EQ(language.Load(path, L"", &idMap), 1);
    EXPECT_STREQ(language.GetText(L"lang_Both", L"STRINGTABLE"), L"\uD55C\uAD6D");
}

TEST_F(UILanguageFiles, ProgramFolderFilesAreReadFromTheUserMirrorFirst) {
    const std::wstring relative = L"lang/vek-test-mirror.ini";
    const std::wstring mirrored = vek::ProgramFileForWriting(relative);
    // If both paths were the same, the test would write and then remove the program folder's own
    // file.
    ASSERT_NE(mirrored, relative);
    ASSERT_TRUE(utiltest::WriteBytes(vek::PathToNative(mirrored), "[STRINGTABLE]\r\nlang_Both=mirrored\r\n"));
    CUILanguage language;
    // The path names the program folder, where this test writes nothing, so the text expected
    // below has to come from the mirrored copy.
    EXPECT_EQ(language.Load(vek::ProgramFolder() + relative, L"", &idMap), 1);
    EXPECT_STREQ(language.GetText(L"lang_Both", L"STRINGTABLE"), L"mirrored");
    ::remove(vek::PathToNative(mirrored).c_str());
}

// A language file is outside input, and callers use its texts as formats.
TEST_F(UILanguageFiles, TextsWhoseConversionsDifferFromEnglishAreReplaced) {
    // Points into the built-in tables and hides the fixture's member of the same name, which holds
    // a file path.
    const std::wstring* english = FindBuiltInText(*GetBuiltInEnglishTables(), L"STRINGTABLE", L"IDS_FF");
    ASSERT_NE(english, nullptr);
    ASSERT_EQ(*english, L"Forward %d sec\t%s");
    // The built-in English text sets the pattern, here %d and then %s. A translation is kept when
    // it takes the same arguments in the same order, even if spelled %i and %ls. Otherwise the
    // English text is returned, because the caller's arguments would be read with the wrong types
    // or count.
    const struct {
        const char* value;
        std::wstring expected;
    } cases[] = {
        {"Avancer de %d s\\t%s", L"Avancer de %d s\t%s"},
        {"Avancer de %i s\\t%ls", L"Avancer de %i s\t%ls"}, // same arguments, other spelling
        {"Avancer de %s s\\t%d", *english},                 // arguments swapped
        {"Avancer de %d s", *english},                      // one argument short
        {"Avancer de %d s %s %s", *english},                // one argument more
        {"Avancer %n", *english},                           // a refused conversion
    };
    const std::wstring path = scratch.Path(L"format.ini");
    for (const auto& c : cases) {
        ASSERT_TRUE(
            utiltest::WriteBytes(vek::PathToNative(path), std::string("[STRINGTABLE]\r\nIDS_FF=") + c.value +
                                                              "\r\nlang_WindowSizeString1=Taille (100 %)\r\n"
                                                              "lang_Not_Built_In=%s %d\r\n"));
        // A fresh object for each row, so no row depends on what an earlier load left behind.
        CUILanguage language;
        ASSERT_EQ(language.Load(path, L"", &idMap), 1);
        EXPECT_EQ(language.GetText(L"IDS_FF", L"STRINGTABLE"), c.expected) << c.value;
        // The English text is no valid format: it is never formatted with arguments.
        EXPECT_STREQ(language.GetText(L"lang_WindowSizeString1", L"STRINGTABLE"), L"Taille (100 %)");
        // This key has no built-in English text to compare with, so its conversions pass through
        // unchecked.
        EXPECT_STREQ(language.GetText(L"lang_Not_Built_In", L"STRINGTABLE"), L"%s %d");
    }
}

TEST_F(UILanguageFiles, FallBackTextsAreCheckedToo) {
    const std::wstring path = scratch.Path(L"bad-english.ini");
    ASSERT_TRUE(utiltest::WriteBytes(vek::PathToNative(path), "[STRINGTABLE]\r\nIDS_FF=Forward %s\r\n"));
    CUILanguage language;
    // IDS_FF is missing from the Korean file, so the lookup reaches the fall-back, whose text
    // lacks the %d; the built-in English text replaces it.
    ASSERT_EQ(language.Load(korean, path, &idMap), 1);
    EXPECT_STREQ(language.GetText(L"IDS_FF", L"STRINGTABLE"), L"Forward %d sec\t%s");
}

TEST_F(UILanguageFiles, OutsideADialogOnlyTheEmptySectionIsAsked) {
    CUILanguage language;
    ASSERT_EQ(language.Load(korean, english, &idMap), 1);
    // Outside a dialog the section is empty and "DIALOG" is not consulted.
    EXPECT_EQ(language.GetControlText(1003), L"");
    // The map names 1 as IDOK and the English file has IDOK=OK under DIALOG, so the empty answer
    // comes from the missing section and not from missing data.
    EXPECT_EQ(language.GetControlText(1), L"");
    EXPECT_EQ(language.GetControlText(4242), L""); // no entry in the map
}

TEST_F(UILanguageFiles, NoMapMeansNoNames) {
    CUILanguage language;
    // A null map is accepted and the load succeeds. Only lookups by control identifier come back
    // empty, since there is no name to search for.
    ASSERT_EQ(language.Load(korean, english, nullptr), 1);
    EXPECT_EQ(language.GetControlText(1001), L"");
    EXPECT_STREQ(language.GetText(L"lang_Both", L"STRINGTABLE"), L"\uD55C\uAD6D\uC5B4");
}

// ---- identifier headers ----

TEST_F(UILanguageFiles, MissingHeaderLeavesTheLanguageUnapplied) {
    CUILanguage language;
    ASSERT_EQ(language.Load(korean, english, &idMap), 1);
    // Both language files are readable, yet the missing header alone makes the call return 0, and
    // the texts of the load before are no longer answered either.
    EXPECT_EQ(language.LoadWithIdHeader(korean, english, scratch.Path(L"no-header.data")), 0);
    EXPECT_EQ(language.GetText(L"lang_Both", L"STRINGTABLE"), kNotLoaded);
    // An empty header path needs no header.
    EXPECT_EQ(language.LoadWithIdHeader(korean, english, L""), 1);
    EXPECT_STREQ(language.GetText(L"lang_Both", L"STRINGTABLE"), L"\uD55C\uAD6D\uC5B4");
}

// ---- built-in tables ----

class UILanguageBuiltIn : public ::testing::Test {
protected:
    void SetUp() override {
        primarySection = {{L"lang_Empty", L""}, {L"lang_Both", L"primary"}, {L"lang_Esc", L"a\\nb"}};
        fallbackSection = {{L"lang_Both", L"fall-back"}, {L"lang_Fallback_Only", L"from fall-back"}};
        generalSection = {{L"CODEPAGE", L"932"}};
        dialogSection = {{L"IDD_TEST", L"Built-in caption"}, {L"IDC_FIRST", L""}};
        // The indexes hold pointers to the section tables, so the tables are members of the
        // fixture and live as long as the indexes do.
        primary = {
            {L"STRINGTABLE", &primarySection}, {L"GENERAL", &generalSection}, {L"IDD_TEST", &dialogSection}};
        fallback = {{L"STRINGTABLE", &fallbackSection}};
        idMap = {{L"100", L"IDD_TEST"}, {L"1001", L"IDC_FIRST"}};
    }

    BuiltInSectionTable primarySection, fallbackSection, generalSection, dialogSection;
    BuiltInTableIndex primary, fallback;
    ControlIdMap idMap;
};

TEST_F(UILanguageBuiltIn, LookupsGoToThePrimaryThenTheFallBack) {
    CUILanguage language;
    language.UseBuiltInTables(&primary, &fallback, &idMap);
    // The code page is read from the CODEPAGE key of the GENERAL section, as it is for a language
    // file.
    EXPECT_EQ(language.CodePage(), 932);
    // The third argument is the answer when nothing is found. The last one says whether the
    // fall-back may be asked: with FALSE a key that only the fall-back holds gives the default.
    EXPECT_EQ(language.LookupBuiltIn(L"STRINGTABLE", L"lang_Both", L"dflt", TRUE), L"primary");
    EXPECT_EQ(language.LookupBuiltIn(L"STRINGTABLE", L"lang_Fallback_Only", L"dflt", TRUE),
              L"from fall-back");
    EXPECT_EQ(language.LookupBuiltIn(L"STRINGTABLE", L"lang_Fallback_Only", L"dflt", FALSE), L"dflt");
    // Built-in keys and sections match exactly.
    EXPECT_EQ(language.LookupBuiltIn(L"stringtable", L"lang_Both", L"dflt", TRUE), L"dflt");
    EXPECT_EQ(language.LookupBuiltIn(L"STRINGTABLE", L"LANG_BOTH", L"dflt", TRUE), L"dflt");
    // Defaults share one string that the next default overwrites.
    const std::wstring& first = language.LookupBuiltIn(L"X", L"Y", L"one", TRUE);
    const std::wstring& second = language.LookupBuiltIn(L"X", L"Y", L"two", TRUE);
    // Both references name one string, so first reads "two" although it was returned for "one". A
    // caller that wants to keep a default has to copy it before the next lookup.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first, L"two");

    EXPECT_STREQ(language.GetText(L"lang_Empty", L"STRINGTABLE"), L""); // empty, not from the fall-back
    EXPECT_STREQ(language.GetText(L"lang_Fallback_Only", L"STRINGTABLE"), L"from fall-back");
    // The table stores a backslash and an n; GetText converts escapes in built-in texts just as in
    // those from files.
    EXPECT_STREQ(language.GetText(L"lang_Esc", L"STRINGTABLE"), L"a\nb");
}

TEST_F(UILanguageBuiltIn, TheShippedTablesAnswerTheirRows) {
    ControlIdMap map;
    FillBuiltInControlIdMap(map);
    CUILanguage language;
    // A null fall-back is accepted. The map remains the caller's object, so the test can look into
    // it below.
    language.UseBuiltInTables(GetBuiltInEnglishTables(), nullptr, &map);
    EXPECT_TRUE(language.IsLoaded());
    EXPECT_EQ(language.CodePage(), 0); // the English tables name no code page
    EXPECT_STREQ(language.GetText(L"IDS_FF", L"STRINGTABLE"), L"Forward %d sec\t%s");
    EXPECT_EQ(map[L"1"], L"IDOK");
    // The map is keyed by the identifier's decimal text, so a numeric constant has to be converted
    // before the lookup.
    EXPECT_EQ(map[std::to_wstring(IDD_PAGE_GEN)], L"IDD_PAGE_GEN");
}

TEST_F(UILanguageBuiltIn, LoadingAFileDropsTheBuiltInTables) {
    Scratch scratch;
    const std::wstring path = scratch.Path(L"file.ini");
    ASSERT_TRUE(utiltest::WriteBytes(vek::PathToNative(path), "[STRINGTABLE]\r\nlang_Other=file\r\n"));
    CUILanguage language;
    language.UseBuiltInTables(&primary, &fallback, &idMap);
    // Also puts the text into the cache, so the empty answer after the load shows that neither the
    // cache nor the tables survived.
    EXPECT_STREQ(language.GetText(L"lang_Both", L"STRINGTABLE"), L"primary");
    ASSERT_EQ(language.Load(path, L"", &idMap), 1);
    EXPECT_STREQ(language.GetText(L"lang_Both", L"STRINGTABLE"), L"");
    // With the tables gone, a direct lookup finds no section and returns the caller's default.
    EXPECT_EQ(language.LookupBuiltIn(L"STRINGTABLE", L"lang_Both", L"none", TRUE), L"none");
    EXPECT_STREQ(language.GetText(L"lang_Other", L"STRINGTABLE"), L"file");
}

// ---- dialogs ----

// A dialog of the dialog layer with controls added by identifier.
class DialogWindows {
public:
    DialogWindows() {
        DialogTemplate tmpl;
        tmpl.style = WS_POPUP | DS_SETFONT;
        tmpl.cx = 200;
        tmpl.cy = 100;
        tmpl.caption = L"resource caption";
        // The dialog procedure returns FALSE for each message and so leaves it to the default
        // handling; it sets no text itself that could blur the results.
        dialog = CreateDialogIndirectParamW(
            nullptr, &tmpl, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
        EXPECT_NE(dialog, nullptr);
    }
    // Windows destroys a window's children along with it, so the controls made by Child need no
    // cleanup of their own.
    ~DialogWindows() { DestroyWindow(dialog); }
    // For a child window the menu argument of CreateWindowExW carries the control identifier,
    // which is what the translation looks up. Identifiers 1 and 2, the standard OK and Cancel,
    // become buttons and the others static controls. Passing a parent other than the dialog makes
    // a grandchild.
    HWND Child(int id, const wchar_t* text, HWND parent = nullptr) {
        return CreateWindowExW(0, id == 1 || id == 2 ? WC_BUTTON : WC_STATIC, text, WS_CHILD, 0, 0, 10, 10,
                               parent ? parent : dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               nullptr, nullptr);
    }
    HWND dialog = nullptr;
};

std::wstring TextOf(HWND window) {
    // Texts longer than 255 characters would be cut, which is far above what these tests set.
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

TEST_F(UILanguageFiles, DialogIsCaptionedAndItsChildrenLabelled) {
    CUILanguage language;
    ASSERT_EQ(language.Load(korean, english, &idMap), 1);
    DialogWindows windows;
    ASSERT_NE(windows.dialog, nullptr);
    HWND first = windows.Child(1001, L"res first");
    HWND second = windows.Child(1002, L"res second");
    HWND shared = windows.Child(1003, L"res shared");
    HWND tabbed = windows.Child(1004, L"res tabbed");
    HWND nowhere = windows.Child(1005, L"res nowhere");
    HWND ok = windows.Child(1, L"res ok");
    HWND cancel = windows.Child(2, L"res cancel");
    HWND unmapped = windows.Child(4242, L"res unmapped");
    // A grandchild is not the dialog's control and keeps its text.
    HWND grandchild = windows.Child(1002, L"res grandchild", shared);

    // The map turns 100 into IDD_TEST, which is used twice: as the section in which the controls'
    // names are looked up, and as the key of the caption inside that section. Names not found
    // there are looked up in the shared DIALOG section.
    language.TranslateDialog(windows.dialog, 100);
    // IDC_FIRST is found but empty, and its control gets a single space and not an empty string.
    // IDC_NOWHERE is mapped but has no text in either file, and 4242 is not mapped at all; both
    // keep their resource texts.
    const struct {
        HWND window;
        std::wstring expected;
    } cases[] = {
        {windows.dialog, L"Test caption"},
        {first, L" "},               // an empty text clears the control
        {second, L"Second name"},    // the first name has no text anywhere
        {shared, L"Shared English"}, // from the fall-back's shared section
        {tabbed, L"a\\tb\nc"},       // tabs stay as typed in control texts
        {nowhere, L"res nowhere"},
        {ok, L"OK"}, // IDOK through the map, from "DIALOG"
        {cancel, L"Cancel KO"},
        {unmapped, L"res unmapped"},
        {grandchild, L"res grandchild"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextOf(c.window), c.expected) << GetDlgCtrlID(c.window);
}

TEST_F(UILanguageFiles, DialogWithoutMapEntryKeepsItsTexts) {
    CUILanguage language;
    ASSERT_EQ(language.Load(korean, english, &idMap), 1);
    DialogWindows windows;
    // OK and IDC_SHARED have texts in the DIALOG section, as the test above shows, so their
    // unchanged labels here follow from the unknown dialog identifier alone.
    HWND ok = windows.Child(1, L"res ok");
    HWND shared = windows.Child(1003, L"res shared");
    HWND second = windows.Child(1002, L"res second");
    language.TranslateDialog(windows.dialog, 777);
    // The section is empty: "DIALOG" is skipped and nothing has a text.
    EXPECT_EQ(TextOf(windows.dialog), L"resource caption");
    EXPECT_EQ(TextOf(ok), L"res ok");
    EXPECT_EQ(TextOf(shared), L"res shared");
    EXPECT_EQ(TextOf(second), L"res second");
}

TEST_F(UILanguageFiles, HeaderNamesTranslateDialogs) {
    const std::wstring header = scratch.Path(L"controlid.data");
    // Two lines define 1002, which gives the same kind of name list that the fixture's map writes
    // with commas: IDC_MISSING has no text, and IDC_SECOND then supplies it. The last line has a
    // name but no number and must not disturb the others.
    ASSERT_TRUE(utiltest::WriteBytes(vek::PathToNative(header), "#define IDD_TEST 100\n"
                                                                "#define IDC_MISSING 1002\n"
                                                                "#define IDC_SECOND 1002\n"
                                                                "#define _IDC_HIDDEN 1003\n"
                                                                "#define IDC_FIRST 1001\n"
                                                                "#defineX IDC_TABBED 1004\n"
                                                                "// #define IDC_SHARED 1003\n"
                                                                "#define IDC_NO_VALUE\n"));
    CUILanguage language;
    // The names now come from a map that the language object owns and fills from the header; the
    // fixture's map takes no part.
    ASSERT_EQ(language.LoadWithIdHeader(korean, english, header), 1);
    DialogWindows windows;
    HWND first = windows.Child(1001, L"res first");
    HWND second = windows.Child(1002, L"res second");
    HWND shared = windows.Child(1003, L"res shared");
    HWND tabbed = windows.Child(1004, L"res tabbed");
    HWND ok = windows.Child(1, L"res ok");
    language.TranslateDialog(windows.dialog, 100);
    EXPECT_EQ(TextOf(windows.dialog), L"Test caption");
    EXPECT_EQ(TextOf(first), L" ");
    EXPECT_EQ(TextOf(second), L"Second name");
    EXPECT_EQ(TextOf(shared), L"res shared"); // names with "_" and commented lines are skipped
    EXPECT_EQ(TextOf(tabbed), L"a\\tb\nc");   // the first word only has to begin with "#define"
    // The header has no name for 1, so this label shows that the load itself adds the standard
    // button names to its own map.
    EXPECT_EQ(TextOf(ok), L"OK");

    // A header that can't be opened: unloaded, and the own map is empty now.
    EXPECT_EQ(language.LoadWithIdHeader(korean, english, scratch.Path(L"gone.data")), 0);
    EXPECT_EQ(language.GetText(L"lang_Both", L"STRINGTABLE"), kNotLoaded);
    DialogWindows again;
    HWND secondAgain = again.Child(1002, L"res second");
    // With an empty map 100 has no name, hence no section, and even the caption stays as it was.
    language.TranslateDialog(again.dialog, 100);
    EXPECT_EQ(TextOf(again.dialog), L"resource caption");
    EXPECT_EQ(TextOf(secondAgain), L"res second");
}

TEST_F(UILanguageFiles, FailedHeaderLoadTranslatesFromTheNewFilesThroughTheOldMap) {
    CUILanguage language;
    ASSERT_EQ(language.Load(english, L"", &idMap), 1);
    // The call fails, but only after it has replaced the tables with the new files. The object
    // still uses the fixture's map from the first load, so 100 leads to IDD_TEST, whose caption
    // exists only in the Korean file. In the test above the map in use was the object's own, which
    // the failed call had emptied.
    ASSERT_EQ(language.LoadWithIdHeader(korean, english, scratch.Path(L"gone.data")), 0);
    DialogWindows windows;
    HWND second = windows.Child(1002, L"res second");
    language.TranslateDialog(windows.dialog, 100);
    EXPECT_EQ(TextOf(windows.dialog), L"Test caption");
    EXPECT_EQ(TextOf(second), L"Second name");
    EXPECT_EQ(language.GetText(L"lang_Both", L"STRINGTABLE"), kNotLoaded);
}

TEST_F(UILanguageBuiltIn, DialogsTranslateFromTheBuiltInTables) {
    CUILanguage language;
    language.UseBuiltInTables(&primary, &fallback, &idMap);
    DialogWindows windows;
    HWND first = windows.Child(1001, L"res first");
    language.TranslateDialog(windows.dialog, 100);
    EXPECT_EQ(TextOf(windows.dialog), L"Built-in caption");
    // An empty built-in control text gives a single space too, just as one from a file does.
    EXPECT_EQ(TextOf(first), L" ");
}

TEST_F(UILanguageFiles, DialogFontGoesToEveryDescendantButNotTheDialog) {
    CUILanguage language;
    ASSERT_EQ(language.Load(korean, english, &idMap), 1);
    DialogWindows windows;
    HWND shared = windows.Child(1003, L"res shared");
    HWND grandchild = windows.Child(1002, L"res grandchild", shared);
    const auto fontOf = [](HWND w) { return reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)); };
    const HFONT dialogFont = fontOf(windows.dialog);

    language.TranslateDialog(windows.dialog, 100); // no font made yet: fonts stay
    // A control answers WM_GETFONT with null as long as no font has been set for it.
    EXPECT_EQ(fontOf(shared), nullptr);

    language.CreateDialogFont(L"MS Sans Serif");
    const HFONT font = language.DialogFont();
    ASSERT_NE(font, nullptr);
    LOGFONTW log{};
    ASSERT_NE(GetObjectW(font, sizeof log, &log), 0);
    // A positive height in a LOGFONT asks for the height of the character cell; a negative one
    // would mean the character height without internal leading.
    EXPECT_EQ(log.lfHeight, 12);
    EXPECT_EQ(log.lfWeight, FW_NORMAL);
    EXPECT_STREQ(log.lfFaceName, L"MS Sans Serif");
    language.TranslateDialog(windows.dialog, 100);
    EXPECT_EQ(fontOf(shared), font);
    // Fonts reach further than texts: a translation leaves a grandchild's label alone, but gives
    // it the font.
    EXPECT_EQ(fontOf(grandchild), font);
    EXPECT_EQ(fontOf(windows.dialog), dialogFont);
}

// ---- menus ----

std::wstring MenuItemText(HMENU menu, int position) {
    wchar_t text[256] = {};
    // Asked by position, because the popups and the separator all have identifier 0 here and can't
    // be told apart by command.
    GetMenuStringW(menu, static_cast<UINT>(position), text, 256, MF_BYPOSITION);
    return text;
}

// File: Open (100, checked, grey), separator, Path (101), Sub (Only English 102); Unknown (103).
MenuTemplate TestMenuTemplate() {
    // An item's text in the template is its key: the translation reads the label, looks it up in
    // the MENU section and puts the result in its place. An item whose key has no text therefore
    // goes on showing the key. The last two fields are the child items and whether the item is a
    // popup.
    MenuTemplateItem open{L"ID_FILE_OPEN", 100, MF_CHECKED | MF_GRAYED, {}, false};
    MenuTemplateItem separator{L"", 0, MF_SEPARATOR, {}, false};
    MenuTemplateItem path{L"ID_PATH", 101, 0, {}, false};
    MenuTemplateItem sub{L"ID_SUB_POPUP", 0, 0, {{L"ID_ONLY_EN", 102, 0, {}, false}}, true};
    MenuTemplate tmpl;
    tmpl.items = {{L"ID_MENU_FILE", 0, 0, {open, separator, path, sub}, true},
                  {L"ID_UNKNOWN", 103, 0, {}, false}};
    return tmpl;
}

TEST_F(UILanguageFiles, MenusAreTranslatedDepthFirstKeepingIdsAndStates) {
    CUILanguage language;
    ASSERT_EQ(language.Load(korean, english, &idMap), 1);
    const MenuTemplate tmpl = TestMenuTemplate();
    HMENU menu = LoadMenuIndirectW(&tmpl);
    ASSERT_NE(menu, nullptr);
    // Both popup handles are taken before the translation, so the checks at the end can show that
    // the popups were kept and not rebuilt.
    HMENU file = GetSubMenu(menu, 0);
    HMENU sub = GetSubMenu(file, 3);
    ASSERT_NE(sub, nullptr);

    // In the file ID_PATH reads C:\\Temp\\nX\tF5. Each doubled backslash becomes one, so the n
    // after the second stays a letter, and the \t becomes the tab in front of the shortcut.
    language.TranslateMenu(menu);
    EXPECT_EQ(MenuItemText(menu, 0), L"\uD30C\uC77C(&F)");
    EXPECT_EQ(MenuItemText(menu, 1), L"ID_UNKNOWN");    // no [MENU] entry anywhere
    EXPECT_EQ(MenuItemText(file, 0), L"&Open\tCtrl+O"); // empty in the language, from the fall-back
    // "\t" and "\\" are converted, "\n" is not.
    EXPECT_EQ(MenuItemText(file, 2), L"C:\\Temp\\nX\tF5");
    EXPECT_EQ(MenuItemText(file, 3), L"ID_SUB_POPUP");
    EXPECT_EQ(MenuItemText(sub, 0), L"English only"); // an untranslated popup's items are still done

    // Only texts change: the same submenus, identifiers, states and separator.
    EXPECT_EQ(GetSubMenu(menu, 0), file);
    EXPECT_EQ(GetSubMenu(file, 3), sub);
    EXPECT_EQ(GetMenuItemID(file, 0), 100u);
    EXPECT_EQ(GetMenuItemID(file, 2), 101u);
    EXPECT_EQ(GetMenuItemID(sub, 0), 102u);
    EXPECT_EQ(GetMenuItemID(menu, 1), 103u);
    // Looked up by command, so this also shows that the item is still found under 100 after its
    // text has changed.
    const UINT state = GetMenuState(file, 100, MF_BYCOMMAND);
    EXPECT_TRUE(state & MF_CHECKED);
    EXPECT_TRUE(state & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(GetMenuItemCount(file), 4);
    // Destroying a menu destroys its submenus too, so file and sub are no longer valid after this.
    DestroyMenu(menu);
}

TEST_F(UILanguageFiles, UnloadedLanguageTranslatesMenusFromTheTablesItHolds) {
    // A failed header load leaves the new tables in use for menus.
    CUILanguage language;
    ASSERT_EQ(language.LoadWithIdHeader(korean, english, scratch.Path(L"gone.data")), 0);
    const MenuTemplate tmpl = TestMenuTemplate();
    HMENU menu = LoadMenuIndirectW(&tmpl);
    // Menu items carry their keys in their own labels and need no identifier map. The missing
    // header therefore doesn't matter here, although the load returned 0.
    language.TranslateMenu(menu);
    EXPECT_EQ(MenuItemText(menu, 0), L"\uD30C\uC77C(&F)");
    DestroyMenu(menu);
}

TEST_F(UILanguageFiles, LoadTranslatedMenuTranslatesOnlyALoadedMenu) {
    constexpr UINT kMenuId = 29311;
    // Only kMenuId is registered here; kMenuId + 1 is used below as a menu that can't be loaded,
    // which must return 0 and leave the CMenu without a handle.
    vek::ui::RegisterMenuResource(MAKEINTRESOURCEW(kMenuId), TestMenuTemplate());
    CUILanguage language;
    ASSERT_EQ(language.Load(korean, english, &idMap), 1);
    CMenu menu;
    EXPECT_EQ(language.LoadTranslatedMenu(menu, kMenuId), 1);
    ASSERT_NE(menu.GetSafeHmenu(), nullptr);
    EXPECT_EQ(MenuItemText(menu.GetSafeHmenu(), 0), L"\uD30C\uC77C(&F)");
    // Position 0 is the File popup and position 3 in it the nested one, after Open, the separator
    // and Path, so this shows that the translation went down two levels.
    EXPECT_EQ(MenuItemText(GetSubMenu(GetSubMenu(menu.GetSafeHmenu(), 0), 3), 0), L"English only");
    CMenu missing;
    EXPECT_EQ(language.LoadTranslatedMenu(missing, kMenuId + 1), 0);
    EXPECT_EQ(missing.GetSafeHmenu(), nullptr);
}

TEST_F(UILanguageBuiltIn, MenusTranslateFromTheBuiltInTables) {
    // ID_PATH is empty in the primary table but filled in the fall-back, a case where the two
    // sources differ. With files an empty menu text is taken from the fall-back, as ID_FILE_OPEN
    // shows in the tests above; with built-in tables the search stops at the empty text and the
    // item keeps its label.
    BuiltInSectionTable menuSection = {{L"ID_MENU_FILE", L"Built-in &File"}, {L"ID_PATH", L""}};
    BuiltInSectionTable fallbackMenu = {{L"ID_PATH", L"Fall-back\\path"}, {L"ID_ONLY_EN", L"From fall-back"}};
    // The indexes store only the addresses of these two local tables, so the tables must outlive
    // each use of the language object in this test.
    primary[L"MENU"] = &menuSection;
    fallback[L"MENU"] = &fallbackMenu;
    CUILanguage language;
    language.UseBuiltInTables(&primary, &fallback, &idMap);
    const MenuTemplate tmpl = TestMenuTemplate();
    HMENU menu = LoadMenuIndirectW(&tmpl);
    language.TranslateMenu(menu);
    HMENU file = GetSubMenu(menu, 0);
    EXPECT_EQ(MenuItemText(menu, 0), L"Built-in &File");
    // An empty primary text is taken as found: the built-in fall-back is not asked.
    EXPECT_EQ(MenuItemText(file, 2), L"ID_PATH");
    // ID_ONLY_EN is absent from the primary table and not merely empty, so here the fall-back is
    // asked.
    EXPECT_EQ(MenuItemText(GetSubMenu(file, 3), 0), L"From fall-back");
    // Neither menu table has this key, so the item still shows the text from the template.
    EXPECT_EQ(MenuItemText(file, 0), L"ID_FILE_OPEN");
    DestroyMenu(menu);
}

// ---- property sheets ----

// The preference pages' base as the language object knows it: by its class.
class YPropertyPage : public CPropertyPage {
public:
    explicit YPropertyPage(UINT id) : CPropertyPage(id) {}
    // The class is local to this file, so the language object can recognise it only through the
    // run-time class information that this macro adds, under the name YPropertyPage.
    DECLARE_DYNAMIC(YPropertyPage)
};
IMPLEMENT_DYNAMIC(YPropertyPage, CPropertyPage)

class PreferencePage : public YPropertyPage {
public:
    // Has no run-time class macro of its own, so it reports the one inherited from YPropertyPage
    // and is recognised as such a page.
    explicit PreferencePage(UINT id) : YPropertyPage(id) {}
};

std::wstring TabText(CTabCtrl* tab, int index) {
    wchar_t text[64] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    // GetItem copies the label into the caller's buffer, so the pointer and the size must both be
    // set before the call.
    item.pszText = text;
    item.cchTextMax = 64;
    tab->GetItem(index, &item);
    return text;
}

TEST_F(UILanguageFiles, PropertySheetTabsAreCaptionedByTheirPages) {
    for (UINT id : {9101u, 9102u, 9103u}) {
        DialogTemplate page;
        page.style = WS_CHILD | DS_SETFONT | DS_CONTROL;
        page.cx = 100;
        page.cy = 60;
        // The template's caption becomes the label of the page's tab, which gives each tab a known
        // text before the translation.
        page.caption = L"Template " + std::to_wstring(id);
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(id), page);
    }
    CUILanguage language;
    ASSERT_EQ(language.Load(korean, english, &idMap), 1);
    DialogWindows host;
    // The three pages cover three cases: 9101 is a preference page with a name and a text, 9102 a
    // plain page, and 9103 a preference page whose mapped name has no text in either file.
    PreferencePage one(9101);
    CPropertyPage plain(9102);
    PreferencePage three(9103);
    CPropertySheet sheet(L"Sheet");
    sheet.AddPage(&one);
    sheet.AddPage(&plain);
    sheet.AddPage(&three);
    // Create makes a modeless sheet, so its tabs can be examined directly, without the message
    // loop of a modal one.
    ASSERT_TRUE(sheet.Create(CWnd::FromHandle(host.dialog), WS_CHILD | WS_VISIBLE));
    CTabCtrl* tab = sheet.GetTabControl();
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(TabText(tab, 1), L"Template 9102");
    const std::wstring sheetCaption = TextOf(sheet.m_hWnd);

    // The sheet is given -1 in place of a dialog identifier; the tab texts are found through the
    // identifiers of its pages. For 9101 the map gives IDD_PAGE_ONE, which is both the section and
    // the key.
    language.TranslateDialog(sheet.m_hWnd, -1);
    EXPECT_EQ(TabText(tab, 0), L"Page one KO");
    EXPECT_EQ(TabText(tab, 1), L"Template 9102");  // not a preference page
    // Tabs differ from controls here: a control whose name has no text keeps its label, but this
    // tab loses "Template 9103".
    EXPECT_EQ(TabText(tab, 2), L"");               // no text: the tab is still set
    EXPECT_EQ(TextOf(sheet.m_hWnd), sheetCaption); // a sheet's own caption is left alone

    // Without an identifier map nothing is looked up.
    ASSERT_EQ(language.Load(korean, english, nullptr), 1);
    // A second sheet is needed because the first one's tabs have already been changed; this one
    // still has the label from its template.
    CPropertySheet other(L"Other");
    PreferencePage again(9101);
    other.AddPage(&again);
    ASSERT_TRUE(other.Create(CWnd::FromHandle(host.dialog), WS_CHILD | WS_VISIBLE));
    language.TranslateDialog(other.m_hWnd, -1);
    EXPECT_EQ(TabText(other.GetTabControl(), 0), L"Template 9101");
    // Both sheets are taken down before their parent, the host dialog, is destroyed at the end of
    // the test.
    other.DestroyWindow();
    sheet.DestroyWindow();
}

TEST(UILanguageObject, OneObjectForTheProcess) {
    // The tests above build their own objects and leave this shared one alone, so they don't
    // affect each other through it.
    CUILanguage& first = CUILanguage::GetInstance();
    EXPECT_EQ(&first, &CUILanguage::GetInstance());
}

} // namespace
