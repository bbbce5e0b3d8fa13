#include "api/list_readers.h"

namespace api {

namespace {

using nlohmann::json;

const json& member(const json& object, const char* name) {
    if (!object.is_object())
        throw ReadFailure(std::string("not a JSON object where \"") + name + "\" was expected");
    const auto it = object.find(name);
    if (it == object.end())
        throw ReadFailure(std::string("answer has no member \"") + name + "\"");
    return *it;
}

std::string string_member(const json& object, const char* name) {
    const json& value = member(object, name);
    if (!value.is_string())
        throw ReadFailure(std::string("\"") + name + "\" is not a string: " + value.dump());
    return value.get<std::string>();
}

// A value shown on a button: a string as it came, a number as its decimal text.
std::string shown_member(const json& object, const char* name) {
    const json& value = member(object, name);
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number())
        return value.dump();
    throw ReadFailure(std::string("\"") + name + "\" is neither text nor a number: " + value.dump());
}

std::string customer_phone(const json& entry) {
    return string_member(member(entry, "customer"), "phone_number");
}

} // namespace

double lookup_count(const json& answer) {
    const json& count = member(answer, "count");
    if (!count.is_number())
        throw ReadFailure("\"count\" is not a number: " + count.dump());
    return count.get<double>();
}

const json& lookup_results(const json& answer) {
    const json& results = member(answer, "results");
    if (!results.is_array())
        throw ReadFailure("\"results\" is not an array: " + results.dump());
    return results;
}

CouponEntry read_coupon_entry(const json& entry) {
    CouponEntry coupon;
    coupon.id = read_id(member(entry, "id"));
    coupon.name = string_member(entry, "name");
    const json& until = member(entry, "available_time");
    if (until.is_null())
        return coupon;
    if (!until.is_string())
        throw ReadFailure("\"available_time\" is neither null nor text: " + until.dump());
    coupon.available_time = until.get<std::string>();
    return coupon;
}

VisitEntry read_visit_entry(const json& entry) {
    return {read_id(member(entry, "id")), string_member(entry, "created"), customer_phone(entry),
            shown_member(entry, "save_stamp")};
}

DealEntry read_deal_entry(const json& entry) {
    return {read_id(member(entry, "id")), string_member(entry, "created"), customer_phone(entry),
            shown_member(entry, "sales_amt"), shown_member(entry, "deal_point")};
}

std::string read_coupon_state(std::string_view body) {
    return string_member(parse_json_object(body), "state");
}

} // namespace api
