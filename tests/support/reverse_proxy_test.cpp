// Debian's nginx in front of the fake server: a slow answer becomes the gateway's 504 after the
// server took the change, which it received once.
#include "support/fake_server.h"
#include "support/http_call.h"
#include "support/reverse_proxy.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testsupport::FakeServer;
using testsupport::ReverseProxy;

TEST(ReverseProxyTest, SlowAnswerBecomes504AfterTheServerTookTheChangeOnce) {
    FakeServer server;
    server.on("POST", "saving/", {200, "{}", 3s});
    ReverseProxy gateway({.upstream_port = server.port(), .read_timeout = 500ms});
    const auto result =
        testsupport::http_call(gateway.base_url() + "saving/", "phone_number=01012345678&count=1");
    EXPECT_EQ(result.status, 504);
    EXPECT_EQ(result.content_type, "text/html");
    EXPECT_NE(result.body.find("504 Gateway Time-out"), std::string::npos) << result.body;
    EXPECT_GE(result.took, 500ms);
    EXPECT_LT(result.took, 3s);
    // Past the server's own answer: still the one delivery, made.
    EXPECT_EQ(server.wait_for_requests(2, 3s), 1u);
    const auto requests = server.requests();
    EXPECT_EQ(requests.at(0).body, "phone_number=01012345678&count=1");
    EXPECT_EQ(requests.at(0).target, "/api/v1/saving/");
    EXPECT_EQ(server.times_applied("POST", "saving/"), 1u);
    EXPECT_NE(gateway.access_log().find("504 POST /api/v1/saving/"), std::string::npos)
        << gateway.access_log();
    EXPECT_NE(gateway.error_log().find("upstream timed out"), std::string::npos) << gateway.error_log();
}

// The body as the server gave it; the "Date" header is the gateway's own clock, not the server's
// behind it (nginx's default, as a real gateway in front of a server whose clock is off).
TEST(ReverseProxyTest, QuickAnswersPassThroughUnderTheGatewaysOwnDate) {
    FakeServer server;
    server.set_clock_offset(-600s);
    server.on("GET", "stores/me/", {200, R"({"pos_use":false})"});
    ReverseProxy gateway({.upstream_port = server.port()});
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto result = testsupport::http_call(gateway.base_url() + "stores/me/");
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, R"({"pos_use":false})");
    EXPECT_EQ(result.content_type, "application/json");
    ASSERT_TRUE(result.date);
    EXPECT_GE(std::chrono::system_clock::from_time_t(*result.date), before);
    EXPECT_EQ(server.requests().at(0).header("Host"), "127.0.0.1:" + std::to_string(gateway.port()));
}

TEST(ReverseProxyTest, ServerGoneIs502WithNothingReceived) {
    FakeServer server;
    ReverseProxy gateway({.upstream_port = server.port()});
    server.stop_listening();
    const auto result = testsupport::http_call(gateway.base_url() + "saving/", "count=1");
    EXPECT_EQ(result.status, 502);
    EXPECT_TRUE(server.requests().empty());
}

TEST(ReverseProxyTest, StopLeavesNothingListening) {
    FakeServer server;
    ReverseProxy gateway({.upstream_port = server.port()});
    const std::string url = gateway.base_url() + "stores/me/";
    gateway.stop();
    EXPECT_EQ(testsupport::http_call(url).code, CURLE_COULDNT_CONNECT);
    gateway.stop(); // again: nothing to do
}

TEST(ReverseProxyTest, ListensOnTheChosenPort) {
    FakeServer server;
    server.on("GET", "stores/me/", {200, "{}"});
    std::uint16_t chosen = 0;
    {
        ReverseProxy first({.upstream_port = server.port()});
        chosen = first.port();
    }
    ReverseProxy gateway({.upstream_port = server.port(), .port = chosen});
    EXPECT_EQ(gateway.port(), chosen);
    EXPECT_EQ(testsupport::http_call(gateway.base_url() + "stores/me/").status, 200);
}

} // namespace
