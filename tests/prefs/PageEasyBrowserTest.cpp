// The Easy Browser page: its lists and radios from the settings, the start
// folder chosen through the folder browser, everything stored on close and
// kept through the registry.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/ShellHelpers.h"
#include "lang/ResourceIds.h"
#include "platform/ui/UiLayer.h"

#include <optional>

namespace page_easy_browser_test {

using namespace prefs_test;

// Opens the settings frame at category 0, page 3 and compares the page with g_setting before,
// during and after its life. WithPage() runs the test's body on the open page and then sends IDOK,
// which makes the page store its controls. The folder browser is answered from a queue, so an
// answer has to be queued before the button is clicked. The round trip then goes on through Save()
// and Reset(true).
class EasyBrowserPage : public PrefsFixture {
protected:
    void WithPage(const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 0;
        frame.m_nRequestPage = 3;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 0, 3);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    // Reads the start folder as shown, which can differ from g_setting until the page closes. A
    // text of 1024 characters or more would come back cut.
    static std::wstring EditText(HWND page) {
        wchar_t text[1024] = {};
        GetDlgItemTextW(page, IDC_ED_STARTFOLDER, text, 1024);
        return text;
    }
};

TEST_F(EasyBrowserPage, ShowsTheSettingsAndTheDocumentsFolderWhenNoneIsSet) {
    g_setting.iNavColor = 2;
    g_setting.iNavCoordi = 4;
    g_setting.bNavTopFullPath = 7; // any non-zero value is "Full path"
    g_setting.bNavUserStartPath = 0;
    g_setting.sNavUserPath.clear();
    WithPage([&](HWND page) {
        EXPECT_EQ(ItemText(page, IDC_CB_COLOR, 0), L"(Default Theme)");
        EXPECT_EQ(ItemText(page, IDC_CB_COLOR, 2), L"Greenish ocean");
        EXPECT_EQ(Selection(page, IDC_CB_COLOR), 2);
        EXPECT_EQ(ItemText(page, IDC_CB_COORDI, 4), L"1920 x 1080");
        EXPECT_EQ(Selection(page, IDC_CB_COORDI), 4);
        EXPECT_EQ(ItemText(page, IDC_CB_TITLE, 1), L"Full path");
        EXPECT_EQ(Selection(page, IDC_CB_TITLE), 1);
        EXPECT_TRUE(Checked(page, IDC_RD_LASTFOLDER));
        EXPECT_FALSE(Checked(page, IDC_RD_USERSETFOLDER));
        // The setting is empty, so the page shows the documents folder in its place.
        EXPECT_EQ(EditText(page), Yul::GetDocumentsSubfolder(L"", TRUE));
        EXPECT_EQ(g_setting.bNavTopFullPath, 7) << "nothing stored before the close";
    });
    // The close stores the selected row and not the old number: 7 was shown as row 1 and comes
    // back as 1.
    EXPECT_EQ(g_setting.bNavTopFullPath, 1);
    // The folder is stored although the radio for the last folder is the one checked.
    EXPECT_EQ(g_setting.sNavUserPath, Yul::GetDocumentsSubfolder(L"", TRUE)) << "the shown folder is stored";
}

// What the folder browser returns and what the page keeps: the root as it
// is, any other folder with '/' at its end, a cancel changes nothing.
struct FolderCase {
    // No value stands for a cancelled folder browser.
    std::optional<std::wstring> answer;
    // Expected both in the edit field after the click and in sNavUserPath after the round trip.
    std::wstring stored;
};

TEST_F(EasyBrowserPage, StartFolderChoiceAndRoundTripThroughTheRegistry) {
    const FolderCase cases[] = {
        {std::wstring(L"/"), L"/"},
        {std::wstring(L"/media/films"), L"/media/films/"},
        {std::wstring(L"/media/series/"), L"/media/series/"},
        {std::nullopt, L"/old/place/"},
    };
    for (const FolderCase& c : cases) {
        // The settings outlive a pass of the loop, so the values stored by the case before are
        // dropped first.
        g_setting.Reset(false);
        g_setting.sNavUserPath = L"/old/place/";
        g_setting.bNavUserStartPath = 0;
        vek::ui::testing::QueueFolderAnswer(c.answer);
        WithPage([&](HWND page) {
            EXPECT_EQ(EditText(page), L"/old/place/");
            Click(page, IDC_BTN_STARTFOLDER);
            EXPECT_EQ(EditText(page), c.stored);
            // Checks the last argument and clears the other radios between the first two, as a
            // user's click would.
            CheckRadioButton(page, IDC_RD_LASTFOLDER, IDC_RD_USERSETFOLDER, IDC_RD_USERSETFOLDER);
            ChooseRow(page, IDC_CB_COLOR, 1);
            ChooseRow(page, IDC_CB_COORDI, 0);
            ChooseRow(page, IDC_CB_TITLE, 0);
        });
        const auto shown = vek::ui::testing::FoldersShown();
        ASSERT_FALSE(shown.empty());
        // The list of shown folder browsers is not cleared between the cases, so the last entry is
        // the one of this pass.
        EXPECT_EQ(shown.back().title, L"Settings");
        g_setting.Save();
        // Reads the saved values back, so the checks below see what Save() wrote and not what the
        // page left in memory.
        g_setting.Reset(true);
        EXPECT_EQ(g_setting.sNavUserPath, c.stored);
        EXPECT_EQ(g_setting.bNavUserStartPath, 1);
        EXPECT_EQ(g_setting.iNavColor, 1);
        EXPECT_EQ(g_setting.iNavCoordi, 0);
        EXPECT_EQ(g_setting.bNavTopFullPath, 0);
    }
}

TEST_F(EasyBrowserPage, LanguageChangeRefillsFromTheSettingsNotTheUnsavedChoice) {
    g_setting.iNavColor = 0;
    g_setting.bNavTopFullPath = 0;
    WithPage([&](HWND page) {
        ChooseRow(page, IDC_CB_COLOR, 2);
        ChooseRow(page, IDC_CB_TITLE, 1);
        // The lists are filled again from g_setting, where both values are still 0. The choices of
        // row 2 and row 1 above are lost, since nothing is stored before the close.
        SendMessageW(page, WM_LANGUAGECHANGED, 0, 0);
        EXPECT_EQ(Selection(page, IDC_CB_COLOR), 0);
        EXPECT_EQ(Selection(page, IDC_CB_TITLE), 0);
        EXPECT_EQ(ItemText(page, IDC_CB_COLOR, 1), L"Blue screen");
    });
}

} // namespace page_easy_browser_test
