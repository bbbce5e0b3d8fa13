// The fake server's gateway answers and its clock: what a client receives, and whether the record
// says the server made the change.
#include "support/fake_server.h"
#include "support/http_call.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testsupport::FakeServer;
using testsupport::Gateway;
using testsupport::ScriptedAnswer;

// One row of the table: the scripted answer, what the client must then see (status, gatewayPage)
// and what the record must say (applied). The two sides are stated apart because a client can get
// an error, or nothing, after the change was made.
struct Case {
    const char* name;
    ScriptedAnswer answer;
    long status; // 0: no status line came
    bool applied;
    // Chooses between checking for the gateway's HTML page and comparing the body with the
    // scripted one.
    bool gatewayPage;
};

ScriptedAnswer dropped() {
    ScriptedAnswer a;
    a.drop = true;
    return a;
}

// The 200 with "{}" stands for the server behind the gateway. The client never receives it, since
// the gateway's answer replaces it once the delay has passed.
ScriptedAnswer through_gateway(int status, bool applied, std::chrono::milliseconds delay = 0ms) {
    ScriptedAnswer a{200, "{}", delay};
    a.gateway = Gateway{status, applied};
    return a;
}

class AnswerTest : public testing::TestWithParam<Case> {};

TEST_P(AnswerTest, ClientSeesTheAnswerAndTheRecordSaysWhetherTheChangeWasMade) {
    const Case& c = GetParam();
    FakeServer server;
    server.on("POST", "saving/", c.answer);
    const auto result =
        testsupport::http_call(server.base_url() + "saving/", "phone_number=01012345678&count=1");
    EXPECT_EQ(result.status, c.status);
    const auto requests = server.requests();
    // Stops here on a wrong count, because the next lines index the first record.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "phone_number=01012345678&count=1");
    EXPECT_EQ(requests[0].applied, c.applied);
    EXPECT_EQ(server.times_applied("POST", "saving/"), c.applied ? 1u : 0u);
    // "point_saving/" ends in "saving/", so this also shows that the path is compared whole and
    // not by its ending.
    EXPECT_EQ(server.times_applied("POST", "point_saving/"), 0u);
    if (c.gatewayPage) {
        EXPECT_EQ(result.content_type, "text/html");
        // The space after the number makes the title hold exactly this status followed by more
        // text, as in "<title>504 ".
        EXPECT_NE(result.body.find("<title>" + std::to_string(c.status) + " "), std::string::npos)
            << result.body;
        // The gateway's page must not come before the scripted delay, 300 ms in the late 504 case
        // and zero in the others.
        EXPECT_GE(result.took, c.answer.delay);
    } else if (c.status != 0) {
        // A dropped request (status 0) skips this, as there is no answer whose body could be
        // compared.
        EXPECT_EQ(result.body, c.answer.body);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, AnswerTest,
    testing::Values(Case{"answered", {200, "{}"}, 200, true, false},
                    Case{"refused", {400, R"({"detail":"bad"})"}, 400, false, false},
                    Case{"server_error", {500, "{}"}, 500, false, false},
                    Case{"taken_then_dropped", dropped(), 0, true, false},
                    Case{"gateway_502_after_applying", through_gateway(502, true), 502, true, true},
                    Case{"gateway_503_without_applying", through_gateway(503, false), 503, false, true},
                    Case{"gateway_504_late_after_applying", through_gateway(504, true, 300ms), 504, true,
                         true},
                    Case{"gateway_502_without_applying", through_gateway(502, false), 502, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The day bench's stores answer through the responder: its gateway answers are recorded the same.
TEST(FakeServerTest, ResponderGatewayAnswersAreRecordedAsTheScriptsAre) {
    FakeServer server;
    int calls = 0;
    server.set_responder([&](const testsupport::RecordedRequest&) -> std::optional<ScriptedAnswer> {
        // Only the first request counts as applied: calls becomes 1 and gives 504 with the change
        // made, then 2 and 3 give 503 without it. Hence one applied among three records below.
        const bool first = ++calls == 1;
        return through_gateway(first ? 504 : 503, first);
    });
    EXPECT_EQ(testsupport::http_call(server.base_url() + "saving/", "count=1").status, 504);
    EXPECT_EQ(testsupport::http_call(server.base_url() + "saving/", "count=1").status, 503);
    // Without a body http_call sends a GET, so this request differs from the others in method and
    // path, yet the responder still decides its answer.
    EXPECT_EQ(testsupport::http_call(server.base_url() + "pos_stamp/01012345678").status, 503);
    EXPECT_EQ(server.times_applied("POST", "saving/"), 1u);
    EXPECT_EQ(server.requests().size(), 3u);
    server.clear_requests();
    EXPECT_EQ(server.times_applied("POST", "saving/"), 0u);
}

TEST(FakeServerTest, DateHeaderAndRecordFollowTheServersClock) {
    // The nine hours are converted to seconds because a braced list in a range-for needs elements
    // of one type.
    for (const std::chrono::seconds offset : {0s, 600s, -600s, std::chrono::seconds(9h)}) {
        SCOPED_TRACE(offset.count());
        FakeServer server;
        server.set_clock_offset(offset);
        server.on("GET", "stores/me/", {200, "{}"});
        const auto before = std::chrono::system_clock::now();
        const auto result = testsupport::http_call(server.base_url() + "stores/me/");
        const auto after = std::chrono::system_clock::now();
        ASSERT_TRUE(result.date);
        // The header has whole seconds.
        const auto date = std::chrono::system_clock::from_time_t(*result.date);
        // The lower bound is floored because the header drops fractions: a request begun at
        // 12:00:00.7 may carry 12:00:00. The upper bound needs no such allowance, as dropping a
        // fraction only makes the date earlier.
        EXPECT_GE(date, std::chrono::floor<std::chrono::seconds>(before + offset));
        EXPECT_LE(date, after + offset);
        const auto recorded = server.requests().at(0).server_time;
        EXPECT_GE(recorded, before + offset);
        EXPECT_LE(recorded, after + offset);
        EXPECT_GE(server.server_clock(), after + offset);
    }
}

} // namespace
