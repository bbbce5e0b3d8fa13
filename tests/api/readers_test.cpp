/*
 * Checks the readers that turn a server's answer into values the program shows, compares or sends
 * back. The low-level rules for numbers, ids, nesting depth and times come first, then the readers
 * of whole answers that rely on them. Logins and point lookups throw api::ReadFailure when a
 * needed member does not fit. Answers to requests that changed data never throw: they give what
 * could be read and put the reason for the rest into unread. Polls stand between the two, throwing
 * only when the body cannot be read as an object.
 */
#include "api/readers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <optional>

namespace {

using nlohmann::json;

// A number that is shown or sent back, in every form a server may give it.
struct NumberCase {
    const char* name;
    const char* json;
    std::optional<long long> read; // nullopt: not a number
};

class LenientNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LenientNumberTest, ReadsWholeNumbersInTheirThreeForms) {
    const NumberCase& c = GetParam();
    // The tree comes from json::parse directly, so this tests the number rule by itself, apart
    // from the checks of api::parse_bounded_json.
    EXPECT_EQ(api::lenient_number(json::parse(c.json)), c.read) << c.json;
}

// A string is held to a stricter form than a number: the number 1e2 reads as 100, but the string
// "1e2" reads as nothing, since a string may hold ASCII digits only. 9223372036854775808 is one
// above the largest long long. The JSON library can still hold it as an unsigned value, so the
// rule has to compare it with the signed limit and not just convert it.
INSTANTIATE_TEST_SUITE_P(
    , LenientNumberTest,
    ::testing::Values(
        NumberCase{"integer", "150", 150}, NumberCase{"zero", "0", 0},
        NumberCase{"negative_integer_as_sent", "-150", -150}, NumberCase{"whole_float", "100.0", 100},
        NumberCase{"whole_float_in_exponent_form", "1e2", 100},
        NumberCase{"negative_whole_float", "-5.0", -5},
        NumberCase{"largest_integer", "9223372036854775807", 9223372036854775807LL},
        NumberCase{"smallest_integer", "-9223372036854775808", std::numeric_limits<long long>::min()},
        NumberCase{"digit_string", R"("150")", 150}, NumberCase{"digit_string_zero", R"("0")", 0},
        NumberCase{"leading_zeros_dropped", R"("007")", 7},
        NumberCase{"largest_digit_string", R"("9223372036854775807")", 9223372036854775807LL},
        NumberCase{"fraction", "1.5", std::nullopt}, NumberCase{"tiny_fraction", "100.000001", std::nullopt},
        NumberCase{"integer_beyond_64_bits", "9223372036854775808", std::nullopt},
        NumberCase{"unsigned_beyond_64_bits", "18446744073709551616", std::nullopt},
        NumberCase{"whole_float_beyond_64_bits", "1e19", std::nullopt},
        NumberCase{"digit_string_beyond_64_bits", R"("9223372036854775808")", std::nullopt},
        NumberCase{"null", "null", std::nullopt}, NumberCase{"boolean", "true", std::nullopt},
        NumberCase{"empty_string", R"("")", std::nullopt},
        NumberCase{"signed_string", R"("-5")", std::nullopt},
        NumberCase{"plus_string", R"("+5")", std::nullopt},
        NumberCase{"blank_in_string", R"(" 5")", std::nullopt},
        NumberCase{"fraction_string", R"("1.5")", std::nullopt},
        NumberCase{"exponent_string", R"("1e2")", std::nullopt},
        NumberCase{"unit_in_string", R"("5점")", std::nullopt},
        NumberCase{"other_digits_in_string", R"("١٢")", std::nullopt},
        NumberCase{"array", "[5]", std::nullopt}, NumberCase{"object", R"({"n":5})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadId, TakesANumberOfDigitsOnly) {
    // The library stores json(5) as a signed integer and the parsed 305 as an unsigned one; both
    // kinds must be accepted.
    EXPECT_EQ(api::read_id(json(5)), 5);
    EXPECT_EQ(api::read_id(json::parse("305")), 305);
    EXPECT_EQ(api::read_id(json::parse(R"("123")")), 123) << "sent back as 123's digits";
    EXPECT_EQ(api::read_id(json::parse("77.0")), 77);
    // The largest unsigned value that still fits a long long. The next one, 9223372036854775808,
    // is in the failing list below.
    EXPECT_EQ(api::read_id(json(9223372036854775807ULL)), 9223372036854775807LL);
    // A minus sign would go into a path; the rest is not a number at all.
    for (const char* text :
         {"-3", R"("5/../x")", R"("5 ")", "5.5", "true", "null", "[5]", R"({"id":5})", "9223372036854775808"})
        EXPECT_THROW(api::read_id(json::parse(text)), api::ReadFailure) << text;
}

// Every reader of an answer parses it bounded: a tree deeper than 64 levels is never built.
std::string nested(int depth, const std::string& inner = "1") {
    // nested(2) gives [[1]]. The depth must not be negative, because it is converted to an
    // unsigned size, and inner is inserted as it is, so a string has to bring its own quotes.
    return std::string(std::size_t(depth), '[') + inner + std::string(std::size_t(depth), ']');
}

TEST(ParseBoundedJson, SixtyFourLevelsReadAndOneMoreFails) {
    // The number in the middle is not a level: 64 brackets around it still read, and the dump
    // shows that nothing was cut off.
    EXPECT_EQ(api::parse_bounded_json(nested(64)).dump(), nested(64));
    EXPECT_THROW(api::parse_bounded_json(nested(65)), api::ReadFailure);
    EXPECT_THROW(api::parse_bounded_json(nested(100000)), api::ReadFailure);
    // Objects count towards the depth just as arrays do, so 65 of them inside one another fail as
    // well.
    std::string objects = "1";
    for (int i = 0; i < 65; ++i)
        objects = R"({"a":)" + objects + "}";
    EXPECT_THROW(api::parse_bounded_json(objects), api::ReadFailure);
    // Brackets inside a string are text, not depth.
    EXPECT_EQ(api::parse_bounded_json(nested(1, '"' + std::string(100000, '[') + '"')).size(), 1u);
    // The throw itself is already required above; this block only looks at the message. The exact
    // wording matters because the same text is expected in unread in the next test.
    try {
        api::parse_bounded_json(nested(100000));
    } catch (const api::ReadFailure& e) {
        EXPECT_STREQ(e.what(), "JSON nests deeper than 64 levels");
    }
}

TEST(ParseBoundedJson, EveryAnswerReaderFailsOnADeepAnswer) {
    // The members the readers look for are present and valid, so the depth of x is the only reason
    // to fail. It also shows that an unused member is not exempt from the limit.
    const std::string deep =
        R"({"token":"t","phone_number":"1","rem_point":1,"state":"u","x":)" + nested(100000) + "}";
    const std::function<void()> readers[] = {
        [&] { api::parse_json_object(deep); }, [&] { api::read_token(deep); },
        [&] { api::read_point_info(deep); },   [&] { api::read_stamp_poll(deep); },
        [&] { api::read_point_poll(deep); },
    };
    for (const auto& read : readers)
        EXPECT_THROW(read(), api::ReadFailure);
    // The answers to requests that changed data read as nothing, and say why.
    EXPECT_EQ(api::read_point_saving(deep).deal_point, std::nullopt);
    EXPECT_EQ(api::read_point_using(deep).unread, "JSON nests deeper than 64 levels");
    EXPECT_EQ(api::read_tablet_request(deep).id, std::nullopt);
}

TEST(ReadToken, ReadsTheStringMemberToken) {
    EXPECT_EQ(api::read_token(R"({"token":"abc123","user":7})"), "abc123");
    // The last body holds a token with a line break in it. The token is sent in the Authorization
    // header, where a line break would end the header and begin another, so such a token is
    // refused and not shortened.
    for (const char* body : {"", "not json", "[]", R"({"detail":"x"})", R"({"token":5})", R"({"token":null})",
                             R"({"token":"a\r\nX-Evil: 1"})"})
        EXPECT_THROW(api::read_token(body), api::ReadFailure) << body;
}

TEST(ParseJsonObject, RefusesAnythingButAnObject) {
    EXPECT_EQ(api::parse_json_object(R"({"pos_use":true})").at("pos_use"), true);
    EXPECT_EQ(api::parse_json_object(R"({"name":"쿠폰"})").at("name"), "쿠폰");
    // Valid JSON of another kind, such as an array, a string or a number, fails with the same
    // exception as text that is not JSON. A caller can therefore use at() on the result without
    // first asking whether it is an object.
    for (const char* body : {"", "<html>", "[1]", "\"text\"", "3", R"({"a":)"})
        EXPECT_THROW(api::parse_json_object(body), api::ReadFailure) << body;
}

struct TimeCase {
    const char* name;
    const char* text;
    const char* shown; // nullptr: a failed reading
};

class ServerTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ServerTimeTest, ShowsTheFirstNineteenCharactersOfARealDateAndTime) {
    const TimeCase& c = GetParam();
    // The null pointer selects the branch that expects an exception; the display function returns
    // no empty text for a bad time.
    if (c.shown)
        EXPECT_EQ(api::server_time_display(c.text), c.shown);
    else
        EXPECT_THROW(api::server_time_display(c.text), api::ReadFailure);
}

// The text 2026-03-05T07:08:09 is exactly 19 characters long; the T becomes a blank, and what
// follows is dropped. The zone is dropped without converting, so 23:59:59+09:00 is shown as
// 23:59:59. Second 60 is allowed for leap seconds, but 61 is not. Days are checked against the
// calendar: 1900 is divisible by 100 but not by 400, so it has no February 29, while 2000 has one.
INSTANTIATE_TEST_SUITE_P(
    , ServerTimeTest,
    ::testing::Values(TimeCase{"plain", "2026-03-05T07:08:09", "2026-03-05 07:08:09"},
                      TimeCase{"fraction_cut", "2026-03-05T07:08:09.123456", "2026-03-05 07:08:09"},
                      TimeCase{"zone_cut_without_conversion", "2026-03-05T23:59:59+09:00",
                               "2026-03-05 23:59:59"},
                      TimeCase{"utc_designator_cut", "2026-03-05T07:08:09Z", "2026-03-05 07:08:09"},
                      TimeCase{"too_short", "2026-03-05T07:08", nullptr},
                      TimeCase{"blank_instead_of_T", "2026-03-05 07:08:09", nullptr},
                      TimeCase{"month_13", "2026-13-05T07:08:09", nullptr},
                      TimeCase{"month_0", "2026-00-05T07:08:09", nullptr},
                      TimeCase{"day_0", "2026-03-00T07:08:09", nullptr},
                      TimeCase{"hour_24", "2026-03-05T24:00:00", nullptr},
                      TimeCase{"minute_60", "2026-03-05T07:60:00", nullptr},
                      TimeCase{"leap_second", "2026-12-31T23:59:60", "2026-12-31 23:59:60"},
                      TimeCase{"second_61", "2026-12-31T23:59:61", nullptr},
                      TimeCase{"february_31", "2026-02-31T07:08:09", nullptr},
                      TimeCase{"april_31", "2026-04-31T07:08:09.5+09:00", nullptr},
                      TimeCase{"april_30", "2026-04-30T07:08:09", "2026-04-30 07:08:09"},
                      TimeCase{"december_31", "2026-12-31T07:08:09", "2026-12-31 07:08:09"},
                      TimeCase{"february_29_of_a_common_year", "2026-02-29T07:08:09", nullptr},
                      TimeCase{"february_29_of_a_leap_year", "2028-02-29T07:08:09", "2028-02-29 07:08:09"},
                      TimeCase{"february_29_of_1900", "1900-02-29T07:08:09", nullptr},
                      TimeCase{"february_29_of_2000", "2000-02-29T07:08:09", "2000-02-29 07:08:09"},
                      TimeCase{"letters", "2026-0a-05T07:08:09", nullptr}, TimeCase{"empty", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadStoreRecord, TakesWhatIsThereAndLeavesTheRestAbsent) {
    // The same kinds of value come in different forms on purpose: pos_use as 1, the saving method
    // as 1.0 and the saving way as the string "2". An empty home_button_use reads as false, which
    // differs from the absent value it has in the odd record, where the member is not sent at all.
    const auto full = api::read_store_record(json::parse(
        R"({"pos_use":1,"saving_method":1.0,"saving_way":"2","min_use_point":100,"max_use_point":5000,
            "home_button_use":"","tablet_division":"sales","status":"n","account":57})"));
    EXPECT_TRUE(full.pos_use);
    EXPECT_EQ(full.saving_method, 1);
    EXPECT_TRUE(full.points_typed);
    EXPECT_EQ(full.min_use_point, 100);
    EXPECT_EQ(full.max_use_point, 5000);
    EXPECT_EQ(full.home_button_use, false);
    EXPECT_TRUE(*full.tablet_division == "sales");
    EXPECT_TRUE(*full.status == "n");
    EXPECT_EQ(full.account, "57");

    // The bounds are compared with a whole number: a whole float or a digit string is one.
    const auto bounds =
        api::read_store_record(json::parse(R"({"min_use_point":100.0,"max_use_point":"5000"})"));
    EXPECT_EQ(bounds.min_use_point, 100);
    EXPECT_EQ(bounds.max_use_point, 5000);

    // A bound that is not a whole number is absent, so it cannot be mistaken for a limit of 1 or
    // 100. The saving way is compared as a string: the number 2 does not turn on points_typed,
    // although "2" does.
    const auto odd = api::read_store_record(
        json::parse(R"({"pos_use":"","saving_method":"0","saving_way":2,"min_use_point":"1.5",
                        "max_use_point":100.5,"tablet_division":7,"status":null})"));
    EXPECT_FALSE(odd.pos_use);
    EXPECT_EQ(odd.saving_method, 0) << "by the number rule of every other figure";
    EXPECT_FALSE(odd.points_typed);
    EXPECT_EQ(odd.min_use_point, std::nullopt);
    EXPECT_EQ(odd.max_use_point, std::nullopt);
    EXPECT_EQ(odd.home_button_use, std::nullopt);
    // A member of an unexpected type is still present, but it equals no text: the number 7 is not
    // the string "7", and a null status is not "n".
    ASSERT_TRUE(odd.tablet_division);
    EXPECT_FALSE(*odd.tablet_division == "7");
    EXPECT_FALSE(*odd.status == "n");
    EXPECT_EQ(odd.account, std::nullopt);
}

// The saving method by the number rule; the account only as digits, since it goes into a path.
TEST(ReadStoreRecord, MethodAndAccountByTheirRules) {
    // The texts are JSON values put into a record. Anything but a whole 0 or 1 gives -1, including
    // the valid number 2, so an unknown method is never taken for one of the two known ones.
    const std::pair<const char*, int> methods[] = {
        {"1", 1},    {R"("1")", 1},  {"1.0", 1},   {"0", 0},        {R"("0")", 0}, {"2", -1},
        {"0.5", -1}, {R"("x")", -1}, {"null", -1}, {R"("-1")", -1}, {"1e-999", -1}};
    for (const auto& [text, method] : methods) {
        const std::string record = std::string(R"({"saving_method":)") + text + "}";
        // A fraction that a double would make whole refuses the record's text as a whole.
        if (std::string_view(text) == "1e-999") {
            // Treated apart because the record never gets as far as read_store_record: a double
            // would turn 1e-999 into 0, which is itself a valid method.
            EXPECT_THROW(api::parse_json_object(record), api::ReadFailure);
            continue;
        }
        EXPECT_EQ(api::read_store_record(api::parse_json_object(record)).saving_method, method) << text;
    }
    // The account stays text, so the string "0057" keeps its leading zeros, where the number rule
    // would make 57 of it. A number is written out as digits, 57.0 becoming 57. A sign, blank,
    // slash or query mark makes the account absent as a whole.
    const std::pair<const char*, std::optional<std::string>> accounts[] = {
        {"57", "57"},
        {R"("57")", "57"},
        {R"("0057")", "0057"},
        {"57.0", "57"},
        {"9007199254740993", "9007199254740993"},
        {"9007199254740993.0", "9007199254740993"},
        {R"("../../admin")", std::nullopt},
        {R"("57/../1")", std::nullopt},
        {R"("57?url=x")", std::nullopt},
        {R"(" 57")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("-57")", std::nullopt},
        {"-57", std::nullopt},
        {"57.5", std::nullopt},
        {"null", std::nullopt},
    };
    // The record goes through parse_json_object and not json::parse, which is what keeps
    // 9007199254740993.0 exact: a plain double would give an account ending in 2.
    for (const auto& [text, account] : accounts)
        EXPECT_EQ(api::read_store_record(api::parse_json_object(std::string(R"({"account":)") + text + "}"))
                      .account,
                  account)
            << text;
}

TEST(SavingAnswers, ReadTheFieldsTheyShow) {
    // Only the first entry of deal is read. The second has no balance, and unread stays empty all
    // the same.
    const auto saved =
        api::read_point_saving(R"({"deal":[{"deal_point":750,"deal_af_point":1750},{"deal_point":1}]})");
    EXPECT_EQ(saved.deal_point, "750");
    EXPECT_EQ(saved.deal_af_point, "1750");
    EXPECT_EQ(saved.unread, "");
    // The answer to a use of points needs no deal_af_point, unlike the answer to a saving.
    EXPECT_EQ(api::read_point_using(R"({"deal":[{"deal_point":100}]})").deal_point, "100");
    const auto info = api::read_point_info(R"({"phone_number":"01012345678","rem_point":3000})");
    EXPECT_EQ(info.phone_number, "01012345678");
    EXPECT_EQ(info.rem_point, "3000");
    // A null phone number reads as an empty text, but a missing one is a failed reading, as the
    // last of these tests shows.
    EXPECT_EQ(api::read_point_info(R"({"phone_number":null,"rem_point":"0"})").phone_number, "");
    const auto request = api::read_tablet_request(R"({"created":"2026-03-05T07:08:09.5+09:00","id":77})");
    EXPECT_EQ(request.created, "2026-03-05 07:08:09");
    EXPECT_EQ(request.id, 77);
    EXPECT_EQ(request.unread, "");

    // A point poll mixes the forms of its figures: "750" and 1750.0 both come out as plain digits.
    // The time follows the display rule, so .123Z is cut.
    const auto confirmed = api::read_point_poll(
        R"({"phone_number":"0311234567","use_yn":"y","save_point":"750","deal_af_point":1750.0,
            "req_sales_amt":15000,"modified":"2026-03-05T07:08:15.123Z"})");
    EXPECT_TRUE(confirmed.answered);
    EXPECT_EQ(confirmed.phone_number, "0311234567");
    EXPECT_TRUE(confirmed.confirmed);
    EXPECT_EQ(confirmed.saved, "750");
    EXPECT_EQ(confirmed.balance, "1750");
    EXPECT_EQ(confirmed.modified, "2026-03-05 07:08:15");
    EXPECT_EQ(confirmed.unread, "");
    // Only the string "y" confirms; the number 1 does not, even though it would count as true
    // elsewhere.
    EXPECT_FALSE(api::read_stamp_poll(R"({"phone_number":"1","use_yn":1,"stamp_cnt":5,
                                          "modified":"2026-03-05T07:08:11"})")
                     .confirmed);
}

// Before the customer answers, the figures of a poll may be anything: one that does not read is
// absent, with the reason kept for the result.
TEST(SavingAnswers, PollFiguresAreNotNeededBeforeTheResult) {
    const auto waiting = api::read_stamp_poll(
        R"({"phone_number":null,"use_yn":"n","stamp_cnt":null,"modified":"2026-03-05T07:08:11"})");
    // A null phone number is the sign that the customer has not answered yet. The null stamp count
    // is then no error for the caller, but its reason is still kept in unread.
    EXPECT_FALSE(waiting.answered);
    EXPECT_EQ(waiting.phone_number, std::nullopt);
    EXPECT_FALSE(waiting.confirmed);
    EXPECT_EQ(waiting.saved, std::nullopt);
    EXPECT_NE(waiting.unread, "");
    const auto points = api::read_point_poll(R"({"phone_number":null,"use_yn":"n","save_point":null,
        "deal_af_point":"","req_sales_amt":null,"modified":"2026-03-05T07:08:11"})");
    EXPECT_FALSE(points.confirmed);
    EXPECT_EQ(points.balance, std::nullopt);
}

// Once the body is an object a poll always reads: the customer may have confirmed whatever the
// other members hold, and a confirmation must be shown as one.
struct PollCase {
    const char* name;
    // Selects the reader: true for a point poll, which takes its figure from save_point, false for
    // a stamp poll, which takes it from stamp_cnt.
    bool points;
    const char* body;
    // True as soon as phone_number is there and not null, whatever its type. A number therefore
    // gives answered true with no phone text, and an empty string counts as an answer too.
    bool answered;
    std::optional<std::string> phone;
    // Depends on use_yn alone, so a confirmation survives a bad time, figure or phone number.
    bool confirmed;
    std::optional<std::string> saved;
    std::optional<std::string> modified;
    // Whether unread must be empty. A missing use_yn does not count as unread, since it just means
    // not confirmed, while a missing phone number, figure or time does.
    bool all_read;
};

class TabletPollTest : public ::testing::TestWithParam<PollCase> {};

TEST_P(TabletPollTest, ReadsEveryMemberItCanAndSaysWhyNot) {
    const PollCase& c = GetParam();
    // Neither reader may throw for these rows, not even for the empty object; an exception here
    // would fail the test.
    const auto poll = c.points ? api::read_point_poll(c.body) : api::read_stamp_poll(c.body);
    EXPECT_EQ(poll.answered, c.answered);
    EXPECT_EQ(poll.phone_number, c.phone);
    EXPECT_EQ(poll.confirmed, c.confirmed);
    EXPECT_EQ(poll.saved, c.saved);
    EXPECT_EQ(poll.modified, c.modified);
    EXPECT_EQ(poll.unread.empty(), c.all_read) << poll.unread;
}

constexpr const char* shown_time = "2026-03-05 07:08:11";

// Most rows spoil one member and keep the others good, to show that the members are read
// independently. In modified_null the time is lost, but the phone number, the confirmation and the
// figure 5 remain. A capital Y is not a confirmation and gives no reason in unread either. The row
// without a sales amount reads completely, so that member is not required.
INSTANTIATE_TEST_SUITE_P(
    , TabletPollTest,
    ::testing::Values(
        PollCase{"confirmed", false,
                 R"({"phone_number":"010","use_yn":"y","stamp_cnt":5,"modified":"2026-03-05T07:08:11"})",
                 true, "010", true, "5", shown_time, true},
        PollCase{"declined_with_an_empty_phone", false,
                 R"({"phone_number":"","use_yn":"n","stamp_cnt":5,"modified":"2026-03-05T07:08:11"})", true,
                 "", false, "5", shown_time, true},
        PollCase{"modified_null", false,
                 R"({"phone_number":"010","use_yn":"y","stamp_cnt":5,"modified":null})", true, "010", true,
                 "5", std::nullopt, false},
        PollCase{"modified_with_a_blank", false,
                 R"({"phone_number":"010","use_yn":"y","stamp_cnt":5,"modified":"2026-03-05 07:08:11"})",
                 true, "010", true, "5", std::nullopt, false},
        PollCase{"modified_impossible", false,
                 R"({"phone_number":null,"use_yn":"n","stamp_cnt":5,"modified":"2026-02-30T07:08:11"})",
                 false, std::nullopt, false, "5", std::nullopt, false},
        PollCase{"no_modified", false, R"({"phone_number":null,"use_yn":"n","stamp_cnt":5})", false,
                 std::nullopt, false, "5", std::nullopt, false},
        PollCase{"phone_as_a_number", false,
                 R"({"phone_number":1012345678,"use_yn":"y","stamp_cnt":5,"modified":"2026-03-05T07:08:11"})",
                 true, std::nullopt, true, "5", shown_time, false},
        PollCase{"no_phone", false, R"({"use_yn":"n","stamp_cnt":5,"modified":"2026-03-05T07:08:11"})", false,
                 std::nullopt, false, "5", shown_time, false},
        PollCase{"use_yn_capital", false,
                 R"({"phone_number":"010","use_yn":"Y","stamp_cnt":5,"modified":"2026-03-05T07:08:11"})",
                 true, "010", false, "5", shown_time, true},
        PollCase{"no_use_yn", false,
                 R"({"phone_number":"010","stamp_cnt":5,"modified":"2026-03-05T07:08:11"})", true, "010",
                 false, "5", shown_time, true},
        PollCase{"points_without_sales_amount", true,
                 R"({"phone_number":"010","use_yn":"y","save_point":"750","deal_af_point":1750,
                     "modified":"2026-03-05T07:08:11"})",
                 true, "010", true, "750", shown_time, true},
        PollCase{"empty_object", true, "{}", false, std::nullopt, false, std::nullopt, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The answers to requests that changed data, member by member: what reads, and what does not.
struct ChangeCase {
    const char* name;
    const char* body;
    std::optional<std::string> first;  // deal_point, or the tablet request's shown time
    std::optional<std::string> second; // deal_af_point, or the tablet request's id as text
};

class PointSavingAnswerTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(PointSavingAnswerTest, ReadsWhatItCanAndSaysWhyNot) {
    const ChangeCase& c = GetParam();
    const auto read = api::read_point_saving(c.body);
    EXPECT_EQ(read.deal_point, c.first);
    EXPECT_EQ(read.deal_af_point, c.second);
    EXPECT_EQ(read.unread.empty(), c.first && c.second) << read.unread;
    // The same body is read again as an answer to a use of points, where only deal_point matters.
    // With a null balance the saving reports a reason, while the use reads completely.
    const auto use = api::read_point_using(c.body);
    EXPECT_EQ(use.deal_point, c.first);
    EXPECT_EQ(use.unread.empty(), c.first.has_value()) << use.unread;
}

// One bad figure does not take the other with it: 150.5 leaves deal_point absent, but the balance
// 1750 is still read. Negative figures pass as sent. An empty deal array, an object in its place
// and a body that is not JSON all give two absent values and no exception.
INSTANTIATE_TEST_SUITE_P(
    , PointSavingAnswerTest,
    ::testing::Values(
        ChangeCase{"integers", R"({"deal":[{"deal_point":150,"deal_af_point":1750}]})", "150", "1750"},
        ChangeCase{"digit_strings", R"({"deal":[{"deal_point":"150","deal_af_point":"1750"}]})", "150",
                   "1750"},
        ChangeCase{"whole_floats", R"({"deal":[{"deal_point":150.0,"deal_af_point":1750.0}]})", "150",
                   "1750"},
        ChangeCase{"fraction", R"({"deal":[{"deal_point":150.5,"deal_af_point":1750}]})", std::nullopt,
                   "1750"},
        ChangeCase{"null_balance", R"({"deal":[{"deal_point":150,"deal_af_point":null}]})", "150",
                   std::nullopt},
        ChangeCase{"negative_as_sent", R"({"deal":[{"deal_point":-150,"deal_af_point":0}]})", "-150", "0"},
        ChangeCase{"beyond_64_bits", R"({"deal":[{"deal_point":18446744073709551616,"deal_af_point":1}]})",
                   std::nullopt, "1"},
        ChangeCase{"no_deal", R"({"deal":[]})", std::nullopt, std::nullopt},
        ChangeCase{"deal_an_object", R"({"deal":{"deal_point":150}})", std::nullopt, std::nullopt},
        ChangeCase{"array_answer", "[]", std::nullopt, std::nullopt},
        ChangeCase{"empty_object", "{}", std::nullopt, std::nullopt},
        ChangeCase{"not_json", "<html>", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class TabletRequestAnswerTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(TabletRequestAnswerTest, ReadsWhatItCanAndSaysWhyNot) {
    const ChangeCase& c = GetParam();
    const auto read = api::read_tablet_request(c.body);
    EXPECT_EQ(read.created, c.first);
    // The id is a number in the answer but text in the table, so it is converted for the
    // comparison; an absent id stays absent and does not become 0.
    EXPECT_EQ(read.id ? std::optional(std::to_string(*read.id)) : std::nullopt, c.second);
    EXPECT_EQ(read.unread.empty(), c.first && c.second) << read.unread;
}

// The time and the id do not depend on each other. With the impossible date of February 31 the id
// 77 is still read, so the request can still be named to the server. An id such as "77/../x" or
// -77 is dropped, because it could not be sent back as plain digits, while the time is kept.
INSTANTIATE_TEST_SUITE_P(
    , TabletRequestAnswerTest,
    ::testing::Values(
        ChangeCase{"both", R"({"created":"2026-03-05T07:08:09","id":77})", "2026-03-05 07:08:09", "77"},
        ChangeCase{"id_as_digits", R"({"created":"2026-03-05T07:08:09","id":"77"})", "2026-03-05 07:08:09",
                   "77"},
        ChangeCase{"impossible_date", R"({"created":"2026-02-31T07:08:09","id":77})", std::nullopt, "77"},
        ChangeCase{"no_created", R"({"id":77})", std::nullopt, "77"},
        ChangeCase{"id_with_a_path_in_it", R"({"created":"2026-03-05T07:08:09","id":"77/../x"})",
                   "2026-03-05 07:08:09", std::nullopt},
        ChangeCase{"negative_id", R"({"created":"2026-03-05T07:08:09","id":-77})", "2026-03-05 07:08:09",
                   std::nullopt},
        ChangeCase{"empty_object", "{}", std::nullopt, std::nullopt},
        ChangeCase{"not_json", "<html>", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SavingAnswers, RefuseAnswersThatDoNotFit) {
    // The body is handed to the function as an argument, so each row can pair its text with the
    // reader it belongs to. The two poll rows mark the limit of a poll's tolerance: a page of HTML
    // or an array still throws.
    const std::pair<const char*, std::function<void(const char*)>> cases[] = {
        {R"({"rem_point":3000})", [](const char* b) { api::read_point_info(b); }},
        {R"({"phone_number":123,"rem_point":3000})", [](const char* b) { api::read_point_info(b); }},
        {R"({"phone_number":"1","rem_point":30.5})", [](const char* b) { api::read_point_info(b); }},
        {"<html>", [](const char* b) { api::read_point_poll(b); }},
        {"[]", [](const char* b) { api::read_stamp_poll(b); }},
    };
    for (const auto& [body, read] : cases)
        EXPECT_THROW(read(body), api::ReadFailure) << body;
}

} // namespace

namespace {

// A refusal's reason, as staff read it beneath the failure text.
struct RefusalCase {
    const char* name;
    std::string body;
    // Absent when the body gives no reason that can be shown; the reader must return nothing then
    // and not throw, as the request has already failed.
    std::optional<std::string> reason;
};

class RefusalReasonTest : public ::testing::TestWithParam<RefusalCase> {};

} // namespace

TEST_P(RefusalReasonTest, ReadsTheServersOwnReasonAsOneBoundedLine) {
    const RefusalCase& c = GetParam();
    // Both sides are optional, so an empty text in place of an absent reason would fail the
    // comparison.
    EXPECT_EQ(api::read_refusal_reason(c.body), c.reason);
}

// When both are sent, detail wins over message. Entries of non_field_errors are joined with a
// blank and shown without the member's name, but other error lists get the field's name in front.
// A plain text member such as state is not taken for a reason. Runs of line breaks and control
// characters become one blank, and blanks at the end go. In the long row 210 letters are cut to
// 200, that is 150 a and 50 b, and the ellipsis comes on top of the 200.
INSTANTIATE_TEST_SUITE_P(
    , RefusalReasonTest,
    ::testing::Values(RefusalCase{"detail", R"({"detail":"이미 사용된 쿠폰입니다."})",
                                  "이미 사용된 쿠폰입니다."},
                      RefusalCase{"message", R"({"message":"balance too low"})", "balance too low"},
                      RefusalCase{"detail_before_message", R"({"message":"m","detail":"d"})", "d"},
                      RefusalCase{"error", R"({"error":"no such saving"})", "no such saving"},
                      RefusalCase{"non_field_errors", R"({"non_field_errors":["a","b"]})", "a b"},
                      RefusalCase{"field_errors", R"({"phone_number":["This field may not be blank."]})",
                                  "phone_number: This field may not be blank."},
                      RefusalCase{"lines_and_controls_made_one_line",
                                  "{\"detail\":\"one\\n\\ntwo\\u0007\\u2028three  \"}", "one two three"},
                      RefusalCase{"no_reason_member", R"({"count":3})", std::nullopt},
        RefusalCase{"a_text_member_is_data", R"({"state":"u"})", std::nullopt},
                      RefusalCase{"blank_reason", R"({"detail":" \n "})", std::nullopt},
                      RefusalCase{"gateway_html", "<html><body>409 Conflict</body></html>", std::nullopt},
                      RefusalCase{"not_an_object", R"(["detail"])", std::nullopt},
                      RefusalCase{"long_reason_cut_at_200_characters",
                                  R"({"detail":")" + std::string(150, 'a') + std::string(60, 'b') + "\"}",
                                  std::string(150, 'a') + std::string(50, 'b') + "\xE2\x80\xA6"},
                      // Korean letters are three bytes each: the cut counts characters and never splits one.
                      RefusalCase{"long_korean_cut_by_characters",
                                  [] {
                                      // Built in a loop because the std::string constructor that
                                      // repeats a character works on a single byte, and this
                                      // letter has three. The 201 letters make 603 bytes, one
                                      // letter over the limit.
                                      std::string many;
                                      for (int i = 0; i < 201; ++i)
                                          many += "가";
                                      return R"({"detail":")" + many + "\"}";
                                  }(),
                                  [] {
                                      // The expected text keeps 200 whole letters, 600 bytes,
                                      // before the ellipsis. A cut at 200 bytes would leave 66
                                      // letters and two stray bytes.
                                      std::string kept;
                                      for (int i = 0; i < 200; ++i)
                                          kept += "가";
                                      return kept + "\xE2\x80\xA6";
                                  }()}),
    [](const auto& info) { return std::string(info.param.name); });
