#include "api/readers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using nlohmann::json;

TEST(ReadId, AcceptsOnlyJsonIntegers) {
    EXPECT_EQ(api::read_id(json(5)), 5);
    EXPECT_EQ(api::read_id(json::parse("305")), 305);
    EXPECT_EQ(api::read_id(json(-3)), -3);
    EXPECT_EQ(api::read_id(json(9223372036854775807ULL)), 9223372036854775807LL);
    for (const char* text :
         {R"("5")", "5.5", R"("5/../x")", "true", "null", "[5]", R"({"id":5})", "9223372036854775808", "5.0"})
        EXPECT_THROW(api::read_id(json::parse(text)), api::ReadFailure) << text;
}

TEST(ReadToken, ReadsTheStringMemberToken) {
    EXPECT_EQ(api::read_token(R"({"token":"abc123","user":7})"), "abc123");
    for (const char* body : {"", "not json", "[]", R"({"detail":"x"})", R"({"token":5})", R"({"token":null})",
                             R"({"token":"a\r\nX-Evil: 1"})"})
        EXPECT_THROW(api::read_token(body), api::ReadFailure) << body;
}

TEST(ParseJsonObject, RefusesAnythingButAnObject) {
    EXPECT_EQ(api::parse_json_object(R"({"pos_use":true})").at("pos_use"), true);
    EXPECT_EQ(api::parse_json_object(R"({"name":"쿠폰"})").at("name"), "쿠폰");
    for (const char* body : {"", "<html>", "[1]", "\"text\"", "3", R"({"a":)"})
        EXPECT_THROW(api::parse_json_object(body), api::ReadFailure) << body;
}

struct TimeCase {
    const char* name;
    const char* text;
    const char* shown; // nullptr: a failed reading
};

class ServerTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ServerTimeTest, ShowsTheFirstNineteenCharacters) {
    const TimeCase& c = GetParam();
    if (c.shown)
        EXPECT_EQ(api::server_time_display(c.text), c.shown);
    else
        EXPECT_THROW(api::server_time_display(c.text), api::ReadFailure);
}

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
                      TimeCase{"hour_24", "2026-03-05T24:00:00", nullptr},
                      TimeCase{"letters", "2026-0a-05T07:08:09", nullptr}, TimeCase{"empty", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadStoreRecord, TakesWhatIsThereAndLeavesTheRestAbsent) {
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

    const auto odd = api::read_store_record(
        json::parse(R"({"pos_use":"","saving_method":"0","saving_way":2,"min_use_point":"100",
                        "tablet_division":7,"status":null})"));
    EXPECT_FALSE(odd.pos_use);
    EXPECT_EQ(odd.saving_method, -1);
    EXPECT_FALSE(odd.points_typed);
    EXPECT_EQ(odd.min_use_point, std::nullopt);
    EXPECT_EQ(odd.max_use_point, std::nullopt);
    EXPECT_EQ(odd.home_button_use, std::nullopt);
    ASSERT_TRUE(odd.tablet_division);
    EXPECT_FALSE(*odd.tablet_division == "7");
    EXPECT_FALSE(*odd.status == "n");
    EXPECT_EQ(odd.account, std::nullopt);
}

TEST(SavingAnswers, ReadTheFieldsTheyShow) {
    EXPECT_EQ(api::read_point_saving(R"({"deal":[{"deal_point":750,"deal_af_point":1750},{"deal_point":1}]})")
                  .deal_af_point,
              "1750");
    EXPECT_EQ(api::read_point_using(R"({"deal":[{"deal_point":100}]})"), "100");
    const auto info = api::read_point_info(R"({"phone_number":"01012345678","rem_point":3000})");
    EXPECT_EQ(info.phone_number, "01012345678");
    EXPECT_EQ(info.rem_point, "3000");
    EXPECT_EQ(api::read_point_info(R"({"phone_number":null,"rem_point":0})").phone_number, "");
    const auto request = api::read_tablet_request(R"({"created":"2026-03-05T07:08:09.5+09:00","id":77})");
    EXPECT_EQ(request.created, "2026-03-05 07:08:09");
    EXPECT_EQ(request.id, 77);

    const auto waiting = api::read_stamp_poll(
        R"({"phone_number":null,"use_yn":"n","stamp_cnt":5,"modified":"2026-03-05T07:08:11"})");
    EXPECT_EQ(waiting.phone_number, std::nullopt);
    EXPECT_FALSE(waiting.confirmed);
    const auto confirmed = api::read_point_poll(
        R"({"phone_number":"0311234567","use_yn":"y","save_point":750,"deal_af_point":1750,
            "req_sales_amt":15000,"modified":"2026-03-05T07:08:15.123Z"})");
    EXPECT_EQ(confirmed.phone_number, "0311234567");
    EXPECT_TRUE(confirmed.confirmed);
    EXPECT_EQ(confirmed.saved, "750");
    EXPECT_EQ(confirmed.balance, "1750");
    EXPECT_EQ(confirmed.modified, "2026-03-05 07:08:15");
    EXPECT_FALSE(api::read_stamp_poll(R"({"phone_number":"1","use_yn":1,"stamp_cnt":5,
                                          "modified":"2026-03-05T07:08:11"})")
                     .confirmed);
}

TEST(SavingAnswers, RefuseAnswersThatDoNotFit) {
    const std::pair<const char*, std::function<void(const char*)>> cases[] = {
        {R"({"deal":[]})", [](const char* b) { api::read_point_saving(b); }},
        {R"({"deal":[{"deal_point":750}]})", [](const char* b) { api::read_point_saving(b); }},
        {R"({"deal":{"deal_point":1}})", [](const char* b) { api::read_point_using(b); }},
        {R"({"deal":[{"deal_point":"100"}]})", [](const char* b) { api::read_point_using(b); }},
        {R"({"rem_point":3000})", [](const char* b) { api::read_point_info(b); }},
        {R"({"phone_number":123,"rem_point":3000})", [](const char* b) { api::read_point_info(b); }},
        {R"({"created":"2026-03-05T07:08:09","id":"77"})",
         [](const char* b) { api::read_tablet_request(b); }},
        {R"({"created":"yesterday","id":77})", [](const char* b) { api::read_tablet_request(b); }},
        {R"({"use_yn":"n","stamp_cnt":5,"modified":"2026-03-05T07:08:11"})",
         [](const char* b) { api::read_stamp_poll(b); }},
        {R"({"phone_number":5,"use_yn":"y","stamp_cnt":5,"modified":"2026-03-05T07:08:11"})",
         [](const char* b) { api::read_stamp_poll(b); }},
        {R"({"phone_number":null,"use_yn":"n","stamp_cnt":5})",
         [](const char* b) { api::read_stamp_poll(b); }},
        {R"({"phone_number":null,"use_yn":"n","save_point":1,"deal_af_point":2,"modified":"2026-03-05T07:08:11"})",
         [](const char* b) { api::read_point_poll(b); }},
        {"<html>", [](const char* b) { api::read_point_poll(b); }},
    };
    for (const auto& [body, read] : cases)
        EXPECT_THROW(read(body), api::ReadFailure) << body;
}

} // namespace
