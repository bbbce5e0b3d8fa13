#include "api/readers.h"

#include <algorithm>
#include <climits>
#include <limits>

namespace api {

nlohmann::json parse_json_object(std::string_view body) {
    nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (!value.is_object())
        throw ReadFailure("answer is not a JSON object");
    return value;
}

std::string read_token(std::string_view body) {
    const nlohmann::json answer = parse_json_object(body);
    const auto it = answer.find("token");
    if (it == answer.end() || !it->is_string())
        throw ReadFailure("answer has no string member \"token\"");
    std::string token = it->get<std::string>();
    // The token goes back into a header line of every request.
    if (std::any_of(token.begin(), token.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        throw ReadFailure("token holds a control character");
    return token;
}

long long read_id(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<long long>();
    if (value.is_number_unsigned() &&
        value.get<unsigned long long>() <=
            static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return static_cast<long long>(value.get<unsigned long long>());
    throw ReadFailure("id is not an integer: " + value.dump());
}

std::string server_time_display(std::string_view text) {
    static constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:dd";
    auto number = [&](std::size_t at, std::size_t len) {
        int n = 0;
        for (std::size_t i = at; i < at + len; ++i)
            n = n * 10 + (text[i] - '0');
        return n;
    };
    bool fits = text.size() >= pattern.size();
    for (std::size_t i = 0; fits && i < pattern.size(); ++i)
        fits = pattern[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == pattern[i];
    if (!fits || number(5, 2) < 1 || number(5, 2) > 12 || number(8, 2) < 1 || number(8, 2) > 31 ||
        number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 61)
        throw ReadFailure("time does not read as %Y-%m-%dT%H:%M:%S: " + std::string(text));
    std::string shown(text.substr(0, pattern.size()));
    shown[10] = ' ';
    return shown;
}

namespace {

const nlohmann::json& member(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end())
        throw ReadFailure(std::string("answer has no member \"") + name + "\"");
    return *it;
}

std::string number_text(const nlohmann::json& object, const char* name) {
    const nlohmann::json& value = member(object, name);
    if (!value.is_number())
        throw ReadFailure(std::string("\"") + name + "\" is not a number: " + value.dump());
    return value.dump();
}

std::string string_member(const nlohmann::json& object, const char* name) {
    const nlohmann::json& value = member(object, name);
    if (!value.is_string())
        throw ReadFailure(std::string("\"") + name + "\" is not a string: " + value.dump());
    return value.get<std::string>();
}

std::optional<std::string> phone_or_null(const nlohmann::json& answer) {
    const nlohmann::json& phone = member(answer, "phone_number");
    if (phone.is_null())
        return std::nullopt;
    if (!phone.is_string())
        throw ReadFailure("\"phone_number\" is neither a string nor null: " + phone.dump());
    return phone.get<std::string>();
}

const nlohmann::json& first_deal(const nlohmann::json& answer) {
    const nlohmann::json& deals = member(answer, "deal");
    if (!deals.is_array() || deals.empty() || !deals.front().is_object())
        throw ReadFailure("answer has no first \"deal\" record");
    return deals.front();
}

// The store record's flags come from a server that is not ours: false, 0, null and "" read as false.
bool truthy(const nlohmann::json& v) {
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0.0;
    if (v.is_string())
        return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object())
        return !v.empty();
    return false;
}

std::optional<long long> whole_number(const nlohmann::json& v) {
    if (v.is_number_integer() && (!v.is_number_unsigned() || v.get<unsigned long long>() <= LLONG_MAX))
        return v.get<long long>();
    return std::nullopt;
}

TabletPollAnswer read_poll(std::string_view body, const char* saved, const char* balance) {
    const nlohmann::json answer = parse_json_object(body);
    TabletPollAnswer poll;
    poll.phone_number = phone_or_null(answer);
    const nlohmann::json& use = member(answer, "use_yn");
    poll.confirmed = use.is_string() && use.get<std::string>() == "y";
    poll.saved = number_text(answer, saved);
    if (balance) {
        poll.balance = number_text(answer, balance);
        member(answer, "req_sales_amt");
    }
    poll.modified = server_time_display(string_member(answer, "modified"));
    return poll;
}

} // namespace

StoreRecord read_store_record(const nlohmann::json& record) {
    StoreRecord store;
    const auto find = [&](const char* name) -> const nlohmann::json* {
        const auto it = record.find(name);
        return it == record.end() ? nullptr : &*it;
    };
    const auto text = [](const nlohmann::json& v) {
        return ComparedText{v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt};
    };
    if (const auto* v = find("pos_use"))
        store.pos_use = truthy(*v);
    if (const auto* v = find("home_button_use"))
        store.home_button_use = truthy(*v);
    if (const auto* v = find("saving_method")) {
        // 0 and 1 are the only methods a mode switch knows; every other value is "none of them".
        const double d = v->is_number() ? v->get<double>() : -1.0;
        store.saving_method = d == 0.0 ? 0 : d == 1.0 ? 1 : -1;
    }
    if (const auto* v = find("saving_way"))
        store.points_typed = v->is_string() && v->get<std::string>() == "2";
    if (const auto* v = find("min_use_point"))
        store.min_use_point = whole_number(*v);
    if (const auto* v = find("max_use_point"))
        store.max_use_point = whole_number(*v);
    if (const auto* v = find("tablet_division"))
        store.tablet_division = text(*v);
    if (const auto* v = find("status"))
        store.status = text(*v);
    if (const auto* v = find("account")) {
        if (v->is_string())
            store.account = v->get<std::string>();
        else if (v->is_number())
            store.account = v->dump();
    }
    return store;
}

PointSavingAnswer read_point_saving(std::string_view body) {
    const nlohmann::json answer = parse_json_object(body);
    const nlohmann::json& deal = first_deal(answer);
    return {number_text(deal, "deal_point"), number_text(deal, "deal_af_point")};
}

std::string read_point_using(std::string_view body) {
    const nlohmann::json answer = parse_json_object(body);
    return number_text(first_deal(answer), "deal_point");
}

PointInfoAnswer read_point_info(std::string_view body) {
    const nlohmann::json answer = parse_json_object(body);
    PointInfoAnswer info;
    info.phone_number = phone_or_null(answer).value_or(std::string());
    info.rem_point = number_text(answer, "rem_point");
    return info;
}

TabletRequestAnswer read_tablet_request(std::string_view body) {
    const nlohmann::json answer = parse_json_object(body);
    TabletRequestAnswer request;
    request.created = server_time_display(string_member(answer, "created"));
    request.id = read_id(member(answer, "id"));
    return request;
}

TabletPollAnswer read_stamp_poll(std::string_view body) {
    return read_poll(body, "stamp_cnt", nullptr);
}

TabletPollAnswer read_point_poll(std::string_view body) {
    return read_poll(body, "save_point", "deal_af_point");
}

} // namespace api
