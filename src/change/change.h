#pragma once
// One change (a saving, a point use, a coupon use, a saving's cancel) from the send to its outcome,
// in one place and without widgets: the journal row written before the request, the send, and when
// a server took the change and no usable answer came (no status line, or a status that is neither
// 2xx nor 4xx), the look-up that finds out whether it was made before anything is sent again. A change no
// server took goes to the backup at once; a change a server took goes to the backup only once the look-up
// shows it is not there; a look-up that cannot tell leaves it unknown and nothing is sent again.
#include "api/server_request.h"
#include "change/history_match.h"
#include "journal/journal.h"

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace change {

// What staff read of a change.
enum class Result {
    Done,    // a server answered 2xx, or the look-up found the change made
    Refused, // a server refused it: a 4xx, whose reason staff read
    NotSent, // no server was reached: nothing was made, the same send makes it
    NotMade, // a server took it without a usable answer and the look-up shows it was not made
    Unknown, // a server took it and whether it was made cannot be found out now
    Double,  // the look-up found it made by both sends: staff are asked about the extra one
};

struct Intent {
    journal::Kind kind = journal::Kind::StampSaving;
    std::string token;
    std::string phone;      // the full number the change is for, and the look-up's key
    long long figure = 0;   // stamps, sales amount or points used: what the look-up matches
    long long entry_id = 0; // the coupon used or the saving cancelled
    // A point use is found by the balance: the "rem_point" read just before it.
    std::optional<long long> balance_before;
    // The request itself; the change sets the servers and the time budget around it.
    std::function<api::Answer()> send;
    // The journal row's figure and customer (what the journal counts), when they differ from
    // `figure` and `phone` (a cancel names the saving's own customer; its look-up is the list's).
    std::optional<long long> row_figure;
    std::optional<std::string> row_phone;
};

// The history ids that could be a saving when it was left unknown, as its open row keeps them in its
// server_figures: "could_be=" and the ids joined by ",".
inline constexpr std::string_view kCouldBe = "could_be=";

struct Outcome {
    Result result = Result::Unknown;
    // The answer that decided it, when a status line decided it (a 2xx or a refusal).
    std::optional<api::Answer> answer;
    // A refusal's own reason as the server gave it (api::read_refusal_reason): one bounded line.
    std::optional<std::string> refusal;
    // The history entries the look-up matched: this change's (Done), or both copies (Double).
    std::vector<HistoryEntry> found;
    // Left unknown: the history ids that could be this change at that look; they still could be
    // when a server's clock is set before a later look.
    std::set<long long> could_be;
    // A point use found through the balance: the "rem_point" after it.
    std::optional<long long> balance_after;
    // A server took a send of this change and has not answered for it: its copy may still be
    // applied, so the change is looked up again (watch()) until that server has answered a later
    // request and a look-up after that settles it.
    bool watch = false;
    std::chrono::system_clock::time_point first_sent{};
    std::vector<std::chrono::system_clock::time_point> sends; // the sends that reached a server
    journal::Server takers = journal::Server::None;           // which servers took one unanswered
    // For the error stream (never shown): what the wire and the look-ups saw.
    std::string reason;
    // The journal row's close, written by record() once staff have read the outcome.
    journal::Ending ending;
    std::int64_t row = 0;
    journal::Journal* journal = nullptr;
    void record() const;
};

// What a status line says of a change: made (2xx: a made change read as failed would be sent
// again), refused (4xx: the server's no, with its reason), or no usable answer (1xx, 3xx, 5xx, a
// gateway's 520-527 or 599, anything else): the server may have made it, so it is looked up.
enum class StatusClass { Made, Refused, Unusable };
StatusClass status_class(long status);
// A status that says the server may have taken the change and could not answer for it.
bool server_fault(long status);

// Sends the change and decides its outcome; the row is begun (durably) before the first send and
// its close is left to Outcome::record(). Never throws for what servers do.
Outcome make(const Intent& intent, journal::Journal* journal);

// The history ids the journal already accounts for: savings of this kind that rows hold as theirs,
// and savings it cancelled. None of them is ever taken for another change.
std::set<long long> known_history_ids(const journal::Journal& journal, journal::Kind kind);

// This program's other sends of the customer and figure since `from` (rows of the same history, by
// masked number, that reached a server and name no history id of their own), but the row `except`:
// each can explain an entry that would otherwise be taken for this change.
std::vector<std::chrono::system_clock::time_point>
own_sends(const journal::Journal& journal, journal::Kind kind, const std::string& phone, long long figure,
          std::chrono::system_clock::time_point from, std::int64_t except);

// The customer's saving history, for the checks after the change (asked in the route's order): nullopt when
// no server answered or the answer does not read; `complete` false when "count" exceeds "results".
struct History {
    std::vector<HistoryEntry> entries;
    bool complete = true;
    ServerClock clock;
    api::Server server = api::Server::Primary; // which server answered the look-up
};
// Whether a coupon use's coupon, or a cancel's saving, is still in the customer's look-up (asked in
// the route's order): nullopt when no server answered or the answer does not read.
struct EntrySeen {
    bool present = false;
    bool complete = true; // "results" holds all "count" entries
    api::Server server = api::Server::Primary;
};
std::optional<EntrySeen> look_up_entry(const std::string& token, journal::Kind kind, const std::string& phone,
                                       long long entry, std::string* why = nullptr);
// The changes settled by their entry leaving a look-up: a coupon use and a saving's cancel.
bool by_entry(journal::Kind kind);

std::optional<History> look_up_history(const std::string& token, journal::Kind kind, const std::string& phone,
                                       std::string* why = nullptr);

} // namespace change
