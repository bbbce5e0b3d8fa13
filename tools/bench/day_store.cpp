#include "day_store.h"

#include <algorithm>
#include <ctime>

namespace day {

namespace {

constexpr std::string_view kApiPrefix = "/api/v1/";
const char* const kTime = "2026-03-05T07:08:09.123456+09:00";

// A field of a form body; the bench's values are digits, so nothing needs decoding.
std::string field(const std::string& body, const std::string& name) {
    const std::string wanted = name + "=";
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t end = std::min(body.find('&', at), body.size());
        if (body.compare(at, wanted.size(), wanted) == 0)
            return body.substr(at + wanted.size(), end - at - wanted.size());
        at = end + 1;
    }
    return {};
}

bool is_poll(const std::string& path) {
    return path == "pos_saving/" || path == "cnf_point_saving/";
}

// The cancel a tablet saving sends when its customer never answers: to the primary only.
bool is_time_out_cancel(const std::string& path, const std::string& body) {
    return (path == "pos_cancel_saving/" || path == "req_point_saving_cancel/") && body.starts_with("id=");
}

bool changes_data(const std::string& method, const std::string& path) {
    return method == "POST" && path != "point_info/" && path != "token-auth/" && !is_poll(path);
}

bool is_hand_saving(const std::string& path) {
    return path == "saving/" || path == "point_saving/";
}

// What the real server writes in "created": its local wall clock, to the second.
std::string server_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

long long number_or_zero(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

Fault fault_of(int operation) {
    switch (operation % 25) {
    case 3:
        return Fault::PrimaryLost;
    case 8:
        return Fault::Status500;
    case 13:
        return Fault::Slow;
    case 18:
        return Fault::Late;
    case 23:
        return Fault::BothLost;
    default:
        return Fault::None;
    }
}

Store::Store(testsupport::FakeServer& primary, testsupport::FakeServer& backup,
             std::chrono::milliseconds slow, std::chrono::milliseconds late)
    : m_slow(slow)
    , m_late(late) {
    primary.set_responder([this](const testsupport::RecordedRequest& r) { return respond(true, r); });
    backup.set_responder([this](const testsupport::RecordedRequest& r) { return respond(false, r); });
}

int Store::add_till(const std::string& token, nlohmann::json record) {
    std::lock_guard lock(m_mutex);
    m_tills.push_back({token, std::move(record)});
    return int(m_tills.size()) - 1;
}

void Store::begin(int till, int operation, Fault fault, TabletPlan plan) {
    std::lock_guard lock(m_mutex);
    m_tills[std::size_t(till)].operation = operation;
    m_tills[std::size_t(till)].fault = fault;
    m_tills[std::size_t(till)].plan = plan;
}

void Store::end(int till, int operation) {
    std::lock_guard lock(m_mutex);
    const auto first = m_deliveries.lower_bound(Key{till, operation, "", "", ""});
    auto last = first;
    for (; last != m_deliveries.end() && std::get<0>(last->first) == till &&
           std::get<1>(last->first) == operation;
         ++last) {
        const auto& [primary, backup] = last->second.count;
        const std::string& path = std::get<3>(last->first);
        const bool changing = changes_data(std::get<2>(last->first), path);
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
        if (primary > 1 || backup > 1)
            ++(changing ? m_figures.twiceChanging : m_figures.twiceLookUp);
        m_figures.atBothServers += primary > 0 && backup > 0;
    }
    m_deliveries.erase(first, last);
}

DeliveryFigures Store::figures() const {
    std::lock_guard lock(m_mutex);
    return m_figures;
}

std::vector<AppliedSaving> Store::applied_savings() const {
    std::lock_guard lock(m_mutex);
    std::map<std::tuple<int, bool, std::string, long long>, AppliedSaving> savings;
    for (const bool stamps : {true, false})
        for (const auto& [phone, entries] : stamps ? m_stampHistory : m_pointHistory)
            for (const HistoryEntry& e : entries) {
                AppliedSaving& s = savings[{e.till, stamps, phone, e.figure}];
                s = {e.till, stamps, phone, e.figure, s.applied + 1, s.cancelled + int(e.cancelled)};
            }
    std::vector<AppliedSaving> out;
    for (const auto& [key, saving] : savings)
        out.push_back(saving);
    return out;
}

void Store::apply(const std::string& path, const std::string& requestBody, int till) {
    if (is_hand_saving(path)) {
        const bool stamps = path == "saving/";
        auto& history = (stamps ? m_stampHistory : m_pointHistory)[field(requestBody, "phone_number")];
        history.push_back({m_nextId++, till, server_now(),
                           number_or_zero(field(requestBody, stamps ? "count" : "sales_amt")), false});
        return;
    }
    for (const bool stamps : {true, false}) {
        const std::string prefix = stamps ? "pos_stamp_cancel/" : "pos_point_cancel/";
        if (!path.starts_with(prefix))
            continue;
        const long long id = number_or_zero(path.substr(prefix.size()));
        // A cancel of an entry from before the day (the look-up windows') or of one cancelled
        // already changes nothing.
        for (auto& [phone, entries] : stamps ? m_stampHistory : m_pointHistory)
            for (HistoryEntry& e : entries)
                if (e.id == id)
                    e.cancelled = true;
    }
}

std::optional<testsupport::ScriptedAnswer> Store::fault_answer(bool primary, Fault fault) const {
    testsupport::ScriptedAnswer answer;
    switch (fault) {
    case Fault::None:
        return std::nullopt;
    case Fault::BothLost:
        answer.drop = true;
        return answer;
    case Fault::PrimaryLost:
        answer.drop = true;
        break;
    case Fault::Status500:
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

std::optional<testsupport::ScriptedAnswer> Store::respond(bool primary,
                                                          const testsupport::RecordedRequest& r) {
    std::string path = r.target.substr(std::min(r.target.size(), kApiPrefix.size()));
    std::lock_guard lock(m_mutex);
    const std::string token = r.header("Authorization");
    const auto till = std::find_if(m_tills.begin(), m_tills.end(),
                                   [&](const TillState& t) { return token == "Token " + t.token; });
    if (till == m_tills.end())
        return testsupport::ScriptedAnswer{401, R"({"detail":"Invalid token."})"};
    const int tillIndex = int(till - m_tills.begin());

    testsupport::ScriptedAnswer answer;
    if (is_poll(path)) {
        ++m_figures.polls;
        // Now and then a poll's answer is lost or late at the primary as well.
        Tablet& tablet = m_tablets[std::stoll(field(r.body, "id"))];
        if (primary && ++tablet.pollsAtPrimary == 3) {
            answer.drop = true;
            return answer;
        }
        if (primary && tablet.pollsAtPrimary == 5)
            answer.delay = m_slow;
    } else {
        auto& delivered = m_deliveries[Key{tillIndex, till->operation, r.method, path, r.body}];
        ++delivered.count[primary ? 0 : 1];
        const bool changing = changes_data(r.method, path);
        const bool faultApplies = path != "stores/me/" && !is_time_out_cancel(path, r.body);
        if (const auto faulty = faultApplies ? fault_answer(primary, till->fault) : std::nullopt) {
            if (faulty->status != 200)
                return faulty;
            if (faulty->drop) {
                // Taken and made; only the answer is lost.
                if (changing) {
                    ++delivered.applied[primary ? 0 : 1];
                    apply(path, r.body, tillIndex);
                }
                return faulty;
            }
            answer = *faulty;
        }
        if (changing) {
            ++delivered.applied[primary ? 0 : 1];
            apply(path, r.body, tillIndex);
        }
    }
    answer.body = body_for(path, r.body, *till);
    return answer;
}

std::string Store::list_of(const std::string& kind, const std::string& phone) {
    nlohmann::json results = nlohmann::json::array();
    // The day's savings, newest first, as the servers applied them; then two from an earlier day,
    // so that every customer has a history for the look-up windows.
    if (kind != "coupons") {
        const bool stamps = kind == "pos_stamp";
        const auto& histories = stamps ? m_stampHistory : m_pointHistory;
        if (const auto it = histories.find(phone); it != histories.end())
            for (auto e = it->second.rbegin(); e != it->second.rend(); ++e) {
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
    for (int i = 0; i < 2; ++i) {
        const long long id = m_nextId++;
        if (kind == "coupons")
            results.push_back({{"id", id}, {"name", "아메리카노 1잔 무료"}, {"available_time", nullptr}});
        else
            results.push_back({{"id", id},
                               {"created", kTime},
                               {"customer", {{"phone_number", phone}}},
                               {"save_stamp", 2},
                               {"sales_amt", 12000},
                               {"deal_point", 600}});
    }
    return nlohmann::json{{"count", results.size()}, {"results", results}}.dump();
}

std::string Store::poll_answer(bool stamps, long long id) {
    Tablet& tablet = m_tablets[id];
    const bool confirmed = tablet.confirmAtPoll > 0 && ++tablet.answered >= tablet.confirmAtPoll;
    nlohmann::json answer{{"phone_number", confirmed ? nlohmann::json("01055551234") : nlohmann::json()},
                          {"use_yn", confirmed ? "y" : "n"},
                          {"modified", kTime}};
    if (stamps) {
        answer["stamp_cnt"] = 3;
    } else {
        answer["save_point"] = 600;
        answer["deal_af_point"] = 12600;
        answer["req_sales_amt"] = 12000;
    }
    return answer.dump();
}

std::string Store::body_for(const std::string& path, const std::string& requestBody, const TillState& till) {
    if (path == "stores/me/")
        return till.record.dump();
    if (path == "point_saving/")
        return R"({"deal":[{"deal_point":600,"deal_af_point":12600}]})";
    if (path == "point_info/")
        return nlohmann::json{{"phone_number", field(requestBody, "phone_number")}, {"rem_point", 30000}}
            .dump();
    if (path == "point_using/")
        return nlohmann::json{{"deal", {{{"deal_point", std::stoll(field(requestBody, "use_point"))}}}}}
            .dump();
    if (path == "pos_req_saving/" || path == "req_point_saving/") {
        const long long id = m_nextId++;
        m_tablets[id].confirmAtPoll = till.plan.confirmAtPoll;
        return nlohmann::json{{"created", kTime}, {"id", id}}.dump();
    }
    if (is_poll(path))
        return poll_answer(path == "pos_saving/", std::stoll(field(requestBody, "id")));
    if (path.starts_with("coupons/") && path.ends_with("/use/"))
        return R"({"state":"u"})";
    for (const char* kind : {"coupons", "pos_stamp", "pos_point"})
        if (path.starts_with(std::string(kind) + "/") && path.find("cancel") == std::string::npos)
            return list_of(kind, path.substr(std::string(kind).size() + 1));
    return "{}"; // savings by hand and the cancels: the program reads only the status
}

} // namespace day
