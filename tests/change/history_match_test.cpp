// Whether a change whose answer was lost is in the history: the rule by tables, with server clocks
// off and in other zones, other customers, other tills and entries other rows account for.
#include "change/history_match.h"

#include "api/json_reading.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>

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

class ServerTimes : public testing::TestWithParam<TimeCase> {};

TEST_P(ServerTimes, HonoursTheZoneWritten) {
    EXPECT_EQ(read_server_time(GetParam().text), GetParam().when);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerTimes,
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
// The till sent at 21:00:00 Seoul time; its first send was held 12 s, and the look-up's answer came
// 14 s after the send.
const TimePoint sent = utc(12, 0, 0);
const TimePoint answered = sent + 14s;

HistoryEntry saving(long long id, TimePoint created, long long figure = 1, std::string phone = customer) {
    return {id, created, figure, std::nullopt, std::move(phone)};
}

// A "created" written without a zone: the digits of `created` on a clock `zone` off UTC.
HistoryEntry zoneless(long long id, TimePoint created, std::chrono::minutes zone) {
    HistoryEntry entry = saving(id, created);
    entry.zoned = false;
    entry.wall = created + zone;
    return entry;
}

struct JudgeCase {
    const char* name = "";
    std::vector<HistoryEntry> history = {};
    // The look-up answer's "Date" against the till's clock then; none: no header.
    std::optional<std::chrono::seconds> date_ahead = 0s;
    std::vector<std::chrono::seconds> sends = {0s}; // after `sent`
    std::vector<std::chrono::seconds> other_sends = {};
    std::set<long long> claimed = {};
    bool complete = true;
    Verdict verdict = Verdict::CannotJudge;
    std::vector<long long> ids = {};
};

Evidence evidence_of(const std::vector<std::chrono::seconds>& sends,
                     const std::vector<std::chrono::seconds>& others, std::set<long long> claimed) {
    Evidence evidence;
    evidence.phone = customer;
    evidence.figure = 1;
    for (const auto at : sends)
        evidence.sends.push_back(sent + at);
    for (const auto at : others)
        evidence.other_sends.push_back(sent + at);
    evidence.claimed = std::move(claimed);
    return evidence;
}

ServerClock clock_at(TimePoint answer, std::optional<std::chrono::seconds> ahead) {
    return {ahead ? std::optional<TimePoint>(answer + *ahead) : std::nullopt, answer};
}

std::vector<long long> ids_of(const std::vector<HistoryEntry>& entries) {
    std::vector<long long> ids;
    for (const auto& entry : entries)
        ids.push_back(entry.id);
    return ids;
}

class Judge : public testing::TestWithParam<JudgeCase> {};

} // namespace

TEST_P(Judge, MadeOnlyWhenNothingElseExplainsIt) {
    const JudgeCase& c = GetParam();
    const Match match = judge(c.history, c.complete, clock_at(answered, c.date_ahead),
                              evidence_of(c.sends, c.other_sends, c.claimed));
    EXPECT_EQ(match.verdict, c.verdict) << match.reason;
    EXPECT_EQ(ids_of(match.entries), c.ids);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Judge,
    testing::Values(
        JudgeCase{.name = "made_within_seconds_of_the_send",
                  .history = {saving(10, sent + 1s)},
                  .verdict = Verdict::Made,
                  .ids = {10}},
        JudgeCase{.name = "not_there", .verdict = Verdict::NotThere},
        JudgeCase{.name = "another_till_minutes_before",
                  .history = {saving(9, sent - 3min)},
                  .verdict = Verdict::NotThere},
        JudgeCase{
            .name = "other_figure", .history = {saving(10, sent + 1s, 2)}, .verdict = Verdict::NotThere},
        // The masked forms are the same; the numbers are not.
        JudgeCase{.name = "same_masked_number_other_customer",
                  .history = {saving(10, sent + 1s, 1, "01022225678")},
                  .verdict = Verdict::NotThere},
        JudgeCase{.name = "longer_number_same_start",
                  .history = {saving(10, sent + 1s, 1, "010123456789")},
                  .verdict = Verdict::NotThere},
        // Two tills, the same customer and figure: the other till saved on the backup 11 s after
        // this till's send. Not within seconds of this change's send: not known.
        JudgeCase{.name = "other_tills_saving_11s_after_the_send", .history = {saving(1064, sent + 11s)}},
        // This program's own earlier saving of the same figure, answered 200 a few seconds before
        // (it names no history id): it explains the entry as well as this change does.
        JudgeCase{.name = "own_earlier_saving_seconds_before",
                  .history = {saving(1063, sent - 4s)},
                  .other_sends = {-4s}},
        JudgeCase{.name = "own_earlier_saving_and_an_entry_within_seconds",
                  .history = {saving(1063, sent - 4s), saving(1064, sent + 1s)},
                  .other_sends = {-4s}},
        // The history's clock 8 s off the host that writes the "Date" header: near, not within
        // seconds, never "not there".
        JudgeCase{.name = "history_clock_8s_behind_the_date", .history = {saving(10, sent - 8s)}},
        JudgeCase{.name = "near_miss_after_the_margin", .history = {saving(10, sent + 8s)}},
        JudgeCase{
            .name = "date_8s_behind_the_history", .history = {saving(10, sent + 1s)}, .date_ahead = -8s},
        // A server never writes a time past its own clock: the date is another host's.
        JudgeCase{.name = "an_entry_after_the_date",
                  .history = {saving(10, sent + 1s), saving(20, sent + 40s, 3, "01099998888")}},
        // The server's clock 10 minutes off, told by its own date: its times of this change match,
        // a genuine earlier saving does not.
        JudgeCase{.name = "server_ahead_10_min",
                  .history = {saving(9, sent + 1s), saving(10, sent + 10min + 1s)},
                  .date_ahead = 600s,
                  .verdict = Verdict::Made,
                  .ids = {10}},
        JudgeCase{.name = "server_behind_10_min",
                  .history = {saving(9, sent - 20min), saving(10, sent - 10min + 1s)},
                  .date_ahead = -600s,
                  .verdict = Verdict::Made,
                  .ids = {10}},
        JudgeCase{.name = "no_date", .history = {saving(10, sent + 1s)}, .date_ahead = std::nullopt},
        JudgeCase{.name = "no_date_and_nothing_of_the_customer",
                  .history = {saving(10, sent + 1s, 2)},
                  .date_ahead = std::nullopt,
                  .verdict = Verdict::NotThere},
        // Entries another row accounts for, and savings known cancelled.
        JudgeCase{.name = "claimed_entry_not_taken",
                  .history = {saving(10, sent + 1s)},
                  .claimed = {10},
                  .verdict = Verdict::NotThere},
        JudgeCase{.name = "claimed_and_this",
                  .history = {saving(10, sent + 1s), saving(11, sent + 2s)},
                  .claimed = {10},
                  .verdict = Verdict::Made,
                  .ids = {11}},
        JudgeCase{.name = "part_of_the_history", .complete = false},
        JudgeCase{.name = "found_in_part_of_the_history",
                  .history = {saving(10, sent + 1s)},
                  .complete = false,
                  .verdict = Verdict::Made,
                  .ids = {10}},
        // Times without a zone: every offset the world uses is a plausible reading.
        JudgeCase{.name = "zoneless_in_the_tills_zone", .history = {zoneless(10, sent + 1s, 9h)}},
        JudgeCase{.name = "zoneless_new_york", .history = {zoneless(10, sent + 1s, -5h)}},
        JudgeCase{.name = "zoneless_india", .history = {zoneless(10, sent + 1s, 5h + 30min)}},
        JudgeCase{.name = "zoneless_nepal", .history = {zoneless(10, sent + 1s, 5h + 45min)}},
        JudgeCase{.name = "zoneless_chatham_summer", .history = {zoneless(10, sent + 1s, 13h + 45min)}},
        JudgeCase{.name = "zoneless_yesterday_under_every_offset",
                  .history = {zoneless(10, sent - 30h, 9h)},
                  .verdict = Verdict::NotThere},
        // Both servers made it, each within seconds after its own send.
        JudgeCase{.name = "each_send_made_a_copy",
                  .history = {saving(11, sent + 15s), saving(10, sent + 1s)},
                  .sends = {0s, 13s},
                  .verdict = Verdict::Made,
                  .ids = {10, 11}},
        JudgeCase{.name = "two_copies_for_one_send",
                  .history = {saving(10, sent + 1s), saving(11, sent + 2s)}}),
    [](const auto& info) { return std::string(info.param.name); });

// The zones as servers write them, read through the history: zoned times prove, a zone-less one
// never does.
TEST(Judge, ZonedTimesProveAndAZonelessOneLeavesItUnknown) {
    for (const auto& [created, verdict] :
         std::vector<std::pair<const char*, Verdict>>{{"2026-12-17T12:00:01+00:00", Verdict::Made},
                                                      {"2026-12-17T21:00:01+09:00", Verdict::Made},
                                                      {"2026-12-17T21:00:01", Verdict::CannotJudge}}) {
        const nlohmann::json results = nlohmann::json::array({{{"id", 10},
                                                               {"created", created},
                                                               {"customer", {{"phone_number", customer}}},
                                                               {"save_stamp", 1}}});
        const auto history = read_history(results, true);
        const Match match = judge(history, true, clock_at(answered, 0s), evidence_of({0s}, {}, {}));
        EXPECT_EQ(match.verdict, verdict) << created;
    }
}

TEST(WorldOffsets, SpanTwelveBehindToFourteenAheadWithTheHalfAndQuarterHours) {
    const auto& offsets = world_offsets();
    const auto has = [&](std::chrono::minutes m) {
        return std::find(offsets.begin(), offsets.end(), m) != offsets.end();
    };
    EXPECT_TRUE(has(-12h));
    EXPECT_TRUE(has(14h));
    EXPECT_TRUE(has(-9h - 30min));
    EXPECT_TRUE(has(5h + 45min));
    EXPECT_TRUE(has(12h + 45min));
    EXPECT_FALSE(has(15h));
}

namespace {

struct SettleCase {
    const char* name;
    std::vector<HistoryEntry> history;
    std::chrono::seconds looked_at; // this look-up's answer, after `sent`
    int ours;
    bool final;
    std::vector<std::chrono::seconds> sends = {0s};
    std::vector<std::chrono::seconds> other_sends = {};
    bool complete = true;
    Settle verdict = Settle::Keep;
    std::set<long long> earlier = {}; // ids that could be it at an earlier look
    std::set<long long> came = {};    // ids that were not there at an earlier look
};

class SettleSaving : public testing::TestWithParam<SettleCase> {};

} // namespace

TEST_P(SettleSaving, WaitsForTheServerThatTookItThenSettles) {
    const SettleCase& c = GetParam();
    const Settling settling =
        settle_saving(c.history, c.complete, clock_at(sent + c.looked_at, 0s),
                      evidence_of(c.sends, c.other_sends, {}), c.ours, c.final, {c.earlier, c.came});
    EXPECT_EQ(settling.verdict, c.verdict) << settling.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettleSaving,
    testing::Values(
        SettleCase{"nothing_yet_the_server_may_still_apply_it", {}, 60s, 0, false},
        SettleCase{
            "nothing_and_the_server_answered_since", {}, 300s, 0, true, {0s}, {}, true, Settle::NotMade},
        SettleCase{"proven_before_the_server_answered",
                   {saving(10, sent + 1s)},
                   60s,
                   0,
                   false,
                   {0s},
                   {},
                   true,
                   Settle::Made},
        // The held copy applied 3 min 45 s after the send: it cannot be told from another till's.
        SettleCase{"held_copy_applied_late_waits", {saving(10, sent + 225s)}, 240s, 0, false},
        SettleCase{"held_copy_applied_late",
                   {saving(10, sent + 225s)},
                   300s,
                   0,
                   true,
                   {0s},
                   {},
                   true,
                   Settle::MadeLate},
        SettleCase{"loose_fit_seen_at_once",
                   {saving(10, sent + 8s)},
                   300s,
                   0,
                   true,
                   {0s},
                   {},
                   true,
                   Settle::MadeLate},
        // The backup made it (ours); the primary's held copy came later.
        SettleCase{"backup_made_it_and_a_late_copy",
                   {saving(10, sent + 13s), saving(11, sent + 225s)},
                   300s,
                   1,
                   true,
                   {0s, 12s},
                   {},
                   true,
                   Settle::MoreCopies},
        SettleCase{"backup_made_it_and_nothing_more",
                   {saving(10, sent + 13s)},
                   300s,
                   1,
                   true,
                   {0s, 12s},
                   {},
                   true,
                   Settle::AsItIs},
        SettleCase{"backup_made_it_not_final",
                   {saving(10, sent + 13s), saving(11, sent + 225s)},
                   240s,
                   1,
                   false,
                   {0s, 12s}},
        // This program's own earlier saving explains the only entry.
        SettleCase{"own_earlier_saving_explains_it",
                   {saving(9, sent - 4s)},
                   300s,
                   0,
                   true,
                   {0s},
                   {-4s},
                   true,
                   Settle::NotMade},
        SettleCase{"own_earlier_saving_and_one_more",
                   {saving(9, sent - 4s), saving(10, sent + 100s)},
                   300s,
                   0,
                   true,
                   {0s},
                   {-4s},
                   true,
                   Settle::MadeLate},
        SettleCase{"part_of_the_history", {}, 300s, 0, true, {0s}, {}, false, Settle::Keep},
        // The server's clock was set 20 minutes back between two looks: the entry an earlier look
        // found near the send now reads long before it, and still could be it.
        SettleCase{"could_be_at_an_earlier_look_before_the_clock_moved",
                   {saving(10, sent - 20min)},
                   300s,
                   0,
                   true,
                   {0s},
                   {},
                   true,
                   Settle::MadeLate,
                   {10}},
        // The backup made it; a copy came after an earlier look, its time read 20 minutes before the
        // send (the server's clock set back meanwhile), and the backup's own copy no longer reads
        // near: still one more than this program made.
        SettleCase{"a_copy_came_whatever_the_clock_reads",
                   {saving(10, sent - 30min), saving(11, sent - 20min)},
                   300s,
                   1,
                   true,
                   {0s, 12s},
                   {},
                   true,
                   Settle::MoreCopies,
                   {},
                   {11}},
        SettleCase{"never_near_the_send",
                   {saving(10, sent - 20min)},
                   300s,
                   0,
                   true,
                   {0s},
                   {},
                   true,
                   Settle::NotMade}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {
struct UseCase {
    const char* name;
    long long now;
    bool final;
    UseSettle verdict;
};
class SettleUse : public testing::TestWithParam<UseCase> {};
} // namespace

// 3,000 points before a use of 500.
TEST_P(SettleUse, ReadsTheBalance) {
    EXPECT_EQ(settle_use(3000, 500, GetParam().now, GetParam().final), GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(Table, SettleUse,
                         testing::Values(UseCase{"spent", 2500, false, UseSettle::Made},
                                         UseCase{"not_yet", 3000, false, UseSettle::Keep},
                                         UseCase{"not_spent_once_answered", 3000, true, UseSettle::NotMade},
                                         UseCase{"spent_twice", 2000, false, UseSettle::MadeTwice},
                                         UseCase{"moved_otherwise_waits", 2800, false, UseSettle::Keep},
                                         UseCase{"moved_otherwise", 2800, true, UseSettle::Unclear}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
struct GoneCase {
    const char* name;
    bool present, complete, claimed, final;
    GoneSettle verdict;
};
class SettleGone : public testing::TestWithParam<GoneCase> {};
} // namespace

// A coupon use or a cancel, by whether its entry is still in the look-up.
TEST_P(SettleGone, ReadsWhetherTheEntryIsGone) {
    const GoneCase& c = GetParam();
    EXPECT_EQ(settle_gone(c.present, c.complete, c.claimed, c.final), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettleGone,
    testing::Values(GoneCase{"gone", false, true, false, false, GoneSettle::Made},
                    GoneCase{"gone_once_answered", false, true, false, true, GoneSettle::Made},
                    GoneCase{"still_there_while_held", true, true, false, false, GoneSettle::Keep},
                    GoneCase{"still_there_once_answered", true, true, false, true, GoneSettle::NotMade},
                    GoneCase{"absent_from_part_of_the_list", false, false, false, true, GoneSettle::Keep},
                    GoneCase{"gone_by_another_change_of_ours", false, true, true, false, GoneSettle::NotMade},
                    GoneCase{"still_there_though_claimed", true, true, true, false, GoneSettle::Keep}),
    [](const auto& info) { return std::string(info.param.name); });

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
