// What each kind of list window puts on an entry's button, read through the kind's own table, with
// no window: the id a click sends, the label the boxes name, the text shown and the diagnostic
// lines written while reading.
#include "api/json_reading.h"
#include "counter/list_kinds.h"
#include "support/stream_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using nlohmann::json;

// Table-driven checks that run raw JSON through a list kind's describe function. Each row pairs a
// kind with an entry; the test parses the entry, calls describe through the kind pointer while
// standard output is captured, then compares the results with the row. One table holds entries
// that can be read and checks the button's fields. The other holds entries that must raise
// api::ReadFailure and checks what had been written before the throw.
struct KindCase {
    const char* name;
    const counter::ListKind* kind;
    const char* entry;
    // The id may arrive as a number, as digits in a string or as a whole-valued float: 17, "18"
    // and 401.0 give 17, 18 and 401.
    long long id;
    // Empty for visits and deals; for coupons it is the bare name, with characters such as & and
    // <b> left unescaped.
    const char* label;
    // Times and amounts appear as received, so even a created value of "x" passes through. Phone
    // numbers are split from the right into groups of four: 010123456789 becomes 0101-2345-6789.
    const char* text;
    const char* output; // on standard output while the entry is read
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of the struct's bytes.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class EntryButtonTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(EntryButtonTest, ShowsTheEntryAsReceived) {
    const KindCase& c = GetParam();
    testsupport::CoutCapture out;
    // The parsed JSON is a temporary that ends with this statement, so the button must not refer
    // back into it.
    const counter::EntryButton button = c.kind->describe(json::parse(c.entry));
    EXPECT_EQ(button.id, c.id);
    EXPECT_EQ(button.label.toStdString(), c.label);
    EXPECT_EQ(button.text.toStdString(), c.text);
    EXPECT_EQ(out.text(), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    , EntryButtonTest,
    ::testing::Values(
        KindCase{"CouponWithoutLimit", &counter::COUPON_KIND,
                 R"({"id": 17, "name": "아메리카노", "available_time": null})", 17, "아메리카노",
                 "아메리카노", "아메리카노\n"},
        KindCase{"CouponWithLimit", &counter::COUPON_KIND,
                 R"({"id": "18", "name": "케이크&<b>", "available_time": "2026-04-01T23:59:59.5+09:00"})", 18,
                 "케이크&<b>", "케이크&<b>\n2026-04-01T23:59:59.5+09:00 까지",
                 "케이크&<b>\nstr_available_time\n2026-04-01T23:59:59\nmodified\n2026-04-01 23:59:59\n"
                 "케이크&<b>\n2026-04-01T23:59:59.5+09:00 까지\n"},
        KindCase{"Visit", &counter::VISIT_KIND,
                 R"({"id": 305, "created": "2026-03-05T07:08:09.123+09:00",
                     "customer": {"phone_number": "01012345678"}, "save_stamp": 3})",
                 305, "",
                 "방문일시 : 2026-03-05T07:08:09.123+09:00\n전화번호 : 010-1234-5678\n적립스탬프 : 3", ""},
        KindCase{"Deal", &counter::DEAL_KIND,
                 R"({"id": 401.0, "created": "x", "customer": {"phone_number": "010123456789"},
                     "sales_amt": 12000.5, "deal_point": "600"})",
                 401, "", "적립일시 : x\n전화번호 : 0101-2345-6789\n매출금액 : 12000.5\n적립포인트 : 600",
                 ""}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// An entry that cannot be read fails the whole look-up; a coupon has written its name by then.
struct UnreadableCase {
    const char* name;
    const counter::ListKind* kind;
    const char* entry;
    // Empty when the entry fails before anything is written. A negative id or a numeric time stops
    // a coupon that early, while a time that is text in the wrong form fails only after the name
    // is out.
    const char* output;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnreadableEntryTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableEntryTest, Throws) {
    const UnreadableCase& c = GetParam();
    testsupport::CoutCapture out;
    // Malformed JSON would throw the parser's own exception type and fail this check, so each
    // entry must be valid JSON, even the bare string "305".
    EXPECT_THROW(c.kind->describe(json::parse(c.entry)), api::ReadFailure);
    EXPECT_EQ(out.text(), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    , UnreadableEntryTest,
    ::testing::Values(UnreadableCase{"CouponLimitNotATime", &counter::COUPON_KIND,
                                     R"({"id": 5, "name": "라떼", "available_time": "2026-04-01 23:59:59"})",
                                     "라떼\n"},
                      UnreadableCase{"CouponLimitNotText", &counter::COUPON_KIND,
                                     R"({"id": 5, "name": "라떼", "available_time": 20260401})", ""},
                      UnreadableCase{"CouponNegativeId", &counter::COUPON_KIND,
                                     R"({"id": -5, "name": "라떼", "available_time": null})", ""},
                      UnreadableCase{"VisitWithoutCustomer", &counter::VISIT_KIND,
                                     R"({"id": 305, "created": "c", "save_stamp": 3})", ""},
                      UnreadableCase{"DealPointsAsObject", &counter::DEAL_KIND,
                                     R"({"id": 401, "created": "c", "customer": {"phone_number": "010"},
                           "sales_amt": 1, "deal_point": {}})",
                                     ""},
                      UnreadableCase{"EntryNotAnObject", &counter::VISIT_KIND, R"("305")", ""}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

} // namespace
