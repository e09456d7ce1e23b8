/*
 * Checks the playlist search box by typing into it and pressing its button while a recording
 * target notes the calls it receives. The dialog is modeless, so each test creates it, acts on it
 * directly and destroys it at the end.
 */
#include "dialogs/DlgSearchPlaylist.h"

#include "lang/ResourceIds.h"
#include "tests/dialogs/DialogsTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Keeps the calls in order, with the text and the restart flag of each.
struct RecordingSearch : IOnSearch {
    void OnSearch(const std::wstring& text, BOOL restart) override { calls.emplace_back(text, restart); }
    std::vector<std::pair<std::wstring, BOOL>> calls;
};

class DlgSearchPlaylistTest : public dialogs_test::DialogHeadless {};

TEST_F(DlgSearchPlaylistTest, SearchesAsTheUserTypesAndOnTheButton) {
    // Declared before the dialog, which holds a pointer to it, and so destroyed after it.
    RecordingSearch target;
    DlgSearchPlaylist dialog(nullptr, &target);
    ASSERT_TRUE(dialog.Create(DlgSearchPlaylist::IDD, nullptr));
    dialog.ShowWindow(SW_SHOW);
    EXPECT_EQ(uitest::TextOf(dialog.m_hWnd), L"Playlist Search");
    EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, ID_BT_SEARCH)), L"Search");
    EXPECT_EQ(GetFocus(), dialog.m_editSearch.m_hWnd);
    HWND edit = GetDlgItem(dialog.m_hWnd, IDC_EDIT_SEARCH);
    SetWindowTextW(edit, L"beat");
    dialogs_test::Press(dialog.m_hWnd, ID_BT_SEARCH);
    SetWindowTextW(edit, L"");
    // Changing the text searches at once with restart set, while the button repeats the same text
    // without it. Clearing the field counts as a change too and reports an empty text.
    const std::vector<std::pair<std::wstring, BOOL>> expected = {{L"beat", 1}, {L"beat", 0}, {L"", 1}};
    EXPECT_EQ(target.calls, expected);

    // Cancel hides the box and keeps it.
    dialogs_test::Press(dialog.m_hWnd, IDCANCEL);
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
    dialog.DestroyWindow();
}

TEST_F(DlgSearchPlaylistTest, WithoutTargetNothingIsSearched) {
    DlgSearchPlaylist dialog(nullptr, nullptr);
    ASSERT_TRUE(dialog.Create(DlgSearchPlaylist::IDD, nullptr));
    SetWindowTextW(GetDlgItem(dialog.m_hWnd, IDC_EDIT_SEARCH), L"x");
    // With a null target both ways of searching must pass quietly and leave the dialog open.
    dialogs_test::Press(dialog.m_hWnd, ID_BT_SEARCH);
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    dialog.DestroyWindow();
}

class DlgSearchPlaylistScreenshot : public dialogs_test::DialogQt {};

TEST_F(DlgSearchPlaylistScreenshot, ForReview) {
    RecordingSearch target;
    DlgSearchPlaylist dialog(nullptr, &target);
    ASSERT_TRUE(dialog.Create(DlgSearchPlaylist::IDD, nullptr));
    dialog.ShowWindow(SW_SHOW);
    SetWindowTextW(GetDlgItem(dialog.m_hWnd, IDC_EDIT_SEARCH), L"Beatles – Let it be");
    EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-search.png")));
    dialog.DestroyWindow();
}

} // namespace
