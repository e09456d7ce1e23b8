/*
 * Checks the English texts built into the program, first as raw rows and then through the index
 * that lookups use. The BuiltInTextRows tests walk BuiltInSections() directly and compare names,
 * order and row properties with fixed numbers, so adding or dropping a shipped row means updating
 * those numbers. The BuiltInTables tests share one index from GetBuiltInEnglishTables() and ask it
 * by section and key. Clearing that index lasts for the rest of the process, so the test that
 * empties it, and the one that needs a first build, run in child processes.
 */
#include "lang/BuiltInControlIdMap.h"
#include "lang/BuiltInTables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Finds a section by exact name with a linear scan, and gives null when there is none. The pointer
// is used after the range returned by BuiltInSections() is gone, so the section records must live
// longer than that range object.
const BuiltInSectionInfo* Section(std::wstring_view name) {
    for (const auto& s : BuiltInSections())
        if (s.name == name) return &s;
    return nullptr;
}

// True when the text holds a printf conversion other than "%%".
bool HasConversion(std::wstring_view t) {
    // Scans for each percent sign and then walks the printf grammar from there: flags, width,
    // precision, letter. For "%.1f" it skips no flags and no width, takes ".1" as the precision
    // and stops on 'f', which makes it a conversion.
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != L'%') continue;
        // Both signs of an escaped percent are stepped over together. Otherwise the second one of
        // "%%d" would be taken for the start of "%d".
        if (i + 1 < t.size() && t[i + 1] == L'%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        // The null test has to come before wcschr, because wcschr also matches the terminator of
        // its search string and would accept an embedded null as a flag. A '0' counts as a flag
        // here, so in "%08x" only the 8 is left for the width.
        while (j < t.size() && t[j] != L'\0' && std::wcschr(L"-+ #0", t[j]))
            ++j;
        while (j < t.size() && std::iswdigit(t[j]))
            ++j;
        // A precision may be a lone dot, so the digits after it are optional.
        if (j < t.size() && t[j] == L'.') {
            ++j;
            while (j < t.size() && std::iswdigit(t[j]))
                ++j;
        }
        // Any letter ends a conversion, so a length prefix such as the 'l' of "%ld" is enough. In
        // "(100%)" the character after the sign is a parenthesis and in a text ending in '%' there
        // is none, so neither counts. A space is a flag, however, so "5% of" does count.
        if (j < t.size() && std::iswalpha(t[j])) return true;
    }
    return false;
}

// Makes wide names printable in gtest's narrow failure messages. Characters from 0x80 up become
// '?', so the result is for reading and not for comparing.
std::string Narrow(std::wstring_view w) {
    std::string s;
    for (wchar_t c : w)
        s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

// Every shipped row, with its section.
std::vector<std::pair<std::wstring_view, BuiltInTextRow>> ShippedRows() {
    // Flattens the sections into one list in section order. The added rows are left out, which
    // keeps the totals below tied to the shipped rows alone.
    std::vector<std::pair<std::wstring_view, BuiltInTextRow>> all;
    for (const auto& s : BuiltInSections())
        for (const auto& r : s.rows)
            all.emplace_back(s.name, r);
    return all;
}

// Pins the section list by position, then groups the same rows into pages, other dialogs and
// string sections as a cross-check on the single counts.
TEST(BuiltInTextRows, SectionsInBuildOrderWithTheirCounts) {
    // Each entry is a section name with its number of shipped rows. The order matters, since entry
    // i is compared with section i.
    const std::vector<std::pair<std::wstring, size_t>> expected = {
        {L"IDD_PAGE_PLAYBACK", 20},
        {L"IDD_PAGE_LOG", 9},
        {L"IDD_ADDBOOKMARK", 5},
        {L"IDD_PAGE_SUBETC", 15},
        {L"IDD_PAGE_NAVIGATOR", 13},
        {L"IDD_PAGE_ASSOC", 11},
        {L"IDD_NOTIFYUPDATE", 6},
        {L"IDD_SEARCH_PLAYLIST", 3},
        {L"IDD_PAGE_VIDEOEFFECT", 23},
        {L"IDD_ERROR_MEDIATYPE2", 7},
        {L"IDD_PAGE_CODEC", 13},
        {L"IDD_DLG_OPEN_DIR", 1},
        {L"IDD_HWCODEC_ADVANCED", 6},
        {L"IDD_SHUTDOWN", 4},
        {L"IDD_TAB_FILEINFO", 1},
        {L"IDD_PAGE_VIDRATIO", 9},
        {L"IDD_PAGE_FILTERADVANCE", 15},
        {L"IDD_PAGE_UPDATE", 8},
        {L"IDD_CAPAUDIO", 24},
        {L"IDD_PAGE_AUDIOEFFECT", 23},
        {L"IDD_PAGE_ONLINE", 16},
        {L"IDD_PAGE_SKIN", 12},
        {L"IDD_PAGE_KEYBOARDCUSTOM", 10},
        {L"IDD_SETTING_MAIN", 12},
        {L"IDD_GRABBITMAP", 36},
        {L"STRINGTABLE", 793},
        {L"IDD_PAGE_UNINSTALL", 4},
        {L"IDD_TAB_PLAYINFO", 25},
        {L"IDD_PAGE_DVD", 10},
        {L"IDD_PAGE_FILTER", 8},
        {L"IDD_FAVORITE_EDIT", 5},
        {L"IDD_PAGE_SUBFOLDER", 6},
        {L"IDD_GALLERYANDSNAPSHOT", 16},
        {L"IDD_GO", 4},
        {L"IDD_PAGE_MOUSECUSTOM", 15},
        {L"IDD_PAGE_TOUCH", 11},
        {L"IDD_FAVORITE", 11},
        {L"IDD_TAB_SNAPSHOT", 13},
        {L"IDD_PAGE_ACCESSIBILITY", 14},
        {L"IDD_WIDI_MINI", 3},
        {L"IDD_PS_PRESET", 20},
        {L"IDD_PAGE_VIDEOOUTPUT", 24},
        {L"IDD_PAGE_VIDEO", 38},
        {L"IDD_PAGE_GEN", 21},
        {L"IDD_BM_EDIT", 15},
        {L"IDD_NAVIGATOR_DIALOG", 4},
        {L"IDD_PAGE_AUDIO", 36},
        {L"IDD_SECTIONEDIT", 6},
        {L"IDD_PAGE_VIDEORESIZE", 23},
        {L"IDD_TAB_GALLERY", 9},
        {L"IDD_PAGE_LOGO", 20},
        {L"IDD_ABOUT_THANKS", 1},
        {L"IDD_PLAYINFO", 3},
        {L"IDD_ABOUT_HISTORY", 2},
        {L"IDD_WIDI", 9},
        {L"IDD_ABOUT_COPYRIGHT", 2},
        {L"IDD_PAGE_AUDIOPLUGIN", 7},
        {L"IDD_PAGE_SUBTITLE", 41},
        {L"IDD_PAGE_MUSIC", 5},
        {L"MENU", 635},
        {L"IDD_PAGE_SEEKTIME", 16},
        {L"IDD_SET_SECTIONSKIP", 16},
        {L"IDD_OPEN_URL", 8},
        {L"IDD_PAGE_FILTERBLACKLIST", 9},
        {L"IDD_FILTERCHOOSER", 4},
        {L"IDD_CODEC_CHOOSER", 3},
        {L"IDD_NEWEQPRESET", 4},
        {L"IDD_ABOUT_VEK", 5},
        {L"IDD_SET_CUSTOMIZE_ADD", 8},
        {L"IDD_ABOUT_SHORTCUT", 2},
        {L"IDD_PAGE_MESSAGE", 40},
    };
    const auto sections = BuiltInSections();
    // This must stop the test on a mismatch, because the loop below indexes the expected list with
    // the section's position.
    ASSERT_EQ(sections.size(), expected.size());
    size_t total = 0, pages = 0, pageRows = 0, dialogs = 0, dialogRows = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i].name, expected[i].first) << i;
        EXPECT_EQ(sections[i].rows.size(), expected[i].second) << Narrow(expected[i].first);
        total += sections[i].rows.size();
        const std::wstring_view name = sections[i].name;
        // IDD_SETTING_MAIN is counted as a page although it lacks the page prefix: 33 IDD_PAGE_
        // sections and this one make the 34 below. The test has to stand before the general IDD_
        // branch, which would otherwise take the pages too.
        if (name.starts_with(L"IDD_PAGE_") || name == L"IDD_SETTING_MAIN") {
            ++pages;
            pageRows += sections[i].rows.size();
        } else if (name.starts_with(L"IDD_")) {
            ++dialogs;
            dialogRows += sections[i].rows.size();
        }
        // Only the two string sections carry added rows.
        if (name != L"STRINGTABLE" && name != L"MENU") {
            EXPECT_TRUE(sections[i].added.empty()) << Narrow(name);
        }
    }
    // The groups add up to the whole: 557 page rows, 291 dialog rows, 793 in STRINGTABLE and 635
    // in MENU give 2276. In the same way 34 pages, 35 dialogs and the two string sections give 71
    // sections.
    EXPECT_EQ(total, 2276u);
    EXPECT_EQ(pages, 34u);
    EXPECT_EQ(pageRows, 557u);
    EXPECT_EQ(dialogs, 35u);
    EXPECT_EQ(dialogRows, 291u);
}

// Splits the two string sections by key prefix, so that a row moved from one family to another is
// noticed even when the section's total stays the same.
TEST(BuiltInTextRows, StringAndMenuFamilies) {
    // Adds up the predicate's true results over the shipped rows. It dereferences the section, so
    // each caller asserts that the section exists first.
    const auto count = [](const BuiltInSectionInfo* s, auto pred) {
        size_t n = 0;
        for (const auto& r : s->rows)
            n += pred(r.key);
        return n;
    };
    const auto* st = Section(L"STRINGTABLE");
    ASSERT_NE(st, nullptr);
    // The five families make 292 + 26 + 7 + 60 + 404 = 789 of the section's 793 rows, so four rows
    // have keys outside them. The prefixes are case-sensitive, which is why Lang_ and lang_ are
    // counted apart.
    EXPECT_EQ(count(st, [](std::wstring_view k) { return k.starts_with(L"IDS_"); }), 292u);
    EXPECT_EQ(count(st, [](std::wstring_view k) { return k.starts_with(L"TEXT_"); }), 26u);
    EXPECT_EQ(count(st, [](std::wstring_view k) { return k.starts_with(L"ID_SB_"); }), 7u);
    EXPECT_EQ(count(st, [](std::wstring_view k) { return k.starts_with(L"Lang_"); }), 60u);
    EXPECT_EQ(count(st, [](std::wstring_view k) { return k.starts_with(L"lang_"); }), 404u);

    const auto* menu = Section(L"MENU");
    ASSERT_NE(menu, nullptr);
    // A CID_ key does not start with ID_, so the three counts do not overlap and cover the
    // section: 580 + 23 + 32 = 635.
    EXPECT_EQ(count(menu, [](std::wstring_view k) { return k.starts_with(L"ID_"); }), 580u);
    EXPECT_EQ(count(menu, [](std::wstring_view k) { return k.starts_with(L"CID_"); }), 23u);
    EXPECT_EQ(
        count(menu, [](std::wstring_view k) { return !k.starts_with(L"ID_") && !k.starts_with(L"CID_"); }),
        32u);
}

// Counts rows with a given trait, not occurrences: a text with three line feeds adds one to lf. A
// text edit that drops a tab, a line break or a conversion therefore tends to shift one of these
// totals.
TEST(BuiltInTextRows, ControlCharactersPlaceholdersAndFillTexts) {
    size_t lf = 0, cr = 0, tab = 0, menuTab = 0, formats = 0, onlyPercent = 0, equalKey = 0, menuEqualKey = 0;
    // These views are read after the temporary row list of the loop is gone, so the keys must
    // refer to characters stored outside that list.
    std::vector<std::wstring_view> empty;
    for (const auto& [section, row] : ShippedRows()) {
        // The copy into a wstring matters for the CR check below: indexing a wstring at its size
        // yields a null character, while a view gives no such guarantee.
        const std::wstring text(row.text);
        lf += text.find(L'\n') != std::wstring::npos;
        cr += text.find(L'\r') != std::wstring::npos;
        tab += text.find(L'\t') != std::wstring::npos;
        if (section == L"MENU") menuTab += text.find(L'\t') != std::wstring::npos;
        // Visits each CR of the text, not just the first. If a CR were the last character, text[p
        // + 1] would be the terminator and the expectation would fail cleanly.
        for (size_t p = text.find(L'\r'); p != std::wstring::npos; p = text.find(L'\r', p + 1))
            EXPECT_EQ(text[p + 1], L'\n') << Narrow(row.key); // a CR always leads an LF
        const bool hasConversion = HasConversion(text);
        formats += hasConversion;
        // Counts texts that hold an escaped percent but no conversion. "Size: 50%%" belongs here,
        // while "Volume: %3d %%" is already counted under formats.
        onlyPercent += !hasConversion && text.find(L"%%") != std::wstring::npos;
        // A text equal to its own key is a row that carries no wording of its own, such as "MAIN
        // MENU" in the MENU section.
        if (row.text == row.key) {
            ++equalKey;
            menuEqualKey += section == L"MENU";
        }
        if (row.text.empty()) empty.push_back(row.key);
    }
    EXPECT_EQ(lf, 79u);
    EXPECT_EQ(cr, 16u);
    EXPECT_EQ(tab, 176u);
    // Tabs in menu texts stand before the shortcut, as in "Next frame\tCtrl+., F". That leaves 176
    // - 172 = 4 rows with a tab in other sections.
    EXPECT_EQ(menuTab, 172u);
    EXPECT_EQ(formats, 102u);
    EXPECT_EQ(onlyPercent, 4u);
    EXPECT_EQ(equalKey, 258u);
    // The one such row outside MENU is IDCANCEL in IDD_SETTING_MAIN, which the sample rows below
    // also list.
    EXPECT_EQ(menuEqualKey, 257u);
    // Asserted, since the next line reads the first element.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], L"IDS_PREFER_LANG_CLASS2");
}

// A dialog's caption is stored as a row whose key is the dialog's own section name. This test
// finds which dialogs have one.
TEST(BuiltInTextRows, CaptionRows) {
    // The dialogs expected to have no caption row. A dialog that gains or loses its caption fails
    // below until this set is changed to match.
    const std::set<std::wstring_view> withoutCaption = {L"IDD_DLG_OPEN_DIR", L"IDD_TAB_SNAPSHOT",
                                                        L"IDD_NAVIGATOR_DIALOG", L"IDD_TAB_GALLERY"};
    size_t dialogs = 0, captions = 0;
    for (const auto& s : BuiltInSections()) {
        if (!s.name.starts_with(L"IDD_")) continue;
        ++dialogs;
        bool hasCaption = false;
        for (const auto& r : s.rows)
            hasCaption |= r.key == s.name;
        captions += hasCaption;
        // Checks both directions at once: a listed dialog must lack the row, and an unlisted one
        // must have it.
        EXPECT_EQ(hasCaption, !withoutCaption.count(s.name)) << Narrow(s.name);
    }
    // Pages are included here, so 34 pages and 35 other dialogs give 69, and the four exceptions
    // leave 65 captions.
    EXPECT_EQ(dialogs, 69u);
    EXPECT_EQ(captions, 65u);
}

// Dialog rows are reached through the control-id map, so their keys must be names the
// map holds; the few that are not are listed below.
TEST(BuiltInTextRows, DialogKeysAreControlIdNames) {
    std::set<std::wstring_view> mapNames;
    for (const auto& row : BuiltInControlIdRows())
        mapNames.insert(row.name);
    // Compared as a whole set below, so the list must be exact: a new unknown key fails, and so
    // does an entry here that has meanwhile been added to the map.
    const std::set<std::wstring_view> notInMap = {
        L"IDC_RD_FOLDERNAME",
        L"IDC_RD_FOLDERPATH",
        L"IDC_COMBO_NVPLAYINGPOS",
        L"IDC_CH_DISABLE_ALBUMART",
        L"IDC_CK_TTSSUBWINTITLE",
        L"IDD_SECTIONEDIT",
        L"IDC_BTN_ADD_START",
        L"IDC_BTN_ADD_END",
        L"IDC_BTN_SECTIONADD",
        L"IDC_BTN_SECTIONDEL",
        L"IDC_BTN_NOMORE",
        L"0x0",
        L"WS_BORDER",
    };
    // A set, because the same name can turn up several times. IDD_SECTIONEDIT, for example, comes
    // in both as the section name and as the key of its caption row.
    std::set<std::wstring_view> unknown;
    for (const auto& s : BuiltInSections()) {
        if (!s.name.starts_with(L"IDD_")) continue;
        if (!mapNames.count(s.name)) unknown.insert(s.name);
        // IDOK and IDCANCEL are let through because they are the standard Windows button ids 1 and
        // 2, and the map has no rows for those numbers.
        for (const auto& r : s.rows)
            if (r.key != L"IDOK" && r.key != L"IDCANCEL" && !mapNames.count(r.key)) unknown.insert(r.key);
    }
    EXPECT_EQ(unknown, notInMap);
}

// Gives its tests one shared index and lookup helpers over it. The index belongs to the whole
// process, so a test using this fixture must only read it; a change would be seen by every later
// test.
class BuiltInTables : public ::testing::Test {
protected:
    // gtest runs this once before the first test of the fixture, so all of its tests use the same
    // pointer.
    static void SetUpTestSuite() { index = GetBuiltInEnglishTables(); }
    // Gives null for an unknown section as well as for an unknown key. It dereferences the index
    // without a check of its own.
    static const std::wstring* Find(std::wstring_view section, std::wstring_view key) {
        return FindBuiltInText(*index, section, key);
    }
    // Turns a missing row into a visible marker, so a comparison fails with a readable message
    // instead of reading through null. A row whose stored text is empty still gives an empty
    // string, which keeps the two cases apart.
    static std::wstring Text(std::wstring_view section, std::wstring_view key) {
        const std::wstring* t = Find(section, key);
        return t ? *t : L"<missing>";
    }
    static BuiltInTableIndex* index;
};
BuiltInTableIndex* BuiltInTables::index = nullptr;

// Asks for the index several times and through both forms of the call, and expects the same
// pointer each time. Then it compares the index with the raw sections it is built from.
TEST_F(BuiltInTables, BuiltOnceWithEverySection) {
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(GetBuiltInEnglishTables(), index);
    BuiltInTableIndex* viaOut = nullptr;
    GetBuiltInEnglishTables(&viaOut);
    EXPECT_EQ(viaOut, index);

    ASSERT_EQ(index->size(), 71u);
    size_t rows = 0;
    for (const auto& s : BuiltInSections()) {
        const auto it = index->find(s.name);
        // Must hold before the iterator is dereferenced on the next line.
        ASSERT_NE(it, index->end()) << Narrow(s.name);
        // A section's table is keyed, so the sizes agree only when no key occurs twice within the
        // section, whether among the shipped rows, the added rows or across the two.
        EXPECT_EQ(it->second->size(), s.rows.size() + s.added.size()) << Narrow(s.name);
        rows += s.rows.size();
    }
    // Adds up shipped rows alone, the same 2276 as in the section test. The added rows entered
    // only the per-section comparison above.
    EXPECT_EQ(rows, 2276u);
}

// Looks up chosen rows through the index and compares the whole text, including line breaks, tabs,
// non-ASCII characters and doubled '&' and '%' signs.
TEST_F(BuiltInTables, SampleRowsPerSection) {
    // Section and key are needed together: IDC_STATIC_176 is "Rotate:" on the video page but a
    // sentence about notifications on the update page.
    const struct {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* text;
    } cases[] = {
        // preference pages
        {L"IDD_PAGE_PLAYBACK", L"IDD_PAGE_PLAYBACK", L"Playback"},
        {L"IDD_PAGE_PLAYBACK", L"IDC_CK_AUTOOPEN_VEKTV", L"****"},
        {L"IDD_PAGE_UPDATE", L"IDC_STATIC_176",
         L"This tab lets you adjust setting for update notifications."},
        {L"IDD_PAGE_VIDEO", L"IDC_STATIC_176", L"Rotate:"},
        {L"IDD_PAGE_ASSOC", L"IDC_STATIC_WINCTRLPANELDESC",
         L"Setting file associations on Windows 8 or later\n\n1. Push the [File Associations] button\n2. On "
         L"the "
         L"\"Set associations for a program\" window, check the \"Select All\" box.\n3. Click the [Save] "
         L"button.\n"},
        {L"IDD_PAGE_CODEC", L"IDC_CK_ACTIVESINGLE",
         L"Play in a single thread.\r\nUse when playback is choppy in a multi-thread environment."},
        {L"IDD_PAGE_FILTERBLACKLIST", L"IDC_CK_BLOCK_YAF",
         L"Disable internal audio filter\uFF08Quindle Audio Filter\uFF09"},
        {L"IDD_PAGE_SUBTITLE", L"IDC_STATIC_186", L"Subtitle Color && Opacity"},
        {L"IDD_PAGE_SUBTITLE", L"IDC_STATIC_194", L"Horizontal Pos(%):"},
        {L"IDD_PAGE_MESSAGE", L"IDC_STATIC_252", L"Characters."},
        {L"IDD_PAGE_SUBTITLE", L"IDC_STATIC_185", L"characters."},
        {L"IDD_PAGE_AUDIO", L"IDC_SD_EQ01", L"Slider1"},
        {L"IDD_PAGE_AUDIO", L"IDC_SD_NMVOLUME", L"Slider6"},
        {L"IDD_PAGE_ONLINE", L"IDC_STATIC_224", L"-"},
        {L"IDD_SETTING_MAIN", L"IDC_BUTTON0", L"General(&1)"},
        {L"IDD_SETTING_MAIN", L"IDC_BUTTON6", L"Others(&7)"},
        {L"IDD_SETTING_MAIN", L"IDCANCEL", L"IDCANCEL"},
        // other dialogs
        {L"IDD_ADDBOOKMARK", L"IDOK", L"OK"},
        {L"IDD_NOTIFYUPDATE", L"IDOK", L"Update Now"},
        {L"IDD_SHUTDOWN", L"IDOK", L"Cancel"},
        {L"IDD_SECTIONEDIT", L"IDOK", L"Confirm"},
        {L"IDD_CAPAUDIO", L"IDCANCEL", L"Close"},
        {L"IDD_SHUTDOWN", L"IDC_STATIC_25",
         L"Files / Playlist have finished playing. Preparing to shutdown computer.\nPress 'Cancel' if you do "
         L"not want "
         L"to shutdown at this time."},
        {L"IDD_GALLERYANDSNAPSHOT", L"0x0", L"SysTabControl32"},
        {L"IDD_GALLERYANDSNAPSHOT", L"WS_BORDER", L"msctls_progress32"},
        {L"IDD_PS_PRESET", L"IDC_STATIC_121", L","},
        {L"IDD_ABOUT_HISTORY", L"IDC_STATIC_29", L"Static"},
        {L"IDD_CAPAUDIO", L"IDC_STATIC_79", L"[ 1 ~ 255 ]"},
        {L"IDD_PS_PRESET", L"IDD_PS_PRESET", L"Pan & Scan Preset"},
        // STRINGTABLE, IDS_/TEXT_/ID_SB_ and settings
        {L"STRINGTABLE", L"IDS_ERROR", L"Error detected.\n\nError Code: 0x%08x"},
        {L"STRINGTABLE", L"IDS_FF", L"Forward %d sec\t%s"},
        {L"STRINGTABLE", L"IDS_SUB_SYNC_BACKWARD", L"%.1fsecond(s) slower\t,"},
        {L"STRINGTABLE", L"IDS_SAVE_SETTING_EXTFILTER", L"\"Registration Entry|*.reg|All Files(*.*)|*.*||\""},
        {L"STRINGTABLE", L"IDS_PL_SAVEFILTER", L"ASX files|*.asx||"},
        {L"STRINGTABLE", L"IDS_YNF_ERROR_PROXY_AUTHFAIL",
         L"User authentication for the proxy server failed. \n Please check if proxy setting is properly "
         L"made in "
         L"'Configuration->Online tab'. n\n Error Code : 0x%08x"},
        {L"STRINGTABLE", L"IDS_SELECTLANG_KOREAN", L"\uD55C\uAD6D\uC5B4"},
        {L"STRINGTABLE", L"IDS_SELECTLANG_CHS", L"\u4E2D\u6587\uFF08\u7B80\u4F53\uFF09"},
        {L"STRINGTABLE", L"IDS_WiDi_Cancel", L"[#0159]Cancel"},
        {L"STRINGTABLE", L"IDS_YESNOSETTING", L"OK, Cancel, Update Setting"},
        {L"STRINGTABLE", L"IDS_AUTH_ID_PW_NEEDED", L"*****"},
        {L"STRINGTABLE", L"IDS_PREFER_LANG_CLASS", L"encc eng en english"},
        {L"STRINGTABLE", L"IDS_PREFER_LANG_CLASS2", L""},
        {L"STRINGTABLE", L"SYSTEM_DEFAULT_FIXED_FONT_NAME", L"Courier"},
        {L"STRINGTABLE", L"YX_SKIN_AT_FOLDER", L"[Directory]"},
        {L"STRINGTABLE", L"ID_SB_OPEN", L"Open subtitles"},
        {L"STRINGTABLE", L"ID_SB_SELSYNC", L"Reset the subtitle sync to the selected position"},
        // STRINGTABLE, lang_/Lang_
        {L"STRINGTABLE", L"lang_Volume", L"Volume: %3d %%"},
        {L"STRINGTABLE", L"lang_Size50", L"Size: 50%%"},
        {L"STRINGTABLE", L"lang_WindowSizeString1", L"Window size x1.0 (100%)"},
        {L"STRINGTABLE", L"lang_PlayInfoAddIdealTimeWithTitle", L"%02d:%02d:%02d / %02d:%02d:%02d %s / %s"},
        {L"STRINGTABLE", L"lang_SubSound", L"Shift audio : %+.1f second"},
        {L"STRINGTABLE", L"lang_CompactDisk", L"CD Drive (%c:)"},
        {L"STRINGTABLE", L"lang_DriveSpace", L"Drive(%s) - Disk space remaining: %6dMB"},
        {L"STRINGTABLE", L"lang_GifCompleteOpenFolder", L"OK,Open Directory..."},
        {L"STRINGTABLE", L"lang_OpenSubFilter",
         L"\"Subtitle files|*.smi;*.smil;*.rt;*.srt;*.sub;*.idx;*.ssa;*.ass|All files (*.*)|*.*||\""},
        {L"STRINGTABLE", L"lang_PLPrevOneFile", L"Next file - There is only one file on the Playlist."},
        {L"STRINGTABLE", L"lang_SubOff", L"Hide Subtitles"},
        {L"STRINGTABLE", L"lang_SystemDefaultSet", L"(System Default Settings)"},
        {L"STRINGTABLE", L"lang_CodecSelected", L"Dummy"},
        {L"STRINGTABLE", L"lang_NoticeWizard", L"*****"},
        {L"STRINGTABLE", L"Lang_WiDi_HelpUrl", L"[#0155]*****"},
        {L"STRINGTABLE", L"Lang_MouseCustomMsg16", L"####????"},
        {L"STRINGTABLE", L"Lang_Rotate90", L"Rotate 90\u00B0 clockwise"},
        {L"STRINGTABLE", L"Lang_DragSubtitleExOpen",
         L"Open with the second subtitle \r\n (Keep the main subtitle)."},
        // MENU
        {L"MENU", L"ID_OPEN", L"\tF2"},
        {L"MENU", L"ID_SECTIONRPT_UNSET_ALL", L"Clear A-B Repeat Settings\t\\"},
        {L"MENU", L"ID_STEP_FRAME", L"Next frame\tCtrl+., F"},
        {L"MENU", L"ID_SIZE_TOFIT", L"Fit to Video Input\t7 or Del"},
        {L"MENU", L"ID_PSW_TOP", L"Window to the Top\tCtrl+Alt+Numpad 8"},
        {L"MENU", L"ID_VIDEO_ROTATE90", L"90\u02DA"},
        {L"MENU", L"ID_PANSCAN", L"Pan && Scan"},
        {L"MENU", L"ID_DVD_SELCHAPTER", L"-  DVD Chapter  -"},
        {L"MENU", L"ID_SB_OPEN", L"Open"},
        {L"MENU", L"ID_SUB_FONT1", L"arial"},
        {L"MENU", L"ID_SUB_LANG_00", L"ID_SUB_LANG_00"},
        {L"MENU", L"MAIN MENU", L"MAIN MENU"},
        {L"MENU", L"eq popup menu", L"eq popup menu"},
    };
    // Uses EXPECT, so one run reports all rows that differ, each with its section and key.
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.section, c.key), c.text) << Narrow(c.section) << " / " << Narrow(c.key);

    // These pairs are separate rows that are meant to read alike, so a change to the text of one
    // has to be made in the other.
    EXPECT_EQ(Text(L"MENU", L"ID_SIZE_FULLSCREEN_1"), Text(L"MENU", L"ID_SIZE_FULLSCREEN_2"));
    EXPECT_EQ(Text(L"STRINGTABLE", L"lang_MiniorUpdateChecked_AskUpdateNow"),
              Text(L"STRINGTABLE", L"lang_MajorUpdateChecked_AskUpdateNow"));
}

// Neither section names nor keys are folded or trimmed: another case or a trailing space finds no
// row.
TEST_F(BuiltInTables, MatchingIsExactAndCaseSensitive) {
    EXPECT_NE(Find(L"STRINGTABLE", L"IDS_ERROR"), nullptr);
    EXPECT_EQ(Find(L"stringtable", L"IDS_ERROR"), nullptr);
    EXPECT_EQ(Find(L"StringTable", L"IDS_ERROR"), nullptr);
    EXPECT_EQ(Find(L"STRINGTABLE", L"ids_error"), nullptr);
    EXPECT_EQ(Find(L"STRINGTABLE", L"IDS_ERROR "), nullptr);
    EXPECT_EQ(Find(L"IDD_ADDBOOKMARK", L"idok"), nullptr);

    // Keys the program spells in another case than the rows: only the rows' spelling answers.
    const std::pair<const wchar_t*, const wchar_t*> spellings[] = {
        {L"lang_pause", L"lang_Pause"}, {L"lang_playing", L"lang_Playing"}, {L"lang_EVR_rl", L"lang_EVR_RL"},
        {L"lang_TTSOn", L"Lang_TTSOn"}, {L"lang_TTSOff", L"Lang_TTSOff"},
    };
    for (const auto& [asked, row] : spellings) {
        // Both halves are needed. The second shows that the row exists, so the null in the first
        // comes from the spelling and not from an absent row.
        EXPECT_EQ(Find(L"STRINGTABLE", asked), nullptr) << Narrow(asked);
        EXPECT_NE(Find(L"STRINGTABLE", row), nullptr) << Narrow(row);
    }

    // Section names that are not in the index give null, even with a key such as IDOK that other
    // sections do have.
    EXPECT_EQ(Find(L"DIALOG", L"IDOK"), nullptr);
    EXPECT_EQ(Find(L"GENERAL", L"CODEPAGE"), nullptr);
    // IDD_TAB_GALLERY is one of the dialogs without a caption row. The next line finds another key
    // there, which shows that the section itself is present.
    EXPECT_EQ(Find(L"IDD_TAB_GALLERY", L"IDD_TAB_GALLERY"), nullptr);
    EXPECT_NE(Find(L"IDD_TAB_GALLERY", L"IDC_ST_TIME"), nullptr);
}

TEST_F(BuiltInTables, SameKeyDiffersBySection) {
    // Seven keys, as many as the ID_SB_ rows counted in STRINGTABLE above. ID_SB_OPEN, for
    // example, reads "Open subtitles" there but just "Open" in the menu.
    const wchar_t* const sbKeys[] = {L"ID_SB_OPEN",    L"ID_SB_SAVE", L"ID_SB_FINDSYNC", L"ID_SB_PLAYSYNC",
                                     L"ID_SB_SELSYNC", L"ID_SB_FW05", L"ID_SB_BW05"};
    for (const wchar_t* key : sbKeys) {
        // Both rows are required first, because a missing one would read as the marker text,
        // differ from the other and let the comparison pass.
        ASSERT_NE(Find(L"STRINGTABLE", key), nullptr) << Narrow(key);
        ASSERT_NE(Find(L"MENU", key), nullptr) << Narrow(key);
        EXPECT_NE(Text(L"STRINGTABLE", key), Text(L"MENU", key)) << Narrow(key);
    }
    EXPECT_NE(Text(L"IDD_PAGE_SUBTITLE", L"IDC_STATIC_261"), Text(L"IDD_PAGE_MESSAGE", L"IDC_STATIC_261"));
}

// Covers the rows kept apart from the shipped ones in the added lists: they must be reachable
// through the same lookup and must not collide with a shipped key.
TEST_F(BuiltInTables, AddedRowsFillKeysTheProgramAsksFor) {
    const auto* st = Section(L"STRINGTABLE");
    const auto* menu = Section(L"MENU");
    ASSERT_FALSE(st->added.empty());
    ASSERT_FALSE(menu->added.empty());
    for (const auto* s : {st, menu}) {
        std::set<std::wstring_view> shipped;
        for (const auto& r : s->rows)
            shipped.insert(r.key);
        for (const auto& r : s->added) {
            // An added row may only fill a gap. A key present in both lists would compete for one
            // slot in the section's table.
            EXPECT_FALSE(shipped.count(r.key)) << Narrow(r.key);
            EXPECT_FALSE(r.text.empty()) << Narrow(r.key);
            // Stricter than for shipped rows, of which 258 repeat their key as the text: an added
            // row has to bring real wording.
            EXPECT_NE(r.text, r.key) << Narrow(r.key);
            const std::wstring* found = Find(s->name, r.key);
            ASSERT_NE(found, nullptr) << Narrow(r.key);
            EXPECT_EQ(*found, r.text);
        }
    }
    // These keys only have to be found; the check does not care which of the two lists a row comes
    // from.
    for (const wchar_t* key :
         {L"IDS_DMB_SCANNING", L"IDS_ERROR_AT_DMBSKIN_CREATE", L"IDS_LUMO_REGIST_SUCCESS",
          L"lang_JamakFileExist", L"IDS_THEME_FONT_DISPLAYED_NAME_31", L"IDS_SETTING_FILTER_BUILTIN_TS_DESC",
          L"IDS_MODULE_VERIFY_ERROR", L"Lang_Streamer_Error", L"TT_FAVOR_ON"})
        EXPECT_NE(Find(L"STRINGTABLE", key), nullptr) << Narrow(key);
    EXPECT_NE(Find(L"MENU", L"ID_FIND_SUBTITLE"), nullptr);

    // The streaming-service errors are asked for under YS keys; they read like the GS rows.
    const wchar_t* const suffixes[] = {L"",         L"_LOGIN", L"_LOGIN_ID",      L"_LOGIN_PASS",
                                       L"_MAXUSER", L"_MOVIE", L"_MOVIE_CHECKIN", L"_VERSION"};
    for (const wchar_t* suffix : suffixes) {
        const std::wstring ys = std::wstring(L"IDS_YNF_ERROR_YS") + suffix;
        const std::wstring gs = std::wstring(L"IDS_YNF_ERROR_GS") + suffix;
        EXPECT_EQ(Text(L"STRINGTABLE", ys), Text(L"STRINGTABLE", gs)) << Narrow(ys);
    }
}

// Emptying the index is for good: the next call hands back the same, empty index. Run in
// a child process so that the other tests keep their tables.
TEST(BuiltInTablesDeathTest, EmptiedIndexIsNotRebuilt) {
    // The threadsafe style starts the test program afresh for the child, where a plain fork would
    // inherit an index already built by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Memory changed in the child is lost to the parent, so the verdict travels as the exit code,
    // 0 for success. The MENU table is fetched before the clear, since at() would throw
    // afterwards. Its pointer stays usable because the index holds only pointers to the section
    // tables.
    EXPECT_EXIT(
        {
            BuiltInTableIndex* first = GetBuiltInEnglishTables();
            BuiltInSectionTable* menu = first->at(L"MENU");
            first->clear();
            BuiltInTableIndex* again = GetBuiltInEnglishTables();
            const bool ok = again == first && again->empty() &&
                            FindBuiltInText(*again, L"MENU", L"ID_OPEN") == nullptr &&
                            menu->count(L"ID_OPEN") == 1; // the section table itself stays
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The start-up builds the tables on a thread of its own while the UI thread may already
// ask for them: every caller gets the one index, whole. In a child process, so that the
// tables are built there for the first time.
TEST(BuiltInTablesDeathTest, CallersOnSeveralThreadsGetTheOneWholeIndex) {
    // Needed for the race to take place at all: in a forked copy the index could already exist,
    // and the threads would merely read a finished pointer.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each thread writes its own slot, and the slots are read only after all joins, so the test
    // adds no race of its own. The first index must hold all sections and answer a lookup, and the
    // other three pointers must equal it. The null check comes first to guard the size call.
    EXPECT_EXIT(
        {
            BuiltInTableIndex* seen[4] = {};
            std::vector<std::thread> threads;
            for (auto& s : seen)
                threads.emplace_back([&s] { s = GetBuiltInEnglishTables(); });
            for (auto& t : threads) t.join();
            bool ok = seen[0] && seen[0]->size() == BuiltInSections().size() &&
                      FindBuiltInText(*seen[0], L"MENU", L"ID_OPEN") != nullptr;
            for (auto* s : seen) ok = ok && s == seen[0];
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
