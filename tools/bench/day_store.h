#pragma once
// The loyalty service behind a day at the till: one set of answers that the primary and the backup
// fake servers both give (they share their data, as the real pair does), the faults each operation
// meets, a count of how often each distinct request reached each server, and what each server
// applied: a lost or late answer means the change was made and only its answer went missing, which
// is how a failover makes a change twice.
#include "support/fake_server.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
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
};

// Every 25 operations of a till meet each fault once.
Fault fault_of(int operation);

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
};

// A saving by hand as the servers hold it: every time one of them applied it, and how many of those
// were cancelled since.
struct AppliedSaving {
    int till = 0;
    bool stamps = true;
    std::string phone;
    long long figure = 0; // stamps, or the sales amount
    int applied = 0;
    int cancelled = 0;
};

class Store {
public:
    // Answers for both servers; the answer decides faults only for the operation a till is in.
    Store(testsupport::FakeServer& primary, testsupport::FakeServer& backup, std::chrono::milliseconds slow,
          std::chrono::milliseconds late);

    // A till is known by its session token; its store record answers "stores/me/".
    int add_till(const std::string& token, nlohmann::json record);
    // The operation a till starts now, with its fault and, for a tablet saving, the customer.
    void begin(int till, int operation, Fault fault, TabletPlan plan = {});
    // Folds the deliveries of an operation that has ended into the figures.
    void end(int till, int operation);

    DeliveryFigures figures() const;
    // Each distinct saving by hand (till, kind, phone and figure) with what the servers did to it.
    std::vector<AppliedSaving> applied_savings() const;

private:
    struct TillState {
        std::string token;
        nlohmann::json record;
        int operation = -1;
        Fault fault = Fault::None;
        TabletPlan plan{};
    };
    struct Tablet {
        int confirmAtPoll = 1;
        int answered = 0;
        int pollsAtPrimary = 0;
    };
    using Key = std::tuple<int, int, std::string, std::string, std::string>; // till, operation, request
    struct Delivered {
        std::array<int, 2> count{};   // [primary, backup]
        std::array<int, 2> applied{}; // of them, taken and acted on (a 500 changes nothing)
    };
    // One entry of a customer's history, shared by both servers.
    struct HistoryEntry {
        long long id = 0;
        int till = 0;
        std::string created; // the server's local time when it applied the saving
        long long figure = 0;
        bool cancelled = false;
    };

    std::optional<testsupport::ScriptedAnswer> respond(bool primary, const testsupport::RecordedRequest& r);
    std::optional<testsupport::ScriptedAnswer> fault_answer(bool primary, Fault fault) const;
    std::string body_for(const std::string& path, const std::string& requestBody, const TillState& till);
    std::string list_of(const std::string& kind, const std::string& phone);
    void apply(const std::string& path, const std::string& requestBody, int till);
    std::string poll_answer(bool stamps, long long id);

    std::chrono::milliseconds m_slow;
    std::chrono::milliseconds m_late;
    mutable std::mutex m_mutex;
    std::vector<TillState> m_tills;
    std::map<long long, Tablet> m_tablets;
    long long m_nextId = 1000;
    std::map<Key, Delivered> m_deliveries; // of operations not ended yet
    // Per phone, the savings by hand applied, oldest first: stamps and points apart.
    std::map<std::string, std::vector<HistoryEntry>> m_stampHistory, m_pointHistory;
    DeliveryFigures m_figures;
};

} // namespace day
