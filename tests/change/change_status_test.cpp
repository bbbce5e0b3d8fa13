// Every status a change's send can get, read for what it says, through the change place against two
// scripted servers: a 2xx is the answer of a made change (never looked up, never sent again), a 4xx
// the server's refusal with its reason kept, anything else (or no status line) a change the server
// may have made, looked up before anything is sent again. Each row's journal keeps the status.
#include "change/change.h"

#include "api/endpoints.h"
#include "api/server_request.h"
#include "base/timing.h"
#include "support/fake_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>

using namespace std::chrono_literals;
using change::Result;
using change::StatusClass;
using testsupport::FakeServer;
using testsupport::ScriptedAnswer;

namespace {

const std::string customer = "01012345678";

// Written with its zone, as a saving is proven only by a time that says which clock it is on.
std::string now_created() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The history after the send: the saving there (made) or not.
ScriptedAnswer history(bool made) {
    nlohmann::json results = nlohmann::json::array();
    if (made)
        results.push_back({{"id", 1064},
                           {"created", now_created()},
                           {"customer", {{"phone_number", customer}}},
                           {"save_stamp", 5}});
    return {200, nlohmann::json{{"count", results.size()}, {"results", results}}.dump()};
}

struct StatusCase {
    const char* name;
    int status; // 0: the server takes the request and closes without a status line
    std::string body;
    bool made;                          // what the history shows after the send
    Result result;                      // what staff read
    std::size_t lookups;                // history look-ups made
    std::size_t backup_sends;           // the saving sent again to the backup
    std::optional<std::string> refusal; // the reason kept
    std::optional<int> row_status;      // the journal row's status
    journal::Outcome row_outcome;
};

class StatusClasses : public testing::TestWithParam<StatusCase> {
protected:
    void SetUp() override {
        api::set_server_urls({primary.base_url(), backup.base_url()});
        base::set_timing({.connectTimeout = 2000ms, .requestTimeout = 10000ms, .pollInterval = 1ms});
    }
    void TearDown() override { base::set_timing({}); }

    static std::size_t count(const FakeServer& server, const std::string& target) {
        std::size_t n = 0;
        for (const auto& r : server.requests())
            n += r.target == "/api/v1/" + target;
        return n;
    }

    FakeServer primary;
    FakeServer backup;
    testsupport::TempFolder folder{"change-status"};
};

} // namespace

TEST_P(StatusClasses, EachStatusIsReadForWhatItSays) {
    const StatusCase& c = GetParam();
    ScriptedAnswer answer{c.status, c.body};
    answer.drop = c.status == 0;
    if (c.body.starts_with("<"))
        answer.content_type = "text/html";
    primary.on("POST", "saving/", answer);
    backup.on("POST", "saving/", {200, "{}"});
    primary.on("GET", "pos_stamp/" + customer, history(c.made));
    backup.on("GET", "pos_stamp/" + customer, history(c.made));

    journal::Journal journal(folder / "journal");
    change::Intent intent;
    intent.kind = journal::Kind::StampSaving;
    intent.token = "t";
    intent.phone = customer;
    intent.figure = 5;
    intent.send = [] { return api::saving("t", 5, customer, std::nullopt); };
    const change::Outcome outcome = change::make(intent, &journal);
    outcome.record();

    EXPECT_EQ(outcome.result, c.result) << outcome.reason;
    EXPECT_EQ(count(primary, "pos_stamp/" + customer) + count(backup, "pos_stamp/" + customer), c.lookups);
    EXPECT_EQ(count(primary, "saving/"), 1u);
    EXPECT_EQ(count(backup, "saving/"), c.backup_sends);
    EXPECT_EQ(outcome.refusal, c.refusal);
    const auto row = journal.row(outcome.row);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, c.row_status);
    EXPECT_EQ(row->outcome, c.row_outcome);
    if (c.refusal) {
        EXPECT_NE(row->detail.find(*c.refusal), std::string::npos) << row->detail;
    }
    if (c.status != 0 && change::status_class(c.status) == StatusClass::Unusable && c.made) {
        // The row says what came.
        EXPECT_NE(row->detail.find("응답 " + std::to_string(c.status)), std::string::npos) << row->detail;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusClasses,
    testing::Values(
        // 2xx: made, whatever the body; nothing is looked up or sent again.
        StatusCase{"200", 200, "{}", true, Result::Done, 0, 0, std::nullopt, 200, journal::Outcome::Done},
        StatusCase{"201", 201, R"({"id":1064})", true, Result::Done, 0, 0, std::nullopt, 201,
                   journal::Outcome::Done},
        StatusCase{"204", 204, "", true, Result::Done, 0, 0, std::nullopt, 204, journal::Outcome::Done},
        // 4xx: the server's no, with its reason when it gives one.
        StatusCase{"409_with_detail", 409, R"({"detail":"이미 처리된 요청입니다."})", false, Result::Refused,
                   0, 0, "이미 처리된 요청입니다.", 409, journal::Outcome::Refused},
        StatusCase{"422_field_error", 422, R"({"count":["1 이상이어야 합니다."]})", false, Result::Refused, 0,
                   0, "count: 1 이상이어야 합니다.", 422, journal::Outcome::Refused},
        StatusCase{"400_without_reason", 400, "<html>400</html>", false, Result::Refused, 0, 0, std::nullopt,
                   400, journal::Outcome::Refused},
        // Anything else: taken without a usable answer, looked up; found made, never sent again.
        StatusCase{"301", 301, "", true, Result::Done, 1, 0, std::nullopt, 301, journal::Outcome::Done},
        StatusCase{"500", 500, "oops", true, Result::Done, 1, 0, std::nullopt, 500, journal::Outcome::Done},
        StatusCase{"503_gateway", 503, "<html>503</html>", true, Result::Done, 1, 0, std::nullopt, 503,
                   journal::Outcome::Done},
        StatusCase{"520", 520, "<html>520</html>", true, Result::Done, 1, 0, std::nullopt, 520,
                   journal::Outcome::Done},
        StatusCase{"524", 524, "<html>524</html>", true, Result::Done, 1, 0, std::nullopt, 524,
                   journal::Outcome::Done},
        StatusCase{"599", 599, "", true, Result::Done, 1, 0, std::nullopt, 599, journal::Outcome::Done},
        StatusCase{"none", 0, "", true, Result::Done, 1, 0, std::nullopt, std::nullopt,
                   journal::Outcome::Done},
        // Looked up and not there: the backup makes it, once.
        StatusCase{"524_not_there", 524, "<html>524</html>", false, Result::Done, 1, 1, std::nullopt, 200,
                   journal::Outcome::Done},
        StatusCase{"none_not_there", 0, "", false, Result::Done, 1, 1, std::nullopt, 200,
                   journal::Outcome::Done}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusClass, ByTheFirstDigitOfTheStatus) {
    for (const long made : {200L, 201L, 202L, 204L, 299L})
        EXPECT_EQ(change::status_class(made), StatusClass::Made) << made;
    for (const long refused : {400L, 401L, 404L, 409L, 422L, 429L, 499L})
        EXPECT_EQ(change::status_class(refused), StatusClass::Refused) << refused;
    for (const long unusable :
         {0L, 100L, 199L, 300L, 301L, 304L, 500L, 502L, 503L, 504L, 520L, 524L, 527L, 599L, 600L})
        EXPECT_EQ(change::status_class(unusable), StatusClass::Unusable) << unusable;
}
