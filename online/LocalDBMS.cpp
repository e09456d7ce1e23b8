/*
 * Keeps bookmarks and watch history in SQLite and serves reads from an in-memory copy. Tables
 * naming the same path share one Connection, which is opened on first use and closed when its last
 * holder lets go. Before using its copy, a table compares two counters: one shows writes through
 * the shared connection, the other commits from elsewhere, and a difference causes a reload.
 * Upsert and delete first bring the copy up to date, then change the database and repeat the
 * change in memory. m_rows and m_ages run in parallel, newest first, and must be changed together.
 */
#include "online/LocalDBMS.h"

#include "common/PathFunctions.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"

#include <map>
#include <mutex>
#include <sqlite3.h>

namespace vek::dialogs::localdb {

// One open database file. Statements are prepared once and kept until the
// connection closes.
class Connection {
public:
    // Takes ownership of the handle, which the destructor closes.
    explicit Connection(sqlite3* db) : db(db) {}
    ~Connection() {
        // Statements go first: sqlite3_close refuses to close a database that still has
        // unfinalized ones.
        for (auto& [text, statement] : statements) sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A reset statement ready for binding; null when it does not compile
    // (the code in `code`).
    sqlite3_stmt* Prepare(const char* sql, int& code) {
        code = SQLITE_OK;
        if (auto it = statements.find(sql); it != statements.end()) {
            // A kept statement may still hold its last position and values. The reset must come
            // before new values are bound, since SQLite rejects binding on a statement that is
            // still running.
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* statement = nullptr;
        code = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (code != SQLITE_OK) {
            sqlite3_finalize(statement);
            return nullptr;
        }
        statements.emplace(sql, statement);
        return statement;
    }

    // Changes committed by other connections since the last call show as a
    // new value.
    int64_t DataVersion() {
        int code = 0;
        sqlite3_stmt* statement = Prepare("PRAGMA data_version", code);
        if (!statement) return -1;
        const int64_t version = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_reset(statement);
        return version;
    }

    sqlite3* db;
    uint64_t writes = 0; // writes made through this connection
    // The key is a pointer, so the characters are not compared. A caller must pass text that stays
    // unchanged at its address as long as the connection lives: another query placed in a reused
    // buffer would get the old statement back.
    std::map<const char*, sqlite3_stmt*> statements;
};

namespace {

std::mutex g_connectionsLock;
// Weak pointers let the map find a live connection without keeping its file open. An expired entry
// stays until the same path is opened again.
std::map<std::string, std::weak_ptr<Connection>>& Connections() {
    static std::map<std::string, std::weak_ptr<Connection>> connections;
    return connections;
}

// The path text is matched exactly, so two spellings of one file give two connections, and each
// then notices the other's commits through DataVersion. The lock is held through the open, so two
// threads cannot both create a connection for one path.
std::shared_ptr<Connection> AcquireConnection(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_connectionsLock);
    auto& connections = Connections();
    if (auto it = connections.find(path); it != connections.end())
        if (auto live = it->second.lock()) return live;
    if (sqlite3_initialize() != SQLITE_OK) return nullptr;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // A failed open can still return a handle, which has to be closed as well.
        sqlite3_close(db);
        return nullptr;
    }
    // Every returned write is on disk; readers and the writer do not block
    // each other.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    auto connection = std::make_shared<Connection>(db);
    connections[path] = connection;
    return connection;
}

std::wstring ColumnText(sqlite3_stmt* statement, int column) {
    // NULL and values of other types read as empty text.
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return std::wstring();
    // The text is fetched before its size, so that the byte count refers to the UTF-8 form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return vek::text::Utf8ToWide(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(statement, column))));
}

void BindText(sqlite3_stmt* statement, int index, const std::wstring& value) {
    const std::string utf8 = vek::text::WideToUtf8(value);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 is gone when this function returns. An
    // empty value is bound as empty text and not as NULL, so an empty key still conflicts with an
    // equal one.
    sqlite3_bind_text(statement, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

} // namespace vek::dialogs::localdb

using vek::dialogs::localdb::Connection;

// ---- MediaItemRecord ----

MediaItemRecord::MediaItemRecord(std::wstring detaillink, std::wstring type, std::wstring title,
                                 std::wstring thumbnail, std::wstring playurl, std::wstring id,
                                 std::wstring duration)
    : detaillink(std::move(detaillink)), type(std::move(type)), title(std::move(title)),
      thumbnail(std::move(thumbnail)), playurl(std::move(playurl)), id(std::move(id)),
      duration(std::move(duration)) {}

// Takes the thumbnail before the title and swaps them for the constructor. All the parameters are
// strings, so the compiler cannot notice a mix-up between the two orders.
MediaItemRecord MediaItemRecord::FromThumbnailFirst(std::wstring detaillink, std::wstring type,
                                                    std::wstring thumbnail, std::wstring title,
                                                    std::wstring playurl, std::wstring id,
                                                    std::wstring duration) {
    return MediaItemRecord(std::move(detaillink), std::move(type), std::move(title), std::move(thumbnail),
                           std::move(playurl), std::move(id), std::move(duration));
}

// ---- SqlLiteBase ----

SqlLiteBase::SqlLiteBase(const std::wstring& path)
    : m_path(path.empty() ? Yul::GetTempFolder() + L"sqlite.db" : path) {}

SqlLiteBase::~SqlLiteBase() { m_connection.reset(); }

void SqlLiteBase::Open() {
    if (m_connection) return;
    m_connection = vek::dialogs::localdb::AcquireConnection(vek::PathToNative(m_path));
}

// Gives up this object's share only; the file stays open while another table uses the connection.
void SqlLiteBase::Close() { m_connection.reset(); }

bool SqlLiteBase::IsOpen() const { return m_connection != nullptr; }

sqlite3* SqlLiteBase::Handle() const { return m_connection ? m_connection->db : nullptr; }

// Runs the first statement in the text for a single step. Success is therefore SQLITE_DONE, or
// SQLITE_ROW when there is a result, and not SQLITE_OK.
int SqlLiteBase::Exec(const char* sql) {
    if (!sql) return SQLITE_ERROR;
    // The qualified call opens just the file. MediaItemTable::Open itself calls Exec, so going
    // through it here would lead back into this function.
    if (!m_connection) SqlLiteBase::Open();
    if (!m_connection) return SQLITE_ERROR;
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(m_connection->db, sql, -1, &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        return code;
    }
    code = sqlite3_step(statement);
    sqlite3_finalize(statement);
    // Counted whatever the statement did; at worst, the tables on this connection reload without
    // need.
    ++m_connection->writes;
    return code;
}

// ---- MediaItemTable ----

MediaItemTable::MediaItemTable(const std::wstring& path, const Spec& spec) : SqlLiteBase(path), m_spec(spec) {}

// On a table that is already open this creates the table if needed and reads the rows again. When
// the file cannot be opened it returns before Load, which ends the mutual calls between the two.
void MediaItemTable::Open() {
    SqlLiteBase::Open();
    if (!m_connection) return;
    Exec(m_spec.create);
    Load();
}

void MediaItemTable::Load() {
    if (!m_connection) {
        Open(); // reads the rows once the file is open
        return;
    }
    m_rows.clear();
    m_ages.clear();
    m_cacheLoaded = false;
    int code = 0;
    // Both counters are taken before the SELECT. A commit that lands in between then shows as a
    // difference at the next check; taken afterwards, they could hide rows this read has missed.
    m_seenVersion = m_connection->DataVersion();
    m_seenWrites = m_connection->writes;
    sqlite3_stmt* statement = m_connection->Prepare(m_spec.select, code);
    if (!statement) return;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        MediaItemRecord record;
        // The order must match the first seven columns of the SELECT text; timestamp and rowid
        // follow as columns 7 and 8.
        std::wstring* fields[] = {&record.detaillink, &record.type, &record.title, &record.thumbnail,
                                  &record.playurl,    &record.id,   &record.duration};
        for (int column = 0; column < 7; ++column)
            *fields[column] = vek::dialogs::localdb::ColumnText(statement, column);
        RowAge age;
        if (const unsigned char* stamp = sqlite3_column_text(statement, 7))
            age.timestamp = reinterpret_cast<const char*>(stamp);
        age.rowid = sqlite3_column_int64(statement, 8);
        m_rows.push_back(std::move(record));
        m_ages.push_back(std::move(age));
    }
    sqlite3_reset(statement);
    m_cacheLoaded = true;
}

bool MediaItemTable::CacheIsCurrent() {
    return m_connection && m_cacheLoaded && m_seenWrites == m_connection->writes &&
           m_seenVersion == m_connection->DataVersion();
}

// The caller repeats its write in m_rows, so the write is marked as seen here. If `writes` goes
// from 5 to 6, this table notes 6, while the other table on the connection still has 5 and reloads
// at its next use.
void MediaItemTable::NoteOwnWrite() {
    ++m_connection->writes;
    m_seenWrites = m_connection->writes;
    // Another process may have written between the check and this write.
    if (m_seenVersion != m_connection->DataVersion()) m_cacheLoaded = false;
}

// The reference is to the live cache: a later reload, Upsert or delete changes the rows behind it.
const std::vector<MediaItemRecord>& MediaItemTable::rows() {
    if (!m_connection)
        Open();
    else if (!CacheIsCurrent())
        Load();
    return m_rows;
}

bool MediaItemTable::Upsert(const MediaItemRecord& record) {
    if (!m_connection) Open();
    if (!m_connection) return false;
    // Needed before the write: NoteOwnWrite marks the counter as seen, which would hide an earlier
    // write that this table had not yet loaded.
    if (!CacheIsCurrent()) Load();
    int code = 0;
    sqlite3_stmt* statement = m_connection->Prepare(m_spec.upsert, code);
    if (!statement) return false;
    const std::wstring* values[] = {&record.detaillink, &record.type, &record.title, &record.thumbnail,
                                    &record.playurl,    &record.id,   &record.duration};
    for (int i = 0; i < 7; ++i) vek::dialogs::localdb::BindText(statement, i + 1, *values[i]);
    RowAge age;
    code = sqlite3_step(statement);
    if (code == SQLITE_ROW) {
        // The stamp is copied now because the next step invalidates the column's memory. That
        // second step runs the statement to its end, and only SQLITE_DONE counts as success.
        if (const unsigned char* stamp = sqlite3_column_text(statement, 0))
            age.timestamp = reinterpret_cast<const char*>(stamp);
        age.rowid = sqlite3_column_int64(statement, 1);
        code = sqlite3_step(statement);
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (code != SQLITE_DONE) {
        m_cacheLoaded = false;
        return false;
    }
    NoteOwnWrite();
    // Without a valid cache there is nothing to mirror; the next rows() call reads the new record
    // from the database.
    if (!m_cacheLoaded) return true;
    const std::wstring& key = KeyOf(record);
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (KeyOf(m_rows[i]) == key) {
            m_rows[i] = record; // updated in place: the row keeps its age
            return true;
        }
    // Finds the place the SELECT would give the row: later timestamp first, then higher rowid.
    // With ages (10:05, 7), (10:05, 4) and (10:01, 3), a new (10:05, 8) goes to index 0. If the
    // clock was set back and it gets (10:03, 8), it goes to index 2.
    size_t at = 0;
    while (at < m_ages.size() && (m_ages[at].timestamp > age.timestamp ||
                                  (m_ages[at].timestamp == age.timestamp && m_ages[at].rowid > age.rowid)))
        ++at;
    m_rows.insert(m_rows.begin() + static_cast<ptrdiff_t>(at), record);
    m_ages.insert(m_ages.begin() + static_cast<ptrdiff_t>(at), age);
    return true;
}

// Removes one row at most. In the history several rows can share a detaillink, since playurl is
// the key there, and the newest goes first; repeated calls remove the older ones.
bool MediaItemTable::DeleteNewestByDetaillink(const std::wstring& detaillink) {
    if (!m_connection) Open();
    if (!m_connection) return false;
    if (!CacheIsCurrent()) Load();
    // Prepared statements are kept by the address of their text.
    static const std::string bookmarkSql =
        "DELETE FROM tb_BOOKMARK WHERE rowid = (SELECT rowid FROM tb_BOOKMARK WHERE detaillink = ?1 "
        "ORDER BY timestamp DESC, rowid DESC LIMIT 1) RETURNING rowid";
    static const std::string historySql =
        "DELETE FROM tb_WATCHHISTORY WHERE rowid = (SELECT rowid FROM tb_WATCHHISTORY WHERE detaillink = ?1 "
        "ORDER BY timestamp DESC, rowid DESC LIMIT 1) RETURNING rowid";
    const std::string& fixed = m_spec.keyIsPlayurl ? historySql : bookmarkSql;
    int code = 0;
    sqlite3_stmt* statement = m_connection->Prepare(fixed.c_str(), code);
    if (!statement) return false;
    vek::dialogs::localdb::BindText(statement, 1, detaillink);
    int64_t removed = 0;
    bool any = false;
    code = sqlite3_step(statement);
    // RETURNING yields a row only when something was deleted, and its rowid finds the same entry
    // in the cache.
    if (code == SQLITE_ROW) {
        removed = sqlite3_column_int64(statement, 0);
        any = true;
        code = sqlite3_step(statement);
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (code != SQLITE_DONE) {
        m_cacheLoaded = false;
        return false;
    }
    // Nothing matched, so the database and the cache are unchanged and no write is counted.
    if (!any) return false;
    NoteOwnWrite();
    for (size_t i = 0; i < m_ages.size(); ++i)
        if (m_ages[i].rowid == removed) {
            m_rows.erase(m_rows.begin() + static_cast<ptrdiff_t>(i));
            m_ages.erase(m_ages.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
    return true;
}

namespace localdb_tables {

// The column order is shared with the code: ?1 to ?7 follow the value list in Upsert, and
// RETURNING gives the stamp and rowid it reads back. The update leaves timestamp out, so saving a
// bookmark again keeps its place in the list.
const MediaItemTable::Spec kBookmarkSpec = {
    "CREATE TABLE IF NOT EXISTS tb_BOOKMARK \t\t\t\t\t\t\t\t\t\t\t\t(detaillink VARCHAR(4096) PRIMARY KEY, "
    "\t\t\t\t\t\t\t\t\t\t\t\ttype VARCHAR(128), \t\t\t\t\t\t\t\t\t\t\t\ttitle VARCHAR(4096), "
    "\t\t\t\t\t\t\t\t\t\t\t\tthumbnail VARCHAR(4096), \t\t\t\t\t\t\t\t\t\t\t\tplayurl VARCHAR(4096), "
    "\t\t\t\t\t\t\t\t\t\t\t\tid VARCHAR(128), \t\t\t\t\t\t\t\t\t\t\t\tduration VARCHAR(128), "
    "\t\t\t\t\t\t\t\t\t\t\t\ttimestamp TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
    "SELECT detaillink, type, title, thumbnail, playurl, id, duration, timestamp, rowid FROM tb_BOOKMARK "
    "ORDER BY timestamp DESC, rowid DESC",
    "INSERT INTO tb_BOOKMARK(detaillink, type, title, thumbnail, playurl, id, duration) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(detaillink) DO UPDATE SET type=excluded.type, "
    "title=excluded.title, thumbnail=excluded.thumbnail, playurl=excluded.playurl, id=excluded.id, "
    "duration=excluded.duration RETURNING timestamp, rowid",
    "tb_BOOKMARK",
    false,
};

// Here playurl is the primary key, so it is the conflict column and detaillink is one of the
// updated fields. An address watched again keeps its first timestamp.
const MediaItemTable::Spec kHistorySpec = {
    "CREATE TABLE IF NOT EXISTS tb_WATCHHISTORY \t\t\t\t\t\t\t\t\t\t\t\t(detaillink VARCHAR(4096), "
    "\t\t\t\t\t\t\t\t\t\t\t\ttype VARCHAR(128), \t\t\t\t\t\t\t\t\t\t\t\ttitle VARCHAR(4096), "
    "\t\t\t\t\t\t\t\t\t\t\t\tthumbnail VARCHAR(4096), \t\t\t\t\t\t\t\t\t\t\t\tplayurl VARCHAR(4096) PRIMARY KEY, "
    "\t\t\t\t\t\t\t\t\t\t\t\tid VARCHAR(128), \t\t\t\t\t\t\t\t\t\t\t\tduration VARCHAR(128), "
    "\t\t\t\t\t\t\t\t\t\t\t\ttimestamp TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
    "SELECT detaillink, type, title, thumbnail, playurl, id, duration, timestamp, rowid FROM tb_WATCHHISTORY "
    "ORDER BY timestamp DESC, rowid DESC",
    "INSERT INTO tb_WATCHHISTORY(detaillink, type, title, thumbnail, playurl, id, duration) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(playurl) DO UPDATE SET type=excluded.type, "
    "title=excluded.title, thumbnail=excluded.thumbnail, detaillink=excluded.detaillink, id=excluded.id, "
    "duration=excluded.duration RETURNING timestamp, rowid",
    "tb_WATCHHISTORY",
    true,
};

} // namespace localdb_tables

BookmarkTable::BookmarkTable(const std::wstring& path) : MediaItemTable(path, localdb_tables::kBookmarkSpec) {}

WatchHistoryTable::WatchHistoryTable(const std::wstring& path)
    : MediaItemTable(path, localdb_tables::kHistorySpec) {}

// ---- LocalDBMS ----

LocalDBMS::LocalDBMS(const std::wstring& path)
    : m_path(path), m_bookmarks(std::make_unique<BookmarkTable>(path)),
      m_history(std::make_unique<WatchHistoryTable>(path)) {}

// The connection closes with the second reset, unless another object still shares it.
LocalDBMS::~LocalDBMS() {
    m_history.reset();
    m_bookmarks.reset();
}

// Copies the row out, so the result stays valid after later changes to the cache. When nothing
// matches, `record` is left untouched.
int LocalDBMS::FindBookmark(const std::wstring& detaillink, MediaItemRecord& record) {
    for (const MediaItemRecord& row : m_bookmarks->rows())
        if (row.detaillink == detaillink) {
            record = row;
            return 1;
        }
    return 0;
}

int LocalDBMS::DeleteBookmark(const std::wstring& detaillink) {
    return m_bookmarks->DeleteNewestByDetaillink(detaillink) ? 1 : 0;
}

int LocalDBMS::DeleteWatchHistory(const std::wstring& detaillink) {
    return m_history->DeleteNewestByDetaillink(detaillink) ? 1 : 0;
}
