#include "journal/journal.h"

#include "base/diagnostic_tags.h"
#include "base/diagnostics.h"
#include "base/own_file.h"
#include "base/phone.h"
#include "base/platform.h"
#include "base/process.h"

#include "journal/row_reading.h"
#include "journal/sqlite_library.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <utility>

namespace journal {

namespace {

using std::chrono::system_clock;

// Stored as microseconds since the epoch: an integer compares and indexes exactly.
std::int64_t to_micros(system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}
system_clock::time_point from_micros(std::int64_t micros) {
    return system_clock::time_point(
        std::chrono::duration_cast<system_clock::duration>(std::chrono::microseconds(micros)));
}

system_clock::time_point local_midnight(int year, int month, int day) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day; // mktime carries a day past the month's end into the next month
    local.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&local));
}

// The outcomes whose change may have reached a server: the double rule compares the history with
// these.
constexpr const char* may_have_applied = "('done','unknown','double','double_cancelled','waiting')";

// Version 2 added the store and the coupon; a file of version 1 gains them at the writer's open,
// its rows naming neither.
constexpr int schema_version = 2;
constexpr const char* schema = "CREATE TABLE rows ("
                               " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                               " time INTEGER NOT NULL,"
                               " kind TEXT NOT NULL,"
                               " phone_masked TEXT NOT NULL,"
                               " phone_full TEXT,"
                               " figure INTEGER NOT NULL,"
                               " server TEXT NOT NULL,"
                               " status INTEGER,"
                               " server_ids TEXT NOT NULL,"
                               " server_figures TEXT NOT NULL,"
                               " outcome TEXT NOT NULL,"
                               " detail TEXT NOT NULL,"
                               " store TEXT NOT NULL DEFAULT '',"
                               " coupon TEXT NOT NULL DEFAULT '');"
                               "CREATE INDEX rows_by_time ON rows(time);";
constexpr const char* migration_from_1 = "ALTER TABLE rows ADD COLUMN store TEXT NOT NULL DEFAULT '';"
                                         "ALTER TABLE rows ADD COLUMN coupon TEXT NOT NULL DEFAULT '';";

constexpr const char* row_columns = "id, time, kind, phone_masked, phone_full, figure, server, status, "
                                    "server_ids, server_figures, outcome, detail, store, coupon";
// A file of version 1 read as it is (the command line changes nothing).
constexpr const char* row_columns_1 = "id, time, kind, phone_masked, phone_full, figure, server, status, "
                                      "server_ids, server_figures, outcome, detail, '', ''";

// Every call below is made with a database open, so after Impl::open() has loaded SQLite.
const sqlite::Library& lib() {
    return sqlite::library();
}

// One prepared statement, reset and cleared of its bindings after each use.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql, int& rc) {
        rc = lib().prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    }
    ~Statement() { lib().finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }
    void reset() const {
        lib().reset(m_stmt);
        lib().clear_bindings(m_stmt);
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

std::string column_text(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(lib().column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(lib().column_bytes(stmt, column)))
                : std::string();
}

// SQLite takes file names in UTF-8 everywhere; a path's native form is wide text on Windows.
std::string utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// "file:" URI of a file that no program changes while it is read: SQLite then takes no lock and keeps
// no log or index beside it.
std::string immutable_uri(const std::filesystem::path& path) {
    std::error_code error;
    const auto generic = std::filesystem::absolute(path, error).generic_u8string();
    const std::string text(generic.begin(), generic.end());
    std::string uri = "file:";
    if (text.empty() || text.front() != '/')
        uri += '/'; // a drive letter's path
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("/-._~:").find(c) != std::string_view::npos) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0xf];
        }
    }
    return uri + "?immutable=1";
}

// An empty view may have no data pointer, which SQLite would bind as NULL rather than as "".
void bind_text(sqlite3_stmt* stmt, int at, std::string_view text) {
    lib().bind_text(stmt, at, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
}

bool damaged_code(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::filesystem::path beside(const std::filesystem::path& file, const char* suffix) {
    std::filesystem::path side = file;
    side += suffix;
    return side;
}

// The names SQLite opens for the journal: the file, its log and the log's index.
constexpr std::array sqlite_suffixes{"", "-wal", "-shm"};
// Held by the one program that writes the journal; the -wal and -shm names are SQLite's own.
constexpr const char* lock_suffix = "-lock";

// The server's own form of a time, for a saving the history gave no text for.
std::string server_time_text(system_clock::time_point t) {
    const std::tm local = base::local_time(system_clock::to_time_t(t));
    char text[24];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

} // namespace

struct Journal::Listeners {
    std::uint64_t next_key = 1;
    std::vector<std::pair<std::uint64_t, Listener>> all;
};

struct Journal::Impl {
    std::filesystem::path path;
    Clock clock;
    Access access;
    sqlite3* db = nullptr;
    bool available = false;
    std::string reason;
    std::optional<std::filesystem::path> moved_aside;
    base::OwnFile writer_lock;
    // The journal file as this program opened it, kept open as long as SQLite has it: closing a
    // second descriptor of the file would drop the locks SQLite holds on it.
    base::OwnFile file;
    bool holds_lock = false;
    bool said_off = false; // the line that it is not kept was written, and not taken back yet
    std::uint64_t end_step = 0;
    std::shared_ptr<Listeners> listeners = std::make_shared<Listeners>();
    std::string store;
    int file_version = schema_version; // the command line reads a file of version 1 as it is

    // A close or a withdrawal whose write failed, written again once the file is open again: a row
    // whose close was lost would stay open with its full number.
    struct Pending {
        enum class What { Finish, SetOutcome, Withdraw, Forget } what = What::Finish;
        std::int64_t id = 0;
        Ending ending;
        Outcome outcome = Outcome::Unknown;
        std::string detail;
        bool watched = false;
        Kind kind{};
        system_clock::time_point since{};
    };
    std::vector<Pending> pending;

    std::unique_ptr<Statement> insert, finish, set_outcome, forget, select_row, select_day, select_open,
        select_watched, count;

    ~Impl() {
        if (end_step)
            base::remove_end_step(end_step);
        shut();
    }

    // The orderly close, at the program's end too: the log goes into the file and is emptied, so that
    // the file alone holds every row and no closed row's number stays in the log.
    void shut() {
        if (db && access == Access::Write)
            lib().wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        available = false;
        close();
    }

    // After a write that closed a row: the log still holds the row's earlier state, its full number
    // among it, which secure_delete does not reach. A reader that holds the log (the command line
    // at that moment) leaves it for the next close.
    void empty_log() {
        const int rc = lib().wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED)
            fail("log not written into the file", rc);
    }

    void close() {
        insert.reset();
        finish.reset();
        set_outcome.reset();
        forget.reset();
        select_row.reset();
        select_day.reset();
        select_open.reset();
        select_watched.reset();
        count.reset();
        // The last connection's close checkpoints the log into the file and removes it.
        if (db)
            lib().close_v2(db);
        db = nullptr;
        file.close();
    }

    system_clock::time_point now() const { return base::now(clock); }

    void notify(const Notice& notice) {
        if (listeners->all.empty())
            return;
        // Each listener as it stands when its turn comes: one told before it may have stopped it.
        std::vector<std::uint64_t> keys;
        for (const auto& [key, listener] : listeners->all)
            keys.push_back(key);
        for (const std::uint64_t key : keys) {
            const auto at = std::find_if(listeners->all.begin(), listeners->all.end(),
                                         [key](const auto& entry) { return entry.first == key; });
            if (at == listeners->all.end())
                continue;
            // A copy, so that a listener that stops listening while told is not destroyed while it runs.
            const Listener listener = at->second;
            listener(notice);
        }
    }

    // After an update of one row was committed: a row it closed leaves no earlier state in the log,
    // and the listeners hear of the change.
    void updated(std::int64_t id, bool closes) {
        const bool changed = lib().changes(db) > 0;
        if (closes)
            empty_log();
        if (changed)
            notify({id, closes ? Change::Closed : Change::Changed});
    }

    // A failure turns the journal off, with one line, until the next change opens it again.
    void fail(std::string_view what, int rc) {
        std::string text(what);
        text += ": ";
        text += db ? lib().errmsg(db) : lib().errstr(rc);
        turn_off(text);
    }

    // One line when the journal stops being kept, and one when it is kept again: a failure that
    // goes on (each change tries again) is not said again.
    void turn_off(const std::string& text) {
        available = false;
        reason = text;
        close();
        if (said_off)
            return;
        said_off = true;
        // The command line prints the reason itself: its standard output is the journal's rows.
        if (access == Access::Write)
            base::diagnostic(base::tags::kJournal, path.string() + " unavailable: " + text);
        notify({0, Change::Kept});
    }

    // After a write that went through: a journal that was not kept is kept again.
    void kept_again() {
        if (!said_off || !available)
            return;
        said_off = false;
        reason.clear();
        base::diagnostic(base::tags::kJournal, path.string() + " kept again");
        notify({0, Change::Kept});
    }

    // Before a change's row: a journal a failure closed is opened again, and the closes that
    // failed are written first, in their order.
    bool recover() {
        if (access != Access::Write)
            return available;
        if (!available) {
            try {
                open();
            } catch (const std::exception& error) {
                turn_off(error.what());
            }
            if (!available)
                return false;
        }
        while (available && !pending.empty()) {
            const Pending next = pending.front();
            pending.erase(pending.begin());
            if (!replay(next))
                pending.insert(pending.begin(), next);
        }
        return available;
    }

    void write_or_keep(Pending p) {
        if (access != Access::Write)
            return;
        if (available && replay(p))
            kept_again();
        else
            pending.push_back(std::move(p));
    }

    bool replay(const Pending& p) {
        switch (p.what) {
        case Pending::What::Finish:
            return write_finish(p.id, p.ending);
        case Pending::What::SetOutcome:
            return write_outcome(p.id, p.outcome, p.detail, p.watched);
        case Pending::What::Forget:
            return write_forget(p.id);
        case Pending::What::Withdraw:
            return write_withdrawal(p.kind, p.since);
        }
        return true;
    }

    bool write_finish(std::int64_t id, const Ending& ending) {
        sqlite3_stmt* s = finish->get();
        const auto text = [&](int at, std::string_view value) { bind_text(s, at, value); };
        lib().bind_int64(s, 1, id);
        text(2, server_word(ending.server));
        if (ending.status)
            lib().bind_int(s, 3, *ending.status);
        text(4, ending.server_ids);
        text(5, ending.server_figures);
        text(6, outcome_word(ending.outcome));
        text(7, ending.detail);
        std::string masked;
        const bool keep = is_open(ending.outcome) || ending.watched;
        if (ending.phone && !ending.phone->empty()) {
            masked = mask_phone(*ending.phone);
            text(8, masked);
            if (keep)
                text(10, *ending.phone);
        }
        lib().bind_int(s, 9, keep ? 1 : 0);
        text(11, ending.coupon);
        if (!write(*finish, "outcome not written"))
            return false;
        updated(id, !is_open(ending.outcome));
        return true;
    }

    bool write_outcome(std::int64_t id, Outcome outcome, std::string_view detail, bool watched) {
        sqlite3_stmt* s = set_outcome->get();
        lib().bind_int64(s, 1, id);
        bind_text(s, 2, outcome_word(outcome));
        bind_text(s, 3, detail);
        lib().bind_int(s, 4, is_open(outcome) || watched ? 1 : 0);
        if (!write(*set_outcome, "outcome not written"))
            return false;
        updated(id, !is_open(outcome));
        return true;
    }

    bool write_forget(std::int64_t id) {
        lib().bind_int64(forget->get(), 1, id);
        if (!write(*forget, "full number not removed"))
            return false;
        // The log must not keep the number the file no longer does.
        updated(id, true);
        return true;
    }

    bool write_withdrawal(Kind tablet_kind, system_clock::time_point since) {
        sqlite3_stmt* stmt = nullptr;
        int rc =
            lib().prepare_v2(db,
                             "UPDATE rows SET outcome = 'withdrawn', detail = 'withdrawn by the cancel key',"
                             " phone_full = NULL WHERE kind = ?1 AND outcome = 'waiting' AND time >= ?2",
                             -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            bind_text(stmt, 1, kind_word(tablet_kind));
            lib().bind_int64(stmt, 2, to_micros(since));
            rc = lib().step(stmt);
        }
        lib().finalize(stmt);
        if (rc != SQLITE_DONE) {
            fail("outcome not written", rc);
            return false;
        }
        if (lib().changes(db) > 0) {
            empty_log();
            notify({0, Change::Closed});
        }
        return true;
    }

    int exec(const char* sql) { return lib().exec(db, sql, nullptr, nullptr, nullptr); }

    // A single-valued query's text, or the failure code.
    int query_text(const char* sql, std::string& value) {
        sqlite3_stmt* stmt = nullptr;
        int rc = lib().prepare_v2(db, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = lib().step(stmt);
            if (rc == SQLITE_ROW) {
                value = column_text(stmt, 0);
                rc = SQLITE_OK;
            } else if (rc == SQLITE_DONE) {
                value.clear();
                rc = SQLITE_OK;
            }
        }
        lib().finalize(stmt);
        return rc;
    }

    enum class Opened { Ok, Damaged, Failed };

    void open() {
        try {
            sqlite::library();
        } catch (const std::runtime_error& error) {
            return turn_off(std::string("SQLite cannot be loaded: ") + error.what());
        }
        if (access == Access::Read) {
            open_for_reading();
            return;
        }
        if (!holds_lock && !hold_writer_lock())
            return;
        holds_lock = true;
        Opened result = open_for_writing();
        if (result == Opened::Damaged) {
            close();
            if (!move_aside())
                return;
            result = open_for_writing();
            if (result == Opened::Damaged)
                return turn_off("a new journal could not be started");
        }
        if (result != Opened::Ok)
            return;
        available = true;
        prune();
        // A log left by a program that was stopped holds rows that closed before the stop.
        if (available)
            empty_log();
        if (available && !end_step)
            end_step = base::add_end_step([this] { shut(); });
    }

    // Only the holder creates, changes or moves the file aside: a second program started in the
    // same folder (or a second till pointed at it) is turned away before it reads a byte.
    bool hold_writer_lock() {
        const std::filesystem::path name = beside(path, lock_suffix);
        writer_lock = base::OwnFile::open(name, true);
        if (writer_lock.state() == base::OwnFile::State::NotAFile)
            return not_followed(name);
        if (!writer_lock.is_open()) {
            turn_off("its lock " + name.filename().string() + " cannot be created: " + writer_lock.error());
            return false;
        }
        if (!writer_lock.try_lock()) {
            turn_off(writer_lock.error().empty() ? "in use by another program in this folder (" +
                                                       name.filename().string() + " is held)"
                                                 : "cannot be locked: " + writer_lock.error());
            return false;
        }
        writer_lock.restrict_to_owner();
        return true;
    }

    // The folder may be shared: a link planted at one of the journal's names would have the rows,
    // full numbers among them, written wherever it points.
    bool not_followed(const std::filesystem::path& name) {
        turn_off(name.filename().string() + " is a link or not a regular file; not followed");
        return false;
    }

    // SQLite's no-follow open refuses a link anywhere in the name; the folder is the user's to link
    // (a data folder on another disk), so it is resolved first and only the file's own name is checked.
    std::filesystem::path resolved_path() const {
        std::error_code error;
        const auto folder =
            std::filesystem::canonical(path.has_parent_path() ? path.parent_path() : ".", error);
        return error ? path : folder / path.filename();
    }
    std::string no_follow_name() const { return utf8(resolved_path()); }

    bool names_are_files() {
        for (const char* suffix : sqlite_suffixes)
            if (const auto name = beside(path, suffix); base::is_other_than_a_file(name))
                return not_followed(name);
        return true;
    }

    void open_for_reading() {
        if (!names_are_files())
            return;
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            return turn_off("no journal file here");
        // A reader would create the log and its index beside a journal that no program has open (and
        // leave them: it cannot remove them). Without a log, no program writes the file, and it is
        // read as it is on disk.
        std::filesystem::path log = path;
        log += "-wal";
        const bool closed = !std::filesystem::exists(std::filesystem::symlink_status(log, error));
        const std::string name = closed ? immutable_uri(resolved_path()) : no_follow_name();
        int rc = lib().open_v2(name.c_str(), &db,
                               SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | (closed ? SQLITE_OPEN_URI : 0),
                               nullptr);
        if (rc == SQLITE_OK)
            rc = lib().busy_timeout(db, 2000);
        std::string version;
        if (rc == SQLITE_OK)
            rc = query_text("PRAGMA user_version", version);
        if (rc != SQLITE_OK)
            return fail(damaged_code(rc) ? "damaged" : "cannot be read", rc);
        if (version == "1")
            file_version = 1;
        else if (version == std::to_string(schema_version))
            file_version = schema_version;
        else
            return turn_off("unknown journal version " + version);
        if (!prepare())
            return;
        available = true;
    }

    Opened open_for_writing() {
        if (!names_are_files())
            return Opened::Failed;
        file = base::OwnFile::open(path, true);
        if (file.state() == base::OwnFile::State::NotAFile) {
            not_followed(path);
            return Opened::Failed;
        }
        if (!file.is_open())
            return fail_open("cannot be created: " + file.error(), SQLITE_OK);
        // On the open file, never through the name; a file that existed with wider rights too.
        if (!file.restrict_to_owner())
            return fail_open("cannot be made owner-only: " + file.error(), SQLITE_OK);
        // SQLite gives the log and its index the file's rights when it creates them; ones left by
        // an earlier run are made owner-only here, before SQLite holds locks on them that closing
        // this second descriptor would drop.
        for (const char* suffix : {"-wal", "-shm"}) {
            const auto name = beside(path, suffix);
            base::OwnFile side = base::OwnFile::open(name, false);
            if (side.state() == base::OwnFile::State::NotAFile) {
                not_followed(name);
                return Opened::Failed;
            }
            if (side.is_open() && !side.restrict_to_owner())
                return fail_open("cannot be made owner-only: " + side.error(), SQLITE_OK);
        }
        int rc = lib().open_v2(no_follow_name().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                               nullptr);
        if (rc != SQLITE_OK && db && lib().extended_errcode(db) == SQLITE_CANTOPEN_SYMLINK) {
            not_followed(path);
            return Opened::Failed;
        }
        if (rc == SQLITE_OK && !file.still_at(path))
            return fail_open("replaced by another file while it was opened", SQLITE_OK);
        if (rc == SQLITE_OK)
            rc = lib().busy_timeout(db, 2000);
        std::string mode, check, version;
        // The first statement reads the file's header: a file that is no database fails here.
        if (rc == SQLITE_OK)
            rc = query_text("PRAGMA journal_mode=WAL", mode);
        if (rc == SQLITE_OK && mode != "wal")
            return fail_open("the log cannot be kept beside it", SQLITE_CANTOPEN);
        if (rc == SQLITE_OK)
            rc = exec("PRAGMA synchronous=FULL; PRAGMA secure_delete=ON;");
        if (rc == SQLITE_OK)
            rc = query_text("PRAGMA quick_check", check);
        if (rc == SQLITE_OK && check != "ok")
            return Opened::Damaged;
        if (rc == SQLITE_OK)
            rc = query_text("PRAGMA user_version", version);
        if (rc == SQLITE_OK && (version == "0" || version == "1"))
            rc = bring_schema_up(version);
        if (damaged_code(rc))
            return Opened::Damaged;
        if (rc != SQLITE_OK)
            return fail_open("cannot be opened", rc);
        // A later version's rows are kept as they are: they are not damage.
        if (version != std::to_string(schema_version))
            return fail_open("written by another version (" + version + ")", SQLITE_OK);
        if (!prepare())
            return Opened::Failed;
        return Opened::Ok;
    }

    // The version is read again inside the write transaction: whoever created or changed the table
    // while this program waited for it is seen, and nothing is done twice.
    int bring_schema_up(std::string& version) {
        int rc = exec("BEGIN IMMEDIATE");
        if (rc != SQLITE_OK)
            return rc;
        rc = query_text("PRAGMA user_version", version);
        if (rc == SQLITE_OK && (version == "0" || version == "1")) {
            const std::string change = (version == "0" ? schema : migration_from_1) +
                                       std::string("PRAGMA user_version=") + std::to_string(schema_version) +
                                       ";";
            rc = exec(change.c_str());
            if (rc == SQLITE_OK)
                version = std::to_string(schema_version);
        }
        if (rc == SQLITE_OK)
            rc = exec("COMMIT");
        if (rc != SQLITE_OK)
            exec("ROLLBACK");
        return rc;
    }

    Opened fail_open(const std::string& what, int rc) {
        if (rc == SQLITE_OK)
            turn_off(what);
        else
            fail(what, rc);
        return Opened::Failed;
    }

    bool move_aside() {
        const std::string base = path.string() + ".damaged-" + local_date(now());
        std::filesystem::path target = base;
        std::error_code error;
        for (int n = 2; std::filesystem::exists(target, error) ||
                        std::filesystem::exists(target.string() + "-wal", error);
             ++n)
            target = base + "-" + std::to_string(n);
        std::filesystem::rename(path, target, error);
        if (error) {
            turn_off("damaged, and cannot be moved aside: " + error.message());
            return false;
        }
        // The damaged file's log goes with it; its shared-memory index is rebuilt from nothing.
        std::filesystem::rename(path.string() + "-wal", target.string() + "-wal", error);
        std::filesystem::remove(path.string() + "-shm", error);
        moved_aside = target;
        base::diagnostic(base::tags::kJournal, path.string() + " was damaged; moved aside to " +
                                                   target.string() + " and a new journal started");
        return true;
    }

    bool prepare() {
        const std::string select =
            std::string("SELECT ") + (file_version == 1 ? row_columns_1 : row_columns) + " FROM rows ";
        const std::pair<std::unique_ptr<Statement>*, std::string> statements[] = {
            {&insert, "INSERT INTO rows (time, kind, phone_masked, phone_full, figure, server, status,"
                      " server_ids, server_figures, outcome, detail, store)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, 'none', NULL, '', '', 'unknown', '', ?6)"},
            {&finish, "UPDATE rows SET server = ?2, status = ?3, server_ids = ?4, server_figures = ?5,"
                      " outcome = ?6, detail = ?7, phone_masked = coalesce(?8, phone_masked),"
                      " phone_full = CASE WHEN ?9 THEN coalesce(?10, phone_full) ELSE NULL END,"
                      " coupon = CASE WHEN ?11 = '' THEN coupon ELSE ?11 END WHERE id = ?1"},
            {&set_outcome, "UPDATE rows SET outcome = ?2, detail = CASE WHEN ?3 = '' THEN detail ELSE ?3 END,"
                           " phone_full = CASE WHEN ?4 THEN phone_full ELSE NULL END WHERE id = ?1"},
            {&select_row, select + "WHERE id = ?1"},
            {&select_day, select + "WHERE time >= ?1 AND time < ?2 ORDER BY time DESC, id DESC"},
            {&forget, "UPDATE rows SET phone_full = NULL WHERE id = ?1 AND phone_full IS NOT NULL"
                      " AND outcome NOT IN ('unknown', 'waiting')"},
            {&select_open, select + "WHERE outcome = 'unknown' ORDER BY time, id"},
            {&select_watched, select +
                                  "WHERE phone_full IS NOT NULL AND outcome NOT IN ('unknown', 'waiting')"
                                  " ORDER BY time, id"},
            {&count,
             std::string("SELECT count(*) FROM rows WHERE kind = ?1 AND phone_masked = ?2 AND figure = ?3"
                         " AND time >= ?4 AND outcome IN ") +
                 may_have_applied},
        };
        for (const auto& [slot, sql] : statements) {
            // The reader writes nothing, and a file of the first version has no columns to write.
            if (access == Access::Read &&
                (slot == &insert || slot == &finish || slot == &set_outcome || slot == &forget))
                continue;
            int rc = SQLITE_OK;
            *slot = std::make_unique<Statement>(db, sql, rc);
            if (rc != SQLITE_OK) {
                fail("unreadable", rc);
                return false;
            }
        }
        return true;
    }

    void prune() {
        sqlite3_stmt* stmt = nullptr;
        int rc = lib().prepare_v2(db, "DELETE FROM rows WHERE time < ?1", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            lib().bind_int64(stmt, 1, to_micros(now() - std::chrono::days(kKeptDays)));
            rc = lib().step(stmt);
        }
        lib().finalize(stmt);
        if (rc != SQLITE_DONE)
            return fail("old rows not removed", rc);
        // A row a stop left open keeps its number for the look-ups that settle it; past a week no
        // look-up settles it any more, and the number is the customer's, not the shop's.
        stmt = nullptr;
        rc = lib().prepare_v2(db,
                              "UPDATE rows SET phone_full = NULL WHERE phone_full IS NOT NULL AND time < ?1",
                              -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            lib().bind_int64(stmt, 1, to_micros(now() - std::chrono::days(kFullNumberDays)));
            rc = lib().step(stmt);
        }
        lib().finalize(stmt);
        if (rc != SQLITE_DONE)
            fail("old full numbers not removed", rc);
    }

    // Runs a statement that writes; its own committed transaction.
    bool write(const Statement& statement, std::string_view what) {
        const int rc = lib().step(statement.get());
        statement.reset();
        if (rc != SQLITE_DONE) {
            fail(what, rc);
            return false;
        }
        return true;
    }

    template <typename Each> bool read(const Statement& statement, Each each) {
        int rc;
        while ((rc = lib().step(statement.get())) == SQLITE_ROW)
            each(statement.get());
        statement.reset();
        if (rc != SQLITE_DONE) {
            fail("not read", rc);
            return false;
        }
        return true;
    }

    std::vector<Row> rows(const Statement& statement) {
        std::vector<Row> found;
        read(statement, [&](sqlite3_stmt* stmt) {
            if (auto r = row_of(stmt))
                found.push_back(std::move(*r));
        });
        return found;
    }

    // A row whose words this version does not know is left out rather than shown as something else.
    static std::optional<Row> row_of(sqlite3_stmt* stmt) {
        Row row;
        row.id = lib().column_int64(stmt, 0);
        row.time = from_micros(lib().column_int64(stmt, 1));
        const auto kind = kind_from_word(column_text(stmt, 2));
        row.phone_masked = column_text(stmt, 3);
        if (lib().column_type(stmt, 4) != SQLITE_NULL)
            row.phone_full = column_text(stmt, 4);
        row.figure = lib().column_int64(stmt, 5);
        const auto server = server_from_word(column_text(stmt, 6));
        if (lib().column_type(stmt, 7) != SQLITE_NULL)
            row.status = lib().column_int(stmt, 7);
        row.server_ids = column_text(stmt, 8);
        row.server_figures = column_text(stmt, 9);
        const auto outcome = outcome_from_word(column_text(stmt, 10));
        row.detail = column_text(stmt, 11);
        row.store = column_text(stmt, 12);
        row.coupon = column_text(stmt, 13);
        if (!kind || !server || !outcome)
            return std::nullopt;
        row.kind = *kind;
        row.server = *server;
        row.outcome = *outcome;
        return row;
    }
};

Journal::Journal(std::filesystem::path path, Clock clock, Access access)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->path = std::move(path);
    m_impl->clock = std::move(clock);
    m_impl->access = access;
    try {
        m_impl->open();
    } catch (const std::exception& error) {
        // Only allocation and the file system's own calls can throw here; neither may stop a flow.
        m_impl->turn_off(error.what());
    }
}

Journal::~Journal() = default;

bool Journal::available() const {
    return m_impl->available;
}

const std::string& Journal::reason() const {
    return m_impl->reason;
}

const std::optional<std::filesystem::path>& Journal::moved_aside() const {
    return m_impl->moved_aside;
}

void Journal::set_store(std::string login_id) {
    m_impl->store = std::move(login_id);
}

bool Journal::retry() {
    if (!m_impl->recover())
        return false;
    m_impl->kept_again();
    return m_impl->available;
}

std::int64_t Journal::begin(Kind kind, std::string_view phone_digits, long long figure) {
    Impl& j = *m_impl;
    if (j.access != Access::Write || !j.recover())
        return 0;
    sqlite3_stmt* s = j.insert->get();
    const std::string masked = mask_phone(phone_digits);
    lib().bind_int64(s, 1, to_micros(j.now()));
    bind_text(s, 2, kind_word(kind));
    bind_text(s, 3, masked);
    // A tablet request has no number until the customer gives one.
    if (phone_digits.empty())
        lib().bind_null(s, 4);
    else
        bind_text(s, 4, phone_digits);
    lib().bind_int64(s, 5, figure);
    bind_text(s, 6, j.store);
    if (!j.write(*j.insert, "row not written"))
        return 0;
    const std::int64_t id = lib().last_insert_rowid(j.db);
    j.kept_again();
    j.notify({id, Change::Begun});
    return id;
}

// A close that cannot be written now is kept and written when the journal is kept again.
void Journal::finish(std::int64_t id, const Ending& ending) {
    if (id <= 0)
        return;
    Impl::Pending p;
    p.what = Impl::Pending::What::Finish;
    p.id = id;
    p.ending = ending;
    m_impl->write_or_keep(std::move(p));
}

void Journal::set_outcome(std::int64_t id, Outcome outcome, std::string_view detail, bool watched) {
    if (id <= 0)
        return;
    Impl::Pending p;
    p.what = Impl::Pending::What::SetOutcome;
    p.id = id;
    p.outcome = outcome;
    p.detail = std::string(detail);
    p.watched = watched;
    m_impl->write_or_keep(std::move(p));
}

void Journal::forget_full(std::int64_t id) {
    if (id <= 0)
        return;
    Impl::Pending p;
    p.what = Impl::Pending::What::Forget;
    p.id = id;
    m_impl->write_or_keep(std::move(p));
}

std::optional<Row> Journal::row(std::int64_t id) const {
    Impl& j = *m_impl;
    if (!j.available)
        return std::nullopt;
    lib().bind_int64(j.select_row->get(), 1, id);
    auto found = j.rows(*j.select_row);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

std::vector<Row> Journal::day(int year, int month, int day) const {
    Impl& j = *m_impl;
    if (!j.available)
        return {};
    lib().bind_int64(j.select_day->get(), 1, to_micros(local_midnight(year, month, day)));
    lib().bind_int64(j.select_day->get(), 2, to_micros(local_midnight(year, month, day + 1)));
    return j.rows(*j.select_day);
}

std::vector<Row> Journal::open_rows() const {
    Impl& j = *m_impl;
    if (!j.available)
        return {};
    return j.rows(*j.select_open);
}

std::vector<Row> Journal::watched_rows() const {
    Impl& j = *m_impl;
    if (!j.available)
        return {};
    return j.rows(*j.select_watched);
}

int Journal::count_since(Kind kind, std::string_view phone_digits, long long figure,
                         system_clock::time_point since) const {
    Impl& j = *m_impl;
    if (!j.available)
        return 0;
    sqlite3_stmt* s = j.count->get();
    const std::string masked = mask_phone(phone_digits);
    bind_text(s, 1, kind_word(kind));
    bind_text(s, 2, masked);
    lib().bind_int64(s, 3, figure);
    lib().bind_int64(s, 4, to_micros(since));
    int n = 0;
    j.read(*j.count, [&](sqlite3_stmt* stmt) { n = lib().column_int(stmt, 0); });
    return n;
}

std::string Journal::cancel_names(Kind cancel_kind, const CancelledSaving& saving,
                                  std::chrono::minutes margin) const {
    std::string names =
        " saved_at=" + (saving.created.empty() ? server_time_text(saving.when) : saving.created);
    Impl& j = *m_impl;
    if (!j.available)
        return names;
    // From the saving's time on, so that the cancels that followed it are among the rows too.
    lib().bind_int64(j.select_day->get(), 1, to_micros(saving.when - margin));
    lib().bind_int64(j.select_day->get(), 2, std::numeric_limits<std::int64_t>::max());
    const std::vector<Row> rows = j.rows(*j.select_day);
    const std::vector<Reading> readings = read_rows(rows);
    if (saving.id > 0)
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (is_saving_of(cancel_kind, rows[i].kind) && readings[i].counted &&
                reported(rows[i].server_ids, {"id"}) == saving.id)
                return names + " row=" + std::to_string(rows[i].id);
    return names;
}

std::int64_t Journal::newest_waiting(Kind tablet_kind, std::chrono::minutes within) const {
    Impl& j = *m_impl;
    if (!j.available)
        return 0;
    lib().bind_int64(j.select_day->get(), 1, to_micros(j.now() - within));
    lib().bind_int64(j.select_day->get(), 2, std::numeric_limits<std::int64_t>::max());
    for (const Row& row : j.rows(*j.select_day)) // newest first
        if (row.kind == tablet_kind && row.outcome == Outcome::Waiting)
            return row.id;
    return 0;
}

void Journal::withdraw_waiting(Kind tablet_kind, std::chrono::minutes within) {
    Impl::Pending p;
    p.what = Impl::Pending::What::Withdraw;
    p.kind = tablet_kind;
    p.since = m_impl->now() - within;
    m_impl->write_or_keep(std::move(p));
}

Journal::Subscription::Subscription(Subscription&& other) noexcept
    : m_listeners(std::move(other.m_listeners))
    , m_key(std::exchange(other.m_key, 0)) {}

Journal::Subscription& Journal::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        m_listeners = std::move(other.m_listeners);
        m_key = std::exchange(other.m_key, 0);
    }
    return *this;
}

Journal::Subscription::~Subscription() {
    reset();
}

void Journal::Subscription::reset() {
    if (const auto listeners = m_listeners.lock())
        std::erase_if(listeners->all, [this](const auto& entry) { return entry.first == m_key; });
    m_listeners.reset();
    m_key = 0;
}

Journal::Subscription Journal::listen(Listener listener) {
    Subscription subscription;
    if (!listener)
        return subscription;
    Listeners& listeners = *m_impl->listeners;
    subscription.m_key = listeners.next_key++;
    listeners.all.emplace_back(subscription.m_key, std::move(listener));
    subscription.m_listeners = m_impl->listeners;
    return subscription;
}

} // namespace journal
