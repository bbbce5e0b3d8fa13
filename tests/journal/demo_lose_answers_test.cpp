// The demo server's lose-answers switch, which lets the demo show a double: a share of the change
// requests is applied and then left without any answer, while look-ups and cancels are answered.
// Its gateway-errors switch applies a share and answers it with a gateway's 502, 503 or 504.
#include "demo_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// One request on a connection of its own; everything the server sent until it closed.
std::string exchange(std::uint16_t port, const std::string& method, const std::string& target,
                     const std::string& token = "", const std::string& form = "") {
    // Returns an empty string when the server closes without answering, which is how the tests
    // recognise a lost answer.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The text returned here is not empty, so a server that cannot be reached is never taken for
    // one that lost its answer.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "connect failed";
    }
    // Connection: close matters: the reading loop below ends only when the server closes, not at
    // the end of a body.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.empty())
        request += "Authorization: Token " + token + "\r\n";
    request +=
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) +
        "\r\n\r\n" + form;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    // recv gives 0 once the server has closed and -1 on an error; either ends the loop with
    // whatever came before.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

nlohmann::json body(const std::string& answer) {
    // Skips the four characters of the blank line that ends the headers. It is meant for answered
    // requests: for an empty answer npos + 4 wraps to 3, and substr throws std::out_of_range.
    return nlohmann::json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
}

// Each test calls start() with its own percentages, then works through save() and history(), which
// use the token from that login and the same phone number.
class LoseAnswers : public testing::Test {
protected:
    void start(int percent, int gatewayPercent = 0) {
        demo::ServerOptions options;
        options.lose_answers_percent = percent;
        options.gateway_errors_percent = gatewayPercent;
        server = std::make_unique<demo::DemoServer>(options);
        server->start();
        const std::string login = exchange(server->port(), "POST", "/api/v1/token-auth/", "",
                                           "username=stamp-hand&password=hand1234");
        // rfind with position 0 can match only at the start, so this is a prefix test. The login
        // has to be answered even at 100 percent, or no test could get its token.
        ASSERT_EQ(login.rfind("HTTP/1.1 200", 0), 0u) << login;
        token = body(login).at("token").get<std::string>();
    }

    std::string save(long long count) {
        return exchange(server->port(), "POST", "/api/v1/saving/", token,
                        "count=" + std::to_string(count) + "&phone_number=01055556666");
    }

    nlohmann::json history() {
        return body(exchange(server->port(), "GET", "/api/v1/pos_stamp/01055556666", token)).at("results");
    }

    std::unique_ptr<demo::DemoServer> server;
    std::string token;
};

} // namespace

TEST_F(LoseAnswers, EveryChangeIsAppliedAndItsAnswerLost) {
    start(100);
    EXPECT_EQ(save(2), "");
    EXPECT_EQ(save(3), "");
    // The look-up is answered, and shows both savings made.
    const nlohmann::json results = history();
    // The list runs newest first: the saving of 3, made last, is at index 0.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].at("save_stamp"), 3);
    EXPECT_EQ(results[1].at("save_stamp"), 2);
    // The cancel of a double is answered, so that it can be made.
    const long long newest = results[0].at("id").get<long long>();
    const std::string cancel =
        exchange(server->port(), "POST", "/api/v1/pos_stamp_cancel/" + std::to_string(newest), token);
    EXPECT_EQ(cancel.rfind("HTTP/1.1 200", 0), 0u) << cancel;
    // Two savings less the cancelled one: the cancel took effect as well as being answered.
    EXPECT_EQ(history().size(), 1u);
    // A refused change changed nothing and is answered.
    const std::string refused =
        exchange(server->port(), "POST", "/api/v1/saving/", token, "count=2&phone_number=12");
    // The number 12 is turned down with a 4xx status even though every applied change loses its
    // answer here.
    EXPECT_EQ(refused.rfind("HTTP/1.1 4", 0), 0u) << refused;
}

// The share is spread evenly rather than drawn at random: at 50 percent changes 1 and 3 are
// answered, 2 and 4 are not, and all four are in the history.
TEST_F(LoseAnswers, AShareLosesThatManyInTurn) {
    start(50);
    EXPECT_NE(save(1), "");
    EXPECT_EQ(save(1), "");
    EXPECT_NE(save(1), "");
    EXPECT_EQ(save(1), "");
    EXPECT_EQ(history().size(), 4u);
}

TEST_F(LoseAnswers, IsSwitchedWhileRunning) {
    start(0);
    EXPECT_NE(save(1), "");
    const std::string on = exchange(server->port(), "POST", "/demo/lose-answers", "", "percent=100");
    EXPECT_EQ(on.rfind("HTTP/1.1 200", 0), 0u) << on;
    EXPECT_EQ(save(1), "");
    // Out of range on both sides, empty, a value that decodes to "5%", a missing percent field,
    // and a broken escape. None may alter the setting, which the lost answer after the loop
    // confirms is still 100.
    for (const char* bad :
         {"percent=101", "percent=-1", "percent=", "percent=5%25", "other=1", "percent=%zz"}) {
        const std::string refused = exchange(server->port(), "POST", "/demo/lose-answers", "", bad);
        EXPECT_EQ(refused.rfind("HTTP/1.1 400", 0), 0u) << bad << ": " << refused;
    }
    EXPECT_EQ(save(1), "");
    exchange(server->port(), "POST", "/demo/lose-answers", "", "percent=0");
    EXPECT_NE(save(1), "");
    // One saving before the switch, two while answers were lost and one after: all four were
    // applied.
    EXPECT_EQ(history().size(), 4u);
}

TEST_F(LoseAnswers, GatewayErrorsComeAfterTheChangeWasMade) {
    start(0, 100);
    // At 100 percent the three gateway statuses come in turn, starting with 502, so the order of
    // this list matters.
    for (const std::string status :
         {"502 Bad Gateway", "503 Service Temporarily Unavailable", "504 Gateway Time-out"}) {
        const std::string answer = save(2);
        EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + status.substr(0, 3), 0), 0u) << answer;
        EXPECT_NE(answer.find("Content-Type: text/html"), std::string::npos) << answer;
        EXPECT_NE(answer.find(std::string("<title>") + status + "</title>"), std::string::npos) << answer;
    }
    // Look-ups and cancels pass, and show every saving made.
    EXPECT_EQ(history().size(), 3u);
    const std::string refused =
        exchange(server->port(), "POST", "/api/v1/saving/", token, "count=2&phone_number=12");
    EXPECT_EQ(refused.rfind("HTTP/1.1 4", 0), 0u) << refused;
    // Switched off while running; a half meets every other change.
    const std::string off = exchange(server->port(), "POST", "/demo/gateway-errors", "", "percent=50");
    EXPECT_EQ(off.rfind("HTTP/1.1 200", 0), 0u) << off;
    // At 50 percent the first change is answered normally and the second gets the error. The
    // statuses have gone round once by now, so it is 502 again.
    EXPECT_EQ(save(1).rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(save(1).rfind("HTTP/1.1 502", 0), 0u);
    EXPECT_EQ(
        exchange(server->port(), "POST", "/demo/gateway-errors", "", "percent=101").rfind("HTTP/1.1 400", 0),
        0u);
    // Three savings from the loop and these two; the refused one and the rejected switch add
    // nothing.
    EXPECT_EQ(history().size(), 5u);
}

struct PathCase {
    const char* method;
    const char* path;
    bool loses;
};

class ChangePaths : public testing::TestWithParam<PathCase> {};

// Asks the deciding function directly, without a server. Method and path both count: a POST to
// /api/v1/saving/ may lose its answer, but a GET there may not, nor a POST to /saving/ without the
// prefix.
TEST_P(ChangePaths, OnlyChangesMayLoseTheirAnswer) {
    EXPECT_EQ(demo::may_lose_answer(GetParam().method, GetParam().path), GetParam().loses) << GetParam().path;
}

// Similar paths fall on different sides: point_saving may lose its answer, cnf_point_saving may
// not. Logins, look-ups, cancels and the demo's own switches are always answered.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangePaths,
    testing::Values(
        PathCase{"POST", "/api/v1/saving/", true}, PathCase{"POST", "/api/v1/point_saving/", true},
        PathCase{"POST", "/api/v1/point_using/", true}, PathCase{"POST", "/api/v1/pos_req_saving/", true},
        PathCase{"POST", "/api/v1/req_point_saving/", true},
        PathCase{"POST", "/api/v1/coupons/31/use/", true}, PathCase{"GET", "/api/v1/saving/", false},
        PathCase{"POST", "/api/v1/token-auth/", false}, PathCase{"POST", "/api/v1/point_info/", false},
        PathCase{"POST", "/api/v1/pos_saving/", false}, PathCase{"POST", "/api/v1/cnf_point_saving/", false},
        PathCase{"POST", "/api/v1/pos_cancel_saving/", false},
        PathCase{"POST", "/api/v1/pos_stamp_cancel/5", false},
        PathCase{"POST", "/api/v1/pos_point_cancel/5", false},
        PathCase{"GET", "/api/v1/coupons/01012345678", false},
        PathCase{"GET", "/api/v1/pos_stamp/01012345678", false},
        PathCase{"POST", "/demo/stop-listening", false}, PathCase{"POST", "/saving/", false}));
