/*
 * Takes a look-up answer that is already parsed and copies what the callers need into plain
 * structs. The envelope readers come first and hand out the array, and the entry readers then each
 * work on a single entry. All of them lean on the shared member helpers, so a missing or unfitting
 * member leaves as a ReadFailure and no half-filled struct is returned.
 */
#include "api/list_readers.h"

#include <nlohmann/json.hpp>

namespace api {

namespace {

using nlohmann::json;

std::string customer_phone(const json& entry) {
    return string_member(member(entry, "customer"), "phone_number");
}

} // namespace

long long lookup_count(const json& answer) {
    const json& count = member(answer, "count");
    if (const auto n = lenient_number(count))
        return *n;
    throw ReadFailure("\"count\" is not a number: " + excerpt(count));
}

// The result is a reference, not a copy: keep the parsed answer alive while it is in use.
const json& lookup_results(const json& answer) {
    const json& results = member(answer, "results");
    if (!results.is_array())
        throw ReadFailure("\"results\" is not an array: " + excerpt(results));
    return results;
}

CouponEntry read_coupon_entry(const json& entry) {
    CouponEntry coupon;
    coupon.id = read_id(member(entry, "id"));
    coupon.name = string_member(entry, "name");
    // The key itself is required: null means no time limit, but an entry without the member is a
    // ReadFailure.
    const json& until = member(entry, "available_time");
    if (until.is_null())
        return coupon;
    if (!until.is_string())
        throw ReadFailure("\"available_time\" is neither null nor text: " + excerpt(until));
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
