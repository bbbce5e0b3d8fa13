// Whether a change whose answer was lost is in the history: the rule by tables, with server clocks
// off and in other zones, other customers, other tills and entries other rows account for.
#include "change/history_match.h"

#include "api/json_reading.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>

using namespace change;
using namespace std::chrono_literals;

namespace {

// The till runs in Seoul (UTC+9, no summer time), so that zone mistakes show by hours.
class SeoulTill : public testing::Environment {
public:
    void SetUp() override {
        setenv("TZ", "Asia/Seoul", 1);
        tzset();
    }
};
const auto* const seoul = testing::AddGlobalTestEnvironment(new SeoulTill);

TimePoint utc(int hour, int minute, int second) {
    using namespace std::chrono;
    return sys_days(2026y / December / 17) + hours(hour) + minutes(minute) + seconds(second);
}

} // namespace

struct TimeCase {
    const char* name;
    const char* text;
    std::optional<TimePoint> when;
};

class ServerTime : public testing::TestWithParam<TimeCase> {};

TEST_P(ServerTime, HonoursTheZoneWritten) {
    EXPECT_EQ(read_server_time(GetParam().text), GetParam().when);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerTime,
    testing::Values(TimeCase{"utc_offset_zero", "2026-12-17T12:00:05+00:00", utc(12, 0, 5)},
                    TimeCase{"z", "2026-12-17T12:00:05Z", utc(12, 0, 5)},
                    TimeCase{"seoul_offset", "2026-12-17T21:00:05+09:00", utc(12, 0, 5)},
                    TimeCase{"negative_offset_without_colon", "2026-12-17T07:00:05-0500", utc(12, 0, 5)},
                    // Without a zone the server writes the shop's own wall clock.
                    TimeCase{"no_zone_is_the_tills", "2026-12-17T21:00:05", utc(12, 0, 5)},
                    TimeCase{"fraction", "2026-12-17T12:00:05.250000Z", utc(12, 0, 5) + 250ms},
                    TimeCase{"not_a_date", "2026-02-30T12:00:05Z", std::nullopt},
                    TimeCase{"bad_zone", "2026-12-17T12:00:05+9", std::nullopt},
                    TimeCase{"trailing_words", "2026-12-17T12:00:05 KST", std::nullopt},
                    TimeCase{"short", "2026-12-17", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

const std::string customer = "01012345678";
// The till sent at 21:00:00 Seoul time and the look-up's answer came 3 s later.
const TimePoint sent = utc(12, 0, 0);
const TimePoint answered = sent + 3s;

HistoryEntry saving(long long id, TimePoint created, long long figure = 1, std::string phone = customer) {
    return {id, created, figure, std::nullopt, std::move(phone)};
}

struct MatchCase {
    const char* name;
    std::vector<HistoryEntry> history;
    // The server's clock when it answered the look-up, against the till's.
    std::optional<std::chrono::seconds> server_ahead;
    std::set<long long> known;
    bool complete;
    Verdict verdict;
    std::vector<long long> ids;
};

class MatchChange : public testing::TestWithParam<MatchCase> {};

} // namespace

TEST_P(MatchChange, IsThisChangeNotAnother) {
    const MatchCase& c = GetParam();
    std::optional<TimePoint> server_date;
    if (c.server_ahead)
        server_date = answered + *c.server_ahead;
    const Match match =
        match_change(c.history, customer, 1, server_window(sent, answered, server_date), c.known, c.complete);
    EXPECT_EQ(match.verdict, c.verdict);
    std::vector<long long> ids;
    for (const auto& entry : match.entries)
        ids.push_back(entry.id);
    EXPECT_EQ(ids, c.ids);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MatchChange,
    testing::Values(
        MatchCase{"made_within_seconds", {saving(10, sent + 1s)}, 0s, {}, true, Verdict::Made, {10}},
        MatchCase{"not_there", {}, 0s, {}, true, Verdict::NotThere, {}},
        // Another till of the store saved the same figure for the same customer.
        MatchCase{
            "another_till_minutes_before", {saving(9, sent - 2min)}, 0s, {}, true, Verdict::NotThere, {}},
        MatchCase{
            "another_till_minutes_after", {saving(11, sent + 3min)}, 0s, {}, true, Verdict::NotThere, {}},
        MatchCase{"another_till_seconds_before_the_margin",
                  {saving(9, sent - 6s)},
                  0s,
                  {},
                  true,
                  Verdict::NotThere,
                  {}},
        MatchCase{"other_figure", {saving(10, sent + 1s, 2)}, 0s, {}, true, Verdict::NotThere, {}},
        // The masked forms are the same; the numbers are not.
        MatchCase{"same_masked_number_other_customer",
                  {saving(10, sent + 1s, 1, "01022225678")},
                  0s,
                  {},
                  true,
                  Verdict::NotThere,
                  {}},
        MatchCase{"longer_number_same_start",
                  {saving(10, sent + 1s, 1, "010123456789")},
                  0s,
                  {},
                  true,
                  Verdict::NotThere,
                  {}},
        // The server's clock 10 minutes ahead or behind: its own times of this change match, a
        // genuine earlier saving does not.
        MatchCase{"server_ahead_10_min",
                  {saving(9, sent + 1s), saving(10, sent + 10min + 1s)},
                  600s,
                  {},
                  true,
                  Verdict::Made,
                  {10}},
        MatchCase{"server_behind_10_min",
                  {saving(10, sent - 10min + 1s), saving(11, sent + 1s)},
                  -600s,
                  {},
                  true,
                  Verdict::Made,
                  {10}},
        MatchCase{"server_ahead_genuine_earlier_not_taken",
                  {saving(9, sent + 1s)},
                  600s,
                  {},
                  true,
                  Verdict::NotThere,
                  {}},
        MatchCase{
            "no_server_date", {saving(10, sent + 1s)}, std::nullopt, {}, true, Verdict::CannotJudge, {}},
        // Entries another row accounts for, and savings known cancelled.
        MatchCase{"known_entry_not_taken", {saving(10, sent + 1s)}, 0s, {10}, true, Verdict::NotThere, {}},
        MatchCase{"known_and_this",
                  {saving(10, sent + 1s), saving(11, sent + 2s)},
                  0s,
                  {10},
                  true,
                  Verdict::Made,
                  {11}},
        MatchCase{"part_of_the_history", {}, 0s, {}, false, Verdict::CannotJudge, {}},
        MatchCase{
            "found_in_part_of_the_history", {saving(10, sent + 1s)}, 0s, {}, false, Verdict::Made, {10}},
        MatchCase{"two_copies_oldest_first",
                  {saving(12, sent + 2s), saving(10, sent + 1s)},
                  0s,
                  {},
                  true,
                  Verdict::Made,
                  {10, 12}}),
    [](const auto& info) { return std::string(info.param.name); });

// The zones as servers write them, read through the history: a double seen by the till in Seoul.
TEST(MatchChange, ServerTimesInEveryZoneMatchTheSameChange) {
    for (const char* created :
         {"2026-12-17T12:00:01+00:00", "2026-12-17T21:00:01+09:00", "2026-12-17T21:00:01"}) {
        const nlohmann::json results = nlohmann::json::array({{{"id", 10},
                                                               {"created", created},
                                                               {"customer", {{"phone_number", customer}}},
                                                               {"save_stamp", 1}}});
        const auto history = read_history(results, true);
        const Match match =
            match_change(history, customer, 1, server_window(sent, answered, answered), {}, true);
        EXPECT_EQ(match.verdict, Verdict::Made) << created;
    }
}

TEST(ReadHistory, APointHistoryIsReadByItsSalesAmountWithItsPoints) {
    const nlohmann::json results = nlohmann::json::array({{{"id", 20},
                                                           {"created", "2026-12-17T21:00:01"},
                                                           {"customer", {{"phone_number", customer}}},
                                                           {"sales_amt", 10000},
                                                           {"deal_point", 500}}});
    const auto history = read_history(results, false);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].figure, 10000);
    EXPECT_EQ(history[0].points, "500");
    EXPECT_EQ(history[0].created, sent + 1s);
}

struct UnreadableCase {
    const char* name;
    nlohmann::json results;
};

class UnreadableHistory : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableHistory, IsAReadFailureNotAShorterHistory) {
    EXPECT_THROW(read_history(GetParam().results, true), api::ReadFailure);
}

namespace {
nlohmann::json entry(long long id, const char* created, nlohmann::json figure) {
    return {
        {"id", id}, {"created", created}, {"customer", {{"phone_number", customer}}}, {"save_stamp", figure}};
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableHistory,
    testing::Values(
        UnreadableCase{"not_an_array", nlohmann::json::object()},
        UnreadableCase{"no_time", nlohmann::json::array({{{"id", 1},
                                                          {"customer", {{"phone_number", customer}}},
                                                          {"save_stamp", 2}}})},
        UnreadableCase{"time_not_a_time", nlohmann::json::array({entry(1, "2026-02-30T07:08:09", 2)})},
        UnreadableCase{"figure_a_fraction", nlohmann::json::array({entry(1, "2026-03-05T07:08:09", 2.5)})},
        UnreadableCase{"figure_text", nlohmann::json::array({entry(1, "2026-03-05T07:08:09", "두 개")})},
        UnreadableCase{"id_negative", nlohmann::json::array({entry(-1, "2026-03-05T07:08:09", 2)})},
        UnreadableCase{
            "no_customer",
            nlohmann::json::array({{{"id", 1}, {"created", "2026-03-05T07:08:09"}, {"save_stamp", 2}}})}),
    [](const auto& info) { return std::string(info.param.name); });
