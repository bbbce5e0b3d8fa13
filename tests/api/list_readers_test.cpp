/*
 * Checks how list answers and their entries are turned into values for display and for later
 * requests. The envelope gives a count and a result array, read by separate functions, and an
 * entry is then read from its own JSON object. Ids become numbers, while times and amounts stay
 * text close to what was received. An entry that lacks a needed member throws api::ReadFailure and
 * is not filled in with a default.
 */
#include "api/list_readers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

TEST(LookupEnvelope, CountAndResultsAreReadApart) {
    const json answer = json::parse(R"({"count":5,"results":[{"id":1}],"next":null})");
    // The count of 5 with a single entry is accepted: neither function compares the two.
    EXPECT_EQ(api::lookup_count(answer), 5);
    EXPECT_EQ(api::lookup_results(answer).size(), 1u) << "the entries, not the count, make the buttons";
    EXPECT_EQ(api::lookup_count(json::parse(R"({"count":0})")), 0)
        << "no results needed when nothing is found";
    // A negative integer is passed on as sent, yet the string "-3" below is refused, because a
    // string may hold digits only.
    EXPECT_EQ(api::lookup_count(json::parse(R"({"count":-1})")), -1);

    // The same number rule as every other figure: a digit string or a whole float is a count.
    EXPECT_EQ(api::lookup_count(json::parse(R"({"count":"3"})")), 3);
    EXPECT_EQ(api::lookup_count(json::parse(R"({"count":2.0})")), 2);
    for (const char* text : {R"({})", R"({"count":"-3"})", R"({"count":1.5})", R"({"count":null})", "[]"})
        EXPECT_THROW(api::lookup_count(json::parse(text)), api::ReadFailure) << text;
    // A missing, null or object-valued results is a failed reading, not an empty list.
    for (const char* text :
         {R"({"count":1})", R"({"count":1,"results":{}})", R"({"count":1,"results":null})"})
        EXPECT_THROW(api::lookup_results(json::parse(text)), api::ReadFailure) << text;
}

TEST(CouponEntry, ReadsIdNameAndTimeLimitAsReceived) {
    // The time limit keeps its half second and its zone, and the unknown member x does no harm.
    const auto limited = api::read_coupon_entry(
        json::parse(R"({"id":17,"name":"아메리카노","available_time":"2026-04-01T23:59:59.5+09:00","x":1})"));
    EXPECT_EQ(limited.id, 17);
    EXPECT_EQ(limited.name, "아메리카노");
    EXPECT_EQ(limited.available_time, "2026-04-01T23:59:59.5+09:00");

    const auto open =
        api::read_coupon_entry(json::parse(R"({"id":"3","name":"free","available_time":null})"));
    // A null available_time means no limit. Leaving the member out is different and is among the
    // failures below.
    EXPECT_FALSE(open.available_time.has_value());
    EXPECT_EQ(open.id, 3) << "an id of digits goes back as its number";

    // The id "3/../x" is refused as a whole; its leading 3 is not taken.
    for (const char* text :
         {R"({"name":"a","available_time":null})", R"({"id":"3/../x","name":"a","available_time":null})",
          R"({"id":-3,"name":"a","available_time":null})", R"({"id":3,"available_time":null})",
          R"({"id":3,"name":5,"available_time":null})", R"({"id":3,"name":"a"})",
          R"({"id":3,"name":"a","available_time":20260401})", "[]"})
        EXPECT_THROW(api::read_coupon_entry(json::parse(text)), api::ReadFailure) << text;
}

TEST(HistoryEntries, ShowValuesAsTheTextOfWhatWasReceived) {
    // The creation time is not shortened here: the fraction and the zone stay in the text.
    const auto visit = api::read_visit_entry(json::parse(
        R"({"id":305,"created":"2026-03-05T07:08:09.123+09:00","customer":{"phone_number":"01012345678","name":"x"},"save_stamp":3})"));
    EXPECT_EQ(visit.id, 305);
    EXPECT_EQ(visit.created, "2026-03-05T07:08:09.123+09:00");
    EXPECT_EQ(visit.phone_number, "01012345678");
    EXPECT_EQ(visit.save_stamp, "3");

    const auto deal = api::read_deal_entry(json::parse(
        R"({"id":9,"created":"c","customer":{"phone_number":"010"},"sales_amt":12000.5,"deal_point":"600"})"));
    // An amount may be a fraction here, because it is only shown; 12000.5 would not pass the
    // whole-number rule used for ids and counts.
    EXPECT_EQ(deal.sales_amt, "12000.5");
    EXPECT_EQ(deal.deal_point, "600");
    // A whole number shows without ".0", whatever form it came in.
    const auto whole = api::read_visit_entry(
        json::parse(R"({"id":"305","created":"c","customer":{"phone_number":"010"},"save_stamp":3.0})"));
    EXPECT_EQ(whole.id, 305);
    EXPECT_EQ(whole.save_stamp, "3");

    // Each text has one defect: a missing id, time or figure, a customer that is no object, a
    // phone number sent as a number, or a null figure.
    for (const char* text : {R"({"created":"c","customer":{"phone_number":"010"},"save_stamp":1})",
                             R"({"id":1,"customer":{"phone_number":"010"},"save_stamp":1})",
                             R"({"id":1,"created":"c","customer":"01012345678","save_stamp":1})",
                             R"({"id":1,"created":"c","customer":{"phone_number":10},"save_stamp":1})",
                             R"({"id":1,"created":"c","customer":{"phone_number":"010"}})",
                             R"({"id":1,"created":"c","customer":{"phone_number":"010"},"save_stamp":null})"})
        EXPECT_THROW(api::read_visit_entry(json::parse(text)), api::ReadFailure) << text;
    EXPECT_THROW(api::read_deal_entry(
                     json::parse(R"({"id":1,"created":"c","customer":{"phone_number":"0"},"sales_amt":1})")),
                 api::ReadFailure);
}

// This reader takes the raw body and not a parsed tree, so an empty body or an HTML page must also
// come out as api::ReadFailure and not as an exception of the JSON library.
TEST(CouponState, IsTheStringMemberState) {
    EXPECT_EQ(api::read_coupon_state(R"({"state":"u","id":17})"), "u");
    EXPECT_EQ(api::read_coupon_state(R"({"state":"n"})"), "n");
    for (const char* body : {"", "<html>", "{}", R"({"state":null})", R"({"state":1})"})
        EXPECT_THROW(api::read_coupon_state(body), api::ReadFailure) << body;
}

} // namespace
