// SQLite is opened when the local database is first used, not with the
// program: only the mini-app pages' bookmarks and watch history keep their
// rows in it, and a player that never shows the pages never needs it.
//
// The local database calls the SQLite functions it uses by their own names;
// these definitions forward each call to the library opened on first use.
// Without the library the database does not open: the first two calls fail
// as SQLite reports a failed start, so the others are never reached with a
// handle (and answer SQLITE_MISUSE or nothing if they were).

#include "platform/core/LibraryOnUse.h"

#include <sqlite3.h>

namespace {

vek::LibraryOnUse& SqliteLibrary() {
    static vek::LibraryOnUse library("libsqlite3.so.0");
    return library;
}

// The library's function `name`, of the type the header declares; resolved once.
#define VEK_SQLITE_FUNCTION(name) static auto* const real = SqliteLibrary().Resolve<decltype(::name)>(#name)

} // namespace

extern "C" {

int sqlite3_initialize(void) {
    VEK_SQLITE_FUNCTION(sqlite3_initialize);
    return real ? real() : SQLITE_ERROR;
}

int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) {
    VEK_SQLITE_FUNCTION(sqlite3_open_v2);
    if (real) return real(filename, db, flags, vfs);
    if (db) *db = nullptr;
    return SQLITE_CANTOPEN;
}

int sqlite3_close(sqlite3* db) {
    VEK_SQLITE_FUNCTION(sqlite3_close);
    return real ? real(db) : SQLITE_OK; // closing no connection is no error
}

int sqlite3_busy_timeout(sqlite3* db, int ms) {
    VEK_SQLITE_FUNCTION(sqlite3_busy_timeout);
    return real ? real(db, ms) : SQLITE_MISUSE;
}

int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* context,
                 char** error) {
    VEK_SQLITE_FUNCTION(sqlite3_exec);
    return real ? real(db, sql, callback, context, error) : SQLITE_MISUSE;
}

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** statement, const char** tail) {
    VEK_SQLITE_FUNCTION(sqlite3_prepare_v2);
    if (real) return real(db, sql, bytes, statement, tail);
    if (statement) *statement = nullptr;
    return SQLITE_MISUSE;
}

int sqlite3_prepare_v3(sqlite3* db, const char* sql, int bytes, unsigned int flags, sqlite3_stmt** statement,
                       const char** tail) {
    VEK_SQLITE_FUNCTION(sqlite3_prepare_v3);
    if (real) return real(db, sql, bytes, flags, statement, tail);
    if (statement) *statement = nullptr;
    return SQLITE_MISUSE;
}

int sqlite3_finalize(sqlite3_stmt* statement) {
    VEK_SQLITE_FUNCTION(sqlite3_finalize);
    return real ? real(statement) : SQLITE_OK; // finalizing no statement is no error
}

int sqlite3_step(sqlite3_stmt* statement) {
    VEK_SQLITE_FUNCTION(sqlite3_step);
    return real ? real(statement) : SQLITE_MISUSE;
}

int sqlite3_reset(sqlite3_stmt* statement) {
    VEK_SQLITE_FUNCTION(sqlite3_reset);
    return real ? real(statement) : SQLITE_OK;
}

int sqlite3_clear_bindings(sqlite3_stmt* statement) {
    VEK_SQLITE_FUNCTION(sqlite3_clear_bindings);
    return real ? real(statement) : SQLITE_OK;
}

int sqlite3_bind_text(sqlite3_stmt* statement, int index, const char* text, int bytes, void (*destructor)(void*)) {
    VEK_SQLITE_FUNCTION(sqlite3_bind_text);
    return real ? real(statement, index, text, bytes, destructor) : SQLITE_MISUSE;
}

int sqlite3_column_type(sqlite3_stmt* statement, int column) {
    VEK_SQLITE_FUNCTION(sqlite3_column_type);
    return real ? real(statement, column) : SQLITE_NULL;
}

const unsigned char* sqlite3_column_text(sqlite3_stmt* statement, int column) {
    VEK_SQLITE_FUNCTION(sqlite3_column_text);
    return real ? real(statement, column) : nullptr;
}

int sqlite3_column_bytes(sqlite3_stmt* statement, int column) {
    VEK_SQLITE_FUNCTION(sqlite3_column_bytes);
    return real ? real(statement, column) : 0;
}

sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* statement, int column) {
    VEK_SQLITE_FUNCTION(sqlite3_column_int64);
    return real ? real(statement, column) : 0;
}

} // extern "C"
