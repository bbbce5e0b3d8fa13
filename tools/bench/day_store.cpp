#include "day_store.h"

#include <algorithm>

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
        const auto& [primary, backup] = last->second;
        const bool changing = changes_data(std::get<2>(last->first), std::get<3>(last->first));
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
        auto& count = m_deliveries[Key{tillIndex, till->operation, r.method, path, r.body}];
        ++count[primary ? 0 : 1];
        const bool faultApplies = path != "stores/me/" && !is_time_out_cancel(path, r.body);
        if (const auto faulty = faultApplies ? fault_answer(primary, till->fault) : std::nullopt) {
            if (faulty->drop || faulty->status != 200)
                return faulty;
            answer = *faulty;
        }
    }
    answer.body = body_for(path, r.body, *till);
    return answer;
}

std::string Store::list_of(const std::string& kind, const std::string& phone) {
    nlohmann::json results = nlohmann::json::array();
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
