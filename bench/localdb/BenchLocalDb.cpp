// The mini-app's local database under the page's calls.
//
// Upserts of new bookmarks through LocalDBMS run against the same inserts
// made with one plain prepared statement on a raw connection with the same
// durability (WAL, full sync), alternating in one run, many rounds; the
// shortest time of each counts. A 5,000-row table is made in one transaction
// for the look-ups and for the upserts that must not grow with the table
// (against a 100-row table).
//
// The output is checked: after each round the table holds every row written.
//
// BENCH localdb.bookmark_upsert.ratio_to_sqlite   LocalDBMS upserts / raw inserts
// BENCH localdb.history_insert.us                 one new watch-history row
// BENCH localdb.find_bookmark_5000.us             FindBookmark in 5,000 rows
// BENCH localdb.upsert_5000.ratio_to_100          an upsert into 5,000 rows / into 100 rows

#include "online/LocalDBMS.h"

#include "bench/BenchTiming.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const int kRounds = bench::QuickOr(1, 7);
constexpr int kUpsertsPerRound = 60;

MediaItemRecord BenchItem(const std::wstring& key) {
    return MediaItemRecord(key, L"youtube", L"A title of some length for the item " + key,
                           L"http://img.example/vi/" + key + L"/mqdefault.jpg", L"http://play.example/" + key,
                           key, L"3:05");
}

void Fail(const char* what) {
    std::fprintf(stderr, "bench_localdb: %s\n", what);
    std::exit(1);
}

// The tables open the file at their first use: this makes the file and the
// tables, so that what is timed is the work and not the open.
void OpenTables(LocalDBMS& db) {
    db.Bookmarks().rows();
    db.WatchHistory().rows();
}

sqlite3* OpenRaw(const fs::path& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("open");
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    return db;
}

// Fills the table with `count` rows in one transaction.
void Fill(const fs::path& path, int count) {
    {
        LocalDBMS make(vek::PathFromNative(path.string()));
        OpenTables(make);
    }
    sqlite3* db = OpenRaw(path);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tb_BOOKMARK(detaillink, type, title, thumbnail, playurl, id, duration) "
                           "VALUES(?1, 'youtube', 'title', 'thumb', 'play', 'id', '3:05')", -1, &s, nullptr);
    for (int i = 0; i < count; ++i) {
        const std::string key = "row-" + std::to_string(i);
        sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_DONE) Fail("fill");
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace

int main() {
    char pattern[] = "/tmp/vek-bench-localdb-XXXXXX";
    if (!::mkdtemp(pattern)) Fail("mkdtemp");
    const fs::path dir = pattern;

    // ---- LocalDBMS upserts against raw prepared inserts ----
    double bestOurs = 1e30, bestRaw = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path oursPath = dir / ("ours" + std::to_string(round) + ".db");
        const fs::path rawPath = dir / ("raw" + std::to_string(round) + ".db");
        {
            LocalDBMS db(vek::PathFromNative(oursPath.string()));
            OpenTables(db);
            bestOurs = std::min(bestOurs, bench::BestSeconds(1, [&] {
                for (int i = 0; i < kUpsertsPerRound; ++i)
                    if (!db.Bookmarks().Upsert(BenchItem(L"k" + std::to_wstring(i)))) Fail("upsert");
            }));
            if (db.Bookmarks().rows().size() != kUpsertsPerRound) Fail("rows after upserts");
        }
        {
            {
                LocalDBMS make(vek::PathFromNative(rawPath.string()));
                OpenTables(make);
            }
            sqlite3* db = OpenRaw(rawPath);
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO tb_BOOKMARK(detaillink, type, title, thumbnail, playurl, id, duration) "
                                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1, &s, nullptr);
            bestRaw = std::min(bestRaw, bench::BestSeconds(1, [&] {
                for (int i = 0; i < kUpsertsPerRound; ++i) {
                    const MediaItemRecord r = BenchItem(L"k" + std::to_wstring(i));
                    const std::wstring* fields[] = {&r.detaillink, &r.type, &r.title, &r.thumbnail,
                                                    &r.playurl,    &r.id,   &r.duration};
                    for (int f = 0; f < 7; ++f) {
                        const std::string utf8 = vek::text::WideToUtf8(*fields[f]);
                        sqlite3_bind_text(s, f + 1, utf8.c_str(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
                    }
                    if (sqlite3_step(s) != SQLITE_DONE) Fail("raw insert");
                    sqlite3_reset(s);
                }
            }));
            sqlite3_finalize(s);
            sqlite3_close(db);
        }
    }
    std::printf("BENCH localdb.bookmark_upsert.ratio_to_sqlite %.2f x\n", bestOurs / bestRaw);

    // ---- watch-history inserts ----
    {
        LocalDBMS db(vek::PathFromNative((dir / "history.db").string()));
        OpenTables(db);
        int next = 0;
        const double best = bench::BestSeconds(kRounds, [&] {
            for (int i = 0; i < kUpsertsPerRound; ++i, ++next)
                if (!db.WatchHistory().Upsert(BenchItem(L"h" + std::to_wstring(next)))) Fail("history");
        });
        if (static_cast<int>(db.WatchHistory().rows().size()) != next) Fail("history rows");
        std::printf("BENCH localdb.history_insert.us %.1f us\n", best / kUpsertsPerRound * 1e6);
    }

    // ---- 5,000 rows: look-ups, and upserts against a 100-row table ----
    Fill(dir / "big.db", 5000);
    Fill(dir / "small.db", 100);
    {
        LocalDBMS big(vek::PathFromNative((dir / "big.db").string()));
        LocalDBMS small(vek::PathFromNative((dir / "small.db").string()));
        OpenTables(big);
        OpenTables(small);
        MediaItemRecord found;
        constexpr int kFinds = 200;
        const double bestFind = bench::BestSeconds(kRounds, [&] {
            for (int i = 0; i < kFinds; ++i)
                if (!big.FindBookmark(L"row-" + std::to_wstring((i * 37) % 5000), found)) Fail("find");
        });
        std::printf("BENCH localdb.find_bookmark_5000.us %.1f us\n", bestFind / kFinds * 1e6);

        double bestBig = 1e30, bestSmall = 1e30;
        for (int round = 0; round < kRounds; ++round) {
            const std::wstring tag = std::to_wstring(round) + L"-";
            bestBig = std::min(bestBig, bench::BestSeconds(1, [&] {
                for (int i = 0; i < kUpsertsPerRound; ++i)
                    if (!big.Bookmarks().Upsert(BenchItem(L"n" + tag + std::to_wstring(i)))) Fail("big upsert");
            }));
            bestSmall = std::min(bestSmall, bench::BestSeconds(1, [&] {
                for (int i = 0; i < kUpsertsPerRound; ++i)
                    if (!small.Bookmarks().Upsert(BenchItem(L"n" + tag + std::to_wstring(i)))) Fail("small upsert");
            }));
        }
        if (big.Bookmarks().rows().size() != 5000 + kRounds * kUpsertsPerRound) Fail("big rows");
        if (small.Bookmarks().rows().size() != 100 + kRounds * kUpsertsPerRound) Fail("small rows");
        std::printf("BENCH localdb.upsert_5000.ratio_to_100 %.2f x\n", bestBig / bestSmall);
    }
    fs::remove_all(dir);
    return 0;
}
