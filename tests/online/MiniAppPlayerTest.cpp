// The mini-app host without browsers: the real database file, first-start
// bookmarks, the watch history's pending items and limit, the favourite
// state and calls without a main window.

#include "online/MiniAppPlayer.h"

#include "tests/common/FixtureTools.h"
#include "tests/online/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Writes down only plays, enqueued files and favourite states, so the tests can compare the whole
// log, or its first and last entry, without other calls in between.
class PlayerFakeMainWindow : public IMiniAppPlayerCallback {
public:
    std::vector<std::wstring> calls;
    void ShowWebMovie(int) override {}
    void Reserved1() override {}
    void Reserved2() override {}
    int IsMiniAppItemShown() override { return 1; }
    void SetWebMovieVisible(int) override {}
    void ShowChannelWindow(int) override {}
    void EnqueueFile(const std::wstring& u, const std::wstring&, int) override { calls.push_back(L"Enqueue " + u); }
    void PlayFile(const std::wstring& u, const std::wstring&, int) override { calls.push_back(L"Play " + u); }
    void ClearPlaylist() override {}
    void PlayNext() override {}
    void PlayPrevious() override {}
    void PlayFirst() override {}
    void Play() override {}
    void Pause() override {}
    void Stop() override {}
    void Forward() override {}
    void Rewind() override {}
    void ForwardEx() override {}
    void RewindEx() override {}
    void ForwardFile() override {}
    void RewindFile() override {}
    void SetVolume(int) override {}
    void GetVolume(int* v) override { *v = 40; }
    void SetPosition(const LONGLONG*) override {}
    void SetRange(const LONGLONG*) override {}
    void OnVideoEvent(int) override {}
    void SetFavoriteState(int s) override { calls.push_back(L"Favorite " + std::to_wstring(s)); }
    void SetWebBackgroundColor(int) override {}
};

MiniAppMediaItem PlayerItem(const std::wstring& n) {
    return MiniAppMediaItem{L"video", L"title " + n, L"thumb", L"http://d.example/" + n, L"http://p.example/" + n, n,
                            L"1:00"};
}

struct MiniAppPlayerFixture : ::testing::Test {
    fixture::ScratchDir dir;
    // Initialised from dir, which must therefore be declared before it.
    std::wstring dbPath = onlinetest::W(dir / "vekplayer.db");
    PlayerFakeMainWindow mainWindow;
    int historySwitch = 1;

    // Calling it again on the same path acts as a restart of the program. The null hosts mean no
    // browsers. The player keeps pointers into the fixture, so it must be gone before the fixture
    // is.
    std::unique_ptr<MiniAppPlayer> Start() {
        auto player = std::make_unique<MiniAppPlayer>(&historySwitch);
        player->SetDatabasePath(dbPath);
        player->Initialize(nullptr, nullptr, &mainWindow);
        return player;
    }
    // Keeps the order of the list, so a comparison also checks which item is newest.
    static std::vector<std::wstring> Playurls(std::vector<MiniAppMediaItem> list) {
        std::vector<std::wstring> out;
        for (const auto& i : list) out.push_back(i.playurl);
        return out;
    }
    static std::vector<MiniAppMediaItem> History(MiniAppPlayer& p) {
        std::vector<MiniAppMediaItem> list;
        p.APIGetWatchHistoryList(list);
        return list;
    }
};

// The inner block ends the first player before the second opens the same database, so an empty
// list afterwards proves that the seeding is remembered in the file and not guessed from missing
// bookmarks.
TEST_F(MiniAppPlayerFixture, AFirstStartSeedsTheDefaultBookmarksOnce) {
    {
        auto player = Start();
        std::vector<MiniAppMediaItem> list;
        player->APIGetBookmarkList(list);
        ASSERT_EQ(list.size(), 4u);
        for (const auto& item : list) player->APIDelBookmark(item.detaillink);
        list.clear();
        player->APIGetBookmarkList(list);
        EXPECT_TRUE(list.empty());
    }
    // Not again, even after the user deleted them.
    auto player = Start();
    std::vector<MiniAppMediaItem> list;
    player->APIGetBookmarkList(list);
    EXPECT_TRUE(list.empty());
    // Bookmarks keep the page's order of fields and come newest first.
    player->APIAddBookmark(PlayerItem(L"1"));
    player->APIAddBookmark(PlayerItem(L"2"));
    MiniAppMediaItem changed = PlayerItem(L"1");
    changed.title = L"renamed";
    player->APIAddBookmark(changed); // same detaillink: updated in place
    player->APIGetBookmarkList(list);
    // An update does not move the row: item 2 was added after item 1 and stays in front, while
    // item 1 keeps its place with the new title.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], PlayerItem(L"2"));
    EXPECT_EQ(list[1], changed);
}

TEST_F(MiniAppPlayerFixture, OnlyShownItemsJoinTheWatchHistory) {
    auto player = Start();
    // Two plays in a row: only the second stays pending.
    player->APIPlayFile(PlayerItem(L"a"));
    // APIPlayFile replaces the pending item, whereas APIAddPlayList below adds to the pending
    // ones.
    player->APIPlayFile(PlayerItem(L"b"));
    player->AddWatchHistory(L"http://p.example/a");
    EXPECT_TRUE(History(*player).empty());
    player->AddWatchHistory(L"http://p.example/b");
    EXPECT_EQ(Playurls(History(*player)), std::vector<std::wstring>{L"http://p.example/b"});
    player->AddWatchHistory(L"http://p.example/b"); // no longer pending
    EXPECT_EQ(History(*player).size(), 1u);

    // Three queued; the second is shown: only it is recorded, the others stay pending.
    for (const wchar_t* n : {L"x", L"y", L"z"}) player->APIAddPlayList(PlayerItem(n));
    player->AddWatchHistory(L"http://p.example/y");
    EXPECT_EQ(Playurls(History(*player)), (std::vector<std::wstring>{L"http://p.example/y", L"http://p.example/b"}));
    // x and z; only the shown y was taken out.
    EXPECT_EQ(player->m_pending.size(), 2u);
    // Item a was played although it never reached the history: playback does not wait for the
    // recording.
    EXPECT_EQ(mainWindow.calls.front(), L"Play http://p.example/a");

    // Switched off by a page: playback goes on, nothing is recorded.
    player->APISetWatchHistoryState(0);
    // The player writes through the pointer it was constructed with, so the owner's own switch
    // changes.
    EXPECT_EQ(historySwitch, 0);
    int state = -1;
    // The return value reports success and the state comes through the pointer; starting at -1
    // shows that the 0 was really written.
    EXPECT_EQ(player->APIGetWatchHistoryState(&state), 1);
    EXPECT_EQ(state, 0);
    player->APIPlayFile(PlayerItem(L"off"));
    player->AddWatchHistory(L"http://p.example/off");
    EXPECT_EQ(History(*player).size(), 2u);
    EXPECT_EQ(mainWindow.calls.back(), L"Play http://p.example/off");

    // Deleting by detaillink removes the row.
    player->APIDelWatchHistory(L"http://d.example/b");
    EXPECT_EQ(Playurls(History(*player)), std::vector<std::wstring>{L"http://p.example/y"});
}

TEST_F(MiniAppPlayerFixture, AFullWatchHistoryStopsRecording) {
    auto player = Start();
    // Each item is shown right after it is played, so every round adds one row and the history
    // ends exactly at its limit of 100.
    for (int i = 0; i < 100; ++i) {
        player->APIPlayFile(PlayerItem(std::to_wstring(i)));
        player->AddWatchHistory(L"http://p.example/" + std::to_wstring(i));
    }
    EXPECT_EQ(History(*player).size(), 100u);
    player->APIPlayFile(PlayerItem(L"more"));
    player->AddWatchHistory(L"http://p.example/more");
    EXPECT_EQ(History(*player).size(), 100u);
    EXPECT_TRUE(player->m_pending.empty()); // dropped, not kept for later
}

TEST_F(MiniAppPlayerFixture, TheFavouriteButtonFollowsTheCurrentItem) {
    auto player = Start();
    player->APISetBookmarkInfo(PlayerItem(L"c"));
    player->AddCurrentBookmark();
    player->APISetBookmarkInfo(PlayerItem(L"c"));
    player->APIDelBookmark(L"http://d.example/c");
    // 1 stands for an item without a bookmark and 2 for one with it. Selecting c gives 1, adding
    // it 2, selecting it again 2 because it is now stored, and deleting it 1.
    EXPECT_EQ(mainWindow.calls, (std::vector<std::wstring>{L"Favorite 1", L"Favorite 2", L"Favorite 2", L"Favorite 1"}));
    EXPECT_EQ(player->m_current, PlayerItem(L"c"));
}

TEST(MiniAppPlayerAlone, WithoutAMainWindowOrDatabaseCallsDoNothing) {
    int historySwitch = 1;
    // Neither SetDatabasePath nor Initialize is called, so the calls below find no database and no
    // main window.
    MiniAppPlayer player(&historySwitch);
    int volume = -5;
    player.GetVolume(&volume);
    // The caller's variable is left untouched, so callers must set it beforehand.
    EXPECT_EQ(volume, -5);
    EXPECT_EQ(player.GetPlayerState(), 0);
    player.APIAddBookmark(PlayerItem(L"1"));
    std::vector<MiniAppMediaItem> list;
    player.APIGetBookmarkList(list);
    EXPECT_TRUE(list.empty());
    player.APIPlayFile(PlayerItem(L"1"));
    player.AddWatchHistory(L"http://p.example/1"); // no database: only forgotten
    EXPECT_TRUE(player.m_pending.empty());
    EXPECT_EQ(MiniAppPlayer::UserAgentSuffix(L"KOR"), L"VEKPLAYER_KOR/2.2.72.5234");
}

// The watch history and the user's page bookmarks are the user's alone, a
// database an earlier run left open to others included.
TEST_F(MiniAppPlayerFixture, TheDatabaseIsPrivate) {
    // Gives the permission bits alone, without the file type. If stat fails the result is
    // 0xFFFFFFFF, which can't equal 0600, so a missing file fails the check.
    auto mode = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFFu;
    };
    // With this mask a file created with the usual 0666 would end up as 0644, so 0600 can only
    // come from the player. The mask belongs to the whole process and is put back at the end.
    const mode_t mask = ::umask(022);
    Start().reset();
    EXPECT_EQ(mode(dir / "vekplayer.db"), 0600u);
    // Opens the existing file to others again; the next start must tighten it, not just set the
    // mode when creating it.
    std::filesystem::permissions(dir / "vekplayer.db", std::filesystem::perms(0644));
    auto player = Start();
    EXPECT_EQ(mode(dir / "vekplayer.db"), 0600u);
    std::vector<MiniAppMediaItem> list;
    player->APIGetBookmarkList(list);
    EXPECT_EQ(list.size(), 4u); // the same database, still read
    ::umask(mask);
}

} // namespace
