#pragma once
// Readers for the coupon and saving-history answers. Each throws ReadFailure when the part it reads
// does not fit; the envelope and the entries are read apart, so that a caller can act on "count"
// before an entry turns out to be unreadable.
#include "api/readers.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace api {

// "count" of a look-up answer, by lenient_number (only its sign matters to the callers).
long long lookup_count(const nlohmann::json& answer);
// "results" of a look-up answer: an array, whose length (not "count") decides the buttons.
const nlohmann::json& lookup_results(const nlohmann::json& answer);

struct CouponEntry {
    long long id = 0;
    std::string name;
    // Exactly as received; absent for a coupon without a time limit. Whether it reads as a time is
    // the caller's check (server_time_display), made while the coupon's button is built.
    std::optional<std::string> available_time;
};

struct VisitEntry {
    long long id = 0;
    std::string created; // as received
    std::string phone_number;
    std::string save_stamp; // the text of the value received
};

struct DealEntry {
    long long id = 0;
    std::string created; // as received
    std::string phone_number;
    std::string sales_amt;  // the text of the value received
    std::string deal_point; // the text of the value received
};

CouponEntry read_coupon_entry(const nlohmann::json& entry);
VisitEntry read_visit_entry(const nlohmann::json& entry);
DealEntry read_deal_entry(const nlohmann::json& entry);

// "state" of a coupon-use answer.
std::string read_coupon_state(std::string_view body);

} // namespace api
