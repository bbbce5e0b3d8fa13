#pragma once
// Whether a saving whose answer was lost applied once, not at all, or twice: the customer's history
// on the server against what the journal holds. Pure functions, so the rule is tested by tables.
#include "journal/journal.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <string_view>
#include <vector>

namespace journal {

struct HistorySaving {
    long long id;
    std::chrono::system_clock::time_point when;
    long long figure;
};

struct DoubleVerdict {
    Outcome outcome;
    std::vector<long long> extra_ids; // newest first
};

// history: the customer's savings from the "pos_stamp/"/"pos_point/" look-up. Matches are entries
// with this figure at or after sent_at - slack (the till's clock and the server's differ). More
// matches than journal_count: Double with the newest (matches - journal_count) ids; equal (and >0):
// Done; fewer: NotDone.
DoubleVerdict judge_double(const std::vector<HistorySaving>& history, long long figure,
                           std::chrono::system_clock::time_point sent_at, int journal_count,
                           std::chrono::minutes slack = std::chrono::minutes(5));

// The savings of a history look-up's "results" that belong to `phone` (the look-up matches numbers
// by their start, so a longer number can come along): a stamp history's "save_stamp", or a point
// history's "sales_amt" (what a point saving sends; the points follow from it). Times are the
// server's local wall clock ("%Y-%m-%dT%H:%M:%S...", whatever follows is dropped) read in the local
// zone. An entry that does not read throws api::ReadFailure: a verdict on part of the history could
// call a saving missing that is there.
std::vector<HistorySaving> read_history(const nlohmann::json& results, Kind kind, std::string_view phone);

} // namespace journal
