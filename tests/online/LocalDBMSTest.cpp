/*
 * Checks the bookmark and watch-history tables of LocalDBMS against real SQLite files in a
 * temporary folder that the fixture makes and removes. Item builds records from a key, and Keys
 * reduces rows to their keys, so that content and order can be compared in one step. RawDb reads
 * the same file through a second connection, which separates what was stored from what an object
 * holds in memory. The last test forks a writer, kills it, and compares the file with the calls
 * the writer had reported as finished.
 */
#include "online/LocalDBMS.h"

#include "common/PathFunctions.h"
#include "platform/core/Files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The key also shapes the thumbnail and, unless one is given, the play address: Item(L"a") gets
// "play:a". History tests pass a playurl of their own, so that two rows can share a detaillink.
MediaItemRecord Item(const std::wstring& key, const std::wstring& title = L"t", const std::wstring& playurl = L"") {
    return MediaItemRecord(key, L"youtube", title, L"http://img/" + key, playurl.empty() ? L"play:" + key : playurl,
                           L"id", L"3:05");
}

// Keeps the order of the rows. Bookmarks are told apart by detaillink and history entries by
// playurl, hence the flag.
std::vector<std::wstring> Keys(const std::vector<MediaItemRecord>& rows, bool playurl = false) {
    std::vector<std::wstring> keys;
    for (const auto& r : rows) keys.push_back(playurl ? r.playurl : r.detaillink);
    return keys;
}

// Reads the file with a connection of its own: what is really on disk.
struct RawDb {
    // SQLite may create a missing file on opening, so a test lets LocalDBMS make the table before
    // it uses this.
    explicit RawDb(const fs::path& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK); }
    ~RawDb() { sqlite3_close(db); }
    std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        // After a failed prepare the statement is null: the loop is skipped, and finalizing null
        // does nothing.
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s, 0);
            // The text belongs to the statement and is valid only until the next step, so it is
            // copied here. A NULL column becomes an empty string.
            out.push_back(t ? reinterpret_cast<const char*>(t) : "");
        }
        sqlite3_finalize(s);
        return out;
    }
    sqlite3* db = nullptr;
};

class LocalDBMSTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array
        // and not a literal.
        char pattern[] = "/tmp/vek-localdb-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::wstring DbPath(const char* name = "vekplayer.db") const {
        return vek::PathFromNative((dir_ / name).string());
    }
    fs::path dir_;
};

TEST_F(LocalDBMSTest, UpsertOrdersNewestFirstAndUpdatesInPlace) {
    LocalDBMS db(DbPath());
    for (const wchar_t* key : {L"a", L"b", L"c"}) ASSERT_TRUE(db.Bookmarks().Upsert(Item(key)));
    EXPECT_EQ(Keys(db.Bookmarks().rows()), (std::vector<std::wstring>{L"c", L"b", L"a"}));

    // Quotes, SQL text, Japanese letters and 20000 more characters: the title has to be stored as
    // data and come back unchanged. Updating "b" must not move it to the front.
    const std::wstring awkward = L"It's \"quoted\"; DROP TABLE tb_BOOKMARK; -- 日本語 " + std::wstring(20000, L'x');
    ASSERT_TRUE(db.Bookmarks().Upsert(Item(L"b", awkward)));
    EXPECT_EQ(Keys(db.Bookmarks().rows()), (std::vector<std::wstring>{L"c", L"b", L"a"}));
    ASSERT_TRUE(db.Bookmarks().Upsert(Item(L"d'quote")));
    EXPECT_EQ(Keys(db.Bookmarks().rows()), (std::vector<std::wstring>{L"d'quote", L"c", L"b", L"a"}));

    // A fresh object reads the same rows in the same order from the file.
    LocalDBMS again(DbPath());
    // Compares whole records and not just keys, while the first object is still alive.
    EXPECT_EQ(again.Bookmarks().rows(), db.Bookmarks().rows());
    MediaItemRecord found;
    ASSERT_EQ(again.FindBookmark(L"b", found), 1);
    EXPECT_EQ(found, Item(L"b", awkward));
    // Keys are compared with regard to case: "B" does not find "b".
    EXPECT_EQ(again.FindBookmark(L"B", found), 0);
    EXPECT_EQ(again.FindBookmark(L"missing", found), 0);
}

TEST_F(LocalDBMSTest, DeletesRemoveOneRowAndKeepTheOthersAges) {
    LocalDBMS db(DbPath());
    for (const wchar_t* key : {L"a", L"b", L"c"}) db.Bookmarks().Upsert(Item(key));
    RawDb raw(dir_ / "vekplayer.db");
    // Joins each row's timestamp with its rowid, leaving out "b". After "b" is deleted, the same
    // query over the whole table must give this very list, which shows that the other rows were
    // not written anew.
    const auto stampsBefore = raw.Column("SELECT timestamp || '/' || rowid FROM tb_BOOKMARK WHERE detaillink<>'b' ORDER BY rowid");

    EXPECT_EQ(db.DeleteBookmark(L"zzz"), 0);
    EXPECT_EQ(Keys(db.Bookmarks().rows()).size(), 3u);
    EXPECT_EQ(db.DeleteBookmark(L"b"), 1);
    EXPECT_EQ(Keys(db.Bookmarks().rows()), (std::vector<std::wstring>{L"c", L"a"}));
    EXPECT_EQ(raw.Column("SELECT timestamp || '/' || rowid FROM tb_BOOKMARK ORDER BY rowid"), stampsBefore);
    EXPECT_EQ(db.DeleteBookmark(L"b"), 0);

    // Watch history: keyed by playurl, deleted by detaillink, newest first.
    auto& history = db.WatchHistory();
    // The first two rows share a detaillink but differ in playurl, so both are kept. The fourth
    // call repeats p1 and changes that row where it stands, at the old end.
    ASSERT_TRUE(history.Upsert(Item(L"same", L"old", L"p1")));
    ASSERT_TRUE(history.Upsert(Item(L"same", L"new", L"p2")));
    ASSERT_TRUE(history.Upsert(Item(L"other", L"x", L"p3")));
    ASSERT_TRUE(history.Upsert(Item(L"same", L"again", L"p1"))); // updated, not duplicated
    EXPECT_EQ(Keys(history.rows(), true), (std::vector<std::wstring>{L"p3", L"p2", L"p1"}));
    EXPECT_EQ(history.rows()[2].title, L"again");
    // Two rows carry the detaillink "same", p2 and p1. One call removes just one of them, the
    // newer p2.
    EXPECT_EQ(db.DeleteWatchHistory(L"same"), 1);
    EXPECT_EQ(Keys(history.rows(), true), (std::vector<std::wstring>{L"p3", L"p1"}));
    // Sorting by rowid lists the oldest first, so p1 comes before p3 here, the reverse of rows().
    EXPECT_EQ(raw.Column("SELECT playurl FROM tb_WATCHHISTORY ORDER BY rowid"), (std::vector<std::string>{"p1", "p3"}));
    EXPECT_EQ(db.DeleteWatchHistory(L"nothing"), 0);
}

// A table opens its path's file at its first use, not when the objects are
// made; whichever use comes first finds the rows already there.
TEST_F(LocalDBMSTest, EachPathHasItsOwnFileOpenedAtFirstUseAndObjectsOnOnePathShareIt) {
    {
        // The block writes one row to each table and then drops the object, so the objects made
        // below have to find the rows in the file.
        LocalDBMS fresh(DbPath());
        EXPECT_FALSE(fresh.Bookmarks().IsOpen());
        EXPECT_FALSE(fs::exists(dir_ / "vekplayer.db"));
        ASSERT_TRUE(fresh.Bookmarks().Upsert(Item(L"kept")));
        ASSERT_TRUE(fresh.WatchHistory().Upsert(Item(L"seen", L"t", L"p")));
    }
    // Each entry touches a new object in a different way first. The order matters: the last one
    // deletes the history row that the one before it reads.
    const std::vector<std::function<void(LocalDBMS&)>> firstUses = {
        [](LocalDBMS& db) { EXPECT_EQ(Keys(db.Bookmarks().rows()), (std::vector<std::wstring>{L"kept"})); },
        [](LocalDBMS& db) {
            MediaItemRecord found;
            EXPECT_EQ(db.FindBookmark(L"kept", found), 1);
        },
        [](LocalDBMS& db) {
            db.WatchHistory().Load();
            EXPECT_EQ(Keys(db.WatchHistory().rows(), true), (std::vector<std::wstring>{L"p"}));
        },
        [](LocalDBMS& db) { EXPECT_EQ(db.DeleteWatchHistory(L"seen"), 1); },
    };
    for (size_t i = 0; i < firstUses.size(); ++i) {
        LocalDBMS db(DbPath());
        // Asking IsOpen does not count as a use and leaves the tables closed.
        EXPECT_FALSE(db.Bookmarks().IsOpen() || db.WatchHistory().IsOpen()) << i;
        firstUses[i](db);
    }
    EXPECT_TRUE(RawDb(dir_ / "vekplayer.db").Column("SELECT playurl FROM tb_WATCHHISTORY").empty());

    LocalDBMS first(DbPath("one.db"));
    LocalDBMS second(DbPath("two.db"));
    ASSERT_TRUE(first.Bookmarks().Upsert(Item(L"first")));
    ASSERT_TRUE(second.Bookmarks().Upsert(Item(L"second")));
    EXPECT_EQ(Keys(first.Bookmarks().rows()), (std::vector<std::wstring>{L"first"}));
    EXPECT_EQ(Keys(second.Bookmarks().rows()), (std::vector<std::wstring>{L"second"}));
    EXPECT_EQ(RawDb(dir_ / "one.db").Column("SELECT detaillink FROM tb_BOOKMARK"), (std::vector<std::string>{"first"}));
    EXPECT_EQ(RawDb(dir_ / "two.db").Column("SELECT detaillink FROM tb_BOOKMARK"), (std::vector<std::string>{"second"}));

    // A second object on the same file sees the other's writes and deletes.
    LocalDBMS sameFile(DbPath("one.db"));
    ASSERT_TRUE(sameFile.Bookmarks().Upsert(Item(L"late")));
    // Objects on one path share one database handle, so a write through either shows up in the
    // other.
    EXPECT_EQ(sameFile.Bookmarks().Handle(), first.Bookmarks().Handle());
    MediaItemRecord found;
    EXPECT_EQ(first.FindBookmark(L"late", found), 1);
    EXPECT_EQ(first.DeleteBookmark(L"first"), 1);
    EXPECT_EQ(Keys(sameFile.Bookmarks().rows()), (std::vector<std::wstring>{L"late"}));

    // And a write by another connection (another process) is noticed too.
    RawDb raw(dir_ / "one.db");
    // This write bypasses the shared handle, so rows() has to notice the change in the file
    // itself. The row has only a detaillink and is still listed first, as the newest.
    ASSERT_EQ(sqlite3_exec(raw.db, "INSERT INTO tb_BOOKMARK(detaillink) VALUES('outside')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(Keys(first.Bookmarks().rows()), (std::vector<std::wstring>{L"outside", L"late"}));
}

TEST_F(LocalDBMSTest, EmptyPathUsesTheTemporaryFolderAndBadPathsFailCleanly) {
    {
        // The inner block ends before the file is removed, so the object is gone by then. This
        // file lies outside dir_, and TearDown would not delete it.
        LocalDBMS temp(L"");
        EXPECT_EQ(temp.Bookmarks().GetPath(), Yul::GetTempFolder() + L"sqlite.db");
        ASSERT_TRUE(temp.Bookmarks().Upsert(Item(L"t")));
        EXPECT_TRUE(fs::exists(vek::PathToNative(Yul::GetTempFolder() + L"sqlite.db")));
    }
    fs::remove(vek::PathToNative(Yul::GetTempFolder() + L"sqlite.db"));

    // SQLite creates files but not folders, so this path can't be opened. Each call then has to
    // answer with its failure value: false, no rows, 0 or SQLITE_ERROR.
    LocalDBMS bad(DbPath("no/such/folder.db"));
    EXPECT_FALSE(bad.Bookmarks().IsOpen());
    EXPECT_FALSE(bad.Bookmarks().Upsert(Item(L"x")));
    EXPECT_TRUE(bad.Bookmarks().rows().empty());
    MediaItemRecord found;
    EXPECT_EQ(bad.FindBookmark(L"x", found), 0);
    EXPECT_EQ(bad.DeleteBookmark(L"x"), 0);
    EXPECT_EQ(bad.Bookmarks().Exec("SELECT 1"), SQLITE_ERROR);
    EXPECT_EQ(bad.Bookmarks().Exec(nullptr), SQLITE_ERROR);
}

TEST(MediaItemRecordTest, PageOrderSwapsTitleAndThumbnail) {
    // The factory takes the thumbnail third and the title fourth; the constructor takes them the
    // other way round.
    const auto r = MediaItemRecord::FromThumbnailFirst(L"d", L"ty", L"thumb", L"title", L"p", L"i", L"du");
    EXPECT_EQ(r, MediaItemRecord(L"d", L"ty", L"title", L"thumb", L"p", L"i", L"du"));
}

// A child upserts and deletes in a loop and is killed at random points;
// every call that returned before the kill is in the file.
TEST_F(LocalDBMSTest, KilledWriterLosesNoReturnedCall) {
    // The seed differs from run to run, so the kill falls at different points.
    std::mt19937 random(std::random_device{}());
    std::set<std::wstring> expected;
    for (int round = 0; round < 3; ++round) {
        // The child sends one byte through this pipe after each call that returned, which lets the
        // parent count finished calls even though the child dies.
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(acks[0]);
            // An SQLite connection must not be carried across a fork, so the child makes its own
            // object. The parent's db from the round before was destroyed at the end of that pass.
            LocalDBMS db(DbPath());
            for (int i = 0;; ++i) {
                const std::wstring key = std::to_wstring(round) + L"-" + std::to_wstring(i);
                // Even steps add a row, odd steps delete the row added before.
                const bool ok = i % 2 == 0 ? db.Bookmarks().Upsert(Item(key, L"it's"))
                                           : db.DeleteBookmark(std::to_wstring(round) + L"-" + std::to_wstring(i - 1)) == 1;
                // _exit leaves at once, without running the exit handlers and buffered output the
                // child inherited from the test program.
                if (!ok) ::_exit(2);
                char done = 1;
                if (::write(acks[1], &done, 1) != 1) ::_exit(1);
            }
        }
        ::close(acks[1]);
        // A number from 1 to 40. The parent has closed its writing end, so its reads end when the
        // child is gone instead of blocking.
        const int wanted = 1 + static_cast<int>(random() % 40);
        int acked = 0;
        char c;
        while (acked < wanted && ::read(acks[0], &c, 1) == 1) ++acked;
        ::kill(child, SIGKILL);
        // The child may have finished more calls before the signal took effect. Their bytes are
        // still in the pipe and are counted after the wait, so acked can exceed wanted.
        int status = 0;
        ::waitpid(child, &status, 0);
        while (::read(acks[0], &c, 1) == 1) ++acked;
        ::close(acks[0]);
        // The child must have died by the signal; leaving by itself would mean that a call or a
        // write to the pipe had failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "child failed with " << WEXITSTATUS(status);

        // Calls 0..acked-1 returned; call `acked` may or may not have landed.
        const std::wstring prefix = std::to_wstring(round) + L"-";
        // An unanswered add may have landed; so may an unanswered delete,
        // which takes the row of the last answered add with it.
        std::set<std::wstring> mustHave = expected, mayHave;
        // With acked = 4, steps 0 to 3 cancelled out and the add of row 4 is open. With acked = 3,
        // row 2 was added and its delete is open. Either way at most one row of this round may be
        // present, and rows of earlier rounds must be.
        if (acked % 2 == 0)
            mayHave.insert(prefix + std::to_wstring(acked));
        else
            mayHave.insert(prefix + std::to_wstring(acked - 1));

        LocalDBMS db(DbPath());
        std::set<std::wstring> present;
        // The first read opens the file after the kill, when SQLite rolls back a transaction left
        // unfinished.
        for (const auto& r : db.Bookmarks().rows()) present.insert(r.detaillink);
        for (const auto& key : mustHave) EXPECT_TRUE(present.count(key)) << std::string(key.begin(), key.end());
        for (const auto& key : present)
            EXPECT_TRUE(mustHave.count(key) || mayHave.count(key)) << std::string(key.begin(), key.end());
        EXPECT_EQ(RawDb(dir_ / "vekplayer.db").Column("PRAGMA integrity_check"), (std::vector<std::string>{"ok"}));
        // What was found now must survive the next rounds. Keys start with the round number, so a
        // later child never touches these rows.
        expected = present;
    }
}

} // namespace
