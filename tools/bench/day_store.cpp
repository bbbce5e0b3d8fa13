/*
 * Plays the primary and the backup server of a bench day over one shared set of histories,
 * balances and coupons. Both servers hand their requests to respond(), which finds the till by its
 * token and meets the request with the fault that begin() set for the till's current operation.
 * Changes go through apply(), at once or from a list of held changes that a thread of the store
 * makes when they fall due. end() folds an operation's delivery counts into the figures, so it
 * comes after that operation's requests. One mutex guards all this; helpers that take no lock are
 * called with it held.
 */
#include "day_store.h"

#include <algorithm>
#include <ctime>

namespace day {

namespace {

// Its length is what counts: respond() drops that many characters from the target, so
// "/api/v1/saving/" becomes "saving/".
constexpr std::string_view kApiPrefix = "/api/v1/";
// A fixed time for earlier days' entries and tablet requests; it has microseconds and an offset,
// while server_time() writes whole seconds.
const char* const kTime = "2026-03-05T07:08:09.123456+09:00";

// A field of a form body; the bench's values are digits, so nothing needs decoding.
std::string field(const std::string& body, const std::string& name) {
    // The "=" belongs to the match, so that looking for "id" does not stop at a field such as
    // "id2=5".
    const std::string wanted = name + "=";
    std::size_t at = 0;
    while (at < body.size()) {
        // The last field has no "&" after it; find() then gives npos, which min() turns into the
        // body's size.
        const std::size_t end = std::min(body.find('&', at), body.size());
        // For "id=7&count=2" and "count", at is 5, end is 12 and wanted is 6 long, so one
        // character from position 11 is taken: "2". The first field of that name wins.
        if (body.compare(at, wanted.size(), wanted) == 0)
            return body.substr(at + wanted.size(), end - at - wanted.size());
        at = end + 1;
    }
    // An absent field looks the same as an empty one, and number_or_zero() makes 0 of both.
    return {};
}

bool is_poll(const std::string& path) {
    return path == "pos_saving/" || path == "cnf_point_saving/";
}

// The cancel a tablet saving sends when its customer never answers: to the primary only.
bool is_time_out_cancel(const std::string& path, const std::string& body) {
    // The body decides too: a request to these paths that begins otherwise is an ordinary change
    // and meets the operation's faults.
    return (path == "pos_cancel_saving/" || path == "req_point_saving_cancel/") && body.starts_with("id=");
}

// A POST counts as a change unless it is named here, so a new look-up made by POST has to be
// added, or respond() would count it as a change and let faults for changes strike it.
bool changes_data(const std::string& method, const std::string& path) {
    return method == "POST" && path != "point_info/" && path != "token-auth/" && !is_poll(path);
}

bool is_hand_saving(const std::string& path) {
    return path == "saving/" || path == "point_saving/";
}

// stoll stops at the first character that is no digit, and apply() relies on that to read 41 from
// "41/use/". Empty text and numbers too large for long long throw, and give 0.
long long number_or_zero(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return 0;
    }
}

// A gateway's 502, 503 and 504 in turn.
int gateway_status(int operation) {
    // Operations with the same fault lie 25 apart, so the division gives the round: operation 5
    // gets 502, 30 gets 503, 55 gets 504 and 80 gets 502 again.
    return 502 + (operation / 25) % 3;
}

// How long the primary holds a change of a held operation, in a real day's time.
std::chrono::seconds held_for(Fault fault) {
    // fault_name() spells out these same two times, so the two must change together.
    return fault == Fault::HeldShort ? std::chrono::seconds(14) : std::chrono::minutes(4);
}

} // namespace

// The operation's number alone decides, so a run can be repeated: 28 meets the same fault as 3,
// since 28 % 25 is 3. Sixteen of the 25 remainders carry a fault. Code that varies a fault by
// round divides by the same 25.
Fault fault_of(int operation) {
    switch (operation % 25) {
    case 3:
        return Fault::PrimaryLost;
    case 5:
        return Fault::GatewayApplied;
    case 15:
        return Fault::GatewayNotApplied;
    case 8:
        return Fault::Status500;
    case 13:
        return Fault::Slow;
    case 18:
        return Fault::Late;
    case 23:
        return Fault::BothLost;
    case 1:
        return Fault::Status201;
    case 7:
        return Fault::Status409;
    case 10:
        return Fault::Gateway520;
    case 12:
        return Fault::Gateway524;
    case 17:
        return Fault::HeldShort;
    case 20:
        return Fault::HeldLong;
    case 22:
        return Fault::OtherTillSameSecond;
    case 24:
        return Fault::JournalWrite;
    case 11:
        return Fault::BadPoll;
    default:
        return Fault::None;
    }
}

// There is no default case, so a compiler can warn when a new Fault has no name here.
const char* fault_name(Fault fault) {
    switch (fault) {
    case Fault::None:
        return "no fault";
    case Fault::PrimaryLost:
        return "primary lost the answer";
    case Fault::BothLost:
        return "both servers lost the answer";
    case Fault::Status500:
        return "primary answered 500";
    case Fault::Slow:
        return "primary slow";
    case Fault::Late:
        return "primary late";
    case Fault::GatewayApplied:
        return "gateway 5xx after applying";
    case Fault::GatewayNotApplied:
        return "gateway 5xx without applying";
    case Fault::Status201:
        return "primary answered 201";
    case Fault::Status409:
        return "primary refused with 409";
    case Fault::Gateway520:
        return "gateway 520 after applying";
    case Fault::Gateway524:
        return "gateway 524 after applying";
    case Fault::HeldShort:
        return "primary held it, applied after 14 s";
    case Fault::HeldLong:
        return "primary held it, applied after 4 min";
    case Fault::OtherTillSameSecond:
        return "primary lost the answer, another till saved the same within a second";
    case Fault::JournalWrite:
        return "the journal's file could not grow as the row closed";
    case Fault::BadPoll:
        return "bad polls";
    }
    return "?";
}

// With Zone::Utc, a skew of -3 and a history 5 s ahead this gives "+00:00 -3 min, the history 5 s
// ahead of the Date header". A minus sign comes from to_string, so only the plus is added by hand.
std::string clock_name(const ServerClock& clock) {
    const long minutes = long(clock.skew.count());
    const std::string zone = clock.zone == Zone::Naive   ? "no offset"
                             : clock.zone == Zone::Utc   ? "+00:00"
                             : clock.zone == Zone::Seoul ? "+09:00"
                                                         : "no offset, another zone's wall time";
    const long ahead = long(clock.historyAhead.count());
    return zone + (minutes == 0 ? "" : (minutes > 0 ? " +" : " ") + std::to_string(minutes) + " min") +
           (ahead == 0 ? ""
                       : ", the history " + std::to_string(std::labs(ahead)) + " s " +
                             (ahead > 0 ? "ahead of" : "behind") + " the Date header");
}

Store::Store(testsupport::FakeServer& primary, testsupport::FakeServer& backup,
             std::chrono::milliseconds slow, std::chrono::milliseconds late)
    : m_primary(primary)
    , m_backup(backup)
    , m_slow(slow)
    , m_late(late) {
    // Both lambdas hold this, so the store has to stay at its address until the destructor takes
    // them back. The flag tells respond() which server was asked.
    primary.set_responder([this](const testsupport::RecordedRequest& r) { return respond(true, r); });
    backup.set_responder([this](const testsupport::RecordedRequest& r) { return respond(false, r); });
    // Started in the body, when the mutex, the list and the condition variable already exist,
    // since the thread uses them at once.
    m_heldApplier = std::thread([this] { apply_held(); });
}

Store::~Store() {
    {
        // Set under the mutex: otherwise the thread could test the flag, miss the notify just
        // before it starts to wait, and leave join() hanging.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_heldChanged.notify_all();
    // Joined before the members go. Held changes that are not due yet are dropped, not made.
    m_heldApplier.join();
    m_primary.set_responder({});
    m_backup.set_responder({});
}

// On a thread of its own, so that a held change is applied on time while the program is inside a
// request of its own.
void Store::apply_held() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The list is in order of arrival, not of due time: a change held for 14 s may come after
        // one held for 4 min and still be due first.
        const auto next = std::min_element(m_held.begin(), m_held.end(),
                                           [](const Held& a, const Held& b) { return a.due < b.due; });
        if (next == m_held.end()) {
            // With nothing held there is no time to wait for. After a wake the loop tests the flag
            // and the list again, so a wake without cause does no harm.
            m_heldChanged.wait(lock);
            continue;
        }
        if (m_heldChanged.wait_until(lock, next->due) == std::cv_status::no_timeout)
            continue; // another held change came, or the store is going
        // Copied before the erase, because apply() needs the path and the body after the entry has
        // left the list.
        const Held held = *next;
        m_held.erase(next);
        // The created time was settled when the request came, as that moment plus the full 14 s or
        // 4 min, so the history shows the real day's time however short the bench's wait was.
        apply(held.path, held.body, held.till, server_time(held.created));
        // This way round made() leaves the delivery's applied count alone, so end() does not take
        // a held change for one made at the primary; applied_changes() still finds it.
        ++m_figures.heldApplied;
    }
}

std::size_t Store::held_pending() const {
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

// The hook is run from change_answer() with the store's mutex held, so it should keep clear of
// store methods that lock it.
void Store::on_journal_fault(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_journalFault = std::move(hook);
}

// The result is the till's index, the number that begin(), end() and take_unanswered() expect.
// Tills are only ever appended, so it stays valid.
int Store::add_till(const std::string& token, nlohmann::json record) {
    std::lock_guard lock(m_mutex);
    m_tills.push_back({token, std::move(record)});
    return int(m_tills.size()) - 1;
}

// Call it before the operation's first request: deliveries are filed under the operation set here,
// and end() looks for them under the same number. Clearing gatewayUsed lets a gateway fault strike
// once in each operation.
void Store::begin(int till, int operation, Fault fault, TabletPlan plan, bool historyWindow) {
    std::lock_guard lock(m_mutex);
    TillState& t = m_tills[std::size_t(till)];
    t.operation = operation;
    t.fault = fault;
    t.plan = plan;
    t.historyWindow = historyWindow;
    t.gatewayUsed = false;
}

void Store::set_server_clock(ServerClock clock) {
    {
        std::lock_guard lock(m_mutex);
        m_clock = clock;
    }
    // Done after the lock is released, so a server busy in respond() is not kept waiting by this
    // call. The servers get the skew alone; the zone and historyAhead affect only the times the
    // store writes.
    for (testsupport::FakeServer* server : {&m_primary, &m_backup})
        server->set_clock_offset(clock.skew);
}

// What a server writes in "created", to the second, on its own clock and in its own form.
std::string Store::server_now(std::chrono::seconds ago) const {
    return server_time(std::chrono::system_clock::now() - ago);
}

std::string Store::server_time(std::chrono::system_clock::time_point when) const {
    const std::time_t now = std::chrono::system_clock::to_time_t(when + m_clock.skew + m_clock.historyAhead);
    std::tm tm{};
    if (m_clock.zone == Zone::Naive) {
        localtime_r(&now, &tm);
    } else {
        bool seoul = m_clock.zone == Zone::Seoul;
        if (m_clock.zone == Zone::NaiveElsewhere) {
            std::tm local{};
            localtime_r(&now, &local);
            // Picks a wall time that differs from this machine's: Seoul's, unless the machine
            // itself is nine hours ahead of UTC, and then UTC's.
            seoul = local.tm_gmtoff != 9 * 3600;
        }
        // Shifting by nine hours and reading the result as UTC gives Seoul's wall time without a
        // zone database: 23:30 UTC becomes 08:30 of the next day.
        const std::time_t shifted = now + (seoul ? 9 * 3600 : 0);
        gmtime_r(&shifted, &tm);
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    // Both naive zones end without an offset, so the text itself does not show which wall time it
    // holds.
    return text + std::string(m_clock.zone == Zone::Utc     ? "+00:00"
                              : m_clock.zone == Zone::Seoul ? "+09:00"
                                                            : "");
}

// The first mention of a phone puts two uncancelled entries of an earlier day at the front. Later
// entries are appended, so the front keeps its origin and the seeding happens once. Calling this
// even for a list therefore uses up ids.
std::vector<Store::HistoryEntry>& Store::history_of(bool stamps, const std::string& phone) {
    auto& history = (stamps ? m_stampHistory : m_pointHistory)[phone];
    if (history.empty() || history.front().origin != Origin::EarlierDay)
        for (int i = 0; i < 2; ++i)
            history.insert(history.begin(),
                           {m_nextId++, Origin::EarlierDay, -1, -1, kTime, stamps ? 2 : 12000});
    return history;
}

// A phone starts with 30000 points at its first mention, and try_emplace leaves an existing
// balance alone.
long long& Store::balance_of(const std::string& phone) {
    return m_balances.try_emplace(phone, 30000).first->second;
}

void Store::save_elsewhere(const std::string& phone, bool stamps, long long figure,
                           std::chrono::seconds ago) {
    std::lock_guard lock(m_mutex);
    // Till -1 marks the entry as made elsewhere, which keeps it out of applied_changes().
    save(-1, stamps, phone, figure);
    // save() has just appended the entry with the present time; under the same lock back() is
    // still that entry, so its time can be moved into the past.
    history_of(stamps, phone).back().created = server_now(ago);
}

// Saves in the till's name without a request, so no delivery is counted, yet applied_changes()
// reports it as the till's.
void Store::take_unanswered(int till, bool stamps, const std::string& phone, long long figure) {
    std::lock_guard lock(m_mutex);
    save(till, stamps, phone, figure);
}

void Store::end(int till, int operation) {
    std::lock_guard lock(m_mutex);
    // Keys sort by till, operation, method, path and body. Empty strings sort first, so this lands
    // on the operation's first delivery, and the loop runs while till and operation match.
    const auto first = m_deliveries.lower_bound(Key{till, operation, "", "", ""});
    auto last = first;
    for (; last != m_deliveries.end() && std::get<0>(last->first) == till &&
           std::get<1>(last->first) == operation;
         ++last) {
        const auto& [primary, backup] = last->second.count;
        const std::string& path = std::get<3>(last->first);
        const bool changing = changes_data(std::get<2>(last->first), path);
        // One key is one identical request, so both counts above zero mean that the same change
        // was made twice in the shared data.
        if (changing && last->second.applied[0] > 0 && last->second.applied[1] > 0) {
            if (is_hand_saving(path))
                ++m_figures.twiceHandSavings;
            else if (path == "point_using/")
                ++m_figures.twicePointUses;
            else if (path == "pos_req_saving/" || path == "req_point_saving/")
                ++m_figures.twiceTabletRequests;
            else
                ++m_figures.twiceOther;
        }
        ++m_figures.distinct;
        m_figures.changing += changing;
        auto& most = changing ? m_figures.mostChanging : m_figures.mostLookUp;
        most = {std::max(most[0], primary), std::max(most[1], backup)};
        // Counts repeats at one server. A request that reached each server once is not counted
        // here but in atBothServers.
        if (primary > 1 || backup > 1)
            ++(changing ? m_figures.twiceChanging : m_figures.twiceLookUp);
        m_figures.atBothServers += primary > 0 && backup > 0;
    }
    // Once erased, the same deliveries cannot be counted by a second call.
    m_deliveries.erase(first, last);
}

DeliveryFigures Store::figures() const {
    std::lock_guard lock(m_mutex);
    DeliveryFigures f = m_figures;
    // Only requests the program knew of (it polled them): one whose answer was lost is no wait of
    // the program's.
    f.tabletLeftOpen = std::count_if(m_tablets.begin(), m_tablets.end(), [](const auto& t) {
        const Tablet& tablet = t.second;
        // A confirmAtPoll of 0 stands for a customer who never confirms, so such a request stays
        // open until it is cancelled.
        const bool confirmedSeen = tablet.confirmAtPoll > 0 && tablet.answered >= tablet.confirmAtPoll;
        return tablet.polls > 0 && !tablet.cancelled && !confirmedSeen;
    });
    return f;
}

std::vector<AppliedChange> Store::applied_changes() const {
    std::lock_guard lock(m_mutex);
    std::map<std::tuple<int, Change, std::string, long long>, AppliedChange> changes;
    for (const bool stamps : {true, false})
        for (const auto& [phone, entries] : stamps ? m_stampHistory : m_pointHistory)
            for (const HistoryEntry& e : entries) {
                // Entries of earlier days and of other tills are no change of the program's.
                if (e.origin != Origin::Till)
                    continue;
                const Change change = stamps ? Change::StampSaving : Change::PointSaving;
                AppliedChange& c = changes[{e.till, change, phone, e.figure}];
                // A new key starts from zero counts and the old ones are read before the
                // overwrite. Two equal savings, one of them cancelled, end as applied 2 and
                // cancelled 1.
                c = {e.till, change, phone, e.figure, c.applied + 1, c.cancelled + int(e.cancelled)};
            }
    std::vector<AppliedChange> out;
    for (const auto& [key, change] : changes)
        out.push_back(change);
    // Point uses leave no history entry, so they are kept in a map of their own and added after
    // the savings.
    for (const auto& [key, use] : m_uses)
        out.push_back(use);
    return out;
}

ProgramCancels Store::program_cancels() const {
    std::lock_guard lock(m_mutex);
    return m_programCancels;
}

// Adds the entry without looking for an equal one, so a change delivered twice shows up twice.
// Without a created time the server's present time is used.
void Store::save(int till, bool stamps, const std::string& phone, long long figure,
                 const std::optional<std::string>& created) {
    auto& history = history_of(stamps, phone);
    const int operation = till >= 0 ? m_tills[std::size_t(till)].operation : -1;
    history.push_back({m_nextId++, till >= 0 ? Origin::Till : Origin::Elsewhere, till, operation,
                       created.value_or(server_now()), figure});
    // A point saving earns a twentieth of the sale, rounded down: 12000 gives 600. Stamps do not
    // touch the balance.
    if (!stamps)
        balance_of(phone) += figure / 20;
}

void Store::cancel(bool stamps, long long id, int till) {
    for (auto& [phone, entries] : stamps ? m_stampHistory : m_pointHistory)
        for (HistoryEntry& e : entries) {
            if (e.id != id)
                continue;
            // Judged when a cancel first reaches a server, before it changes anything: staff's own
            // cancels from a history window are theirs to make.
            if (!m_tills[std::size_t(till)].historyWindow && m_cancelsSeen.insert(id).second) {
                // An entry of an earlier day or of another till is no duplicate of the program's
                // making, so cancelling it counts as genuine.
                bool genuine = e.origin != Origin::Till;
                if (!genuine) {
                    const auto copies =
                        std::count_if(entries.begin(), entries.end(), [&](const HistoryEntry& o) {
                            return o.origin == Origin::Till && o.till == e.till && o.figure == e.figure &&
                                   !o.cancelled;
                        });
                    // The entry itself is among the copies while it is not cancelled. With one
                    // copy the cancel takes back the only saving and is genuine; with two it
                    // removes a surplus one and counts as extra.
                    genuine = copies <= 1;
                }
                ++(genuine ? m_programCancels.genuine : m_programCancels.extra);
            }
            // A cancel of one cancelled already changes nothing.
            if (!e.cancelled && !stamps)
                balance_of(phone) -= e.figure / 20;
            // The entry is marked, not erased: list_of() leaves it out, while applied_changes()
            // still has to count it.
            e.cancelled = true;
        }
}

// Makes the change in the data both servers share. Paths that match no branch, such as tablet
// requests and their time-out cancels, change nothing here; body_for() opens a tablet request.
void Store::apply(const std::string& path, const std::string& requestBody, int till,
                  const std::optional<std::string>& created) {
    const std::string phone = field(requestBody, "phone_number");
    if (is_hand_saving(path)) {
        const bool stamps = path == "saving/";
        save(till, stamps, phone, number_or_zero(field(requestBody, stamps ? "count" : "sales_amt")),
             created);
        return;
    }
    if (path == "point_using/") {
        const long long points = number_or_zero(field(requestBody, "use_point"));
        balance_of(phone) -= points;
        AppliedChange& use = m_uses[{till, phone, points}];
        use = {till, Change::PointUse, phone, points, use.applied + 1, 0};
        return;
    }
    if (path.starts_with("coupons/") && path.ends_with("/use/")) {
        // "coupons/" is 8 characters long, so "coupons/41/use/" leaves "41/use/", which reads as
        // 41.
        const long long id = number_or_zero(path.substr(8));
        // The path names no phone, so the coupon is taken from whichever owner has it.
        for (auto& [owner, ids] : m_coupons)
            std::erase(ids, id);
        return;
    }
    for (const bool stamps : {true, false}) {
        const std::string prefix = stamps ? "pos_stamp_cancel/" : "pos_point_cancel/";
        if (path.starts_with(prefix))
            cancel(stamps, number_or_zero(path.substr(prefix.size())), till);
    }
}

// An empty result means that this fault does not touch the request. Apart from BothLost, the
// faults here strike at the primary only, and look-ups meet them as well as changes.
std::optional<testsupport::ScriptedAnswer> Store::fault_answer(bool primary, Fault fault) const {
    testsupport::ScriptedAnswer answer;
    switch (fault) {
    case Fault::None:
    case Fault::GatewayApplied:
    case Fault::GatewayNotApplied:
    case Fault::Status201:
    case Fault::Status409:
    case Fault::Gateway520:
    case Fault::Gateway524:
    case Fault::HeldShort:
    case Fault::HeldLong:
    case Fault::OtherTillSameSecond:
    case Fault::JournalWrite:
    case Fault::BadPoll:
        return std::nullopt; // met by changes or polls only, elsewhere
    case Fault::BothLost:
        answer.drop = true;
        return answer;
    case Fault::PrimaryLost:
        answer.drop = true;
        break;
    case Fault::Status500:
        // respond() returns this before the change is made, unlike a dropped answer, whose change
        // is made first.
        answer = {500, R"({"detail":"A server error occurred."})"};
        break;
    case Fault::Slow:
        answer.delay = m_slow;
        return primary ? std::optional(answer) : std::nullopt; // the body is filled in by the caller
    case Fault::Late:
        answer.delay = m_late;
        return primary ? std::optional(answer) : std::nullopt;
    }
    return primary ? std::optional(answer) : std::nullopt;
}

// Asked only for changes at the primary. A branch that does not call made() leaves the change
// unmade, and an empty result lets respond() go on as usual.
std::optional<testsupport::ScriptedAnswer> Store::change_answer(TillState& till, int tillIndex,
                                                                const std::string& path,
                                                                const std::string& body,
                                                                const std::function<void()>& made) {
    testsupport::ScriptedAnswer answer;
    switch (till.fault) {
    case Fault::Status201:
        // Made before the body is built, so that the balance in the answer includes the change.
        made();
        answer.status = 201;
        answer.body = body_for(path, body, till);
        return answer;
    case Fault::Status409:
        answer.status = 409;
        answer.body = nlohmann::json{{"detail", kRefusalReason}}.dump();
        return answer;
    case Fault::HeldShort:
    case Fault::HeldLong: {
        // Only hand savings and point uses are held; other changes of the operation are answered
        // normally.
        if (!is_hand_saving(path) && path != "point_using/")
            return std::nullopt;
        const auto heldFor = std::chrono::duration_cast<std::chrono::milliseconds>(held_for(till.fault));
        // The path and body are copied because the change outlives this request. The wait runs on
        // the steady clock in bench time, the created time on the system clock with the full hold.
        m_held.push_back({std::chrono::steady_clock::now() + bench_time(heldFor), tillIndex, path, body,
                          std::chrono::system_clock::now() + held_for(till.fault)});
        m_heldChanged.notify_all();
        // The connection stays silent past the program's attempt (a tenth of the hold before the
        // change is made), then goes.
        answer.delay = std::min(bench_time(heldFor) * 9 / 10, m_late);
        answer.drop = true;
        return answer;
    }
    case Fault::OtherTillSameSecond: {
        if (!is_hand_saving(path))
            return std::nullopt;
        // In turn: the primary made it or stalled without making it; the other till saved in the
        // same second or the second before.
        const int round = till.operation / 25;
        if (round % 2 == 0)
            made();
        const bool stamps = path == "saving/";
        save(-1, stamps, field(body, "phone_number"),
             number_or_zero(field(body, stamps ? "count" : "sales_amt")),
             server_now(std::chrono::seconds(round / 2 % 2)));
        answer.drop = true;
        return answer;
    }
    case Fault::JournalWrite:
        // The fault lies outside the servers: after the hook the change is made and answered as
        // usual.
        if (m_journalFault)
            m_journalFault();
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<testsupport::ScriptedAnswer> Store::bad_poll(Tablet& tablet) {
    // Polls are counted over both servers here, so the second and third fail wherever they arrive,
    // and the fourth goes through.
    if (!tablet.badPolls || (tablet.polls != 2 && tablet.polls != 3))
        return std::nullopt;
    ++m_figures.badPolls;
    testsupport::ScriptedAnswer answer;
    // Operation 11 gets a 500, 36 a 404 and 61 a lost answer.
    switch (tablet.operation / 25 % 3) {
    case 0:
        answer = {500, R"({"detail":"A server error occurred."})"};
        break;
    case 1:
        answer = {404, R"({"detail":"Not found."})"};
        break;
    default:
        answer.drop = true;
    }
    return answer;
}

// The gateway meets the operation's first change at the primary; look-ups and what follows pass.
std::optional<testsupport::ScriptedAnswer> Store::gateway_answer(bool primary, TillState& till,
                                                                 bool changing) {
    const bool lostOrigin = till.fault == Fault::Gateway520 || till.fault == Fault::Gateway524;
    if (!primary || !changing || till.gatewayUsed ||
        (till.fault != Fault::GatewayApplied && till.fault != Fault::GatewayNotApplied && !lostOrigin))
        return std::nullopt;
    // Marks the fault as spent, so that a repeat of the change in the same operation gets through.
    till.gatewayUsed = true;
    testsupport::ScriptedAnswer answer;
    // The flag beside the status tells respond() whether the change is made behind the gateway;
    // only GatewayNotApplied leaves it unmade.
    answer.gateway = testsupport::Gateway{till.fault == Fault::Gateway520   ? 520
                                          : till.fault == Fault::Gateway524 ? 524
                                                                            : gateway_status(till.operation),
                                          till.fault != Fault::GatewayNotApplied};
    if (answer.gateway->status == 504 || answer.gateway->status == 524)
        answer.delay = m_slow; // the gateway's own time-out, shorter than the client's
    return answer;
}

// The order matters: the gateway comes first, then faults of changes, then faults of any request,
// and last the plain answer. The lock is held throughout, so requests to the two servers are
// handled one at a time; delays are only written into the answer.
std::optional<testsupport::ScriptedAnswer> Store::respond(bool primary,
                                                          const testsupport::RecordedRequest& r) {
    std::string path = r.target.substr(std::min(r.target.size(), kApiPrefix.size()));
    std::lock_guard lock(m_mutex);
    const std::string token = r.header("Authorization");
    const auto till = std::find_if(m_tills.begin(), m_tills.end(),
                                   [&](const TillState& t) { return token == "Token " + t.token; });
    if (till == m_tills.end())
        return testsupport::ScriptedAnswer{401, R"({"detail":"Invalid token."})"};
    // The index goes into the delivery key and the history, and tells the tills apart there.
    const int tillIndex = int(till - m_tills.begin());

    testsupport::ScriptedAnswer answer;
    if (is_poll(path)) {
        ++m_figures.polls;
        // Now and then a poll's answer is lost or late at the primary as well.
        Tablet& tablet = m_tablets[std::stoll(field(r.body, "id"))];
        ++tablet.polls;
        if (const auto bad = bad_poll(tablet))
            return bad;
        // This poll does not reach poll_answer(), so it does not bring the customer's confirmation
        // nearer: with confirmAtPoll 3 and all polls at the primary, the fourth confirms.
        if (primary && ++tablet.pollsAtPrimary == 3) {
            answer.drop = true;
            return answer;
        }
        if (primary && tablet.pollsAtPrimary == 5)
            answer.delay = m_slow;
    } else {
        // The body is part of the key, so sending the same request again raises this count, while
        // a different body starts a new one.
        auto& delivered = m_deliveries[Key{tillIndex, till->operation, r.method, path, r.body}];
        ++delivered.count[primary ? 0 : 1];
        const bool changing = changes_data(r.method, path);
        // The till's own record and the time-out cancel get through whatever the operation's fault
        // is.
        const bool faultApplies = path != "stores/me/" && !is_time_out_cancel(path, r.body);
        // Counts and applies together, so that end() can see a change made at both servers. It
        // refers to this call's variables and must not be kept for later.
        const auto made = [&] {
            ++delivered.applied[primary ? 0 : 1];
            apply(path, r.body, tillIndex);
        };
        if (is_time_out_cancel(path, r.body))
            m_tablets[number_or_zero(field(r.body, "id"))].cancelled = true;
        if (const auto gateway = faultApplies ? gateway_answer(primary, *till, changing) : std::nullopt) {
            if (gateway->gateway->applied)
                made();
            return gateway;
        }
        if (faultApplies && primary && changing)
            if (const auto answered = change_answer(*till, tillIndex, path, r.body, made))
                return answered;
        if (const auto faulty = faultApplies ? fault_answer(primary, till->fault) : std::nullopt) {
            if (faulty->status != 200)
                return faulty;
            if (faulty->drop) {
                // Taken and made; only the answer is lost.
                if (changing)
                    made();
                return faulty;
            }
            // Slow and Late leave a delay and nothing more; the change is still made and the body
            // filled in below.
            answer = *faulty;
        }
        if (changing)
            made();
    }
    // Built after the change, so a point saving reports the balance that already includes it.
    answer.body = body_for(path, r.body, *till);
    return answer;
}

std::string Store::list_of(const std::string& kind, const std::string& phone) {
    nlohmann::json results = nlohmann::json::array();
    if (kind == "coupons") {
        auto& ids = m_coupons[phone];
        // A phone without coupons gets two new ones, also after its last one was used, so the list
        // is not empty.
        if (ids.empty())
            ids = {m_nextId++, m_nextId++};
        for (const long long id : ids)
            results.push_back({{"id", id}, {"name", "아메리카노 1잔 무료"}, {"available_time", nullptr}});
    } else {
        // The savings, newest first, as the servers hold them: a cancelled one is gone.
        const bool stamps = kind == "pos_stamp";
        const auto& entries = history_of(stamps, phone);
        for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
            if (e->cancelled)
                continue;
            nlohmann::json entry{
                {"id", e->id}, {"created", e->created}, {"customer", {{"phone_number", phone}}}};
            if (stamps)
                entry["save_stamp"] = e->figure;
            else
                entry.update({{"sales_amt", e->figure}, {"deal_point", e->figure / 20}});
            results.push_back(entry);
        }
    }
    return nlohmann::json{{"count", results.size()}, {"results", results}}.dump();
}

std::string Store::poll_answer(bool stamps, long long id) {
    Tablet& tablet = m_tablets[id];
    // Counts answered polls only when a confirmation is planned, and stays confirmed afterwards:
    // with confirmAtPoll 2 the answers are "n", "y", "y".
    const bool confirmed = tablet.confirmAtPoll > 0 && ++tablet.answered >= tablet.confirmAtPoll;
    nlohmann::json answer{{"phone_number", confirmed ? nlohmann::json("01055551234") : nlohmann::json()},
                          {"use_yn", confirmed ? "y" : "n"},
                          {"modified", kTime}};
    if (stamps) {
        answer["stamp_cnt"] = 3;
    } else {
        // Fixed figures, with 600 as a twentieth of 12000. Confirming a request adds nothing to
        // the history or the balance.
        answer["save_point"] = 600;
        answer["deal_af_point"] = 12600;
        answer["req_sales_amt"] = 12000;
    }
    return answer.dump();
}

// Building a body can change the store: a tablet request is opened, and a list may create entries.
// Call it once for each answer.
std::string Store::body_for(const std::string& path, const std::string& requestBody, const TillState& till) {
    if (path == "stores/me/")
        return till.record.dump();
    const std::string phone = field(requestBody, "phone_number");
    if (path == "point_saving/") {
        const long long points = number_or_zero(field(requestBody, "sales_amt")) / 20;
        return nlohmann::json{{"deal", {{{"deal_point", points}, {"deal_af_point", balance_of(phone)}}}}}
            .dump();
    }
    if (path == "point_info/")
        return nlohmann::json{{"phone_number", phone}, {"rem_point", balance_of(phone)}}.dump();
    if (path == "point_using/")
        return nlohmann::json{{"deal", {{{"deal_point", std::stoll(field(requestBody, "use_point"))}}}}}
            .dump();
    if (path == "pos_req_saving/" || path == "req_point_saving/") {
        // Each delivery gets an id of its own, so a tablet request sent twice leaves two open
        // requests.
        const long long id = m_nextId++;
        Tablet& tablet = m_tablets[id];
        // Copied from the till, because polls may still come after begin() has given it another
        // plan and operation.
        tablet.confirmAtPoll = till.plan.confirmAtPoll;
        tablet.badPolls = till.fault == Fault::BadPoll;
        tablet.operation = till.operation;
        return nlohmann::json{{"created", kTime}, {"id", id}}.dump();
    }
    if (is_poll(path))
        return poll_answer(path == "pos_saving/", std::stoll(field(requestBody, "id")));
    // Must stay ahead of the loop below, which would take "41/use/" for a phone and make up
    // coupons for it.
    if (path.starts_with("coupons/") && path.ends_with("/use/"))
        return R"({"state":"u"})";
    for (const char* kind : {"coupons", "pos_stamp", "pos_point"})
        if (path.starts_with(std::string(kind) + "/") && path.find("cancel") == std::string::npos)
            return list_of(kind, path.substr(std::string(kind).size() + 1));
    return "{}"; // savings by hand and the cancels: the program reads only the status
}

} // namespace day
