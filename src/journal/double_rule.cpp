/*
 * Turns a customer's saving history into a verdict on one saving whose fate is uncertain.
 * read_history parses the server's JSON into HistorySaving entries for one phone number, taking
 * the figure from the field that fits the kind. judge_double counts the entries that match a
 * figure and a time, and compares that count with the journal's. The two share nothing but the
 * HistorySaving list.
 */
#include "journal/double_rule.h"

#include "api/json_reading.h"
#include "api/readers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace journal {

DoubleVerdict judge_double(const std::vector<HistorySaving>& history, long long figure,
                           std::chrono::system_clock::time_point sent_at, int journal_count,
                           std::chrono::minutes slack) {
    std::vector<HistorySaving> matches;
    for (const HistorySaving& saving : history)
        if (saving.figure == figure && saving.when >= sent_at - slack)
            matches.push_back(saving);
    const auto found = static_cast<long long>(matches.size());
    // Zero is tested on its own: with a journal_count of 0 and no match, the equality below would
    // answer Done.
    if (found == 0 || found < journal_count)
        return {Outcome::NotDone, {}};
    if (found == journal_count)
        return {Outcome::Done, {}};
    // Within one second the server's times tie; its ids grow with each saving.
    std::sort(matches.begin(), matches.end(), [](const HistorySaving& a, const HistorySaving& b) {
        return a.when != b.when ? a.when > b.when : a.id > b.id;
    });
    DoubleVerdict verdict{Outcome::Double, {}};
    // With a journal_count of 1 and matches 7, 8 and 9 in time order, the loop runs twice and
    // gives 9, then 8. A negative count is taken as 0, which keeps the index below found.
    for (long long i = 0; i < found - std::max(journal_count, 0); ++i)
        verdict.extra_ids.push_back(matches[static_cast<std::size_t>(i)].id);
    return verdict;
}

namespace {

std::chrono::system_clock::time_point local_time(std::string_view text) {
    // Checked first: 19 characters that are a real date and time.
    const std::string shown = api::server_time_display(text);
    std::tm local{};
    local.tm_year = std::stoi(shown.substr(0, 4)) - 1900;
    local.tm_mon = std::stoi(shown.substr(5, 2)) - 1;
    local.tm_mday = std::stoi(shown.substr(8, 2));
    local.tm_hour = std::stoi(shown.substr(11, 2));
    local.tm_min = std::stoi(shown.substr(14, 2));
    local.tm_sec = std::stoi(shown.substr(17, 2));
    // -1 lets mktime work out daylight saving for that date; the 0 left by the braces would claim
    // standard time.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1))
        throw api::ReadFailure("time is out of range: " + shown);
    return std::chrono::system_clock::from_time_t(seconds);
}

} // namespace

std::vector<HistorySaving> read_history(const nlohmann::json& results, Kind kind, std::string_view phone) {
    const char* figure_name = nullptr;
    if (kind == Kind::StampSaving || kind == Kind::TabletStamp)
        figure_name = "save_stamp";
    else if (kind == Kind::PointSaving || kind == Kind::TabletPoint)
        figure_name = "sales_amt";
    else
        throw std::invalid_argument("only savings have a history");
    if (!results.is_array())
        throw api::ReadFailure("\"results\" is not an array: " + api::excerpt(results));
    std::vector<HistorySaving> savings;
    for (const nlohmann::json& entry : results) {
        // Compared before the id, time and figure are read, so that a fault in those fields of
        // another customer's entry throws nothing.
        if (api::string_member(api::member(entry, "customer"), "phone_number") != phone)
            continue;
        const long long id = api::read_id(api::member(entry, "id"));
        const auto when = local_time(api::string_member(entry, "created"));
        const auto figure = api::lenient_number(api::member(entry, figure_name));
        if (!figure)
            throw api::ReadFailure(std::string("\"") + figure_name +
                                   "\" is not a number: " + api::excerpt(api::member(entry, figure_name)));
        savings.push_back({id, when, *figure});
    }
    return savings;
}

} // namespace journal
