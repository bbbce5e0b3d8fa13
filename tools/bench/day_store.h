#pragma once
// The loyalty service behind a day at the till: one set of answers that the primary and the backup
// fake servers both give (they share their data, as the real pair does), the faults each operation
// meets, a count of how often each distinct request reached each server, and what each server
// applied: a lost or late answer means the change was made and only its answer went missing, which
// is how a failover makes a change twice. Around the bench's tills, the store's other tills (the
// customer's tablet, the management site) save for the same customers: savings no journal of the
// bench holds, which a check must never take for a double. The servers' clocks may be off by minutes
// and write "created" in another zone, or in none, and the host that writes the "Date" header may
// keep another time than the one that writes the history. The primary may hold a change and apply it
// long after the program moved on.
#include "support/fake_server.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace day {

// What the primary (and, for BothLost, the backup) does with the requests of one operation.
enum class Fault {
    None,
    PrimaryLost, // reads the request and closes without answering
    BothLost,    // both servers do so: no answer at all
    Status500,   // the primary answers 500
    Slow,        // the primary answers late, within the client's time-out
    Late,        // the primary answers after the client's time-out: the backup is asked
    // A gateway in front of the primary answers 502, 503 or 504 to the operation's first change:
    // after the server behind it made it, or without passing it on.
    GatewayApplied,
    GatewayNotApplied,
    // The primary makes the operation's changes and answers 201, or refuses them with 409 and its
    // reason; a gateway answers 520 or 524 after the server behind it made the first change.
    Status201,
    Status409,
    Gateway520,
    Gateway524,
    // The primary takes the operation's changes and gives no answer; it applies each one 14 s or
    // 4 minutes (day time) after it took it.
    HeldShort,
    HeldLong,
    // The primary takes a saving and gives no answer (it makes it, or stalls without making it, in
    // turn), and within the same second another till of the store saves the same customer the same
    // figure.
    OtherTillSameSecond,
    // While the primary holds the operation's change, the journal's file may not grow: the row that
    // closes after the answer cannot be written. The bench lifts the limit when the operation ends.
    JournalWrite,
    // Two polls of a tablet saving in a row are answered 500, 404 or not at all, at either server.
    BadPoll,
};

// Every 25 operations of a till meet each fault once.
Fault fault_of(int operation);
const char* fault_name(Fault fault);

// How the servers write "created": their local time without an offset (read in the till's zone),
// universal time with "+00:00", or Korean time with "+09:00"; and how far their clock is off. The
// "Date" header of their answers follows the same clock.
// NaiveElsewhere: wall time without an offset in another zone than the tills' (universal time for
// tills in Korea, Korean time elsewhere), as a server abroad writes it.
enum class Zone { Naive, Utc, Seoul, NaiveElsewhere };
struct ServerClock {
    std::chrono::minutes skew{0};
    Zone zone = Zone::Naive;
    // The history's clock ahead of (or behind) the host that writes the "Date" header, as a gateway
    // keeps its own.
    std::chrono::seconds historyAhead{0};
};
std::string clock_name(const ServerClock& clock);

// The reason the primary gives with its 409.
inline constexpr const char* kRefusalReason = "이미 사용된 쿠폰이거나 취소할 수 없는 상태입니다.";

// The bench runs a store's day faster than the clock: one millisecond of the bench stands for this
// many of a day at the till. Waits that are part of a fault (a held copy) are shortened by it; the
// times a server writes are not, as the program reads them as a real day's.
inline constexpr int kTimeScale = 100;
constexpr std::chrono::milliseconds bench_time(std::chrono::milliseconds dayTime) {
    return dayTime / kTimeScale;
}

// How the customer answers a tablet request: at the given poll, or never (0).
struct TabletPlan {
    int confirmAtPoll = 1;
};

struct DeliveryFigures {
    long distinct = 0; // distinct requests, polls aside
    long changing = 0; // of them, requests that save, use or cancel
    // The most deliveries of one request at the primary and at the backup: of the requests that
    // save, use or cancel, and of the look-ups.
    std::array<int, 2> mostChanging{};
    std::array<int, 2> mostLookUp{};
    long twiceChanging = 0; // requests that save, use or cancel, delivered twice at one server
    long twiceLookUp = 0;   // look-ups delivered twice at one server
    long atBothServers = 0; // delivered to the primary and to the backup
    long polls = 0;         // confirmation polls, at either server
    // Changes applied by both servers: savings by hand (stamps and points), point uses, tablet
    // requests, and the rest (cancels and coupon uses, which change nothing the second time).
    long twiceHandSavings = 0;
    long twicePointUses = 0;
    long twiceTabletRequests = 0;
    long twiceOther = 0;
    long heldApplied = 0; // held changes the primary applied late
    // Tablet requests neither confirmed while the program polled nor cancelled: the customer can
    // still confirm them, unseen.
    long tabletLeftOpen = 0;
    long badPolls = 0; // polls answered 500 or 404, or not at all, on purpose
};

// A change by hand of a bench till as the servers hold it: every time one of them applied it, and
// how many of those were cancelled since.
enum class Change { StampSaving, PointSaving, PointUse };
struct AppliedChange {
    int till = 0;
    Change change = Change::StampSaving;
    std::string phone;
    long long figure = 0; // stamps, the sales amount, or the points used
    int applied = 0;
    int cancelled = 0;
};

// The history cancels that reached a server while no staff member was at a history window: what
// the program asked staff about and sent on their Yes. Each entry counts once.
struct ProgramCancels {
    long genuine = 0; // a saving made once (this till's, another till's or an earlier day's)
    long extra = 0;   // an extra copy of a saving a till's failover made twice
};

class Store {
public:
    // Answers for both servers; the answer decides faults only for the operation a till is in.
    Store(testsupport::FakeServer& primary, testsupport::FakeServer& backup, std::chrono::milliseconds slow,
          std::chrono::milliseconds late);

    // A till is known by its session token; its store record answers "stores/me/".
    int add_till(const std::string& token, nlohmann::json record);
    // The operation a till starts now, with its fault and, for a tablet saving, the customer;
    // historyWindow: staff cancel from a look-up window, their own choice.
    void begin(int till, int operation, Fault fault, TabletPlan plan = {}, bool historyWindow = false);
    // Folds the deliveries of an operation that has ended into the figures.
    void end(int till, int operation);

    // From now on, until changed.
    void set_server_clock(ServerClock clock);
    // Another till of the store saves for this customer: an entry in the history, made `ago` before
    // now on the servers' clock.
    void save_elsewhere(const std::string& phone, bool stamps, long long figure,
                        std::chrono::seconds ago = std::chrono::seconds(0));
    // The primary takes a till's saving by hand and the program is killed before any answer: the
    // saving is made, in the till's current operation.
    void take_unanswered(int till, bool stamps, const std::string& phone, long long figure);

    DeliveryFigures figures() const;
    // Each distinct change by hand of a bench till (till, kind, phone and figure) with what the
    // servers did to it.
    std::vector<AppliedChange> applied_changes() const;
    ProgramCancels program_cancels() const;
    // Held changes not applied yet.
    std::size_t held_pending() const;

    // Called on a server's thread when the primary takes a change of an operation that meets
    // Fault::JournalWrite.
    void on_journal_fault(std::function<void()> hook);
    ~Store();

private:
    struct TillState {
        std::string token;
        nlohmann::json record;
        int operation = -1;
        Fault fault = Fault::None;
        TabletPlan plan{};
        bool historyWindow = false;
        bool gatewayUsed = false; // the gateway fault meets one change of the operation
    };
    struct Tablet {
        int confirmAtPoll = 1;
        int answered = 0;
        int pollsAtPrimary = 0;
        int polls = 0; // delivered at either server
        bool badPolls = false;
        int operation = 0;
        bool cancelled = false;
    };
    // A change the primary took and holds: applied at `due` (bench time), its "created" the time it
    // was taken plus the day time it was held.
    struct Held {
        std::chrono::steady_clock::time_point due;
        int till = 0;
        std::string path, body;
        std::chrono::system_clock::time_point created;
    };
    using Key = std::tuple<int, int, std::string, std::string, std::string>; // till, operation, request
    struct Delivered {
        std::array<int, 2> count{};   // [primary, backup]
        std::array<int, 2> applied{}; // of them, taken and acted on (a 500 changes nothing)
    };
    // One entry of a customer's history, shared by both servers.
    enum class Origin { Till, Elsewhere, EarlierDay };
    struct HistoryEntry {
        long long id = 0;
        Origin origin = Origin::Till;
        int till = 0;        // of Origin::Till
        int operation = 0;   // of Origin::Till
        std::string created; // as the server wrote it when it applied the saving
        long long figure = 0;
        bool cancelled = false;
    };

    std::optional<testsupport::ScriptedAnswer> respond(bool primary, const testsupport::RecordedRequest& r);
    std::optional<testsupport::ScriptedAnswer> fault_answer(bool primary, Fault fault) const;
    std::optional<testsupport::ScriptedAnswer> gateway_answer(bool primary, TillState& till, bool changing);
    std::string body_for(const std::string& path, const std::string& requestBody, const TillState& till);
    std::string list_of(const std::string& kind, const std::string& phone);
    // created: the time the server writes, when it is not now (a held change).
    void apply(const std::string& path, const std::string& requestBody, int till,
               const std::optional<std::string>& created = std::nullopt);
    void save(int till, bool stamps, const std::string& phone, long long figure,
              const std::optional<std::string>& created = std::nullopt);
    // The primary's answer to a change under the faults that meet changes only; nullopt: none of
    // them. `made` applies the change now.
    std::optional<testsupport::ScriptedAnswer> change_answer(TillState& till, int tillIndex,
                                                             const std::string& path, const std::string& body,
                                                             const std::function<void()>& made);
    std::optional<testsupport::ScriptedAnswer> bad_poll(Tablet& tablet);
    void apply_held();
    void cancel(bool stamps, long long id, int till);
    std::string server_now(std::chrono::seconds ago = std::chrono::seconds(0)) const;
    std::string server_time(std::chrono::system_clock::time_point when) const;
    std::vector<HistoryEntry>& history_of(bool stamps, const std::string& phone);
    long long& balance_of(const std::string& phone);
    std::string poll_answer(bool stamps, long long id);

    testsupport::FakeServer& m_primary;
    testsupport::FakeServer& m_backup;
    std::chrono::milliseconds m_slow;
    std::chrono::milliseconds m_late;
    mutable std::mutex m_mutex;
    std::vector<TillState> m_tills;
    std::map<long long, Tablet> m_tablets;
    long long m_nextId = 1000;
    std::map<Key, Delivered> m_deliveries; // of operations not ended yet
    // Per phone, the savings applied, oldest first: stamps and points apart. Two from an earlier
    // day come first, so that every customer has a history for the look-up windows.
    std::map<std::string, std::vector<HistoryEntry>> m_stampHistory, m_pointHistory;
    std::map<std::string, long long> m_balances;                             // points, per phone
    std::map<std::string, std::vector<long long>> m_coupons;                 // usable coupon ids, per phone
    std::map<std::tuple<int, std::string, long long>, AppliedChange> m_uses; // till, phone, points
    std::set<long long> m_cancelsSeen;
    ProgramCancels m_programCancels;
    ServerClock m_clock;
    DeliveryFigures m_figures;
    std::function<void()> m_journalFault;
    std::vector<Held> m_held;
    std::condition_variable m_heldChanged;
    bool m_stopping = false;
    std::thread m_heldApplier; // last: started once the rest is built
};

} // namespace day
