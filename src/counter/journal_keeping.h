#pragma once
// The journal's side of a change after its outcome, without widgets: a saving both servers made
// within seconds of their sends is put to staff (only their Yes cancels the extra one), a change a
// server took without answering is looked up again until it is settled, and rows a stop left open
// are described with the history around their time and settled the same way.
#include "change/change.h"
#include "journal/endings.h"
#include "journal/journal.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace counter {

// Where the assistant keeps its journal: journal::kJournalFile in the working directory; tests
// point it at a file of their own.
std::filesystem::path& journal_path();

using journal::answered;
using journal::unanswered;

// A saving found in the history more often than this program made it: the question for staff.
struct DoubleFound {
    std::int64_t row = 0;
    journal::Kind kind = journal::Kind::StampSaving;
    std::vector<change::HistoryEntry> extras; // newest first: the one offered for cancel is first
    QString question;                         // plain text, for the question box
};

// The double a change's own look-up found (both sends made it), for staff to decide.
std::optional<DoubleFound> double_of(const change::Outcome& outcome, journal::Kind kind,
                                     const std::string& phone);

// A change whose outcome may still change: a server took one of its sends and has not answered
// since, so its copy may yet be applied. Looked up again (look_again) until every such server has
// answered a later request and a look-up after that settles it, within the row's day. The full
// number lives here in memory, or in the open row it came from after a restart.
struct Watch {
    std::int64_t row = 0;
    journal::Kind kind = journal::Kind::StampSaving;
    std::string phone;
    long long figure = 0;
    std::vector<std::chrono::system_clock::time_point> sends; // the sends that reached a server
    bool primaryTook = false, backupTook = false;             // and held them unanswered
    std::optional<long long> balanceBefore;                   // a use: the balance read before it
    long long entry = 0; // a coupon use's coupon, or a cancel's saving: settled by its leaving the look-up
    int ours = 0;        // copies the row already accounts for: 1 once it is done
    // A row a stop left mid-request: whether and when its request left is not known, so nothing
    // found within seconds of its time proves it; only the settled history does.
    bool provable = true;
    // Each server that took it, once it has answered a look-up: the look-up after that settles.
    bool primaryAnswered = false, backupAnswered = false;
    std::chrono::system_clock::time_point until; // the end of the row's day
    // A saving settled while a server that took it may still hold a copy (it answers other
    // requests meanwhile): looked at again, less and less often, until the day ends, so that a copy
    // it applies minutes later is reported. The count of such quiet looks so far.
    int quietLooks = 0;
    // Staff were told it was not made: told once, with or without a journal to say so.
    bool toldNotMade = false;
    // The history ids that could be this saving at some look: still could be, whatever a server's
    // clock says later (a clock set right meanwhile moves its readings, not its entries).
    std::set<long long> candidates;
    // The history ids of the customer and figure an earlier look of this watch saw: an entry that
    // comes after them is a copy applied late or another till's saving, whatever its time reads.
    std::optional<std::set<long long>> seen;
};
// How long a watch sleeps before its next look: the settling interval, doubled with each quiet
// look up to 32 times it.
std::chrono::milliseconds next_look_in(const Watch& watch);
// The watch a change's outcome asks for; none when no server holds a send of it unanswered.
std::optional<Watch> watch_of(const change::Outcome& outcome, journal::Kind kind, const std::string& phone,
                              long long figure, std::optional<long long> balanceBefore);
// The watch of a coupon use or a cancel (made from a list window) whose held send may still be
// applied; `phone` is the customer whose look-up lists `entry`.
std::optional<Watch> watch_of_entry(const change::Outcome& outcome, journal::Kind kind,
                                    const std::string& phone, long long entry);
// The watches of the day's open rows (savings, uses, coupon uses and cancels) a stop or an earlier run
// left unknown, and of the day's settled rows still watched for a copy a server may apply late. A
// watched row of an earlier day loses its full number here.
std::vector<Watch> watches_of_open_rows(journal::Journal& journal);

// What one look-up did: staff told (a notice that takes no keys), and whether the watch is over.
struct WatchStep {
    bool over = false;
    std::optional<QString> notice;
};
WatchStep look_again(journal::Journal* journal, Watch& watch, const std::string& token);

// Staff's answer to a double: Yes sends the history's cancel for the newest extra saving. True only
// when the cancel's answer was 200; the row stays double otherwise.
bool answer_double(journal::Journal* journal, const DoubleFound& found, bool cancel,
                   const std::string& token);

// Rows left open by a stop mid-request: each is described with the customer's history entries
// around its time, for staff to read in the journal window. Nothing is judged or proposed.
void describe_open_rows(journal::Journal& journal, const std::string& token);

} // namespace counter
