// The Subtitle Directory page: folders added and removed at once through the
// folder browser, the priority box stored when the page goes.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "platform/ui/UiLayer.h"

namespace page_subfolder_test {

using namespace prefs_test;

using Folders = std::vector<std::wstring>;

// Drives the subtitle folder page, at category 2, page 2, with prepared answers in place of a real
// folder browser. Answers are queued before the page opens, and the clicks on the add button use
// them up in order. Stored and Shown return the same vector type, so the setting and the list box
// can be compared directly, row order included. Adding and deleting are checked while the page is
// open, the priority box after WithPage has closed the frame.
class SubfolderPage : public PrefsFixture {
protected:
    void WithPage(const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 2;
        frame.m_nRequestPage = 2;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 2, 2);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    static Folders Stored() { return Folders(g_setting.lstSubFolders.begin(), g_setting.lstSubFolders.end()); }
    static Folders Shown(HWND page) {
        Folders rows;
        HWND list = GetDlgItem(page, IDC_LB_SUBFOLDER);
        const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // LB_GETTEXT is given no buffer size, so a row must fit in 512 characters with its
            // terminator.
            wchar_t text[512] = {};
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            rows.push_back(text);
        }
        return rows;
    }
};

TEST_F(SubfolderPage, AddAndDeleteChangeTheListAtOnce) {
    g_setting.lstSubFolders = {L"/media/old/"};
    // Answers of the folder browser, in order: a new folder, the same again,
    // the same with other case, a cancel, one that already ends with '/'.
    vek::ui::testing::QueueFolderAnswer(std::wstring(L"/data/Subs"));
    vek::ui::testing::QueueFolderAnswer(std::wstring(L"/data/Subs"));
    vek::ui::testing::QueueFolderAnswer(std::wstring(L"/data/subs"));
    vek::ui::testing::QueueFolderAnswer(std::nullopt);
    vek::ui::testing::QueueFolderAnswer(std::wstring(L"/x/"));
    WithPage([&](HWND page) {
        EXPECT_EQ(Shown(page), Folders{L"/media/old/"});
        // Five clicks use five answers but add three rows: the repeat and the cancel add nothing.
        // "/data/Subs" gains a final slash, "/data/subs" counts as another folder because of its
        // case, and "/x/" keeps its single slash.
        for (int i = 0; i < 5; ++i) Click(page, IDC_ADD);
        const Folders expected = {L"/media/old/", L"/data/Subs/", L"/data/subs/", L"/x/"};
        EXPECT_EQ(Stored(), expected) << "stored at once, exact duplicates left out";
        EXPECT_EQ(Shown(page), expected);
        const auto shown = vek::ui::testing::FoldersShown();
        // The cancelled browser counts too. The check has to stop the body on failure, since
        // entries 0 and 1 are indexed next.
        ASSERT_EQ(shown.size(), 5u);
        EXPECT_EQ(shown[0].title, L"Select your subtitle directory.");
        EXPECT_EQ(shown[0].owner, page);
        EXPECT_EQ(shown[1].selectedByCallback, L"/data/Subs/") << "opens at the folder chosen last";

        Click(page, IDC_DELETE); // nothing selected: nothing happens
        EXPECT_EQ(Stored(), expected);
        // Row 2 is "/data/subs/"; its neighbour differing only in case must survive the deletion.
        SendDlgItemMessageW(page, IDC_LB_SUBFOLDER, LB_SETCURSEL, 2, 0);
        Click(page, IDC_DELETE);
        EXPECT_EQ(Stored(), (Folders{L"/media/old/", L"/data/Subs/", L"/x/"}));
        EXPECT_EQ(Shown(page), Stored());
    });
}

TEST_F(SubfolderPage, FullListTakesNoMoreAndPriorityWaitsForTheClose) {
    g_setting.lstSubFolders.clear();
    // Fills the list to its limit of 1000, from "/f0/" to "/f999/", so the last entry shows
    // whether anything was appended.
    for (int i = 0; i < 1000; ++i) g_setting.lstSubFolders.push_back(L"/f" + std::to_wstring(i) + L"/");
    g_setting.bsubFolder_Priority = 0;
    // This folder is not in the list, so it is the limit and not the duplicate check that keeps it
    // out.
    vek::ui::testing::QueueFolderAnswer(std::wstring(L"/one/more"));
    WithPage([&](HWND page) {
        Click(page, IDC_ADD);
        EXPECT_EQ(g_setting.lstSubFolders.size(), 1000u);
        EXPECT_EQ(g_setting.lstSubFolders.back(), L"/f999/");
        ClickCheck(page, IDC_CK_PRIORITY, true);
        EXPECT_EQ(g_setting.bsubFolder_Priority, 0);
    });
    EXPECT_EQ(g_setting.bsubFolder_Priority, 1);
}

} // namespace page_subfolder_test
