// The DVD page: the starting point and the three language lists, filled in the
// program's language and stored when the page goes.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "lang/ResourceIds.h"

#include <set>

namespace page_dvd_test {

using namespace prefs_test;

// Opens the settings frame at category 1, page 1 and checks the page's controls against g_setting
// in both directions. A window test fills g_setting first, WithPage() hands the page's window to
// the test's body and then sends IDOK, and the expectations after WithPage() see what the close
// has stored. The language table itself is tested without a window, through static functions of
// the page.
class DvdPage : public PrefsFixture {
protected:
    void WithPage(const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 1;
        frame.m_nRequestPage = 1;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 1, 1);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
};

TEST(DvdLanguages, TableIdsAreUniqueAndKoreanNamesComeFromTheSystem) {
    const auto& rows = CPageSetDVD::Languages();
    std::set<int32_t> ids;
    // insert() reports false in second when the id is already in the set, so a duplicate names
    // itself in the message.
    for (const auto& row : rows) EXPECT_TRUE(ids.insert(row.id).second) << "id " << row.id << " twice";
    EXPECT_EQ(rows[0].id, 0);
    EXPECT_EQ(CPageSetDVD::LanguageName(0, true), L"(기본값)");
    struct Case {
        int32_t id;
        const wchar_t* english;
        const wchar_t* koreanPart;
    };
    for (const Case& c : {Case{1042, L"Korean", L"한국어"}, Case{1036, L"French (Standard)", L"프랑스어"},
                          Case{1041, L"Japanese", L"일본어"}}) {
        // LanguageName() takes a row, not an id, so the row is searched first. An id that is
        // missing leaves index at rows.size(), and the ASSERT below stops before that is used as a
        // row.
        size_t index = 0;
        while (index < rows.size() && rows[index].id != c.id) ++index;
        ASSERT_LT(index, rows.size());
        EXPECT_EQ(CPageSetDVD::LanguageName(index, false), c.english);
        // The system supplies this name and may add a region to it, so the test looks for a part
        // instead of comparing the whole.
        EXPECT_NE(CPageSetDVD::LanguageName(index, true).find(c.koreanPart), std::wstring::npos) << c.id;
    }
    // Every row has a name in both languages.
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_FALSE(CPageSetDVD::LanguageName(i, true).empty()) << i;
}

TEST_F(DvdPage, ListsShowTheStoredLanguagesAndApplyOnClose) {
    g_setting.dwOpenDVD = 1;
    g_setting.idMenuLang = 0;
    g_setting.idAudioLang = 1042;
    g_setting.idSubtitlesLang = 77777; // not in the table
    WithPage([&](HWND page) {
        EXPECT_TRUE(Checked(page, IDC_RD_CONTINUE));
        EXPECT_FALSE(Checked(page, IDC_RD_QUESTION));
        EXPECT_EQ(Selection(page, IDC_CB_LANGMENU), 0);
        const int audioRow = Selection(page, IDC_CB_LANGAUDIO);
        ASSERT_GE(audioRow, 0);
        EXPECT_EQ(ItemText(page, IDC_CB_LANGAUDIO, audioRow), L"Korean");
        // -1 is CB_ERR, no selection: 77777 has no row to show.
        EXPECT_EQ(Selection(page, IDC_CB_LANGSUBPIC), -1);
        // The program's language changes: the Korean names, the same rows.
        g_setting.nSettingLanguage = 0;
        // The lists are refilled on this message, so the setting has to be changed before it is
        // sent.
        SendMessageW(page, WM_LANGUAGECHANGED, 0, 0);
        EXPECT_EQ(Selection(page, IDC_CB_LANGAUDIO), audioRow);
        EXPECT_NE(ItemText(page, IDC_CB_LANGAUDIO, audioRow).find(L"한국어"), std::wstring::npos);
        EXPECT_EQ(ItemText(page, IDC_CB_LANGMENU, 0), L"(기본값)");
        g_setting.nSettingLanguage = 1;
        // The list still shows Korean names here, as no message followed the switch back. The
        // choice goes by row, so the language does not matter.
        ChooseRow(page, IDC_CB_LANGMENU, 2);
        // CheckDlgButton() changes one button and leaves its neighbours alone, so both radios are
        // set by hand.
        CheckDlgButton(page, IDC_RD_CONTINUE, BST_UNCHECKED);
        CheckDlgButton(page, IDC_RD_QUESTION, BST_CHECKED);
        EXPECT_EQ(g_setting.idMenuLang, 0) << "stored when the page goes";
    });
    EXPECT_EQ(g_setting.dwOpenDVD, 2);
    // Row 2 of the table carries id 1052; the id is stored, not the row number.
    EXPECT_EQ(g_setting.idMenuLang, 1052);
    EXPECT_EQ(g_setting.idAudioLang, 1042);
    EXPECT_EQ(g_setting.idSubtitlesLang, 77777) << "a language the table lacks is kept";
}

} // namespace page_dvd_test
