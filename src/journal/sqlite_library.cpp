/*
 * Fills a table of SQLite function pointers by name from the shared library at run time. The first
 * library() call runs load(), which opens the library and hands each symbol to resolve(); later
 * calls return the same table. A missing symbol throws, so callers never receive a partly filled
 * table.
 */
#include "journal/sqlite_library.h"

#include "base/platform.h"

#include <stdexcept>
#include <string>

namespace journal::sqlite {
namespace {

// The name the dynamic linker would have looked up for a linked SQLite: its ABI name, or the DLL of a
// Windows build.
#if defined(_WIN32)
constexpr char kLibrary[] = "sqlite3.dll";
#else
constexpr char kLibrary[] = "libsqlite3.so.0";
#endif

// Function is deduced from the table's field, and the cast trusts that declaration: a signature in
// Library that differs from SQLite's own still compiles.
template <typename Function> void resolve(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(base::find_symbol(handle, name));
    if (!function)
        throw std::runtime_error(std::string(kLibrary) + " lacks " + name);
}

Library load() {
    // The braces null every pointer, so a field added to Library without a resolve line below
    // stays null.
    Library library{};
    void* handle = base::load_library(kLibrary);
    resolve(handle, "sqlite3_open_v2", library.open_v2);
    resolve(handle, "sqlite3_close_v2", library.close_v2);
    resolve(handle, "sqlite3_busy_timeout", library.busy_timeout);
    resolve(handle, "sqlite3_exec", library.exec);
    resolve(handle, "sqlite3_wal_checkpoint_v2", library.wal_checkpoint_v2);
    resolve(handle, "sqlite3_errmsg", library.errmsg);
    resolve(handle, "sqlite3_errstr", library.errstr);
    resolve(handle, "sqlite3_extended_errcode", library.extended_errcode);
    resolve(handle, "sqlite3_last_insert_rowid", library.last_insert_rowid);
    resolve(handle, "sqlite3_changes", library.changes);
    resolve(handle, "sqlite3_prepare_v2", library.prepare_v2);
    resolve(handle, "sqlite3_prepare_v3", library.prepare_v3);
    resolve(handle, "sqlite3_step", library.step);
    resolve(handle, "sqlite3_reset", library.reset);
    resolve(handle, "sqlite3_clear_bindings", library.clear_bindings);
    resolve(handle, "sqlite3_finalize", library.finalize);
    resolve(handle, "sqlite3_bind_int", library.bind_int);
    resolve(handle, "sqlite3_bind_int64", library.bind_int64);
    resolve(handle, "sqlite3_bind_null", library.bind_null);
    resolve(handle, "sqlite3_bind_text", library.bind_text);
    resolve(handle, "sqlite3_column_type", library.column_type);
    resolve(handle, "sqlite3_column_int", library.column_int);
    resolve(handle, "sqlite3_column_int64", library.column_int64);
    resolve(handle, "sqlite3_column_text", library.column_text);
    resolve(handle, "sqlite3_column_bytes", library.column_bytes);
    return library;
}

} // namespace

// The language runs the initialiser once even when several threads arrive together; the others
// wait for it.
const Library& library() {
    // A failed load throws out of the initialiser, so the next journal tries again.
    static const Library loaded = load();
    return loaded;
}

} // namespace journal::sqlite
