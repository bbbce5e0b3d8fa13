#pragma once
// The day's journal: every change staff make, written to a local SQLite file before its request is
// sent and closed with its outcome when the request ends. Free of Qt and of the HTTP client, so that
// the command line reads it without a display. Faults of the journal never reach a caller: a journal
// that cannot be written says so (available() false, with its reason) and tries again at the next
// change.
#include "base/clock.h"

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
    Declined,
    Withdrawn // a tablet request the cancel key took back before the customer answered
};
std::string_view outcome_word(Outcome);
std::optional<Outcome> outcome_from_word(std::string_view word);
// Outcomes still to be settled: the row keeps the full phone number for the check that settles it.
bool is_open(Outcome);

// Outcomes staff still have to look at ("확인 필요"): the open ones and a double not yet cancelled.
bool needs_check(Outcome);

// The masked form the status line shows (base::masked_phone) for a number of 10 or 11 digits;
// anything else, a 12-digit number included, shows as stars only (at most 20), so that no digit
// leaves it that the status line would not show.
std::string mask_phone(std::string_view digits);

// The words staff read, in Korean; the English words above stay the codes for files and scripts.
std::string_view kind_text(Kind);
std::string_view outcome_text(Outcome);
std::string_view server_text(Server);
// The outcome as the window and the print-outs show it: an open row marked "▲", a double "●".
std::string outcome_mark(Outcome);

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
    std::string detail;   // free text for staff (plain)
    std::string store{};  // the login ID that made it; empty in rows of earlier versions
    std::string coupon{}; // a coupon use's coupon name, as the server gave it
};

// A coupon row's coupon as people read it: its name and the server's id ("name (id 12)"); empty
// for other rows.
std::string coupon_text(const Row& row);

struct Ending { // what a request's end tells the row
    Server server = Server::None;
    std::optional<int> status;
    std::string server_ids, server_figures, detail;
    Outcome outcome = Outcome::Unknown;
    std::optional<std::string> phone; // a tablet confirmation brings the customer's number
    std::string coupon{};             // the coupon used, by its name (kept when empty)
    // A server may still apply a copy it holds: the closed row keeps the full number for the
    // look-ups that go on, within its day, until forget_full().
    bool watched = false;
};

// A row's figures, each in its own column: a stamp saving's stamps (the server's "stamp_cnt=" where it
// reported one, else the figure sent); a point saving's sales amount (the figure sent: what staff
// typed as "sales_amt") and the points the server reported ("deal_point=" or "save_point="); a point
// use's points (the server's "deal_point=", else the figure sent). A cancel shows what it took back,
// from its own server_figures. A figure nobody gave is absent, not 0.
struct Figures {
    std::optional<long long> stamps, sales_amount, points_saved, points_used;
};
Figures figures(const Row& row);

// How each row of a set counts: its figures, and whether the totals take them.
struct Reading {
    Figures figures;
    bool counted = false;                     // in the totals
    std::optional<std::int64_t> cancelled_by; // the done cancel among the rows that took it back
};
// One reading per row, in the rows' order. Rows that are done, double or double_cancelled count once
// each (a double's extra saving is a fault to settle, not a sale), unless a done cancel among the
// rows names them ("row=N" in its server_ids); refused, not_sent, not_done, timed_out, declined and
// withdrawn rows changed nothing, and unknown and waiting rows are not known to have. A cancel counts
// when done.
std::vector<Reading> read_rows(const std::vector<Row>& rows);

struct Totals {
    long long stamps_saved = 0, sales_amount = 0, points_saved = 0, points_used = 0;
    int coupons_used = 0, cancels = 0, withdrawn = 0;
    int to_check = 0; // every row that needs_check: unknown, waiting, double
    int doubles = 0;  // the double rows not yet cancelled
};
Totals totals(const std::vector<Row>& rows);
// The totals of one store's rows (its login ID; "" for rows that name none). Each row is read among
// all of `rows`, so that a cancel made under another login still takes its saving out.
Totals totals(const std::vector<Row>& rows, std::string_view store);
// The stores the rows name, each once, sorted; "" among them when a row names none.
std::vector<std::string> stores(const std::vector<Row>& rows);

// What staff read in a row's detail column: the known detail codes in Korean (an unknown one as it
// is), a cancel's saving with its time, and a saving that a cancel among the rows took back.
std::string detail_text(const Row& row, const Reading& reading);

// A saving of the customer's history that a cancel takes back: its row names it (kind, masked
// number, figure, time), so that the day's totals can leave the saving out.
struct CancelledSaving {
    std::string phone; // digits, as the history gives them
    std::chrono::system_clock::time_point when;
    std::string created;                    // the server's time as it reads ("YYYY-MM-DDTHH:MM:SS")
    long long stamps = 0;                   // of a stamp saving
    long long sales_amount = 0, points = 0; // of a point saving
    long long id = 0;                       // the history's id of the saving (0: not known)
};
// The cancel row's figure: the stamps or the points taken back.
long long cancel_figure(Kind cancel_kind, const CancelledSaving& saving);
// The cancel row's server_figures: "stamp_cnt=N", or "deal_point=N sales_amt=M".
std::string cancel_figures(Kind cancel_kind, const CancelledSaving& saving);

// The default file: "QuorvelAssist.journal" in the working directory.
inline constexpr const char* kJournalFile = "QuorvelAssist.journal";
inline constexpr int kKeptDays = 31;
// An open row's full number is kept for the look-ups that settle it, and never longer than this.
inline constexpr int kFullNumberDays = 7;

class Journal {
public:
    using Clock = base::Clock;
    // Write: the program's own journal (created, pruned, a damaged file moved aside).
    // Read: the command line's look at it: nothing is created, changed or moved.
    enum class Access { Write, Read };

    // Opens or creates the file; never throws. A file that cannot be opened or written leaves
    // available() false with one diagnostic line and reason(); a damaged file is moved aside with
    // the date in its name ("QuorvelAssist.journal.damaged-YYYY-MM-DD", numbered if taken) and a new
    // one started. Rows older than 31 days are removed at open, and the full numbers of rows older
    // than 7 days. The file is owner-only (0600, the -wal and -shm too), set on the opened file.
    // A write that fails closes the file: the next change (or retry()) opens it again and writes
    // the closes that failed before its own row, in their order.
    // One writer: Write holds the lock file "<file>-lock" for the object's life; a second writer,
    // in this process or another, is turned off ("in use by another program") before it reads the
    // file, so only the holder creates the table or moves a damaged file aside. Read takes no lock.
    // Never followed: a symbolic link or anything but a regular file at the file's name, its
    // "-wal", "-shm" or "-lock" names turns the journal off ("not followed"); the folder's own path
    // may lead through a link.
    // The log holds no closed row: each write that closes a row is followed by a checkpoint that
    // empties the log, and the destructor and the process's end (base::end_process) write the log
    // into the file, so that the file alone holds every row.
    explicit Journal(std::filesystem::path path, Clock clock = {}, Access access = Access::Write);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    bool available() const;
    // Why the journal is not kept (the latest failure); empty once it is kept again.
    const std::string& reason() const;
    // The login ID that the rows begun from now on name.
    void set_store(std::string login_id);
    // Opens the file again when a failure closed it (Write only), and writes the closes it holds.
    // True when the journal is kept now.
    bool retry();
    // Where a damaged file went, when one was moved aside at this open.
    const std::optional<std::filesystem::path>& moved_aside() const;

    // Written and committed durably before the request is sent; the row starts as Unknown with the
    // full phone, so a program killed mid-request leaves it unknown for the next start. 0 when
    // unavailable.
    std::int64_t begin(Kind kind, std::string_view phone_digits, long long figure);
    // Erases the full phone when the outcome closes.
    void finish(std::int64_t id, const Ending& ending);
    // watched: as Ending::watched.
    void set_outcome(std::int64_t id, Outcome outcome, std::string_view detail = {}, bool watched = false);
    // A closed row's look-ups are over: its full number goes (an open row keeps it).
    void forget_full(std::int64_t id);
    std::optional<Row> row(std::int64_t id) const;
    std::vector<Row> day(int year, int month, int day) const; // local date, newest first
    std::vector<Row> open_rows() const;                       // outcome Unknown (oldest first)
    // Closed rows that still keep their full number: watched for a copy a server may still apply
    // (oldest first).
    std::vector<Row> watched_rows() const;
    // How many rows of this kind and masked phone with this figure the journal holds since `since`
    // (outcomes that may have applied: done, unknown, double, double_cancelled, waiting), for the
    // double rule.
    int count_since(Kind kind, std::string_view phone_digits, long long figure,
                    std::chrono::system_clock::time_point since) const;
    // The cancel row's server_ids beyond the history's "id=N": " saved_at=YYYY-MM-DDTHH:MM:SS", and
    // " row=N" when a row of this journal holds the saving's history id as its own (its first
    // "id=", of a saving kind the cancel takes back, counted, written from `margin` before the
    // history's time on) that no done cancel took back yet. A row of the same masked number and
    // figure that holds no such id may be another customer's saving: it is never named.
    std::string cancel_names(Kind cancel_kind, const CancelledSaving& saving,
                             std::chrono::minutes margin = std::chrono::minutes(10)) const;
    // Closes the still-waiting rows of a tablet kind written in the last `within` as withdrawn: the
    // cancel key takes back the store's pending request, which carries no id. An older waiting row
    // (its program ended while the customer could still answer) is no pending request any more, and
    // nobody knows whether the customer confirmed it: it stays open.
    void withdraw_waiting(Kind tablet_kind, std::chrono::minutes within = std::chrono::minutes(10));
    // The newest row of a tablet kind still waiting and written in the last `within` (0: none): the
    // request the cancel key withdraws, as the server takes back the store's latest one.
    std::int64_t newest_waiting(Kind tablet_kind,
                                std::chrono::minutes within = std::chrono::minutes(10)) const;

    // What a committed write did to a row, told to every listener after the commit, on the thread
    // that wrote. A write that fails, or changes no row, tells nothing of the row; a write that
    // turns the journal off, and a retry that keeps it again, tell Kept.
    // Kept: the journal was turned off or is kept again (available() says which).
    enum class Change { Begun, Closed, Changed, Kept };
    struct Notice {
        std::int64_t id = 0; // 0: several rows at once (the cancel key's withdrawal), or Kept
        Change change = Change::Changed;
    };
    using Listener = std::function<void(const Notice&)>;
    struct Listeners;
    // Listens until destroyed or reset; it may outlive the journal, which then tells it nothing.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();
        void reset();

    private:
        friend class Journal;
        std::weak_ptr<Listeners> m_listeners;
        std::uint64_t m_key = 0;
    };
    // A listener may read the journal; it may also stop listening while it is told.
    [[nodiscard]] Subscription listen(Listener listener);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace journal
