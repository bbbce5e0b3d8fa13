#pragma once
// The day's journal: every change staff make, written to a local SQLite file before its request is
// sent and closed with its outcome when the request ends. Free of Qt and of the HTTP client, so that
// the command line reads it without a display. Faults of the journal never reach a caller: a journal
// that cannot be written says so once (available() false) and every call after that does nothing.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

enum class Kind {
    StampSaving,
    PointSaving,
    PointUse,
    CouponUse,
    TabletStamp,
    TabletPoint,
    StampCancel,
    PointCancel
};
std::string_view kind_word(Kind);
std::optional<Kind> kind_from_word(std::string_view word);

enum class Server { None, Primary, Backup, Both };
std::string_view server_word(Server);
std::optional<Server> server_from_word(std::string_view word);

enum class Outcome {
    Done,
    Refused,
    NotSent,
    Unknown,
    NotDone,
    Double,
    DoubleCancelled,
    Waiting,
    TimedOut,
    Declined
};
std::string_view outcome_word(Outcome);
std::optional<Outcome> outcome_from_word(std::string_view word);
// Outcomes still to be settled: the row keeps the full phone number for the check that settles it.
bool is_open(Outcome);

// "01012345678" -> "010-****-5678", "0111234567" -> "011-***-4567", "050512345678" ->
// "0505-****-5678"; any other length shows at most its last four digits (none below eight), and text
// that is not all ASCII digits shows as stars only, so that nothing but a number's tail leaves it.
std::string mask_phone(std::string_view digits);

struct Row {
    std::int64_t id = 0;
    std::chrono::system_clock::time_point time; // when the row was written (shown in local time)
    Kind kind{};
    std::string phone_masked;
    std::optional<std::string> phone_full; // kept only while the outcome is open
    long long figure = 0;                  // stamps, amount or points sent
    Server server = Server::None;
    std::optional<int> status;  // HTTP status, when a status line came
    std::string server_ids;     // e.g. "id=123" (request or saving ids returned)
    std::string server_figures; // e.g. "deal_point=500 deal_af_point=1200"
    Outcome outcome = Outcome::Unknown;
    std::string detail; // free text for staff (plain)
};

struct Ending { // what a request's end tells the row
    Server server = Server::None;
    std::optional<int> status;
    std::string server_ids, server_figures, detail;
    Outcome outcome = Outcome::Unknown;
    std::optional<std::string> phone; // a tablet confirmation brings the customer's number
};

struct Totals {
    long long stamps_saved = 0, points_saved = 0, points_used = 0;
    int coupons_used = 0, cancels = 0, unknown = 0, doubles = 0;
};
// What the day changed, as far as the journal knows it applied: rows that are done, double or
// double_cancelled count once each (a double's extra saving is a fault to settle, not a sale);
// refused, not_sent, not_done, timed_out and declined rows changed nothing, and unknown and waiting
// rows are not known to have. Stamps are the figures of stamp savings (by hand and on the tablet);
// points saved are what the server reported ("deal_point=" or "save_point=" in server_figures), as a
// point saving's figure is the sales amount; points used are the figures of point uses; cancels are
// the stamp and point cancels. `unknown` counts unknown rows, `doubles` the double rows not yet
// cancelled.
Totals totals(const std::vector<Row>& rows);

// The default file: "QuorvelAssist.journal" in the working directory.
inline constexpr const char* kJournalFile = "QuorvelAssist.journal";
inline constexpr int kKeptDays = 31;

class Journal {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // Write: the program's own journal (created, pruned, a damaged file moved aside).
    // Read: the command line's look at it: nothing is created, changed or moved.
    enum class Access { Write, Read };

    // Opens or creates the file; never throws. A file that cannot be opened or written leaves
    // available() false with one diagnostic line and reason(); a damaged file is moved aside with
    // the date in its name ("QuorvelAssist.journal.damaged-YYYY-MM-DD", numbered if taken) and a new
    // one started. Rows older than 31 days are removed at open. The file is owner-only (0600, the
    // -wal and -shm too), set on the opened file.
    // One writer: Write holds the lock file "<file>-lock" for the object's life; a second writer,
    // in this process or another, is turned off ("in use by another program") before it reads the
    // file, so only the holder creates the table or moves a damaged file aside. Read takes no lock.
    // Never followed: a symbolic link or anything but a regular file at the file's name, its
    // "-wal", "-shm" or "-lock" names turns the journal off ("not followed"); the folder's own path
    // may lead through a link.
    // The log holds no closed row: each write that closes a row is followed by a checkpoint that
    // empties the log, and the destructor and the process's end (core::end_process) write the log
    // into the file, so that the file alone holds every row.
    explicit Journal(std::filesystem::path path, Clock clock = {}, Access access = Access::Write);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    bool available() const;
    const std::string& reason() const;
    // Where a damaged file went, when one was moved aside at this open.
    const std::optional<std::filesystem::path>& moved_aside() const;

    // Written and committed durably before the request is sent; the row starts as Unknown with the
    // full phone, so a program killed mid-request leaves it unknown for the next start. 0 when
    // unavailable.
    std::int64_t begin(Kind kind, std::string_view phone_digits, long long figure);
    // Erases the full phone when the outcome closes.
    void finish(std::int64_t id, const Ending& ending);
    void set_outcome(std::int64_t id, Outcome outcome, std::string_view detail = {});
    std::optional<Row> row(std::int64_t id) const;
    std::vector<Row> day(int year, int month, int day) const; // local date, newest first
    std::vector<Row> open_rows() const;                       // outcome Unknown (oldest first)
    // How many rows of this kind and masked phone with this figure the journal holds since `since`
    // (outcomes that may have applied: done, unknown, double, double_cancelled, waiting), for the
    // double rule.
    int count_since(Kind kind, std::string_view phone_digits, long long figure,
                    std::chrono::system_clock::time_point since) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace journal
