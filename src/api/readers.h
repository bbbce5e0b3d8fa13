#pragma once
// Readers for the parts of answers that more than one caller needs. Each throws ReadFailure
// (a failed reading, which the caller reports with its second tag) when the answer does not fit,
// but for the answers to requests that change data: the change is made whatever the answer holds,
// so those are read member by member, and what does not read is only absent.
#include "api/json_reading.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace api {

// The body as a JSON object, nested no deeper than max_json_depth.
nlohmann::json parse_json_object(std::string_view body);
// The session token of a login answer: member "token", a string.
std::string read_token(std::string_view body);
// An id that goes back to the server, in a path or a body: a lenient_number that is not negative,
// sent back as its decimal digits, so that no answer can put anything but digits there.
long long read_id(const nlohmann::json& value);
// A server time "%Y-%m-%dT%H:%M:%S..." shown as "%Y-%m-%d %H:%M:%S"; whatever follows the first 19
// characters (fraction, zone) is dropped without any zone conversion. The 19 characters must be a
// real date and time: February 29 only in a leap year, seconds up to 60 (a leap second).
std::string server_time_display(std::string_view text);

// A store record member that is compared with a text: a value that is not a JSON string has no
// text and equals no text.
struct ComparedText {
    std::optional<std::string> text;
    bool operator==(std::string_view other) const { return text && *text == other; }
};

// The members of the store record that the program acts on. Each is absent (nullopt) when the
// record lacks it: the store check decides which absences it cannot work without.
struct StoreRecord {
    bool pos_use = false; // false, 0, null, "" and an absent member all read as false
    std::optional<bool> home_button_use;
    std::optional<int> saving_method; // lenient_number 0 stamps, 1 points, -1 any other value
    bool points_typed = false;        // "saving_way" is the text "2" (a number 2 is not)
    std::optional<long long> min_use_point;
    std::optional<long long> max_use_point;
    std::optional<ComparedText> tablet_division;
    std::optional<ComparedText> status;
    // ASCII digits only: a text of them as sent, or a whole number's; absent for anything else.
    std::optional<std::string> account;
};
StoreRecord read_store_record(const nlohmann::json& record);

// The answers of the saving and point-use endpoints. Numbers are read by lenient_number and kept as
// their decimal text; times are in their shown form (server_time_display). In the answers to the
// requests that change data a member that does not read is absent, and unread says why (empty when
// everything read).
struct PointSavingAnswer {
    std::optional<std::string> deal_point;
    std::optional<std::string> deal_af_point;
    std::string unread;
};
PointSavingAnswer read_point_saving(std::string_view body);
// The first deal's "deal_point" of a point use.
struct PointUsingAnswer {
    std::optional<std::string> deal_point;
    std::string unread;
};
PointUsingAnswer read_point_using(std::string_view body);

struct PointInfoAnswer {
    std::string phone_number; // empty: the server has no number to use points for (also for null)
    std::string rem_point;
};
PointInfoAnswer read_point_info(std::string_view body);

// The answer to a saving request sent to the store's tablet: without an id there is nothing to poll.
struct TabletRequestAnswer {
    std::optional<std::string> created;
    std::optional<long long> id;
    std::string unread;
};
TabletRequestAnswer read_tablet_request(std::string_view body);

// A poll of a tablet saving request, read member by member once the body is a JSON object: the
// customer may have confirmed whatever the other members hold, so none of them fails the poll.
// saved is "stamp_cnt" for stamps, "save_point" for points; balance is "deal_af_point" (points
// only), both by lenient_number. A member that does not read is absent, and `unread` says why, for
// the result's diagnostic line.
struct TabletPollAnswer {
    bool answered = false; // "phone_number" is present and not null
    // "phone_number" as sent when it is a JSON string; absent when null, absent or not a string.
    std::optional<std::string> phone_number;
    bool confirmed = false; // "use_yn" is exactly the string "y"
    std::optional<std::string> saved;
    std::optional<std::string> balance;
    std::optional<std::string> modified; // server_time_display of "modified"
    std::string unread;                  // "" when everything read
};
TabletPollAnswer read_stamp_poll(std::string_view body);
TabletPollAnswer read_point_poll(std::string_view body);

// A refusal's own reason, for staff to read beneath the failure text and for the journal: "detail",
// "message", "error" or "non_field_errors", else the first member that holds a list of texts (a
// field's errors, as "name: text"; a member holding one text is data, such as "state"). One line (control characters become blanks), at most
// kMaxRefusalReasonChars characters with "…" where it was cut. None when the body is no JSON object
// or names no reason: a gateway's HTML page is not a reason.
inline constexpr std::size_t kMaxRefusalReasonChars = 200;
std::optional<std::string> read_refusal_reason(std::string_view body);

} // namespace api
