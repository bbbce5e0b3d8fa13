#pragma once
// Every request the program sends, by name: callers pass values, never paths or field names.
// Each operation returns the answer of any status and throws RequestFailure like serverRequest.
// Phone numbers that go into a path must be ASCII digit strings (possibly empty), or
// std::invalid_argument is thrown before anything is sent; ids are integers, and not negative in a
// path. Together this keeps
// any answer of the server from changing which path a later request goes to. Requests that save,
// use or cancel reach each server at most once; lookups and polls may reuse kept connections.
#include "api/server_request.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace api {

using Tag = std::optional<std::string>;

// Session.
Answer token_auth(std::string_view username, std::string_view password, const Tag& tag);
Answer stores_me(const std::string& token, long long count, const Tag& tag);

// Savings and point use typed by hand.
Answer saving(const std::string& token, long long count, std::string_view phone, const Tag& tag);
Answer point_saving(const std::string& token, long long sales_amt, std::string_view phone, const Tag& tag);
Answer point_info(const std::string& token, std::string_view phone, const Tag& tag);
Answer point_using(const std::string& token, long long use_point, std::string_view phone, const Tag& tag);

// Savings confirmed on the store's tablet.
Answer pos_req_saving(const std::string& token, long long count, const Tag& tag);
Answer pos_saving(const std::string& token, long long id, const Tag& tag);
Answer req_point_saving(const std::string& token, long long sales_amt,
                        std::chrono::system_clock::time_point created, const Tag& tag);
Answer cnf_point_saving(const std::string& token, long long id, const Tag& tag);
// The cancel key sends the count being typed and may fall back to the backup; the time-out cancel
// sends the request id to the primary only.
Answer pos_cancel_saving_count(const std::string& token, long long count, const Tag& tag);
Answer pos_cancel_saving_id(const std::string& token, long long id, const Tag& tag);
Answer req_point_saving_cancel_count(const std::string& token, long long count, const Tag& tag);
Answer req_point_saving_cancel_id(const std::string& token, long long id, const Tag& tag);

// Coupons and history.
Answer coupons(const std::string& token, std::string_view phone, const Tag& tag);
Answer coupon_use(const std::string& token, long long coupon_id, const Tag& tag);
Answer pos_stamp(const std::string& token, std::string_view phone, const Tag& tag);
Answer pos_point(const std::string& token, std::string_view phone, const Tag& tag);
Answer pos_stamp_cancel(const std::string& token, long long saving_id, const Tag& tag);
Answer pos_point_cancel(const std::string& token, long long saving_id, const Tag& tag);

} // namespace api
