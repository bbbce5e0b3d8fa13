/*
 * Turns each operation into a path, a list of form fields and a delivery rule, and passes them to
 * serverRequest. Operations that change something go through one helper, which asks for a fresh
 * connection; lookups and polls go through another, which allows a kept one. The choice follows
 * what the operation does, not its HTTP method, so several POSTs are sent as repeatable. Values
 * placed in a path are checked first, so a bad one throws before any request is made.
 */
#include "api/endpoints.h"

#include <algorithm>
#include <stdexcept>

namespace api {

namespace {

// Returns the phone unchanged or throws: "01012345678" passes, "010-1234" fails at the hyphen. An
// empty phone passes too, since all_of is true for an empty range, and leaves the path at its bare
// prefix.
std::string path_phone(std::string_view phone) {
    if (!std::all_of(phone.begin(), phone.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw std::invalid_argument("phone number is not a digit string: " + std::string(phone));
    return std::string(phone);
}

// A minus sign is no digit: an id goes into a path as digits only.
std::string path_id(long long id) {
    if (id < 0)
        throw std::invalid_argument("id is negative: " + std::to_string(id));
    // Zero is accepted; 42 becomes "42".
    return std::to_string(id);
}

// Saves, uses and cancels: each server may receive one of these at most once.
Answer post(std::string_view path, const Fields& fields, const std::string& token, const Tag& tag,
            bool backup_allowed = true) {
    // AtMostOnce also decides about the backup: once the primary has taken the request, a missing
    // answer does not send it on, because the change may already have been made.
    return serverRequest(Method::POST, path, fields, token, tag, backup_allowed, Delivery::AtMostOnce);
}

// Lookups and polls change nothing on the server, so they may ride a kept connection (and be
// re-sent by the client when that connection turns out dead).
Answer look(Method method, std::string_view path, const Fields& fields,
            const std::optional<std::string>& token, const Tag& tag) {
    // The true lets the backup be asked, and Repeatable allows that even when the primary took the
    // request but gave no answer. Use this only for requests that are harmless when both servers
    // act on them.
    return serverRequest(method, path, fields, token, tag, true, Delivery::Repeatable);
}

// The lookups carry the phone number twice, in the path and as a field.
Answer lookup(std::string_view prefix, const std::string& token, std::string_view phone, const Tag& tag) {
    // With prefix "coupons/" and phone "01012345678" the path is "coupons/01012345678". The prefix
    // must bring its own slash.
    const std::string path = std::string(prefix) + path_phone(phone);
    return look(Method::GET, path, {{"phone_number", std::string(phone)}}, token, tag);
}

} // namespace

Answer token_auth(std::string_view username, std::string_view password, const Tag& tag) {
    // There is no token before login, hence nullopt. Logging in counts as repeatable, so a silent
    // primary does not stop the backup from being asked.
    return look(Method::POST, "token-auth/",
                {{"username", std::string(username)}, {"password", std::string(password)}}, std::nullopt,
                tag);
}

Answer stores_me(const std::string& token, long long count, const Tag& tag) {
    return look(Method::GET, "stores/me/", {{"count", count}}, token, tag);
}

Answer saving(const std::string& token, long long count, std::string_view phone, const Tag& tag) {
    // The phone is only a form field here, so path_phone does not check it and any text is passed
    // on.
    return post("saving/", {{"count", count}, {"phone_number", std::string(phone)}}, token, tag);
}

Answer point_saving(const std::string& token, long long sales_amt, std::string_view phone, const Tag& tag) {
    return post("point_saving/",
                {{"sales_amt", sales_amt}, {"phone_number", std::string(phone)}, {"req_channel", "pos"}},
                token, tag);
}

Answer point_info(const std::string& token, std::string_view phone, const Tag& tag) {
    // A POST that only reads, so it goes through look.
    return look(Method::POST, "point_info/", {{"phone_number", std::string(phone)}}, token, tag);
}

Answer point_using(const std::string& token, long long use_point, std::string_view phone, const Tag& tag) {
    return post("point_using/",
                {{"use_point", use_point}, {"phone_number", std::string(phone)}, {"pos_yn", "y"}}, token,
                tag);
}

Answer pos_req_saving(const std::string& token, long long count, const Tag& tag) {
    return post("pos_req_saving/", {{"count", count}}, token, tag);
}

Answer pos_saving(const std::string& token, long long id, const Tag& tag) {
    // Asks after a request by its id, and is sent again and again while waiting; it must stay
    // repeatable although it is a POST.
    return look(Method::POST, "pos_saving/", {{"id", id}}, token, tag);
}

Answer req_point_saving(const std::string& token, long long sales_amt,
                        std::chrono::system_clock::time_point created, const Tag& tag) {
    // LocalDateTime marks the time point as a date field, distinct from the text and number
    // fields.
    return post("req_point_saving/", {{"sales_amt", sales_amt}, {"created", LocalDateTime{created}}}, token,
                tag);
}

Answer cnf_point_saving(const std::string& token, long long id, const Tag& tag) {
    return look(Method::POST, "cnf_point_saving/", {{"id", id}}, token, tag);
}

Answer pos_cancel_saving_count(const std::string& token, long long count, const Tag& tag) {
    return post("pos_cancel_saving/", {{"count", count}}, token, tag);
}

Answer pos_cancel_saving_id(const std::string& token, long long id, const Tag& tag) {
    // The final false is backup_allowed: the id goes to the primary or nowhere, while the count
    // form above keeps the default and may fall back.
    return post("pos_cancel_saving/", {{"id", id}}, token, tag, false);
}

Answer req_point_saving_cancel_count(const std::string& token, long long count, const Tag& tag) {
    return post("req_point_saving_cancel/", {{"count", count}}, token, tag);
}

Answer req_point_saving_cancel_id(const std::string& token, long long id, const Tag& tag) {
    // Same path as the count form; the field name tells the two apart, and false again rules out
    // the backup.
    return post("req_point_saving_cancel/", {{"id", id}}, token, tag, false);
}

Answer coupons(const std::string& token, std::string_view phone, const Tag& tag) {
    return lookup("coupons/", token, phone, tag);
}

Answer coupon_use(const std::string& token, long long coupon_id, const Tag& tag) {
    // The coupon is named by the path alone, as in "coupons/42/use/", and the field list is empty.
    // A negative id throws in path_id before post runs.
    return post("coupons/" + path_id(coupon_id) + "/use/", {}, token, tag);
}

Answer pos_stamp(const std::string& token, std::string_view phone, const Tag& tag) {
    return lookup("pos_stamp/", token, phone, tag);
}

Answer pos_point(const std::string& token, std::string_view phone, const Tag& tag) {
    return lookup("pos_point/", token, phone, tag);
}

Answer pos_stamp_cancel(const std::string& token, long long saving_id, const Tag& tag) {
    // Unlike the coupon path, this one ends at the id with no closing slash.
    return post("pos_stamp_cancel/" + path_id(saving_id), {}, token, tag);
}

Answer pos_point_cancel(const std::string& token, long long saving_id, const Tag& tag) {
    return post("pos_point_cancel/" + path_id(saving_id), {}, token, tag);
}

} // namespace api
