#pragma once
// SQLite, loaded when a journal is first opened instead of at start-up: linked in, it is mapped and
// relocated before the login window shows, which only the first change after a login (or the
// "--journal" command) needs.
#include <sqlite3.h>

namespace journal::sqlite {

// The calls the journal makes, each named as SQLite's own without its "sqlite3_" prefix.
struct Library {
    int (*open_v2)(const char* name, sqlite3** db, int flags, const char* vfs);
    int (*close_v2)(sqlite3* db);
    int (*busy_timeout)(sqlite3* db, int millis);
    int (*exec)(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* argument,
                char** error);
    int (*wal_checkpoint_v2)(sqlite3* db, const char* name, int mode, int* log, int* checkpointed);
    const char* (*errmsg)(sqlite3* db);
    const char* (*errstr)(int rc);
    int (*extended_errcode)(sqlite3* db);
    sqlite3_int64 (*last_insert_rowid)(sqlite3* db);
    int (*changes)(sqlite3* db);
    int (*prepare_v2)(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail);
    int (*prepare_v3)(sqlite3* db, const char* sql, int bytes, unsigned int flags, sqlite3_stmt** stmt,
                      const char** tail);
    int (*step)(sqlite3_stmt* stmt);
    int (*reset)(sqlite3_stmt* stmt);
    int (*clear_bindings)(sqlite3_stmt* stmt);
    int (*finalize)(sqlite3_stmt* stmt);
    int (*bind_int)(sqlite3_stmt* stmt, int at, int value);
    int (*bind_int64)(sqlite3_stmt* stmt, int at, sqlite3_int64 value);
    int (*bind_null)(sqlite3_stmt* stmt, int at);
    int (*bind_text)(sqlite3_stmt* stmt, int at, const char* text, int bytes, void (*destructor)(void*));
    int (*column_type)(sqlite3_stmt* stmt, int column);
    int (*column_int)(sqlite3_stmt* stmt, int column);
    sqlite3_int64 (*column_int64)(sqlite3_stmt* stmt, int column);
    const unsigned char* (*column_text)(sqlite3_stmt* stmt, int column);
    int (*column_bytes)(sqlite3_stmt* stmt, int column);
};

// Loads SQLite on first use; throws std::runtime_error when it cannot be loaded, and tries again at
// the next call.
const Library& library();

} // namespace journal::sqlite
