/*
 * Exercises the request layer end to end against two fake HTTP servers, a primary and a backup,
 * and checks the encoders, date parsers and a TLS hello reader on plain values. A typical server
 * test scripts answers with on(), makes a call, then compares the returned answer or thrown
 * failure, the captured stdout and the requests the servers recorded. Timing limits, server URLs,
 * the busy observer and the waiting hook are set outside the test objects, so a test sets them
 * before the call and clears what would outlive it. The parameter tables fix the central rule: a
 * request moves to the backup when the primary gave no answer, except a change that the primary
 * may already have taken.
 */
#include "api/endpoints.h"
#include "api/readers.h"
#include "api/server_request.h"
#include "base/timing.h"
#include "support/fake_server.h"
#include "support/tls_hello.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>

namespace {

using namespace std::chrono_literals;
using api::Method;
using testsupport::FakeServer;
using testsupport::ScriptedAnswer;

const std::string kContentType = "application/x-www-form-urlencoded; charset=UTF-8";
const std::string kToken = "9944b09199c62bcf9418ad846dd0e4bbdfc6ee4b";

// The path ends in a slash because endpoint paths are given without a leading one: "stores/me/"
// becomes "/api/v1/stores/me/". The host is loopback, so a port with no listener refuses at once.
std::string url_on(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/api/v1/";
}

// Gives a test its own pair of servers, so scripted answers and recorded requests do not carry
// over. The servers are members and therefore exist before SetUp asks for their base URLs. A test
// that needs a different primary or shorter limits changes them after SetUp and before its first
// request.
class ServerRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        base::set_timing({.connectTimeout = 2000ms, .requestTimeout = 10000ms});
        use(primary.base_url());
    }
    // The limits live outside the fixture, so they are put back to the defaults here. The server
    // URLs need no such step for this fixture, since the next SetUp replaces them.
    void TearDown() override { base::set_timing({}); }

    // Replaces just the primary. The fixture's backup stays in second place, so a test can aim the
    // primary at a dead port and still script what the backup says.
    void use(const std::string& primary_url) { api::set_server_urls({primary_url, backup.base_url()}); }

    // Goes straight to serverRequest instead of through api::stores_me, which lets a test vary the
    // tag and the backup permission. It is marked Repeatable, so a primary that read the request
    // and gave no answer does not stop it from going to the backup.
    api::Answer stores_me(const std::optional<std::string>& tag = "Unexpected error5:",
                          bool backup_allowed = true) {
        // The single field is sent as the body "count=0"; the header test relies on those seven
        // bytes.
        return api::serverRequest(Method::GET, "stores/me/", {{"count", 0LL}}, kToken, tag, backup_allowed,
                                  api::Delivery::Repeatable);
    }

    FakeServer primary;
    FakeServer backup;
};

// One line per failed primary: the caller's tag, a blank, and curl's text.
void expect_one_diagnostic(const std::string& out, const std::string& tag) {
    // The tag is escaped before it goes into the pattern, so a tag "a.b" becomes "a\.b" and
    // matches itself alone. regex_match must consume the whole output and [^\n]+ cannot cross a
    // line end, so empty output, a missing text after the tag or a second line all fail.
    EXPECT_TRUE(std::regex_match(
        out, std::regex(std::regex_replace(tag, std::regex(R"([\[\]().*+?^$|\\])"), R"(\$&)") + " [^\n]+\n")))
        << "stdout was: " << out;
}

TEST_F(ServerRequestTest, RefusedPrimaryWritesOneLineAndTakesTheBackupsAnswer) {
    use(url_on(testsupport::refused_port()));
    backup.on("GET", "stores/me/", {200, R"({"from":"backup"})"});

    // GoogleTest allows one stdout capture at a time, so a capture is ended before the next
    // begins. Tests that drop the returned text call GetCapturedStdout just to end the capture.
    testing::internal::CaptureStdout();
    const api::Answer answer = stores_me();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"from":"backup"})");
    expect_one_diagnostic(out, "Unexpected error5:");
    // The first letter is left out so that both "Connect" and "connect" match.
    EXPECT_NE(out.find("onnect"), std::string::npos) << out; // curl's own words about the refusal
}

// Every way of getting no answer from the primary sends the identical request once to the backup;
// the following request starts at the primary again.
struct LostPrimary {
    // Becomes the last part of the test's name, so it may hold letters, digits and underscores but
    // no blanks. The other case tables use their names in the same way.
    const char* name;
    // Applies to the first request alone. The next request to the same path takes the next
    // scripted answer.
    ScriptedAnswer first_answer;
};

class LostPrimaryTest : public ServerRequestTest, public ::testing::WithParamInterface<LostPrimary> {};

TEST_P(LostPrimaryTest, GoesToTheBackupOnceThenStartsAtThePrimaryAgain) {
    // One second is well below the 5000 ms delay of the late answer, so that case runs into the
    // limit while the connection itself works.
    base::set_timing({.connectTimeout = 2000ms, .requestTimeout = 1000ms});
    // Answers for one path are used up in the order they were added: the lost one serves the first
    // call, the 200 serves the second.
    primary.on("GET", "stores/me/", GetParam().first_answer);
    primary.on("GET", "stores/me/", {200, R"({"from":"primary"})"});
    backup.on("GET", "stores/me/", {200, R"({"from":"backup"})"});

    testing::internal::CaptureStdout();
    EXPECT_EQ(stores_me().body, R"({"from":"backup"})");
    const std::string out = testing::internal::GetCapturedStdout();
    expect_one_diagnostic(out, "Unexpected error5:");

    // Back to ten seconds, so that the short limit of the first half cannot push the second
    // request to the backup and hide where it started.
    base::set_timing({.connectTimeout = 2000ms, .requestTimeout = 10000ms});
    testing::internal::CaptureStdout();
    EXPECT_EQ(stores_me().body, R"({"from":"primary"})");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // The primary recorded the lost request too, so first[0] is the attempt that failed and
    // first[1] the later call. The backup's single request is compared with first[0], field by
    // field, to show that the failover repeats it unchanged.
    const auto first = primary.requests();
    const auto second = backup.requests();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].method, first[0].method);
    EXPECT_EQ(second[0].target, first[0].target);
    EXPECT_EQ(second[0].body, first[0].body);
    EXPECT_EQ(second[0].header("Authorization"), first[0].header("Authorization"));
    EXPECT_EQ(second[0].header("Content-type"), first[0].header("Content-type"));
}

// The answer's positional values are status, body, delay and a flag that closes the connection
// once the request was read; with the flag set, the 200 does not reach the client. The empty first
// argument means the test names carry no prefix.
INSTANTIATE_TEST_SUITE_P(, LostPrimaryTest,
                         ::testing::Values(LostPrimary{"dropped_after_the_request", {200, "", 0ms, true}},
                                           LostPrimary{"answer_later_than_the_time_out",
                                                       {200, "{}", 5000ms}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerRequestTest, AnErrorStatusFromThePrimaryIsAnAnswer) {
    const int statuses[] = {500, 404, 201};
    // Queues all three before the first request. They are then served as 500, 404, 201, which is
    // the order the second loop expects.
    for (int status : statuses)
        primary.on("GET", "stores/me/", {status, "oops"});
    for (int status : statuses) {
        testing::internal::CaptureStdout();
        const api::Answer answer = stores_me();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(answer.body, "oops");
    }
    // What triggers the backup is the lack of an answer. A status of 500 is an answer, so the
    // backup sees nothing across the three calls.
    EXPECT_TRUE(backup.requests().empty());
}

TEST_F(ServerRequestTest, AnErrorStatusFromTheBackupIsReturnedAsIs) {
    use(url_on(testsupport::refused_port()));
    backup.on("GET", "stores/me/", {500, "down"});
    testing::internal::CaptureStdout();
    const api::Answer answer = stores_me();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "down");
}

TEST_F(ServerRequestTest, BothUnreachableFailWithOnlyThePrimarysLine) {
    const std::string refused = url_on(testsupport::refused_port());
    // Both entries point at the same dead port. If the backup's failure wrote a line as well, the
    // output would have two lines and expect_one_diagnostic would fail.
    api::set_server_urls({refused, refused});
    testing::internal::CaptureStdout();
    // The inner catch looks at the message and throws again, because EXPECT_THROW must still see
    // the exception to check its type.
    EXPECT_THROW(
        {
            try {
                stores_me();
            } catch (const api::RequestFailure& failure) {
                EXPECT_STRNE(failure.what(), "");
                throw;
            }
        },
        api::RequestFailure);
    expect_one_diagnostic(testing::internal::GetCapturedStdout(), "Unexpected error5:");
}

TEST_F(ServerRequestTest, WithoutATagNothingIsWritten) {
    use(url_on(testsupport::refused_port()));
    backup.on("GET", "stores/me/", {200, "{}"});
    testing::internal::CaptureStdout();
    // Leaving out the tag silences the line but not the failover: the 200 can only come from the
    // backup, as the primary refuses.
    EXPECT_EQ(stores_me(std::nullopt).status, 200);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ServerRequestTest, ForbiddenBackupIsNeverContacted) {
    primary.on("GET", "stores/me/", {200, "", 0ms, true});
    testing::internal::CaptureStdout();
    // With the backup ruled out, the primary's failure becomes the caller's exception. The
    // diagnostic line is written all the same, since it reports the failed primary and not the
    // switch.
    EXPECT_THROW(stores_me("Unexpected error9:", false), api::RequestFailure);
    expect_one_diagnostic(testing::internal::GetCapturedStdout(), "Unexpected error9:");
    EXPECT_EQ(primary.requests().size(), 1u);
    EXPECT_TRUE(backup.requests().empty());
}

// On loopback the kernel completes the handshake for a listener that never accepts or answers, so
// it is the transfer limit that ends the attempt here; either limit counts as a failure to send.
TEST_F(ServerRequestTest, SilentPrimaryFailsOverWithinTheTimeOut) {
    testsupport::SilentServer silent;
    use(silent.base_url());
    base::set_timing({.connectTimeout = 300ms, .requestTimeout = 1000ms});
    backup.on("GET", "stores/me/", {200, "{}"});

    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stores_me().status, 200);
    const auto took = std::chrono::steady_clock::now() - start;
    expect_one_diagnostic(testing::internal::GetCapturedStdout(), "Unexpected error5:");
    EXPECT_LT(took, 10s); // the default limits would be 30 s: the seam is what ended the wait
}

TEST_F(ServerRequestTest, GetCarriesItsFormBodyAndBothHeaders) {
    primary.on("GET", "stores/me/", {200, "{}"});
    stores_me();
    const auto requests = primary.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/api/v1/stores/me/");
    EXPECT_EQ(r.body, "count=0");
    // "count=0" is seven bytes long. Together with the two checks for absent headers below, this
    // pins a body of known length that is sent without waiting for a go-ahead from the server.
    EXPECT_EQ(r.header("Content-Length"), "7");
    EXPECT_EQ(r.header("Authorization"), "Token " + kToken);
    EXPECT_FALSE(r.has_header("Expect"));
    EXPECT_FALSE(r.has_header("Transfer-Encoding"));
    // Searches the recorded headers with an exact comparison, so that a different letter case such
    // as "Content-Type" counts as missing.
    const auto content_type = std::find_if(r.headers.begin(), r.headers.end(),
                                           [](const auto& h) { return h.first == "Content-type"; });
    // Stops the test here if nothing was found, because the next check reads through the iterator.
    ASSERT_NE(content_type, r.headers.end()) << "header name must be sent as \"Content-type\"";
    EXPECT_EQ(content_type->second, kContentType);
}

TEST_F(ServerRequestTest, ConnectionIsKeptForTheNextRequest) {
    primary.on("GET", "stores/me/", {200, "one"});
    primary.on("GET", "stores/me/", {200, "two"});
    EXPECT_EQ(stores_me().body, "one");
    EXPECT_EQ(stores_me().body, "two");
    const auto requests = primary.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The recorded connection number shows reuse: equal numbers mean that both requests came over
    // one connection.
    EXPECT_EQ(requests[0].connection, requests[1].connection);
}

// Counts by exact target, whatever the method. The path is given as in the endpoint tables,
// without the "/api/v1/" prefix, and a longer path that merely starts the same is not counted.
std::size_t count_path(const std::vector<testsupport::RecordedRequest>& requests, const std::string& path) {
    return std::count_if(requests.begin(), requests.end(),
                         [&](const auto& r) { return r.target == "/api/v1/" + path; });
}

// A connection kept from an earlier answer may be closed under the next request. A saving must
// still reach the primary once and the backup once: never a second time at the primary.
// The primary took the saving and its answer was lost: the backup is not asked blind (the caller
// looks the saving up first), and the failure says the primary took it.
TEST_F(ServerRequestTest, AnswerLostOnAKeptConnectionIsNotSentToTheBackup) {
    // This answer leaves the connection open, so the saving that follows has a kept connection
    // available. The saving's own script then closes without a reply.
    primary.on("GET", "stores/me/", {200, "one"});
    primary.on("POST", "saving/", {200, "", 0ms, true});
    backup.on("POST", "saving/", {200, R"({"from":"backup"})"});
    EXPECT_EQ(stores_me().body, "one");
    testing::internal::CaptureStdout();
    try {
        api::saving(kToken, 2, "01012345678", "Unexpected error3:");
        // Without this line a call that returned normally would skip the catch block and the test
        // would go on as if the failure had been checked.
        ADD_FAILURE() << "answered";
    } catch (const api::RequestFailure& failure) {
        EXPECT_TRUE(failure.primary_took);
    }
    expect_one_diagnostic(testing::internal::GetCapturedStdout(), "Unexpected error3:");
    EXPECT_EQ(count_path(primary.requests(), "saving/"), 1u);
    EXPECT_EQ(count_path(backup.requests(), "saving/"), 0u);
}

// Every endpoint, with a primary that reads the request and closes without answering after an
// earlier request kept the connection open. Every request reaches each server at most once; requests
// that change data go out on a fresh connection, lookups and polls reuse the kept connection.
struct DeliveryCase {
    const char* name;
    // Wraps an endpoint with its arguments bound, so functions with different parameters fit in
    // one table.
    std::function<api::Answer()> call;
    const char* method;
    std::string path;
    // Decides two expectations: whether the backup gets the request after the primary took it, and
    // whether a fresh connection is used. It is stated per row because the HTTP method does not
    // tell: a login is a POST and changes nothing.
    bool changes_data;
    bool backup_allowed = true;
};

// GoogleTest finds this overload by the type's namespace and prints the case name with it. Without
// it, a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const DeliveryCase& c, std::ostream* os) {
    *os << c.name;
}

class DeliveryTest : public ServerRequestTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(DeliveryTest, EveryRequestReachesEachServerAtMostOnce) {
    const DeliveryCase& c = GetParam();
    // In the stores_me row this script and the next share one path. The warm-up call takes this
    // answer and the call under test takes the closing one.
    primary.on("GET", "stores/me/", {200, "{}"});
    primary.on(c.method, c.path, {200, "", 0ms, true});
    backup.on(c.method, c.path, {200, "{}"});
    stores_me(); // leaves a kept connection to the primary

    // A change the primary took goes nowhere else: its caller looks it up first.
    const bool to_backup = c.backup_allowed && !c.changes_data;
    // The call is expected to write a diagnostic; it is captured to keep the test output readable
    // and is not compared.
    testing::internal::CaptureStdout();
    if (to_backup) {
        EXPECT_EQ(c.call().status, 200);
    } else {
        try {
            c.call();
            ADD_FAILURE() << "answered";
        } catch (const api::RequestFailure& failure) {
            // A primary that read the request and closed counts as having taken it, although no
            // status came back. The caller needs that mark to know that a look-up must come before
            // any repeat.
            EXPECT_TRUE(failure.primary_took);
            EXPECT_FALSE(failure.backup_took);
        }
    }
    testing::internal::GetCapturedStdout();

    const auto first = primary.requests();
    // Guards the reads of first[0] and first[1] below: the warm-up and the tested call must both
    // have been recorded.
    ASSERT_GE(first.size(), 2u);
    const std::size_t at_primary = count_path(first, c.path);
    const std::size_t at_backup = count_path(backup.requests(), c.path);
    EXPECT_EQ(at_backup, to_backup ? 1u : 0u);
    const std::size_t warm_up = c.path == "stores/me/" ? 1u : 0u; // the kept connection's own request
    // For stores_me the sum is 1 + 1 = 2, since the warm-up used the same path. For the other rows
    // it is 1 + 0 = 1.
    EXPECT_EQ(at_primary, 1u + warm_up);
    if (c.changes_data)
        EXPECT_NE(first[1].connection, first[0].connection) << "sent on the kept connection";
    else
        EXPECT_EQ(first[1].connection, first[0].connection) << "a lookup should reuse the connection";
}

// A fixed time, the system clock's epoch, and not the current one. The delivery test does not look
// at the request body, so the value has no effect on its result.
const auto kNow = std::chrono::system_clock::time_point{};
const api::Tag kTag = "Unexpected error:";

// The first twelve rows change data and expect one delivery at the primary on a new connection,
// with a failure for the caller. The last eight are logins, look-ups and polls that expect the
// kept connection and then the backup. A new endpoint needs a row here, with its changes_data
// value chosen by its effect on the server and its path written exactly as sent, including whether
// it ends in a slash.
INSTANTIATE_TEST_SUITE_P(
    , DeliveryTest,
    ::testing::Values(
        DeliveryCase{"saving", [] { return api::saving(kToken, 1, "01012345678", kTag); }, "POST", "saving/",
                     true},
        DeliveryCase{"point_saving", [] { return api::point_saving(kToken, 1000, "01012345678", kTag); },
                     "POST", "point_saving/", true},
        DeliveryCase{"point_using", [] { return api::point_using(kToken, 500, "01012345678", kTag); }, "POST",
                     "point_using/", true},
        DeliveryCase{"pos_req_saving", [] { return api::pos_req_saving(kToken, 3, kTag); }, "POST",
                     "pos_req_saving/", true},
        DeliveryCase{"req_point_saving", [] { return api::req_point_saving(kToken, 1000, kNow, kTag); },
                     "POST", "req_point_saving/", true},
        DeliveryCase{"pos_cancel_saving_count", [] { return api::pos_cancel_saving_count(kToken, 3, kTag); },
                     "POST", "pos_cancel_saving/", true},
        DeliveryCase{"pos_cancel_saving_id", [] { return api::pos_cancel_saving_id(kToken, 7, kTag); },
                     "POST", "pos_cancel_saving/", true, false},
        DeliveryCase{"req_point_saving_cancel_count",
                     [] { return api::req_point_saving_cancel_count(kToken, 3, kTag); }, "POST",
                     "req_point_saving_cancel/", true},
        DeliveryCase{"req_point_saving_cancel_id",
                     [] { return api::req_point_saving_cancel_id(kToken, 7, kTag); }, "POST",
                     "req_point_saving_cancel/", true, false},
        DeliveryCase{"coupon_use", [] { return api::coupon_use(kToken, 17, kTag); }, "POST",
                     "coupons/17/use/", true},
        DeliveryCase{"pos_stamp_cancel", [] { return api::pos_stamp_cancel(kToken, 9, kTag); }, "POST",
                     "pos_stamp_cancel/9", true},
        DeliveryCase{"pos_point_cancel", [] { return api::pos_point_cancel(kToken, 9, kTag); }, "POST",
                     "pos_point_cancel/9", true},
        DeliveryCase{"token_auth", [] { return api::token_auth("store1", "pw", kTag); }, "POST",
                     "token-auth/", false},
        DeliveryCase{"stores_me", [] { return api::stores_me(kToken, 0, kTag); }, "GET", "stores/me/", false},
        DeliveryCase{"point_info", [] { return api::point_info(kToken, "01012345678", kTag); }, "POST",
                     "point_info/", false},
        DeliveryCase{"pos_saving_poll", [] { return api::pos_saving(kToken, 7, kTag); }, "POST",
                     "pos_saving/", false},
        DeliveryCase{"cnf_point_saving_poll", [] { return api::cnf_point_saving(kToken, 7, kTag); }, "POST",
                     "cnf_point_saving/", false},
        DeliveryCase{"coupons", [] { return api::coupons(kToken, "01012345678", kTag); }, "GET",
                     "coupons/01012345678", false},
        DeliveryCase{"pos_stamp", [] { return api::pos_stamp(kToken, "01012345678", kTag); }, "GET",
                     "pos_stamp/01012345678", false},
        DeliveryCase{"pos_point", [] { return api::pos_point(kToken, "01012345678", kTag); }, "GET",
                     "pos_point/01012345678", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The server was built for HTTP/1.1 clients; over https a client that offers HTTP/2 in the TLS
// handshake would get it from most servers.
TEST_F(ServerRequestTest, HttpsOffersOnlyHttp11) {
    testsupport::TlsHelloRecorder tls;
    api::set_server_urls({tls.base_url(), tls.base_url()});
    testing::internal::CaptureStdout();
    // Both calls are expected to fail, since the recorder serves no HTTP answer; what matters is
    // the protocol list noted from each handshake.
    EXPECT_THROW(api::stores_me(kToken, 0, kTag), api::RequestFailure);
    EXPECT_THROW(api::saving(kToken, 1, "01012345678", kTag), api::RequestFailure);
    testing::internal::GetCapturedStdout();
    const auto offers = tls.offers();
    // Two calls times two servers gives four handshakes. The saving also moves on to the second
    // URL, because a request that got no further than the handshake cannot have been taken by the
    // primary.
    ASSERT_EQ(offers.size(), 4u);
    for (const auto& offer : offers)
        EXPECT_EQ(offer, std::vector<std::string>{"http/1.1"});
}

TEST(ClientHelloAlpn, ReadsTheOfferedProtocolsAndRefusesOtherRecords) {
    // A minimal ClientHello: no session id, one cipher suite, one compression method, an SNI
    // extension to skip and then ALPN "h2", "http/1.1".
    std::vector<std::uint8_t> hello = {0x01, 0x00, 0x00, 0x00, 0x03, 0x03};
    hello.resize(hello.size() + 32, 0xAB);                                 // random
    hello.insert(hello.end(), {0x00, 0x00, 0x02, 0x13, 0x01, 0x01, 0x00}); // sid, suites, compression
    const std::vector<std::uint8_t> extensions = {0x00, 0x00, 0x00, 0x02, 0xDE, 0xAD, // type 0, 2 bytes
                                                  0x00, 0x10, 0x00, 0x0E, 0x00, 0x0C, 0x02, 'h', '2', // ALPN
                                                  0x08, 'h',  't',  't',  'p',  '/',  '1',  '.', '1'};
    // The length of the extensions takes two bytes, high byte first. The zero high byte is right
    // while the block stays under 256 bytes; it is 24 bytes here.
    hello.push_back(0x00);
    hello.push_back(static_cast<std::uint8_t>(extensions.size()));
    hello.insert(hello.end(), extensions.begin(), extensions.end());
    // Leaves five bytes in front for the record header, which is copied in below.
    std::vector<std::uint8_t> record(5 + hello.size());
    // The header's last byte holds the hello's length: 45 bytes up to the compression part, 2 for
    // the extensions' length and 24 for the extensions make 71. A test hello grown past 255 bytes
    // would need the byte before it as well.
    const std::uint8_t header[] = {0x16, 0x03, 0x01, 0x00, static_cast<std::uint8_t>(hello.size())};
    std::copy(std::begin(header), std::end(header), record.begin());
    std::copy(hello.begin(), hello.end(), record.begin() + 5);
    EXPECT_EQ(testsupport::client_hello_alpn(record), (std::vector<std::string>{"h2", "http/1.1"}));

    // Changes the record type alone and leaves the rest valid, so the refusal can come from
    // nothing but the type.
    record[0] = 0x17;
    EXPECT_THROW(testsupport::client_hello_alpn(record), std::runtime_error);
    // Two bytes are fewer than the five of a record header, so the reader has to notice the short
    // input instead of reading past its end.
    EXPECT_THROW(testsupport::client_hello_alpn({0x16, 0x03}), std::runtime_error);
}

TEST_F(ServerRequestTest, AnswerOverTheCapIsDroppedWithoutAskingTheBackup) {
    const std::string at_cap(api::kMaxAnswerBytes, ' ');
    // Two characters plus kMaxAnswerBytes - 2 blanks make exactly the cap, which must still be
    // accepted.
    primary.on("GET", "stores/me/", {200, "{}" + std::string(api::kMaxAnswerBytes - 2, ' ')});
    // The object is 13 characters long, so this body is 13 bytes over the cap.
    primary.on("GET", "stores/me/", {200, R"({"token":"t"})" + at_cap});
    primary.on("GET", "stores/me/", {500, std::string(api::kMaxAnswerBytes + 1, 'x')});

    testing::internal::CaptureStdout();
    const api::Answer exactly = stores_me();
    EXPECT_FALSE(exactly.body_over_limit);
    EXPECT_EQ(exactly.body.size(), api::kMaxAnswerBytes);
    // Blanks after a JSON object are allowed, so a body padded up to the cap still parses.
    EXPECT_NO_THROW(api::parse_json_object(exactly.body));

    // A valid object followed by padding: no piece of it may reach a reader.
    const api::Answer padded = stores_me();
    EXPECT_EQ(padded.status, 200);
    EXPECT_TRUE(padded.body_over_limit);
    // The body is emptied and not cut at the cap. A cut one would still begin with a complete
    // object and read_token could take a token from it.
    EXPECT_EQ(padded.body, "");
    EXPECT_THROW(api::read_token(padded.body), api::ReadFailure);

    const api::Answer failed = stores_me();
    // The status outlives the dropped body, so a caller that checks the status first still sees
    // the 500.
    EXPECT_EQ(failed.status, 500);
    EXPECT_TRUE(failed.body_over_limit);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(primary.requests().size(), 3u);
    EXPECT_TRUE(backup.requests().empty());
}

// How each way a request can go ends, through the named endpoints and the readers, on a primary
// that already holds a kept connection: an answer of the primary or of the backup that is read, a
// status the caller turns down, a failed reading, or no answer at all.
enum class Ending { Read, Status, ReadFailure, NoAnswer };
// Scripted leaves the fixture's primary in place, Refused aims at a port that turns connections
// away, and Silent at a listener that gives no answer.
enum class Primary { Scripted, Refused, Silent };
enum class Call { Saving, Login };

struct FaultCase {
    const char* name;
    Call call;
    Primary primary;
    ScriptedAnswer answer; // the primary's, when scripted
    Ending ending;
    // Counted on the fixture's own primary. Rows with a refused or silent primary send nothing
    // there, so they state 0.
    std::size_t at_primary; // deliveries of the request itself
    std::size_t at_backup;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultTableTest : public ServerRequestTest, public ::testing::WithParamInterface<FaultCase> {};

// Plays the part of a caller: it makes the call, checks the status, then hands the body to the
// reader that fits the call. The way this ends, the deliveries at both servers and the diagnostic
// are compared with the row.
TEST_P(FaultTableTest, EndsAsTheRulesSay) {
    const FaultCase& c = GetParam();
    // Three seconds lies between the two slow scripts of the table: a dripped answer of about one
    // second gets through and a stalled one does not.
    base::set_timing({.connectTimeout = 500ms, .requestTimeout = 3000ms});
    const char* path = c.call == Call::Saving ? "saving/" : "token-auth/";
    const char* tag = c.call == Call::Saving ? "Unexpected error3:" : "Unexpected error1:";
    // The backup's reply must suit the reader used for the call: any object will do for a saving,
    // while a login needs a text member "token".
    const std::string good = c.call == Call::Saving ? R"({"stamp_cnt":3})" : R"({"token":"abc"})";
    testsupport::SilentServer silent;
    if (c.primary == Primary::Refused)
        use(url_on(testsupport::refused_port()));
    else if (c.primary == Primary::Silent)
        use(silent.base_url());
    primary.on("GET", "stores/me/", {200, "{}"});
    primary.on("POST", path, c.answer);
    backup.on("POST", path, {200, good});
    if (c.primary == Primary::Scripted)
        stores_me(); // the request below then finds a kept connection

    testing::internal::CaptureStdout();
    // Read is the starting value and stands unless the status check or one of the catch blocks
    // replaces it.
    Ending ending = Ending::Read;
    try {
        const api::Answer answer = c.call == Call::Saving ? api::saving(kToken, 3, "01012345678", tag)
                                                          : api::token_auth("store1", "pw", tag);
        // The status comes before the body, as a body is read for a 200 alone. That is why the
        // broken 500 ends as Status although its body is cut short.
        if (answer.status != 200)
            ending = Ending::Status;
        else if (c.call == Call::Saving)
            api::parse_json_object(answer.body);
        else
            api::read_token(answer.body);
    } catch (const api::RequestFailure&) {
        ending = Ending::NoAnswer;
    } catch (const api::ReadFailure&) {
        ending = Ending::ReadFailure;
    }
    const std::string out = testing::internal::GetCapturedStdout();

    // Compared as numbers so that a mismatch prints readable values for both sides.
    EXPECT_EQ(static_cast<int>(ending), static_cast<int>(c.ending));
    EXPECT_EQ(count_path(primary.requests(), path), c.at_primary);
    EXPECT_EQ(count_path(backup.requests(), path), c.at_backup);
    // A line is due when the primary failed to answer, which shows either as a delivery to the
    // backup or as no answer at all. A bad status or an unreadable body is still the primary's
    // answer and writes nothing.
    if (c.at_backup > 0 || c.ending == Ending::NoAnswer)
        expect_one_diagnostic(out, tag);
    else
        EXPECT_EQ(out, "");
}

ScriptedAnswer answer_with(int status, std::string body) {
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

ScriptedAnswer reset_after_reading() {
    ScriptedAnswer a;
    a.reset = true;
    return a;
}

// A status line and three bytes of the body, then the connection closes.
ScriptedAnswer broken_after_status_line(int status, std::string body) {
    ScriptedAnswer a = answer_with(status, std::move(body));
    // Of {"stamp_cnt":3} just the first three characters are sent, which is no complete JSON
    // object, so the reader has to refuse it.
    a.break_after_body_bytes = 3;
    return a;
}

// The status line at once, the rest of the answer only after the request's time limit.
ScriptedAnswer stalled_after_status_line(std::string body) {
    ScriptedAnswer a = answer_with(200, std::move(body));
    // Three pieces have at least two pauses between them, and 2 x 2500 ms = 5000 ms is past the
    // table's limit of 3000 ms.
    a.drip_interval = 2500ms;
    a.drip_pieces = 3;
    return a;
}

ScriptedAnswer dripped(std::string body) {
    ScriptedAnswer a = answer_with(200, std::move(body));
    a.drip_interval = 100ms; // ten pieces: about a second, under the 3 s limit of the table
    return a;
}

// The last three values of a row are the ending, the deliveries at the primary and those at the
// backup. The rows to compare are the two with a reset: a saving ends with NoAnswer, 1 and 0,
// while a login ends with Read, 1 and 1, as it may safely be repeated. The row over the cap ends
// as ReadFailure because the dropped body leaves the reader nothing to parse.
INSTANTIATE_TEST_SUITE_P(
    , FaultTableTest,
    ::testing::Values(
        FaultCase{"refused", Call::Saving, Primary::Refused, {}, Ending::Read, 0, 1},
        // A change the primary took goes nowhere else: its caller looks it up first. A login (which
        // changes nothing) still goes to the backup.
        FaultCase{"silent", Call::Saving, Primary::Silent, {}, Ending::NoAnswer, 0, 0},
        FaultCase{"reset_after_the_request_was_read", Call::Saving, Primary::Scripted, reset_after_reading(),
                  Ending::NoAnswer, 1, 0},
        FaultCase{"closed_after_the_request_was_read",
                  Call::Saving,
                  Primary::Scripted,
                  {200, "", 0ms, true},
                  Ending::NoAnswer,
                  1,
                  0},
        FaultCase{"login_reset_after_the_request_was_read", Call::Login, Primary::Scripted,
                  reset_after_reading(), Ending::Read, 1, 1},
        FaultCase{"server_error", Call::Saving, Primary::Scripted, answer_with(500, "{}"), Ending::Status, 1,
                  0},
        FaultCase{"created_is_not_200", Call::Saving, Primary::Scripted, answer_with(201, "{}"),
                  Ending::Status, 1, 0},
        FaultCase{"not_json", Call::Saving, Primary::Scripted, answer_with(200, "<html>oops</html>"),
                  Ending::ReadFailure, 1, 0},
        FaultCase{"json_but_not_an_object", Call::Saving, Primary::Scripted, answer_with(200, "[1,2]"),
                  Ending::ReadFailure, 1, 0},
        FaultCase{"missing_member", Call::Login, Primary::Scripted, answer_with(200, R"({"tok":"abc"})"),
                  Ending::ReadFailure, 1, 0},
        FaultCase{"wrong_type", Call::Login, Primary::Scripted, answer_with(200, R"({"token":5})"),
                  Ending::ReadFailure, 1, 0},
        FaultCase{"over_the_cap", Call::Login, Primary::Scripted,
                  answer_with(200, R"({"token":"abc"})" + std::string(api::kMaxAnswerBytes, ' ')),
                  Ending::ReadFailure, 1, 0},
        // The server has the request once its status line came: a body that then
        // breaks off or stalls is its answer, and the change is not sent again.
        FaultCase{"200_broken_after_its_status_line", Call::Saving, Primary::Scripted,
                  broken_after_status_line(200, R"({"stamp_cnt":3})"), Ending::ReadFailure, 1, 0},
        FaultCase{"500_broken_after_its_status_line", Call::Saving, Primary::Scripted,
                  broken_after_status_line(500, R"({"detail":"server error"})"), Ending::Status, 1, 0},
        FaultCase{"200_stalled_after_its_status_line", Call::Saving, Primary::Scripted,
                  stalled_after_status_line(R"({"stamp_cnt":3})"), Ending::ReadFailure, 1, 0},
        FaultCase{"slow_drip_under_the_limit", Call::Login, Primary::Scripted, dripped(R"({"token":"abc"})"),
                  Ending::Read, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Stores behind a proxy reach the server through the usual environment variables; with an http://
// base URL the proxy is handed the whole request, token included (docs/installing.md, "Proxies").
TEST_F(ServerRequestTest, ProxyFromTheEnvironmentCarriesAnHttpRequest) {
    // Remembers one environment variable. An empty optional means it was not set, which differs
    // from being set to an empty text and decides between setenv and unsetenv on the way out.
    struct Env {
        const char* name;
        std::optional<std::string> old;
    };
    // A value left in one of these could send the request past the test's proxy or through another
    // one, so they are cleared first and restored later.
    Env saved[] = {
        {"http_proxy", {}}, {"no_proxy", {}}, {"NO_PROXY", {}}, {"ALL_PROXY", {}}, {"all_proxy", {}}};
    for (auto& e : saved) {
        // The value is copied into a string before the variable is removed, as the pointer from
        // getenv need not stay valid after that.
        if (const char* v = std::getenv(e.name))
            e.old = v;
        ::unsetenv(e.name);
    }
    FakeServer proxy;
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    // The address is one reserved for documentation, so no real server answers there and a reply
    // can come from the proxy alone.
    api::set_server_urls({"http://192.0.2.1/api/v1/", "http://192.0.2.1/api/v1/"});

    const api::Answer answer = api::stores_me(kToken, 0, kTag);
    // Restores the environment before the first check, because a failing ASSERT leaves the
    // function at once and would pass the changed variables on to later tests.
    for (auto& e : saved) {
        if (e.old)
            ::setenv(e.name, e.old->c_str(), 1);
        else
            ::unsetenv(e.name);
    }

    EXPECT_EQ(answer.status, 404); // the proxy's own answer, as the fake server gives it
    ASSERT_EQ(proxy.requests().size(), 1u);
    const auto r = proxy.requests()[0];
    // A proxy gets the complete URL as the request target, where a direct request has just the
    // path.
    EXPECT_EQ(r.target, "http://192.0.2.1/api/v1/stores/me/");
    EXPECT_EQ(r.header("Authorization"), "Token " + kToken);
    EXPECT_EQ(r.body, "count=0");
}

TEST_F(ServerRequestTest, LoginWithEmptyPasswordSendsTheFieldAndNoAuthorization) {
    primary.on("POST", "token-auth/", {200, R"({"token":"t"})"});
    EXPECT_EQ(api::token_auth("store1", "", "Unexpected error1:").status, 200);
    const auto r = primary.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/v1/token-auth/");
    // An empty value keeps its name and equals sign; the field is not dropped.
    EXPECT_EQ(r.body, "username=store1&password=");
    EXPECT_FALSE(r.has_header("Authorization"));
    EXPECT_EQ(r.header("Content-type"), kContentType);
}

TEST_F(ServerRequestTest, KoreanLoginIdIsSentAsUpperCasePercentEncodedUtf8) {
    // No answer is scripted, since the recorded body is all that is checked. The blank in the id
    // becomes "+", and the "&" and "=" of the password become %26 and %3D; left as they are, they
    // would split the password into extra fields.
    api::token_auth("매장 1", "p&w=d", "Unexpected error1:");
    EXPECT_EQ(primary.requests().at(0).body, "username=%EB%A7%A4%EC%9E%A5+1&password=p%26w%3Dd");
}

TEST_F(ServerRequestTest, BodilessPostCarriesBothHeadersAndAnEmptyBody) {
    primary.on("POST", "coupons/17/use/", {200, R"({"state":"u"})"});
    EXPECT_EQ(api::coupon_use(kToken, 17, "Unexpected error15:").body, R"({"state":"u"})");
    const auto r = primary.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/v1/coupons/17/use/");
    EXPECT_EQ(r.body, "");
    // A POST without fields still states a length of zero, so the server knows at once that no
    // body follows.
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_EQ(r.header("Content-type"), kContentType);
    EXPECT_EQ(r.header("Authorization"), "Token " + kToken);
}

TEST_F(ServerRequestTest, TokenWithALineBreakIsRefusedBeforeSending) {
    // A line break inside a header value would end that header and start another one. The token is
    // therefore rejected with invalid_argument, a different type from RequestFailure, which
    // reports an attempt to reach a server.
    EXPECT_THROW(api::serverRequest(Method::GET, "stores/me/", {}, "abc\r\nX-Evil: 1", "t:"),
                 std::invalid_argument);
    EXPECT_TRUE(primary.requests().empty());
}

// --- form encoding ---

struct EncodingCase {
    const char* name;
    std::string input;
    std::string encoded;
};

class EncodeComponentTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodeComponentTest, EncodesByteForByte) {
    EXPECT_EQ(api::encode_component(GetParam().input), GetParam().encoded);
}

// Letters, digits and the three marks "_.-" stay, a blank becomes "+", and other bytes become "%"
// with two upper-case hex digits. The control row passes its length of 4 explicitly, because a
// string built from the literal alone would end at the zero byte. The row with byte 0xFF checks
// that a byte above 0x7F is not treated as a negative number.
INSTANTIATE_TEST_SUITE_P(
    , EncodeComponentTest,
    ::testing::Values(EncodingCase{"empty", "", ""}, EncodingCase{"letters_and_digits", "AZaz09", "AZaz09"},
                      EncodingCase{"three_kept_marks", "_.-", "_.-"},
                      EncodingCase{"blank_becomes_plus", "a b", "a+b"},
                      EncodingCase{"other_unreserved_marks_are_escaped", "~*'!()", "%7E%2A%27%21%28%29"},
                      EncodingCase{"form_delimiters", "&=+%", "%26%3D%2B%25"},
                      EncodingCase{"path_and_query_marks", "/?#:", "%2F%3F%23%3A"},
                      EncodingCase{"control_bytes", std::string("\n\r\t\0", 4), "%0A%0D%09%00"},
                      EncodingCase{"korean_upper_case_hex", "적립", "%EC%A0%81%EB%A6%BD"},
                      EncodingCase{"high_byte", "\xff", "%FF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds a time point from wall-clock parts in the machine's zone. The formatter converts back
// with the same zone, so the texts expected in the table hold whatever TZ is.
std::chrono::system_clock::time_point local_time(int y, int mo, int d, int h, int mi, int s, int micros) {
    std::tm tm{};
    // The C library counts years from 1900 and months from 0: 2026 is stored as 126 and December
    // as 11.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A negative value lets mktime work out whether daylight saving time applies; 0 would state
    // that it does not.
    tm.tm_isdst = -1;
    // mktime yields whole seconds, so the microseconds are added afterwards.
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::microseconds(micros);
}

struct FieldCase {
    const char* name;
    api::FieldValue value;
    std::string encoded;
};

class FieldValueTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldValueTest, EncodesTheValue) {
    // Encoded as the one field "v", so the comparison covers the value together with the name and
    // equals sign in front of it.
    EXPECT_EQ(api::form_encode({{"v", GetParam().value}}), "v=" + GetParam().encoded);
}

// A whole second is written without a fraction. Otherwise the fraction has six digits padded with
// zeros on the left: 120 microseconds give ".000120". The blank between date and time then becomes
// "+" and the colons become %3A.
INSTANTIATE_TEST_SUITE_P(
    , FieldValueTest,
    ::testing::Values(
        FieldCase{"zero", 0LL, "0"}, FieldCase{"negative", -42LL, "-42"},
        FieldCase{"large", 9999998LL, "9999998"}, FieldCase{"empty_text", std::string(), ""},
        FieldCase{"whole_second_has_no_fraction", api::LocalDateTime{local_time(2026, 3, 5, 7, 8, 9, 0)},
                  "2026-03-05+07%3A08%3A09"},
        FieldCase{"microseconds_six_digits", api::LocalDateTime{local_time(2026, 12, 31, 23, 59, 58, 120)},
                  "2026-12-31+23%3A59%3A58.000120"},
        FieldCase{"afternoon_on_24_hour_clock", api::LocalDateTime{local_time(2026, 1, 2, 15, 4, 5, 999999)},
                  "2026-01-02+15%3A04%3A05.999999"}),
    [](const auto& info) { return std::string(info.param.name); });

// The tests run with TZ=Asia/Seoul (UTC+9, no daylight saving time): in UTC a universal-time
// conversion would pass every other local-time case as well.
TEST(LocalDateTime, IsTheWallClockOfTheMachinesZone) {
    const auto epoch = std::chrono::system_clock::from_time_t(0);
    EXPECT_EQ(api::format_local_datetime(epoch), "1970-01-01 09:00:00")
        << "is TZ=Asia/Seoul set for this test?";
    // The epoch shows as 09:00 in this zone; 15 hours later it is 24:00, so the date must move on
    // to 2 January with the time at midnight.
    EXPECT_EQ(api::format_local_datetime(epoch + std::chrono::hours(15) + std::chrono::microseconds(5)),
              "1970-01-02 00:00:00.000005");
}

TEST(FormEncode, JoinsFieldsWithAmpersandAndEncodesNames) {
    EXPECT_EQ(api::form_encode({}), "");
    // The three fields cover a name that needs encoding, a number, and an empty value that still
    // leaves "p=" in the result.
    EXPECT_EQ(api::form_encode({{"a b", "1"}, {"n", 5LL}, {"p", ""}}), "a+b=1&n=5&p=");
}

} // namespace

// Whether a server took a request that got no status line tells staff "not made" from "unknown".
struct ReachCase {
    const char* name;
    Primary primary;
    // Swaps the backup for a dead port, so the request can fail there as well without being taken.
    bool backupRefused;
    bool answered; // the backup's answer came
    // True also when it is merely possible that the primary has the request. A silent primary
    // counts, because the connection stood and the request could be written to it.
    bool primaryTook;
    bool backupTook;
};

void PrintTo(const ReachCase& c, std::ostream* os) {
    *os << c.name;
}

class ReachTest : public ServerRequestTest, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(ReachTest, TellsWhichServerTookTheRequest) {
    const ReachCase& c = GetParam();
    base::set_timing({.connectTimeout = 500ms, .requestTimeout = 1000ms});
    testsupport::SilentServer silent;
    // Picks the primary's address by case. The silent server is created for each case but used by
    // the silent one alone.
    const std::string primaryUrl = c.primary == Primary::Refused  ? url_on(testsupport::refused_port())
                                   : c.primary == Primary::Silent ? silent.base_url()
                                                                  : primary.base_url();
    // Takes effect only in the rows that leave the fixture's primary in place; the others send
    // nothing to this server.
    primary.on("POST", "saving/", reset_after_reading());
    backup.on("POST", "saving/", {200, "{}"});
    api::set_server_urls(
        {primaryUrl, c.backupRefused ? url_on(testsupport::refused_port()) : backup.base_url()});
    testing::internal::CaptureStdout();
    try {
        const api::Answer answer = api::saving(kToken, 3, "01012345678", kTag);
        // Each of the two ways out checks the expected outcome first, so a row that expects an
        // answer fails if the call throws, and the other way round.
        EXPECT_TRUE(c.answered);
        EXPECT_EQ(answer.server, api::Server::Backup);
        EXPECT_EQ(answer.primary_took, c.primaryTook);
    } catch (const api::RequestFailure& failure) {
        EXPECT_FALSE(c.answered);
        EXPECT_EQ(failure.primary_took, c.primaryTook);
        EXPECT_EQ(failure.backup_took, c.backupTook);
        // not_sent() must hold exactly when neither server can have the request, which is when
        // telling staff "not made" is true.
        EXPECT_EQ(failure.not_sent(), !c.primaryTook && !c.backupTook);
    }
    testing::internal::GetCapturedStdout();
}

// In the last three rows the primary may hold the saving. They end in failure with backup_took
// false, whether the backup would have refused or answered.
INSTANTIATE_TEST_SUITE_P(
    , ReachTest,
    ::testing::Values(
        ReachCase{"both_refused", Primary::Refused, true, false, false, false},
        ReachCase{"primary_refused_backup_answers", Primary::Refused, false, true, false, false},
        ReachCase{"primary_lost_the_answer_backup_refused", Primary::Scripted, true, false, true, false},
        // A change the primary took is looked up by its caller before it goes anywhere else.
        ReachCase{"primary_lost_the_answer_backup_not_asked", Primary::Scripted, false, false, true, false},
        ReachCase{"primary_silent_backup_refused", Primary::Silent, true, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerRequestTest, BusyObserverSeesEachRequestStartAndEnd) {
    std::vector<bool> seen;
    // The observer holds a reference to the local vector, so it is removed below before the vector
    // goes away.
    api::set_busy_observer([&](bool busy) { seen.push_back(busy); });
    primary.on("GET", "stores/me/", {200, "{}"});
    stores_me();
    use(url_on(testsupport::refused_port()));
    backup.on("GET", "stores/me/", {200, "{}"});
    testing::internal::CaptureStdout();
    stores_me();
    testing::internal::GetCapturedStdout();
    api::set_busy_observer({});
    // Two calls give two pairs. The second call tried the primary and then the backup, yet reports
    // one start and one end, so a failover does not flicker.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
}

// A slow answer: the thread runs the while-waiting hook until it comes, and a request asked for
// from within the hook is refused before anything reaches a server.
TEST_F(ServerRequestTest, ASlowAnswerRunsTheHookAndRefusesARequestFromIt) {
    testsupport::ScriptedAnswer slow{200, R"({"slow":true})"};
    slow.delay = 300ms;
    primary.on("GET", "stores/me/", slow);
    int calls = 0, refused = 0;
    // The hook refers to local counters and to the fixture, so it is cleared right after the call,
    // before they can go out of scope.
    api::set_while_waiting([&] {
        ++calls;
        try {
            // Asks without a tag, so the refusals write nothing to stdout, which this test does
            // not capture.
            stores_me(std::nullopt);
        } catch (const api::RequestFailure& failure) {
            // Adds 1 when the failure says that nothing was sent and 0 otherwise. The later check
            // that refused equals calls therefore covers every run of the hook.
            refused += failure.not_sent();
        }
    });
    const api::Answer answer = stores_me();
    api::set_while_waiting({});
    EXPECT_EQ(answer.body, R"({"slow":true})");
    // 300 ms at 20 ms apiece would be about 15 runs; asking for more than 5 leaves room for a slow
    // machine.
    EXPECT_GT(calls, 5) << "a hook every 20 ms or so over 300 ms";
    EXPECT_EQ(refused, calls);
    EXPECT_EQ(primary.requests().size(), 1u);
    EXPECT_TRUE(backup.requests().empty());
}

// The route of a change's look-ups and of its one send to the backup.
TEST_F(ServerRequestTest, RouteScopesChooseTheServers) {
    primary.on("GET", "stores/me/", {200, R"({"from":"primary"})"});
    backup.on("GET", "stores/me/", {200, R"({"from":"backup"})"});
    {
        // The route holds for as long as this object lives, hence the extra block around it. The
        // next call after the block goes to the primary again, which shows that the scope put the
        // old order back.
        const api::RouteScope route(api::ServerOrder::BackupFirst);
        const api::Answer answer = stores_me();
        EXPECT_EQ(answer.server, api::Server::Backup);
        EXPECT_EQ(answer.body, R"({"from":"backup"})");
    }
    EXPECT_EQ(stores_me().server, api::Server::Primary);
    // From here on the backup cannot answer. Under BackupOnly the request must then fail, even
    // though the primary is up and could serve it.
    backup.stop_listening();
    {
        const api::RouteScope route(api::ServerOrder::BackupOnly);
        testing::internal::CaptureStdout();
        EXPECT_THROW(stores_me(), api::RequestFailure);
        testing::internal::GetCapturedStdout();
    }
    // The one request is the call made between the two scopes. BackupFirst had its answer from the
    // backup and did not go on to the primary.
    EXPECT_EQ(primary.requests().size(), 1u);
}

TEST_F(ServerRequestTest, NothingIsSentOnceTheBudgetIsSpent) {
    primary.on("POST", "saving/", {200, "{}"});
    // The second argument is the moment after which no attempt may start. It is set to now, so it
    // has passed by the time the saving is tried, and the scope lasts to the end of the test.
    const api::RouteScope route(api::ServerOrder::PrimaryFirst, std::chrono::steady_clock::now());
    testing::internal::CaptureStdout();
    try {
        api::saving(kToken, 1, "01012345678", kTag);
        ADD_FAILURE() << "sent after the budget";
    } catch (const api::RequestFailure& failure) {
        EXPECT_TRUE(failure.not_sent());
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(primary.requests().empty());
    EXPECT_TRUE(backup.requests().empty());
}

TEST_F(ServerRequestTest, AnAnswerCarriesTheServersDate) {
    primary.on("GET", "stores/me/", {200, "{}"});
    const api::Answer answer = stores_me();
    ASSERT_TRUE(answer.server_date.has_value());
    const auto apart = *answer.server_date - answer.received_at;
    // Both times come from the same machine, but an HTTP date has whole seconds, so it may lag by
    // almost one second. Two seconds also allow for the transfer, and the absolute value permits
    // either order.
    EXPECT_LT(std::chrono::abs(apart), std::chrono::seconds(2));
}

struct DateCase {
    const char* name;
    const char* text;
    bool reads;
    // Seconds since 1970 in UTC, compared only when the text is expected to parse; the rejected
    // rows carry 0 as a filler.
    long long epoch;
};

class HttpDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(HttpDate, ReadsTheFormsHttpAllows) {
    const auto when = api::parse_http_date(GetParam().text);
    // Ends the test on a mismatch. Past this point a value is present exactly in the rows that
    // should parse, and the check below is skipped for the others.
    ASSERT_EQ(when.has_value(), GetParam().reads);
    if (when) {
        EXPECT_EQ(std::chrono::system_clock::to_time_t(*when), GetParam().epoch);
    }
}

// The same instant in its three notations must give the same number; the second has a two-digit
// year, 94 for 1994, and the third pads the day with a blank. 30 February 2024 must be refused and
// not rolled over to 1 March, which was a Friday and so would even fit the weekday given.
INSTANTIATE_TEST_SUITE_P(
    , HttpDate,
    ::testing::Values(DateCase{"imf_fixdate", "Sun, 06 Nov 1994 08:49:37 GMT", true, 784111777},
                      DateCase{"leap_day", "Thu, 29 Feb 2024 00:00:00 GMT", true, 1709164800},
                      DateCase{"not_a_day", "Fri, 30 Feb 2024 00:00:00 GMT", false, 0},
                      // The two older forms HTTP still asks a recipient to read.
                      DateCase{"rfc850", "Sunday, 06-Nov-94 08:49:37 GMT", true, 784111777},
                      DateCase{"asctime", "Sun Nov  6 08:49:37 1994", true, 784111777},
                      DateCase{"garbage", "yesterday-ish", false, 0}, DateCase{"empty", "", false, 0},
                      DateCase{"other_zone", "Sun, 06 Nov 1994 08:49:37 KST", false, 0},
                      DateCase{"hour_25", "Sun, 06 Nov 1994 25:49:37 GMT", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });
