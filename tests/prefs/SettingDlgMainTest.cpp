// The preferences window: where it opens, the category skin and sheets, the
// reset and wizard results, and what happens to the pages when it closes.

#include "tests/common/FixtureTools.h"
#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "common/UILanguage.h"
#include "lang/BuiltInControlIdMap.h"
#include "lang/BuiltInTables.h"
#include "platform/text/TextConv.h"
#include "lang/ResourceIds.h"
#include "skin/YXConButton.h"

namespace setting_frame_test {

using namespace prefs_test;

class SettingFrame : public PrefsFixture {};

struct OpenCase {
    int category, page;       // what the opener asks for
    int lastCategory, lastPage; // what the last close left
    int wantCategory, wantPage;
};

TEST_F(SettingFrame, OpensAtTheRequestedOrLastCategoryAndPage) {
    const OpenCase cases[] = {
        {-1, -1, 0, 0, 0, 0}, // first opening of the run
        {0, 7, 0, 0, 0, 7},   // the Update page
        {-1, -1, 3, 2, 3, 2}, // the place it was closed at
        {1, -1, 4, 2, 1, 2},  // a page of -1 is the last page
        {2, 3, 0, 0, 2, 3},   {2, 1, 0, 0, 2, 1}, {3, 4, 0, 0, 3, 4}, {4, 2, 0, 0, 4, 2}, {5, 3, 0, 0, 5, 3}, {6, 4, 0, 0, 6, 4},
        {9, 2, 0, 0, 0, 0},   // outside the table: the first category, not an index
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "open " << c.category << "," << c.page);
        g_setting.nLastPrefCategory = c.lastCategory;
        g_setting.nLastPrefPage = c.lastPage;
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = c.category;
        frame.m_nRequestPage = c.page;
        const INT_PTR result = RunFrame(frame, {[&] {
            EXPECT_EQ(g_pSettingDlgMain, &frame);
            EXPECT_EQ(frame.CurrentCategory(), c.wantCategory);
            CSettingPropertySheet* sheet = frame.Sheet(c.wantCategory);
            ASSERT_NE(sheet, nullptr);
            EXPECT_TRUE(sheet->IsWindowVisible());
            EXPECT_EQ(sheet->GetActiveIndex(), c.wantPage);
            for (int i = 0; i < kSettingCategoryCount; ++i)
                if (i != c.wantCategory) { EXPECT_EQ(frame.Sheet(i), nullptr) << "sheet " << i; }
            // The sheet makes its first page with itself; the others wait for their tab.
            for (int p = 0; p < sheet->GetPageCount(); ++p)
                EXPECT_EQ(PageWindow(frame, c.wantCategory, p) != nullptr, p == 0 || p == c.wantPage) << "page " << p;
            for (int i = 0; i < kSettingCategoryCount; ++i) {
                YXConButton* button = frame.CategoryButton(i);
                ASSERT_NE(button, nullptr) << "category button " << i;
                EXPECT_EQ(button->checked, i == c.wantCategory ? 1 : 0);
            }
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(g_pSettingDlgMain, nullptr);
        EXPECT_EQ(g_setting.nLastPrefCategory, c.wantCategory);
        EXPECT_EQ(g_setting.nLastPrefPage, c.wantPage);
    }
}

TEST_F(SettingFrame, CategoryButtonsMakeSheetsOnceAndSwitchThem) {
    CSettingDlgMain frame(nullptr);
    RunFrame(frame, {[&] {
        // The skin's button posts its command id to the frame.
        YXConButton* playback = frame.CategoryButton(1);
        ASSERT_NE(playback, nullptr);
        EXPECT_EQ(playback->texts[0], L"Playback");
        frame.SendMessage(WM_COMMAND, IDC_BUTTON1, 0);
        EXPECT_EQ(frame.CurrentCategory(), 1);
        CSettingPropertySheet* sheet = frame.Sheet(1);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetPageCount(), 4);
        EXPECT_NE(PageWindow(frame, 1, 0), nullptr);
        EXPECT_EQ(PageWindow(frame, 1, 1), nullptr);
        EXPECT_FALSE(frame.Sheet(0)->IsWindowVisible());
        EXPECT_TRUE(sheet->IsWindowVisible());
        EXPECT_EQ(playback->checked, 1);
        EXPECT_EQ(frame.CategoryButton(0)->checked, 0);
        frame.SendMessage(WM_COMMAND, IDC_BUTTON0, 0);
        EXPECT_EQ(frame.Sheet(1), sheet) << "a sheet is made once";
        EXPECT_TRUE(frame.Sheet(0)->IsWindowVisible());
        EXPECT_FALSE(sheet->IsWindowVisible());
        // The tabs carry the pages' captions.
        EXPECT_EQ(sheet->GetPageCount(), 4);
        for (int c = 2; c < kSettingCategoryCount; ++c) frame.SendMessage(WM_COMMAND, frame.CategoryCommandIds()[c], 0);
        const int counts[kSettingCategoryCount] = {8, 4, 4, 5, 3, 4, 5};
        for (int c = 0; c < kSettingCategoryCount; ++c) EXPECT_EQ(frame.Sheet(c)->GetPageCount(), counts[c]);
        frame.SendMessage(WM_CLOSE, 0, 0);
    }});
    EXPECT_EQ(g_setting.nLastPrefCategory, 6);
}

struct ResetCase {
    const char* name;
    int command;
    std::vector<std::pair<int, int>> answers; // result, check box
    INT_PTR result;
    size_t boxes;
};

TEST_F(SettingFrame, ResetAndWizardEndTheDialogWithTheirResults) {
    const ResetCase cases[] = {
        {"reset keeping bookmarks", IDC_BUTTON_INIT, {{IDYES, 1}, {IDOK, -1}}, kSettingResultResetKeepBookmarks, 2},
        {"reset removing bookmarks", ID_SETTING_INIT, {{IDYES, 0}, {IDOK, -1}}, kSettingResultResetRemoveBookmarks, 2},
        {"reset declined", IDC_BUTTON_INIT, {{IDNO, 1}}, IDOK, 1},
        {"wizard", ID_SETTING_WIZARD, {{IDYES, -1}, {IDOK, -1}}, kSettingResultWizard, 2},
        {"wizard declined", ID_SETTING_WIZARD, {{IDNO, -1}}, IDOK, 1},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearMessageDlgScript();
        for (auto [answer, check] : c.answers) QueueMessageDlgAnswer(answer, check);
        CSettingDlgMain frame(nullptr);
        const INT_PTR result = RunFrame(frame, {[&] {
            frame.SendMessage(WM_COMMAND, c.command, 0);
            // A declined question leaves the frame open.
            if (c.result == IDOK) frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
        EXPECT_EQ(result, c.result);
        const auto shown = MessageDlgsShown();
        ASSERT_EQ(shown.size(), c.boxes);
        EXPECT_EQ(shown[0].caption, L"VEK Player");
        if (c.command != ID_SETTING_WIZARD) {
            EXPECT_EQ(shown[0].text, L"Are you sure you want to reset all settings to the default?");
            EXPECT_TRUE(shown[0].flags & MESSAGEDLG_CHECKBOXSET);
        }
        if (c.boxes == 2) { EXPECT_TRUE(shown[1].flags & MESSAGEDLG_TIMEOUT); }
    }
    // The Korean caption follows the language in effect.
    g_setting.nSettingLanguage = 0;
    ClearMessageDlgScript();
    QueueMessageDlgAnswer(IDNO);
    CSettingDlgMain frame(nullptr);
    RunFrame(frame, {[&] {
        frame.SendMessage(WM_COMMAND, IDC_BUTTON_INIT, 0);
        frame.SendMessage(WM_COMMAND, IDOK, 0);
    }});
    ASSERT_EQ(MessageDlgsShown().size(), 1u);
    EXPECT_EQ(MessageDlgsShown()[0].caption, L"벡플레이어");
}

TEST_F(SettingFrame, ClosingAppliesThePagesThatHaveWindows) {
    g_setting.bAutoSort = 0;
    g_setting.bCloseWhenStop = 0;
    CSettingDlgMain frame(nullptr);
    frame.m_nRequestCategory = 0;
    frame.m_nRequestPage = 0;
    RunFrame(frame, {[&] {
        HWND general = PageWindow(frame, 0, 0);
        ASSERT_NE(general, nullptr);
        CheckDlgButton(general, IDC_CK_AUTO_SORT, BST_CHECKED);
        // The Playback page is made but never shown: it reads and writes nothing.
        frame.SendMessage(WM_COMMAND, IDC_BUTTON1, 0);
        HWND playback = PageWindow(frame, 1, 0);
        ASSERT_NE(playback, nullptr);
        CheckDlgButton(playback, IDC_CK_CLOSEWHENSTOP, BST_CHECKED);
        EXPECT_EQ(g_setting.bAutoSort, 0) << "not before the page is applied";
        // Esc closes the frame like Close.
        frame.SendMessage(WM_COMMAND, IDCANCEL, 0);
    }});
    EXPECT_EQ(g_setting.bAutoSort, 1);
    EXPECT_EQ(g_setting.bCloseWhenStop, 1);
}

TEST_F(SettingFrame, ClosingLeavesThePagesNeverOpenedAlone) {
    // A stored value outside the Time Jump page's range survives a close
    // unless that page was opened: only an opened page reads and writes.
    struct Case {
        int page;         // the Playback tab shown when the frame closes
        bool timeJumpShown;
    };
    const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "closed on tab " << c.page);
        g_setting.dwSeekValue3 = 3600;
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 1;
        frame.m_nRequestPage = c.page;
        RunFrame(frame, {[&] {
            CSettingPropertySheet* sheet = frame.Sheet(1);
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->GetActiveIndex(), c.page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
        if (c.timeJumpShown)
            EXPECT_NE(g_setting.dwSeekValue3, 3600) << "the opened page writes what its spin holds";
        else
            EXPECT_EQ(g_setting.dwSeekValue3, 3600);
    }
}

TEST_F(SettingFrame, PagesKeepTheirEnglishTextsBesideASmallLanguageFile) {
    // A start-up that finds a language file empties the built-in index before
    // the first page is made; the file translates one text of the General page.
    BuiltInTableIndex* index = GetBuiltInEnglishTables();
    struct Restore {
        BuiltInTableIndex* index;
        BuiltInTableIndex kept;
        ~Restore() {
            *index = kept;
            RegisterPageTemplates();
        }
    } restore{index, *index};
    index->clear();
    const std::wstring file = ScratchFolder(L"small-language") + L"small.ini";
    ASSERT_TRUE(fixture::WriteText(vek::text::WideToUtf8(file), "[GENERAL]\r\nCODEPAGE=1252\r\n[IDD_PAGE_GEN]\r\n"
                                                               "IDC_CK_AUTO_SORT=Liste selbst sortieren\r\n"));
    ControlIdMap idMap;
    FillBuiltInControlIdMap(idMap);
    ASSERT_EQ(CUILanguage::GetInstance().Load(file, L"", &idMap), 1);
    RegisterPageTemplates(); // what the first opening of the run registers

    CSettingDlgMain frame(nullptr);
    frame.m_nRequestCategory = 0;
    frame.m_nRequestPage = 0;
    RunFrame(frame, {[&] {
        HWND general = PageWindow(frame, 0, 0);
        ASSERT_NE(general, nullptr);
        const struct {
            int id;
            const wchar_t* text;
        } rows[] = {
            {IDC_CK_AUTO_SORT, L"Liste selbst sortieren"},    // the file's text
            {IDC_CK_ONTOP, L"Always on top"},                 // the layout's own
            {IDC_CK_MESSAGE, L"Show messages"},
        };
        for (const auto& row : rows) {
            wchar_t text[128] = {};
            GetDlgItemTextW(general, row.id, text, 128);
            EXPECT_EQ(std::wstring(text), row.text) << "control " << row.id;
        }
        frame.SendMessage(WM_COMMAND, IDOK, 0);
    }});
}

TEST_F(SettingFrame, EscReleasedOverTheFrameEndsItWithoutAResultOfItsOwn) {
    g_setting.bAutoSort = 0;
    CSettingDlgMain frame(nullptr);
    frame.m_nRequestCategory = 0;
    frame.m_nRequestPage = 0;
    auto releaseEsc = [&] {
        CheckDlgButton(PageWindow(frame, 0, 0), IDC_CK_AUTO_SORT, BST_CHECKED);
        // Released over a control it is that control's key; over the frame it ends the loop.
        PostMessageW(GetDlgItem(frame.m_hWnd, IDC_BUTTON_INIT), WM_KEYUP, VK_ESCAPE, 0);
        PostMessageW(frame.m_hWnd, WM_KEYUP, VK_ESCAPE, 0);
    };
    const INT_PTR result = RunFrame(frame, {releaseEsc});
    EXPECT_EQ(result, -1);
    EXPECT_EQ(g_pSettingDlgMain, nullptr);
    EXPECT_EQ(g_setting.bAutoSort, 1) << "the pages were applied as for any close";
    EXPECT_TRUE(MessageDlgsShown().empty());
}

} // namespace setting_frame_test
