#pragma once
// The mini-app's local database: the bookmarks a user set on items of the
// mini-app pages and the watch history, two tables of one SQLite file.
//
// Values travel as bound parameters, never as SQL text. Objects on the same
// database path share one connection; another path gets its own, so rows of
// one file never land in another. The file runs in WAL mode with full sync,
// each upsert or delete is one statement and so one transaction: a crash
// keeps every row whose call returned. The tables keep their rows cached,
// newest first (ties: the later row first), and patch the cache after their
// own writes instead of reading the table again; a write through another
// object or process is noticed and the cache reloaded. A table opens the file
// (creating it and the table when missing) at its first use, not when made:
// a player that never shows the pages never opens the database.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

struct MediaItemRecord {
    MediaItemRecord() = default;
    MediaItemRecord(std::wstring detaillink, std::wstring type, std::wstring title, std::wstring thumbnail,
                    std::wstring playurl, std::wstring id, std::wstring duration);
    // The order the pages pass an item in: the thumbnail before the title.
    static MediaItemRecord FromThumbnailFirst(std::wstring detaillink, std::wstring type,
                                              std::wstring thumbnail, std::wstring title,
                                              std::wstring playurl, std::wstring id, std::wstring duration);
    bool operator==(const MediaItemRecord&) const = default;

    std::wstring detaillink; // the key of the bookmarks
    std::wstring type;
    std::wstring title;
    std::wstring thumbnail;
    std::wstring playurl; // the key of the watch history
    std::wstring id;
    std::wstring duration;
};

namespace vek::dialogs::localdb {
class Connection;
}

class SqlLiteBase {
public:
    // An empty path means "sqlite.db" in the temporary folder.
    explicit SqlLiteBase(const std::wstring& path);
    ~SqlLiteBase();
    SqlLiteBase(const SqlLiteBase&) = delete;
    SqlLiteBase& operator=(const SqlLiteBase&) = delete;

    // Joins the path's connection, opening it when no object has it open.
    virtual void Open();
    // Leaves the connection; the last object to leave closes it.
    virtual void Close();
    // Runs one statement without values; the SQLite result code (101 when it
    // finished, 1 with no statement or no connection).
    int Exec(const char* sql);

    const std::wstring& GetPath() const { return m_path; }
    bool IsOpen() const;
    sqlite3* Handle() const;

protected:
    std::wstring m_path;
    std::shared_ptr<vek::dialogs::localdb::Connection> m_connection;
};

// One table of items keyed by one of their fields.
class MediaItemTable : public SqlLiteBase {
public:
    // Joins the path's connection, makes the table when missing and reads its rows.
    void Open() override;
    // Reads every row again, newest first (opening the table first when it is not).
    void Load();
    // Inserts the record, or updates the row with its key in place (the row
    // keeps its age). True when the statement finished.
    bool Upsert(const MediaItemRecord& record);
    // The cached rows, brought up to date first when the table changed
    // behind this object (opening the table at the first call).
    const std::vector<MediaItemRecord>& rows();

    struct Spec {
        const char* create;
        const char* select;
        const char* upsert;
        const char* table;
        bool keyIsPlayurl;
    };

protected:
    MediaItemTable(const std::wstring& path, const Spec& spec);
    const std::wstring& KeyOf(const MediaItemRecord& r) const {
        return m_spec.keyIsPlayurl ? r.playurl : r.detaillink;
    }
    // Removes the newest row whose detaillink equals the text; true when one went.
    bool DeleteNewestByDetaillink(const std::wstring& detaillink);
    bool CacheIsCurrent();
    void NoteOwnWrite();

    const Spec& m_spec;
    std::vector<MediaItemRecord> m_rows;
    struct RowAge {
        std::string timestamp;
        int64_t rowid = 0;
    };
    std::vector<RowAge> m_ages; // parallel to m_rows
    bool m_cacheLoaded = false;
    uint64_t m_seenWrites = 0;  // the connection's write counter at the last sync
    int64_t m_seenVersion = -1; // PRAGMA data_version at the last sync

    friend class LocalDBMS;
};

class BookmarkTable : public MediaItemTable {
public:
    explicit BookmarkTable(const std::wstring& path);
};

class WatchHistoryTable : public MediaItemTable {
public:
    explicit WatchHistoryTable(const std::wstring& path);
};

class LocalDBMS {
public:
    explicit LocalDBMS(const std::wstring& path);
    ~LocalDBMS();

    // 1 and the row copied into the record when a bookmark has that detaillink.
    int FindBookmark(const std::wstring& detaillink, MediaItemRecord& record);
    // 1 when the bookmark row was removed, 0 when there was none.
    int DeleteBookmark(const std::wstring& detaillink);
    // Removes the newest watch-history row with that detaillink.
    int DeleteWatchHistory(const std::wstring& detaillink);

    BookmarkTable& Bookmarks() { return *m_bookmarks; }
    WatchHistoryTable& WatchHistory() { return *m_history; }
    const std::wstring& GetPath() const { return m_path; }

private:
    std::wstring m_path;
    std::unique_ptr<BookmarkTable> m_bookmarks;
    std::unique_ptr<WatchHistoryTable> m_history;
};
