/*
 * Calls the request functions of the api layer and compares what reaches a fake server with a
 * table row. The table feeds two parameterized tests: in one the primary server answers, in the
 * other its port refuses and the backup may or may not be asked. The server addresses are set
 * through api::set_server_urls, not passed to a call, so a test sets them before it calls
 * anything. The last tests check that a login carries no token, and that arguments unfit for a
 * path throw before anything is sent.
 */
#include "api/endpoints.h"
#include "base/timing.h"
#include "support/fake_server.h"
#include "support/local_clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace {

using testsupport::whole_second_local;

using namespace std::chrono_literals;
using testsupport::FakeServer;

const std::string kToken = "tok";
const api::Tag kTag = "Unexpected error:";

// One request and what the server must see of it. The call is kept as a function so that it runs
// inside the test, after the server addresses are set, and not while the table is built.
struct EndpointCase {
    const char* name;
    std::function<api::Answer()> call;
    std::string method;
    std::string target; // after "/api/v1/"
    std::string body;
    // False in the two rows that cancel by id on a time-out: those requests must fail with the
    // primary and never reach the backup.
    bool backup = true;
};

// GoogleTest builds a new fixture for each test, so both servers start with no recorded requests
// and the counts below begin at zero.
class EndpointTest : public ::testing::TestWithParam<EndpointCase> {
protected:
    void SetUp() override { base::set_timing({.connectTimeout = 2000ms, .requestTimeout = 10000ms}); }
    // Hands back a default timing, so the limits set above do not carry over into later tests of
    // the same process.
    void TearDown() override { base::set_timing({}); }
    FakeServer primary;
    FakeServer backup;
};

TEST_P(EndpointTest, SendsMethodPathAndBody) {
    const EndpointCase& c = GetParam();
    api::set_server_urls({primary.base_url(), backup.base_url()});
    primary.set_default({200, "{}"});
    EXPECT_EQ(c.call().status, 200);

    const auto requests = primary.requests();
    // Stops the test here unless exactly one request came: requests[0] below would otherwise read
    // past the end, and a second send of a saving would go unnoticed.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].target, "/api/v1/" + c.target);
    // The GET rows are checked for a form body as well: stores_me must send count=0 there.
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(requests[0].header("Authorization"), "Token " + kToken);
    EXPECT_EQ(requests[0].header("Content-type"), "application/x-www-form-urlencoded; charset=UTF-8");
}

TEST_P(EndpointTest, FallsBackToTheBackupOnlyWhereAllowed) {
    const EndpointCase& c = GetParam();
    // The primary address points to a port that refuses the connection, so the first attempt fails
    // without an answer and only the rule for the backup decides what follows.
    api::set_server_urls(
        {"http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/api/v1/", backup.base_url()});
    backup.set_default({200, "{}"});
    testing::internal::CaptureStdout();
    if (c.backup) {
        EXPECT_EQ(c.call().status, 200);
        ASSERT_EQ(backup.requests().size(), 1u);
        EXPECT_EQ(backup.requests()[0].target, "/api/v1/" + c.target);
    } else {
        // The exception alone would not show that the backup was left out; its empty request list
        // does.
        EXPECT_THROW(c.call(), api::RequestFailure);
        EXPECT_TRUE(backup.requests().empty());
    }
    testing::internal::GetCapturedStdout();
}

// Expected bodies are form-encoded: the time 2026-03-05 07:08:09 travels as
// 2026-03-05+07%3A08%3A09. The coupons, pos_stamp and pos_point rows carry the phone number twice,
// in the path and in the body.
const EndpointCase kEndpoints[] = {
    {"stores_me", [] { return api::stores_me(kToken, 0, kTag); }, "GET", "stores/me/", "count=0"},
    {"saving", [] { return api::saving(kToken, 3, "01012345678", kTag); }, "POST", "saving/",
     "count=3&phone_number=01012345678"},
    {"saving_with_emptied_phone", [] { return api::saving(kToken, 1, "", kTag); }, "POST", "saving/",
     "count=1&phone_number="},
    {"point_saving", [] { return api::point_saving(kToken, 15000, "010123456789", kTag); }, "POST",
     "point_saving/", "sales_amt=15000&phone_number=010123456789&req_channel=pos"},
    {"point_info", [] { return api::point_info(kToken, "0101234567", kTag); }, "POST", "point_info/",
     "phone_number=0101234567"},
    {"point_using_minimum_zero", [] { return api::point_using(kToken, 0, "01012345678", kTag); }, "POST",
     "point_using/", "use_point=0&phone_number=01012345678&pos_yn=y"},
    {"pos_req_saving", [] { return api::pos_req_saving(kToken, 99, kTag); }, "POST", "pos_req_saving/",
     "count=99"},
    {"pos_saving", [] { return api::pos_saving(kToken, 4711, kTag); }, "POST", "pos_saving/", "id=4711"},
    {"req_point_saving_whole_second",
     [] { return api::req_point_saving(kToken, 9999998, whole_second_local(), kTag); }, "POST",
     "req_point_saving/", "sales_amt=9999998&created=2026-03-05+07%3A08%3A09"},
    {"cnf_point_saving", [] { return api::cnf_point_saving(kToken, 12, kTag); }, "POST", "cnf_point_saving/",
     "id=12"},
    {"pos_cancel_saving_by_key", [] { return api::pos_cancel_saving_count(kToken, 0, kTag); }, "POST",
     "pos_cancel_saving/", "count=0"},
    {"pos_cancel_saving_on_time_out", [] { return api::pos_cancel_saving_id(kToken, 4711, kTag); }, "POST",
     "pos_cancel_saving/", "id=4711", false},
    {"req_point_saving_cancel_by_key", [] { return api::req_point_saving_cancel_count(kToken, 500, kTag); },
     "POST", "req_point_saving_cancel/", "count=500"},
    {"req_point_saving_cancel_on_time_out", [] { return api::req_point_saving_cancel_id(kToken, 12, kTag); },
     "POST", "req_point_saving_cancel/", "id=12", false},
    {"coupons", [] { return api::coupons(kToken, "01012345678", kTag); }, "GET", "coupons/01012345678",
     "phone_number=01012345678"},
    {"coupons_empty_phone", [] { return api::coupons(kToken, "", kTag); }, "GET", "coupons/",
     "phone_number="},
    {"coupon_use", [] { return api::coupon_use(kToken, 17, kTag); }, "POST", "coupons/17/use/", ""},
    {"pos_stamp_short_phone", [] { return api::pos_stamp(kToken, "010", std::nullopt); }, "GET",
     "pos_stamp/010", "phone_number=010"},
    {"pos_point", [] { return api::pos_point(kToken, "01012345678", kTag); }, "GET", "pos_point/01012345678",
     "phone_number=01012345678"},
    {"pos_stamp_cancel", [] { return api::pos_stamp_cancel(kToken, 88, kTag); }, "POST",
     "pos_stamp_cancel/88", ""},
    {"pos_point_cancel", [] { return api::pos_point_cancel(kToken, 305, kTag); }, "POST",
     "pos_point_cancel/305", ""},
};

// The name of a row becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(, EndpointTest, ::testing::ValuesIn(kEndpoints),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TokenAuth, SendsNoAuthorization) {
    FakeServer server;
    api::set_server_urls({server.base_url(), server.base_url()});
    api::token_auth("id", "pw", kTag);
    // Reading with at(0) throws when no request came, so the check cannot pass merely because
    // nothing was sent.
    EXPECT_FALSE(server.requests().at(0).has_header("Authorization"));
}

// A phone number that is not a digit string would change which path is requested.
class PathPhoneTest : public ::testing::TestWithParam<const char*> {};

// Both addresses lead to the same server, so its empty list at the end proves that neither the
// primary nor the backup was asked by the three calls.
TEST_P(PathPhoneTest, IsRefusedBeforeSending) {
    FakeServer server;
    api::set_server_urls({server.base_url(), server.base_url()});
    EXPECT_THROW(api::coupons(kToken, GetParam(), kTag), std::invalid_argument);
    EXPECT_THROW(api::pos_stamp(kToken, GetParam(), kTag), std::invalid_argument);
    EXPECT_THROW(api::pos_point(kToken, GetParam(), kTag), std::invalid_argument);
    EXPECT_TRUE(server.requests().empty());
}

// The id becomes part of the path, as in coupons/17/use/, and a minus sign has no place there.
TEST(PathId, ANegativeIdIsRefusedBeforeSending) {
    FakeServer server;
    api::set_server_urls({server.base_url(), server.base_url()});
    EXPECT_THROW(api::coupon_use(kToken, -17, kTag), std::invalid_argument);
    EXPECT_THROW(api::pos_stamp_cancel(kToken, -1, kTag), std::invalid_argument);
    EXPECT_THROW(api::pos_point_cancel(kToken, -305, kTag), std::invalid_argument);
    EXPECT_TRUE(server.requests().empty());
}

// Separators, a step up in the path, a query, a blank, a percent escape and bytes beyond ASCII.
// The empty phone is not among them, since the row coupons_empty_phone sends it.
INSTANTIATE_TEST_SUITE_P(, PathPhoneTest,
                         ::testing::Values("010-1234-5678", "../stores/me/", "010?x=1", "010 1234", "010%2F",
                                           "\xef\xbc\x90\xef\xbc\x91"));

} // namespace
