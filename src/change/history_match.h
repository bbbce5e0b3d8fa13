#pragma once
// Whether a change whose answer was lost is in the server's history: the rule that decides it,
// as pure functions, so that it is tested by tables. Evidence for "this change" is the full phone
// number, the figure sent and the server's time within seconds of the send; an entry that another
// row already accounts for is never this change.
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace change {

using TimePoint = std::chrono::system_clock::time_point;

// A server time "YYYY-MM-DDTHH:MM:SS" with an optional fraction and an optional zone ("Z", "+09:00",
// "-0500"). With a zone it is read exactly; without one it is the till's local wall clock, as a
// server of the shop's own country writes it. nullopt for anything else.
std::optional<TimePoint> read_server_time(std::string_view text);

struct HistoryEntry {
    long long id = 0;
    TimePoint created;
    long long figure = 0;              // "save_stamp" or "sales_amt"
    std::optional<std::string> points; // a point saving's "deal_point", as its text
    std::string phone;                 // the entry's customer's full number
};

// The entries of a "pos_stamp/" (stamps) or "pos_point/" look-up's "results". An entry that does not
// read throws api::ReadFailure: a verdict on part of the history could call a change missing that
// is there.
std::vector<HistoryEntry> read_history(const nlohmann::json& results, bool stamps);

// The stretch of the server's clock in which the change can have been made: from its first send to
// the look-up's answer, moved by the server's clock offset (its "Date" header against the local
// clock when that answer came) and widened by a margin of seconds. None without the server's date:
// a server clock minutes off would then put this change outside the stretch, or another inside.
struct Window {
    TimePoint from;
    TimePoint to;
};
inline constexpr std::chrono::seconds kMatchMargin{5};
std::optional<Window> server_window(TimePoint sent_at, TimePoint answered_at,
                                    std::optional<TimePoint> server_date,
                                    std::chrono::seconds margin = kMatchMargin);

enum class Verdict { Made, NotThere, CannotJudge };
struct Match {
    Verdict verdict = Verdict::CannotJudge;
    std::vector<HistoryEntry> entries; // the matches, oldest first
    std::string reason;                // why it cannot be judged
};

// The entries for exactly `phone`, of `figure`, created within the window and not among known_ids
// (entries other rows account for, and savings known cancelled). `complete` is false when the
// look-up's "count" exceeds its "results": an absent entry may be in the part not sent.
Match match_change(const std::vector<HistoryEntry>& history, std::string_view phone, long long figure,
                   const std::optional<Window>& window, const std::set<long long>& known_ids, bool complete);

} // namespace change
