// A mini-app page's playlist calls, answered by the real window: the page's
// entries join the window's playlist under their titles, playing one makes
// it the window's current entry and shows it as a page, and clearing empties
// the list (the page's own tests answer for the window).

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "host/MiniAppPlayerCallback.h"
#include "online/PlayListMain.h"
#include "tests/platform/net/TestServer.h"

namespace miniapp_page_calls_test {

using openpathtest::OpenPathFixture;

class MiniAppPageCalls : public OpenPathFixture {};

TEST_F(MiniAppPageCalls, EntriesJoinTheWindowsPlaylistAndThePlayedOneIsCurrent) {
    // The add looks at what an address serves; a page is no playlist.
    nettest::HttpServer server([](const nettest::HttpRequest&, nettest::Peer& peer) {
        peer.Respond(200, "<html><body>page</body></html>", {{"Content-Type", "text/html"}});
    });
    IMiniAppPlayerCallback* page = wnd->MiniAppCallback();
    ASSERT_NE(page, nullptr);
    const std::wstring first = server.WideUrl("/first"), second = server.WideUrl("/second");

    page->EnqueueFile(first, L"First", 0);
    page->PlayFile(second, L"Second", 0);
    CPlayListMain* list = wnd->m_pPlayList;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetPathAt(0), first);
    EXPECT_EQ(list->GetPathAt(1), second);
    EXPECT_EQ(list->m_nCurrent, 1) << "the played entry is the window's current one";
    EXPECT_EQ(page->IsMiniAppItemShown(), 1) << "it is shown as a page, not opened as media";
    EXPECT_NE(wnd->State(), MLS_OPENING);

    // Playing an entry the list has plays it without adding it again.
    page->PlayFile(first, L"First", 0);
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->m_nCurrent, 0);

    page->ClearPlaylist();
    EXPECT_EQ(list->GetCount(), 0);
}

} // namespace miniapp_page_calls_test
