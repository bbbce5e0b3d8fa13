#include "api/readers.h"

#include <gtest/gtest.h>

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

} // namespace
