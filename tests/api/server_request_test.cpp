#include "api/endpoints.h"
#include "api/server_request.h"
#include "support/fake_server.h"

#include <gtest/gtest.h>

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

std::string url_on(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/api/v1/";
}

class ServerRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        api::set_timeouts({2000ms, 10000ms});
        use(primary.base_url());
    }
    void TearDown() override { api::set_timeouts({}); }

    void use(const std::string& primary_url) { api::set_server_urls({primary_url, backup.base_url()}); }

    api::Answer stores_me(const std::optional<std::string>& tag = "Unexpected error5:",
                          bool backup_allowed = true) {
        return api::serverRequest(Method::GET, "stores/me/", {{"count", 0LL}}, kToken, tag, backup_allowed);
    }

    FakeServer primary;
    FakeServer backup;
};

// One line per failed primary: the caller's tag, a blank, and curl's text.
void expect_one_diagnostic(const std::string& out, const std::string& tag) {
    EXPECT_TRUE(std::regex_match(
        out, std::regex(std::regex_replace(tag, std::regex(R"([\[\]().*+?^$|\\])"), R"(\$&)") + " [^\n]+\n")))
        << "stdout was: " << out;
}

TEST_F(ServerRequestTest, RefusedPrimaryWritesOneLineAndTakesTheBackupsAnswer) {
    use(url_on(testsupport::refused_port()));
    backup.on("GET", "stores/me/", {200, R"({"from":"backup"})"});

    testing::internal::CaptureStdout();
    const api::Answer answer = stores_me();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"from":"backup"})");
    expect_one_diagnostic(out, "Unexpected error5:");
    EXPECT_NE(out.find("onnect"), std::string::npos) << out; // curl's own words about the refusal
}

// Every way of getting no answer from the primary sends the identical request once to the backup;
// the following request starts at the primary again.
struct LostPrimary {
    const char* name;
    ScriptedAnswer first_answer;
};

class LostPrimaryTest : public ServerRequestTest, public ::testing::WithParamInterface<LostPrimary> {};

TEST_P(LostPrimaryTest, GoesToTheBackupOnceThenStartsAtThePrimaryAgain) {
    api::set_timeouts({2000ms, 1000ms});
    primary.on("GET", "stores/me/", GetParam().first_answer);
    primary.on("GET", "stores/me/", {200, R"({"from":"primary"})"});
    backup.on("GET", "stores/me/", {200, R"({"from":"backup"})"});

    testing::internal::CaptureStdout();
    EXPECT_EQ(stores_me().body, R"({"from":"backup"})");
    const std::string out = testing::internal::GetCapturedStdout();
    expect_one_diagnostic(out, "Unexpected error5:");

    api::set_timeouts({2000ms, 10000ms});
    testing::internal::CaptureStdout();
    EXPECT_EQ(stores_me().body, R"({"from":"primary"})");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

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

INSTANTIATE_TEST_SUITE_P(, LostPrimaryTest,
                         ::testing::Values(LostPrimary{"dropped_after_the_request", {200, "", 0ms, true}},
                                           LostPrimary{"answer_later_than_the_time_out",
                                                       {200, "{}", 5000ms}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerRequestTest, AnErrorStatusFromThePrimaryIsAnAnswer) {
    const int statuses[] = {500, 404, 201};
    for (int status : statuses)
        primary.on("GET", "stores/me/", {status, "oops"});
    for (int status : statuses) {
        testing::internal::CaptureStdout();
        const api::Answer answer = stores_me();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(answer.body, "oops");
    }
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
    api::set_server_urls({refused, refused});
    testing::internal::CaptureStdout();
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
    EXPECT_EQ(stores_me(std::nullopt).status, 200);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ServerRequestTest, ForbiddenBackupIsNeverContacted) {
    primary.on("GET", "stores/me/", {200, "", 0ms, true});
    testing::internal::CaptureStdout();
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
    api::set_timeouts({300ms, 1000ms});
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
    EXPECT_EQ(r.header("Content-Length"), "7");
    EXPECT_EQ(r.header("Authorization"), "Token " + kToken);
    EXPECT_FALSE(r.has_header("Expect"));
    EXPECT_FALSE(r.has_header("Transfer-Encoding"));
    const auto content_type = std::find_if(r.headers.begin(), r.headers.end(),
                                           [](const auto& h) { return h.first == "Content-type"; });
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
    EXPECT_EQ(requests[0].connection, requests[1].connection);
}

// A connection kept from an earlier answer may be closed under the next request; that request
// must still end at the backup, not as a failure. (curl first retries once on a fresh connection,
// as it must for a keep-alive connection the server closed while idle.)
TEST_F(ServerRequestTest, AnswerLostOnAKeptConnectionGoesToTheBackup) {
    primary.on("GET", "stores/me/", {200, "one"});
    primary.on("GET", "stores/me/", {200, "", 0ms, true});
    backup.on("GET", "stores/me/", {200, "from backup"});
    EXPECT_EQ(stores_me().body, "one");
    testing::internal::CaptureStdout();
    EXPECT_EQ(stores_me().body, "from backup");
    expect_one_diagnostic(testing::internal::GetCapturedStdout(), "Unexpected error5:");
    EXPECT_EQ(backup.requests().size(), 1u);
}

TEST_F(ServerRequestTest, LoginWithEmptyPasswordSendsTheFieldAndNoAuthorization) {
    primary.on("POST", "token-auth/", {200, R"({"token":"t"})"});
    EXPECT_EQ(api::token_auth("store1", "", "Unexpected error1:").status, 200);
    const auto r = primary.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/v1/token-auth/");
    EXPECT_EQ(r.body, "username=store1&password=");
    EXPECT_FALSE(r.has_header("Authorization"));
    EXPECT_EQ(r.header("Content-type"), kContentType);
}

TEST_F(ServerRequestTest, KoreanLoginIdIsSentAsUpperCasePercentEncodedUtf8) {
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
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_EQ(r.header("Content-type"), kContentType);
    EXPECT_EQ(r.header("Authorization"), "Token " + kToken);
}

TEST_F(ServerRequestTest, TokenWithALineBreakIsRefusedBeforeSending) {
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

std::chrono::system_clock::time_point local_time(int y, int mo, int d, int h, int mi, int s, int micros) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::microseconds(micros);
}

struct FieldCase {
    const char* name;
    api::FieldValue value;
    std::string encoded;
};

class FieldValueTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldValueTest, EncodesTheValue) {
    EXPECT_EQ(api::form_encode({{"v", GetParam().value}}), "v=" + GetParam().encoded);
}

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

TEST(FormEncode, JoinsFieldsWithAmpersandAndEncodesNames) {
    EXPECT_EQ(api::form_encode({}), "");
    EXPECT_EQ(api::form_encode({{"a b", "1"}, {"n", 5LL}, {"p", ""}}), "a+b=1&n=5&p=");
}

} // namespace
