// Ctrl+F over the playlist window opens the search box on it, which finds the
// entries as the user types; anywhere else the key seeks forward.

#include "dialogs/DlgSearchPlaylist.h"
#include "lang/ResourceIds.h"
#include "mainwnd/SkinControlIds.h"
#include "online/PlayListMain.h"
#include "skin/YXConListBox.h"
#include "skin/YXWindowMain.h"
#include "tests/mainwnd/part4/Part4TestSupport.h"

#include <gtest/gtest.h>

namespace playlist_search_test {

class PlaylistSearch : public mainwndtest::MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        part4test::ResetSettingsForSkinTests();
        wnd = std::make_unique<part4test::BoxWnd>();
    }
    void Search() { wnd->SendMessage(WM_COMMAND, ID_FFORSEARCH, 0); }
};

TEST_F(PlaylistSearch, CtrlFOverThePlaylistOpensTheSearchBoxElsewhereItSeeks) {
    Create();
    YXWindowMain* playlist = wnd->SkinChildWindow(mainwnd::kSkinPlaylistWindow);
    ASSERT_NE(playlist, nullptr);
    ASSERT_NE(playlist->m_hWnd, nullptr);
    ASSERT_NE(wnd->m_pPlayList, nullptr);
    ASSERT_NE(wnd->m_pPlaylistBox, nullptr);
    for (const wchar_t* title : {L"alpha", L"bravo", L"charlie"}) {
        PlaylistAddRequest add;
        add.strTitle = title;
        add.strPath = std::wstring(L"/media/") + title + L".mkv";
        wnd->m_pPlayList->AddPlaylistFile(add);
    }

    // The main window active: the key seeks.
    ::SetActiveWindow(wnd->m_hWnd);
    wnd->calls.clear();
    Search();
    EXPECT_TRUE(wnd->Has(L"OnFF"));
    EXPECT_EQ(wnd->m_pSearchDlg, nullptr);

    // The playlist window active: a search box on it, and no seek.
    ::ShowWindow(playlist->m_hWnd, SW_SHOW);
    ::SetActiveWindow(playlist->m_hWnd);
    ASSERT_EQ(::GetActiveWindow(), playlist->m_hWnd);
    wnd->calls.clear();
    Search();
    EXPECT_FALSE(wnd->Has(L"OnFF"));
    DlgSearchPlaylist* box = wnd->m_pSearchDlg;
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->m_hWnd, nullptr);
    EXPECT_TRUE(::IsWindowVisible(box->m_hWnd));
    EXPECT_EQ(::GetParent(box->m_hWnd), playlist->m_hWnd);

    // Typing searches: the entry whose title holds the text is selected.
    ::SetFocus(box->m_editSearch.m_hWnd);
    for (wchar_t c : std::wstring(L"RAV")) ::SendMessageW(box->m_editSearch.m_hWnd, WM_CHAR, c, 0);
    const auto& rows = wnd->m_pPlaylistBox->items;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].flags & 1, 1);
    EXPECT_EQ(rows[0].flags & 1, 0);

    // Another Ctrl+F over the playlist replaces the box.
    ::SetActiveWindow(playlist->m_hWnd);
    Search();
    ASSERT_NE(wnd->m_pSearchDlg, nullptr);
    EXPECT_NE(wnd->m_pSearchDlg->m_hWnd, nullptr);
}

} // namespace playlist_search_test
