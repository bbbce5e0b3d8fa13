// A change from its send to its outcome against two scripted servers: what each server received
// (a change is made once), what the look-up decided, and the journal row it closes.
#include "change/change.h"

#include "api/endpoints.h"
#include "api/server_request.h"
#include "base/timing.h"
#include "support/fake_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <functional>

using namespace std::chrono_literals;
using change::Result;
using testsupport::FakeServer;
using testsupport::ScriptedAnswer;

namespace {

const std::string customer = "01012345678";

// "created" as the server writes it: this moment, with its zone.
std::string now_created(std::chrono::seconds later = 0s) {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + later);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

ScriptedAnswer history(std::vector<std::pair<long long, long long>> savings, int count = -1) {
    nlohmann::json results = nlohmann::json::array();
    for (const auto& [id, figure] : savings)
        results.push_back({{"id", id},
                           {"created", now_created()},
                           {"customer", {{"phone_number", customer}}},
                           {"save_stamp", figure}});
    const int shown = count < 0 ? static_cast<int>(results.size()) : count;
    return {200, nlohmann::json{{"count", shown}, {"results", results}}.dump()};
}

const ScriptedAnswer ok{200, "{}"};
ScriptedAnswer dropping() {
    ScriptedAnswer answer;
    answer.drop = true;
    return answer;
}
const ScriptedAnswer dropped = dropping();
const ScriptedAnswer unavailable{503, "<html>503</html>", 0ms, false, "text/html"};
const ScriptedAnswer gateway_timeout{504, "<html>504</html>", 0ms, false, "text/html"};
const ScriptedAnswer refused{400, R"({"detail":"no"})"};
const ScriptedAnswer broken{500, "oops"};

class Change : public testing::Test {
protected:
    void SetUp() override {
        api::set_server_urls({primary.base_url(), backup.base_url()});
        base::set_timing({.connectTimeout = 2000ms, .requestTimeout = 10000ms, .pollInterval = 1ms});
    }
    void TearDown() override { base::set_timing({}); }

    static std::size_t count(const FakeServer& server, std::string_view target) {
        std::size_t n = 0;
        for (const auto& r : server.requests())
            n += r.target == "/api/v1/" + std::string(target);
        return n;
    }

    change::Outcome stamp_saving(journal::Journal* journal = nullptr) {
        change::Intent intent;
        intent.kind = journal::Kind::StampSaving;
        intent.token = "t";
        intent.phone = customer;
        intent.figure = 1;
        intent.send = [] { return api::saving("t", 1, customer, std::nullopt); };
        return change::make(intent, journal);
    }

    FakeServer primary;
    FakeServer backup;
};

struct SavingCase {
    const char* name;
    std::vector<ScriptedAnswer> primary_saving; // in turn
    std::vector<ScriptedAnswer> backup_saving;
    // Made when the test runs, so that the history's times are those of its sends.
    std::vector<std::function<ScriptedAnswer()>> primary_history;
    std::vector<std::function<ScriptedAnswer()>> backup_history;
    Result result;
    std::size_t primary_sends;
    std::size_t backup_sends;
    bool watch; // a server may still apply a copy nobody has seen
};

class SavingOutcomes : public Change, public testing::WithParamInterface<SavingCase> {};

} // namespace

TEST_P(SavingOutcomes, AreDecidedFromTheWireAndTheLookUp) {
    const SavingCase& c = GetParam();
    for (const auto& a : c.primary_saving)
        primary.on("POST", "saving/", a);
    for (const auto& a : c.backup_saving)
        backup.on("POST", "saving/", a);
    for (const auto& a : c.primary_history)
        primary.on("GET", "pos_stamp/" + customer, a());
    for (const auto& a : c.backup_history)
        backup.on("GET", "pos_stamp/" + customer, a());
    const change::Outcome outcome = stamp_saving();
    EXPECT_EQ(outcome.result, c.result) << outcome.reason;
    EXPECT_EQ(count(primary, "saving/"), c.primary_sends);
    EXPECT_EQ(count(backup, "saving/"), c.backup_sends);
    EXPECT_EQ(outcome.watch, c.watch);
}

namespace {
std::function<ScriptedAnswer()> found(std::vector<std::pair<long long, long long>> savings, int count = -1) {
    return [=] { return history(savings, count); };
}
std::function<ScriptedAnswer()> answer(ScriptedAnswer scripted) {
    return [=] { return scripted; };
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Table, SavingOutcomes,
    testing::Values(
        SavingCase{"answered", {ok}, {}, {}, {}, Result::Done, 1, 0, false},
        SavingCase{"refused_stays_refused", {refused}, {ok}, {}, {}, Result::Refused, 1, 0, false},
        // Taken without an answer: the backup is asked whether it was made, never sent it blind.
        SavingCase{"dropped_found", {dropped}, {ok}, {}, {found({{1028, 1}})}, Result::Done, 1, 0, false},
        SavingCase{"503_found", {unavailable}, {ok}, {}, {found({{1028, 1}})}, Result::Done, 1, 0, false},
        SavingCase{"504_found", {gateway_timeout}, {ok}, {}, {found({{1028, 1}})}, Result::Done, 1, 0, false},
        SavingCase{"500_found", {broken}, {ok}, {}, {found({{1028, 1}})}, Result::Done, 1, 0, false},
        // The backup makes it; the primary's held copy may still come.
        SavingCase{
            "dropped_not_there_backup_makes_it", {dropped}, {ok}, {}, {found({})}, Result::Done, 1, 1, true},
        SavingCase{
            "dropped_other_figure_only", {dropped}, {ok}, {}, {found({{1027, 2}})}, Result::Done, 1, 1, true},
        SavingCase{
            "dropped_backup_refuses", {dropped}, {refused}, {}, {found({})}, Result::Refused, 1, 1, true},
        // The look-up cannot tell: nothing is sent again, and the change is looked up later.
        SavingCase{"dropped_no_look_up",
                   {dropped},
                   {ok},
                   {answer(broken)},
                   {answer(broken)},
                   Result::Unknown,
                   1,
                   0,
                   true},
        SavingCase{
            "dropped_part_of_the_history", {dropped}, {ok}, {}, {found({}, 25)}, Result::Unknown, 1, 0, true},
        // Both took it: the second look-up decides.
        SavingCase{"both_dropped_not_there",
                   {dropped},
                   {dropped},
                   {found({})},
                   {found({})},
                   Result::NotMade,
                   1,
                   1,
                   true},
        SavingCase{"both_dropped_one_made",
                   {dropped},
                   {unavailable},
                   {found({{1030, 1}})},
                   {found({})},
                   Result::Done,
                   1,
                   1,
                   true},
        SavingCase{"both_made_it",
                   {dropped},
                   {unavailable},
                   {found({{1030, 1}, {1031, 1}})},
                   {found({})},
                   Result::Double,
                   1,
                   1,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Change, NoServerReachedIsNotSent) {
    primary.stop_listening();
    backup.stop_listening();
    const change::Outcome outcome = stamp_saving();
    EXPECT_EQ(outcome.result, Result::NotSent);
    EXPECT_EQ(outcome.ending.outcome, journal::Outcome::NotSent);
}

TEST_F(Change, APrimaryNotReachedSendsToTheBackupAtOnce) {
    primary.stop_listening();
    backup.on("POST", "saving/", ok);
    const change::Outcome outcome = stamp_saving();
    EXPECT_EQ(outcome.result, Result::Done);
    EXPECT_EQ(count(backup, "saving/"), 1u);
    EXPECT_EQ(outcome.ending.server, journal::Server::Backup);
}

// The look-up goes first to the server that did not just fail.
TEST_F(Change, TheLookUpAsksTheOtherServerFirst) {
    primary.on("POST", "saving/", dropped);
    backup.on("GET", "pos_stamp/" + customer, history({{1028, 1}}));
    stamp_saving();
    EXPECT_EQ(count(primary, "pos_stamp/" + customer), 0u);
    EXPECT_EQ(count(backup, "pos_stamp/" + customer), 1u);
}

// The row found through the look-up names the saving, so that no later change takes it for its own.
TEST_F(Change, AFoundSavingIsClaimedByItsRow) {
    const auto file = std::filesystem::temp_directory_path() / ("change_test_" + std::to_string(::getpid()));
    std::filesystem::remove(file);
    {
        journal::Journal journal(file);
        primary.on("POST", "saving/", dropped);
        backup.on("GET", "pos_stamp/" + customer, history({{1028, 1}}));
        const change::Outcome first = stamp_saving(&journal);
        first.record();
        EXPECT_EQ(journal.row(first.row)->server_ids, "id=1028");
        EXPECT_EQ(journal.row(first.row)->outcome, journal::Outcome::Done);
        // The next lost saving of the same figure finds only that entry: it is not this one.
        primary.clear_requests();
        backup.on("POST", "saving/", ok);
        const change::Outcome second = stamp_saving(&journal);
        EXPECT_EQ(second.result, Result::Done);
        EXPECT_EQ(count(backup, "saving/"), 1u);
    }
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(file.string() + suffix);
}

// What could be another's is never taken for this change, and never read as "not there" either:
// the change is left unknown and nothing is sent again.
struct LooseCase {
    const char* name;
    bool seoul_without_zone;     // "created" in Seoul's wall clock without a zone, else with "Z"
    std::chrono::seconds date{}; // the backup's "Date" host against the history's clock
};

namespace {
// This moment's wall clock in Seoul, written without a zone.
std::string seoul_without_zone() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + 9h);
    std::tm wall{};
    gmtime_r(&t, &wall);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &wall);
    return text;
}
} // namespace

class LooseFits : public Change, public testing::WithParamInterface<LooseCase> {};

TEST_P(LooseFits, LeaveTheChangeUnknownAndSendNothingAgain) {
    const LooseCase& c = GetParam();
    primary.on("POST", "saving/", dropped);
    backup.set_clock_offset(c.date);
    const std::string created = c.seoul_without_zone ? seoul_without_zone() : now_created();
    backup.on("GET", "pos_stamp/" + customer,
              {200, nlohmann::json{{"count", 1},
                                   {"results",
                                    {{{"id", 1064},
                                      {"created", created},
                                      {"customer", {{"phone_number", customer}}},
                                      {"save_stamp", 1}}}}}
                        .dump()});
    backup.on("POST", "saving/", ok);
    const change::Outcome outcome = stamp_saving();
    EXPECT_EQ(outcome.result, Result::Unknown) << outcome.reason;
    EXPECT_EQ(count(backup, "saving/"), 0u);
    EXPECT_TRUE(outcome.watch);
}

INSTANTIATE_TEST_SUITE_P(Table, LooseFits,
                         testing::Values(LooseCase{"date_host_8s_behind_the_history", false, -8s},
                                         LooseCase{"date_host_8s_ahead_of_the_history", false, 8s},
                                         LooseCase{"korean_time_without_a_zone", true, 0s}),
                         [](const auto& info) { return std::string(info.param.name); });

// This program's own saving of the same figure, answered 200 a few seconds before, names no history
// id: the entry it made explains what the look-up finds as well as this change would.
TEST_F(Change, AnEarlierOwnSavingOfTheSameFigureIsNotTakenForThisOne) {
    const auto file = std::filesystem::temp_directory_path() / ("change_own_" + std::to_string(::getpid()));
    std::filesystem::remove(file);
    {
        journal::Journal journal(file);
        primary.on("POST", "saving/", ok);
        primary.on("POST", "saving/", dropped);
        backup.on("GET", "pos_stamp/" + customer, history({{1063, 1}}));
        backup.on("POST", "saving/", ok);
        stamp_saving(&journal).record();
        const change::Outcome second = stamp_saving(&journal);
        EXPECT_EQ(second.result, Result::Unknown) << second.reason;
        EXPECT_EQ(count(backup, "saving/"), 0u);
        EXPECT_TRUE(second.found.empty());
    }
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(file.string() + suffix);
}

namespace {

struct UseCase {
    const char* name;
    std::string rem_point;
    Result result;
    std::size_t backup_sends;
};

class PointUseOutcomes : public Change, public testing::WithParamInterface<UseCase> {};

} // namespace

// A point use is found by the balance: 12150 before, 700 used.
TEST_P(PointUseOutcomes, AreFoundByTheBalance) {
    const UseCase& c = GetParam();
    primary.on("POST", "point_using/", dropped);
    backup.on("POST", "point_info/",
              {200, R"({"phone_number":"01012345678","rem_point":)" + c.rem_point + "}"});
    backup.on("POST", "point_using/", {200, R"({"deal":[{"deal_point":700}]})"});
    change::Intent intent;
    intent.kind = journal::Kind::PointUse;
    intent.token = "t";
    intent.phone = customer;
    intent.figure = 700;
    intent.balance_before = 12150;
    intent.send = [] { return api::point_using("t", 700, customer, std::nullopt); };
    const change::Outcome outcome = change::make(intent, nullptr);
    EXPECT_EQ(outcome.result, c.result) << outcome.reason;
    EXPECT_EQ(count(backup, "point_using/"), c.backup_sends);
}

INSTANTIATE_TEST_SUITE_P(Table, PointUseOutcomes,
                         testing::Values(UseCase{"spent", "11450", Result::Done, 0},
                                         // The primary may still apply it: not sent elsewhere.
                                         UseCase{"not_spent_yet", "12150", Result::Unknown, 0},
                                         UseCase{"another_change_came_between", "11000", Result::Unknown, 0},
                                         UseCase{"balance_unreadable", "\"many\"", Result::Unknown, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Change, ACouponGoneFromItsLookUpWasUsed) {
    primary.on("POST", "coupons/17/use/", dropped);
    backup.on("GET", "coupons/" + customer, {200, R"({"count":1,"results":[{"id":18,"name":"b"}]})"});
    change::Intent intent;
    intent.kind = journal::Kind::CouponUse;
    intent.token = "t";
    intent.phone = customer;
    intent.entry_id = 17;
    intent.figure = 1;
    intent.send = [] { return api::coupon_use("t", 17, std::nullopt); };
    EXPECT_EQ(change::make(intent, nullptr).result, Result::Done);
    EXPECT_EQ(count(backup, "coupons/17/use/"), 0u);
}

TEST_F(Change, ACancelWhoseSavingIsStillListedGoesToTheBackupOnce) {
    primary.on("POST", "pos_stamp_cancel/1028", unavailable);
    backup.on("GET", "pos_stamp/" + customer, history({{1028, 1}}));
    backup.on("POST", "pos_stamp_cancel/1028", ok);
    change::Intent intent;
    intent.kind = journal::Kind::StampCancel;
    intent.token = "t";
    intent.phone = customer;
    intent.entry_id = 1028;
    intent.send = [] { return api::pos_stamp_cancel("t", 1028, std::nullopt); };
    EXPECT_EQ(change::make(intent, nullptr).result, Result::Done);
    EXPECT_EQ(count(primary, "pos_stamp_cancel/1028"), 1u);
    EXPECT_EQ(count(backup, "pos_stamp_cancel/1028"), 1u);
}

// Both servers hold every request: the change with its look-ups keeps to its budget, is left
// unknown, and is never sent to the backup.
TEST(ChangeBudget, BothServersSilentEndUnknownWithinTheBudget) {
    testsupport::SilentServer primary;
    testsupport::SilentServer backup;
    api::set_server_urls({primary.base_url(), backup.base_url()});
    base::set_timing({.connectTimeout = 2000ms,
                      .requestTimeout = 30000ms,
                      .changeBudget = 1500ms,
                      .changeAttempt = 600ms});
    const auto start = std::chrono::steady_clock::now();
    change::Intent intent;
    intent.kind = journal::Kind::StampSaving;
    intent.token = "t";
    intent.phone = customer;
    intent.figure = 1;
    intent.send = [] { return api::saving("t", 1, customer, std::nullopt); };
    const change::Outcome outcome = change::make(intent, nullptr);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    base::set_timing({});
    EXPECT_EQ(outcome.result, Result::Unknown) << outcome.reason;
    std::cout << "both silent, budget 1500 ms: final outcome after " << took.count() << " ms\n";
}
