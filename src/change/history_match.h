#pragma once
// Whether a change whose answer was lost is in the server's history, as pure functions tested by
// tables. An entry proves "this change" only when nothing else can explain it: the full number and
// the figure, created within seconds after one of this change's own sends on the server's clock,
// with the clock checked, the zone written, no other send of this program and no other entry that
// could be it. Anything looser leaves the change unknown; "not there" only when no plausible
// reading of any entry finds it.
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
// "-0500"): the digits read as if UTC (`wall`) and the offset written, if any.
struct ServerTime {
    TimePoint wall;
    std::optional<std::chrono::minutes> offset;
};
std::optional<ServerTime> read_server_time_parts(std::string_view text);
// The same time as one instant: exactly with a zone; without one, the till's own wall clock (what
// staff read; never the only reading a judgement rests on). nullopt for anything else.
std::optional<TimePoint> read_server_time(std::string_view text);

// Every UTC offset in use somewhere, from -12:00 to +14:00 with the :30 and :45 ones: a time written
// without a zone may be any of them.
const std::vector<std::chrono::minutes>& world_offsets();

struct HistoryEntry {
    long long id = 0;
    TimePoint created;                 // with a zone: exact; without: the till's reading (shown)
    long long figure = 0;              // "save_stamp" or "sales_amt"
    std::optional<std::string> points; // a point saving's "deal_point", as its text
    std::string phone;                 // the entry's customer's full number
    bool zoned = true;                 // "created" carried its UTC offset
    TimePoint wall{};                  // "created"'s digits read as UTC: the zone-less readings start here
};

// The entries of a "pos_stamp/" (stamps) or "pos_point/" look-up's "results". An entry that does not
// read throws api::ReadFailure: a verdict on part of the history could call a change missing that
// is there.
std::vector<HistoryEntry> read_history(const nlohmann::json& results, bool stamps);

// What the look-up's answer says of the server's clock: its "Date" header (possibly a gateway's)
// and the local clock when the answer came.
struct ServerClock {
    std::optional<TimePoint> date;
    TimePoint answered_at{};
};

// What the program knows of its own sends, on the local clock.
struct Evidence {
    std::string phone;
    long long figure = 0;
    std::vector<TimePoint> sends;       // this change's sends that reached a server, oldest first
    std::vector<TimePoint> other_sends; // this program's other sends of the same customer and figure
    std::set<long long> claimed;        // history ids other rows account for, or known cancelled
};

// Within seconds: an entry of this change is created at most this long after its send, and at most
// kSkew before it (the "Date" header's whole seconds and the trip there).
inline constexpr std::chrono::seconds kMatchMargin{5};
inline constexpr std::chrono::seconds kSkew{2};
// How far the history is searched around the change for anything that could be it: a clock off by
// this much still finds its own entry, as unknown rather than absent.
inline constexpr std::chrono::minutes kNear{2};

enum class Verdict { Made, NotThere, CannotJudge };
struct Match {
    Verdict verdict = Verdict::CannotJudge;
    std::vector<HistoryEntry> entries; // Made: this change's entries, oldest first (2+: each send made it)
    std::string reason;                // why it cannot be judged
};

// The first look-up after a lost answer. Made only on proof; NotThere only when no entry of the
// customer and figure has any plausible reading near the change; CannotJudge otherwise.
Match judge(const std::vector<HistoryEntry>& history, bool complete, const ServerClock& clock,
            const Evidence& evidence);

// The entries of the customer and figure, not claimed, that some reading (every zone for a time
// without one; any time when the clock cannot be trusted) puts from kNear before the first send to
// kNear after the look-up: what could be this change, oldest first.
std::vector<HistoryEntry> could_be(const std::vector<HistoryEntry>& history, const ServerClock& clock,
                                   const Evidence& evidence);

// The later look-ups of a change whose outcome may still change (a server took it and has not
// answered since). `ours` is how many copies the change already accounts for (1 when done, else 0);
// `final` is true once every server that took it has answered a later request before this look-up.
enum class Settle {
    Keep,       // look again
    Made,       // proven made: done
    MadeLate,   // something that could be it appeared: settled done, staff told what the history holds
    NotMade,    // nothing that could be it, and nothing can come any more: not done
    MoreCopies, // done, and more copies than this program made: staff told, cancelling is theirs
    AsItIs,     // done, nothing more came: the watch ends quietly
};
struct Settling {
    Settle verdict = Settle::Keep;
    std::vector<HistoryEntry> entries; // what the history holds that could be this change
    std::string reason;
};
// What earlier looks of the same watch saw, by history id: an entry's coming and going tells what its
// time cannot when a server's clock is set meanwhile.
struct EarlierLooks {
    std::set<long long> could_be; // could be this change at an earlier look: still could be
    std::set<long long> came;     // of the customer and figure, and not there at an earlier look
};
Settling settle_saving(const std::vector<HistoryEntry>& history, bool complete, const ServerClock& clock,
                       const Evidence& evidence, int ours, bool final, const EarlierLooks& earlier = {});

// A point use is seen in the balance only: `before` read just before it, `now` read by this look-up.
enum class UseSettle {
    Keep,      // look again
    Made,      // the balance fell by the use
    MadeTwice, // it fell by twice the use: spent twice, told plainly
    NotMade,   // unchanged and nothing can come any more
    Unclear,   // it moved by another figure: another change came between; staff must look
};
UseSettle settle_use(long long before, long long figure, long long now, bool final);

// A coupon use or a saving's cancel is seen by its entry leaving the look-up (a coupon used, a
// saving cancelled is gone from it). `present`: the entry is in this look-up; `complete`: the
// look-up holds the whole list, so an absent entry is gone; `claimed`: another change of this
// program is already done with the same entry, so the one use it allows is that change's.
enum class GoneSettle {
    Keep,    // look again
    Made,    // gone, and no other change of this program accounts for it
    NotMade, // still there once nothing can come any more, or gone by another change of ours
};
GoneSettle settle_gone(bool present, bool complete, bool claimed, bool final);

} // namespace change
