// The double rule against a history with its time window, and the history's reading.
#include "journal/double_rule.h"

#include "api/json_reading.h"
#include "support/local_clock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace journal;
using namespace std::chrono_literals;
using std::chrono::system_clock;

namespace {

const system_clock::time_point sent = testsupport::whole_second_local(); // 2026-03-05 07:08:09 local

struct DoubleCase {
    const char* name;
    std::vector<HistorySaving> history;
    int journal_count;
    Outcome outcome;
    std::vector<long long> extra_ids;
};

class JudgeDouble : public testing::TestWithParam<DoubleCase> {};

} // namespace

TEST_P(JudgeDouble, ComparesTheSavingsSinceTheChangeWithTheJournal) {
    const DoubleCase& c = GetParam();
    const DoubleVerdict verdict = judge_double(c.history, 2, sent, c.journal_count);
    EXPECT_EQ(verdict.outcome, c.outcome);
    EXPECT_EQ(verdict.extra_ids, c.extra_ids);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JudgeDouble,
    testing::Values(
        DoubleCase{"none_found", {}, 1, Outcome::NotDone, {}},
        DoubleCase{"once", {{10, sent + 1s, 2}}, 1, Outcome::Done, {}},
        DoubleCase{
            "twice_newest_is_extra", {{11, sent + 2s, 2}, {10, sent + 1s, 2}}, 1, Outcome::Double, {11}},
        DoubleCase{"history_order_does_not_matter",
                   {{10, sent + 1s, 2}, {11, sent + 2s, 2}},
                   1,
                   Outcome::Double,
                   {11}},
        DoubleCase{"same_second_newer_id_is_extra", {{10, sent, 2}, {11, sent, 2}}, 1, Outcome::Double, {11}},
        DoubleCase{"three_for_one_two_extra",
                   {{10, sent, 2}, {12, sent + 3s, 2}, {11, sent + 1s, 2}},
                   1,
                   Outcome::Double,
                   {12, 11}},
        DoubleCase{"two_in_the_journal_two_found", {{10, sent, 2}, {11, sent + 1s, 2}}, 2, Outcome::Done, {}},
        DoubleCase{"two_in_the_journal_one_found", {{10, sent, 2}}, 2, Outcome::NotDone, {}},
        // The server's clock may run behind the till's by up to the slack.
        DoubleCase{"server_clock_behind", {{10, sent - 4min, 2}}, 1, Outcome::Done, {}},
        DoubleCase{"at_the_window_edge", {{10, sent - 5min, 2}}, 1, Outcome::Done, {}},
        DoubleCase{"before_the_window", {{10, sent - 5min - 1s, 2}}, 1, Outcome::NotDone, {}},
        DoubleCase{"an_earlier_saving_is_not_a_double",
                   {{10, sent - 1h, 2}, {11, sent + 1s, 2}},
                   1,
                   Outcome::Done,
                   {}},
        DoubleCase{
            "another_figure_is_another_saving", {{10, sent, 3}, {11, sent + 1s, 2}}, 1, Outcome::Done, {}},
        DoubleCase{"only_other_figures", {{10, sent, 3}, {11, sent + 1s, 20}}, 1, Outcome::NotDone, {}},
        DoubleCase{"nothing_in_the_journal_nothing_found", {}, 0, Outcome::NotDone, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JudgeDouble, TheSlackIsTheCallersChoice) {
    const std::vector<HistorySaving> history{{10, sent - 90s, 2}};
    EXPECT_EQ(judge_double(history, 2, sent, 1, 1min).outcome, Outcome::NotDone);
    EXPECT_EQ(judge_double(history, 2, sent, 1, 2min).outcome, Outcome::Done);
}

namespace {

nlohmann::json entry(long long id, const char* created, const char* phone, nlohmann::json figure,
                     const char* figure_name = "save_stamp") {
    return {{"id", id}, {"created", created}, {"customer", {{"phone_number", phone}}}, {figure_name, figure}};
}

} // namespace

TEST(ReadHistory, ReadsTheCustomersSavingsInLocalTime) {
    const nlohmann::json results = nlohmann::json::array({
        entry(12, "2026-03-05T07:10:00.123456+09:00", "01012345678", 2),
        entry(11, "2026-03-05T07:08:09", "01012345678", "3"),
        // The look-up matches numbers by their start: a longer number is another customer.
        entry(13, "2026-03-05T07:09:00", "010123456789", 2),
    });
    const auto savings = read_history(results, Kind::StampSaving, "01012345678");
    ASSERT_EQ(savings.size(), 2u);
    EXPECT_EQ(savings[0].id, 12);
    EXPECT_EQ(savings[0].when, sent + 1min + 51s);
    EXPECT_EQ(savings[0].figure, 2);
    EXPECT_EQ(savings[1].id, 11);
    EXPECT_EQ(savings[1].when, sent);
    EXPECT_EQ(savings[1].figure, 3);
}

TEST(ReadHistory, APointHistoryIsReadByItsSalesAmount) {
    nlohmann::json saving = entry(20, "2026-03-05T07:08:09", "01012345678", 10000, "sales_amt");
    saving["deal_point"] = 500;
    const auto savings = read_history(nlohmann::json::array({saving}), Kind::PointSaving, "01012345678");
    ASSERT_EQ(savings.size(), 1u);
    EXPECT_EQ(savings[0].figure, 10000);
    EXPECT_EQ(read_history(nlohmann::json::array({saving}), Kind::TabletPoint, "01012345678").size(), 1u);
}

struct UnreadableCase {
    const char* name;
    nlohmann::json results;
};

class UnreadableHistory : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableHistory, IsAReadFailureNotAShorterHistory) {
    EXPECT_THROW(read_history(GetParam().results, Kind::StampSaving, "01012345678"), api::ReadFailure);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableHistory,
    testing::Values(
        UnreadableCase{"not_an_array", nlohmann::json::object()},
        UnreadableCase{"no_time", nlohmann::json::array({{{"id", 1},
                                                          {"customer", {{"phone_number", "01012345678"}}},
                                                          {"save_stamp", 2}}})},
        UnreadableCase{"time_not_a_time",
                       nlohmann::json::array({entry(1, "2026-02-30T07:08:09", "01012345678", 2)})},
        UnreadableCase{"figure_a_fraction",
                       nlohmann::json::array({entry(1, "2026-03-05T07:08:09", "01012345678", 2.5)})},
        UnreadableCase{"figure_text",
                       nlohmann::json::array({entry(1, "2026-03-05T07:08:09", "01012345678", "두 개")})},
        UnreadableCase{"id_negative",
                       nlohmann::json::array({entry(-1, "2026-03-05T07:08:09", "01012345678", 2)})},
        UnreadableCase{
            "no_customer",
            nlohmann::json::array({{{"id", 1}, {"created", "2026-03-05T07:08:09"}, {"save_stamp", 2}}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadHistory, OnlySavingsHaveAHistory) {
    EXPECT_THROW(read_history(nlohmann::json::array(), Kind::PointUse, "01012345678"), std::invalid_argument);
}
