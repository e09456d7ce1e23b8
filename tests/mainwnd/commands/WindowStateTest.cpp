// The taskbar switch (the window keeps its taskbar entry when the desktop
// has no tray), and adding the open file or its folder to the favourites.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"

namespace commandstest {
namespace {

class WindowStateTest : public CommandsFixture {
protected:
    void Command(int id) { wnd->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

// The real tray operation, not the recorded one of the other tests.
class TrayWnd : public HandlerWnd {
public:
    void ShowTrayIcon(BOOL reshow) override { CBaseWnd::ShowTrayIcon(reshow); }
};

TEST_F(WindowStateTest, TaskbarEntryStaysWithoutATray) {
    wnd = std::make_unique<TrayWnd>();
    HandlerWnd& w = Create();
    w.ShowWindow(SW_SHOWNORMAL);
    g_setting.bShowTrayIcon = 1;
    w.ShowTrayIcon(TRUE);
    const LONG style = ::GetWindowLongW(w.m_hWnd, GWL_EXSTYLE);
    // The headless desktop has no tray: the window stays reachable.
    EXPECT_FALSE(style & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(style & WS_EX_APPWINDOW);
    EXPECT_TRUE(w.IsWindowVisible());
    // Value 2: no taskbar entry and no tray icon, as asked.
    g_setting.bShowTrayIcon = 2;
    w.ShowTrayIcon(FALSE);
    EXPECT_TRUE(::GetWindowLongW(w.m_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    g_setting.bShowTrayIcon = 0;
    w.ShowTrayIcon(FALSE);
    EXPECT_FALSE(::GetWindowLongW(w.m_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
}

TEST_F(WindowStateTest, FavouritesAskFirst) {
    HandlerWnd& w = Create();
    g_setting.lstFavorites.clear();
    Command(ID_FAVORITE_ADDFILE); // no graph
    w.hasGraph = true;
    w.mediaPath = L"/films/holiday.mkv";
    QueueMessageDlgAnswer(IDNO);
    Command(ID_FAVORITE_ADDFILE);
    EXPECT_TRUE(g_setting.lstFavorites.empty());
    QueueMessageDlgAnswer(IDYES);
    Command(ID_FAVORITE_ADDFILE);
    QueueMessageDlgAnswer(IDYES);
    Command(ID_FAVORITE_ADDFOLDER);
    const auto shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, L"Add current file to Favorites?");
    EXPECT_EQ(shown[2].text, L"Add current directory to Favorites?");
    ASSERT_EQ(g_setting.lstFavorites.size(), 2u);
    EXPECT_NE(g_setting.lstFavorites.front().find(L"||/films/holiday.mkv"), std::wstring::npos);
    EXPECT_NE(g_setting.lstFavorites.back().find(L"||/films"), std::wstring::npos);
    EXPECT_EQ(g_setting.lstFavorites.back().back(), L's'); // no trailing slash
}

} // namespace
} // namespace commandstest
