// The day bench's store: the faults it puts in front of the program do what the bench's figures
// assume (what each answer is, whether and when the change is made, the times the history says).
#include "day_store.h"
#include "support/http_call.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace {

using namespace std::chrono_literals;

using Reply = testsupport::HttpResult;

// As a till's program sends it, with its session token; a short time-out, as the bench's.
Reply call(const std::string& url, const std::string& postBody = {}) {
    return testsupport::http_call(url, postBody, 1000ms, {"Authorization: Token till"});
}

// "YYYY-MM-DDTHH:MM:SS+00:00" as a time.
std::time_t utc_time(const std::string& created) {
    std::tm tm{};
    // The first 19 characters hold the date and time, so the cut drops the "+00:00". The result is
    // right only for text written in UTC.
    strptime(created.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    // timegm reads the fields as UTC, where mktime would shift them by the test machine's own
    // zone.
    return timegm(&tm);
}

class DayStoreTest : public ::testing::Test {
protected:
    // Members are built in this order: the store needs both servers, and the till needs the store.
    testsupport::FakeServer primary, backup;
    day::Store store{primary, backup, 20ms, 400ms};
    int till = store.add_till("till", nlohmann::json::object());
    const std::string phone = "01012345678";

    // A UTC clock with no offset is what lets utc_time() ignore the zone. A test that needs
    // another clock sets it again before its first send.
    DayStoreTest() { store.set_server_clock({0min, day::Zone::Utc}); }

    Reply save_stamps(int count) {
        return call(primary.base_url() + "saving/",
                    "count=" + std::to_string(count) + "&phone_number=" + phone);
    }
    // How often the servers hold this till's saving of that many stamps.
    int held(int count) const {
        // The first match decides. A 0 can mean that no such saving is recorded or that it is
        // recorded but not applied.
        for (const day::AppliedChange& c : store.applied_changes())
            if (c.till == till && c.phone == phone && c.figure == count)
                return c.applied;
        return 0;
    }
    // Savings go to the primary but are read back from the backup, so this relies on both showing
    // the same history. A reply without "results" gives null, which counts as empty.
    nlohmann::json history() const {
        return nlohmann::json::parse(call(backup.base_url() + "pos_stamp/" + phone).body)["results"];
    }
};

struct ChangeCase {
    const char* name;
    int operation; // its fault: day::fault_of(operation)
    long status;   // 0: no answer
    int heldAtOnce;
    int heldLater; // once the hold has passed
};

class ChangeFaults : public DayStoreTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeFaults, AnswerAndWhenTheChangeIsMade) {
    const ChangeCase& c = GetParam();
    // The table picks faults by number. If the numbering shifts, the row stops here instead of
    // testing a different fault under the old name.
    ASSERT_EQ(day::fault_name(day::fault_of(c.operation)), std::string(c.name));
    store.begin(till, c.operation, day::fault_of(c.operation));
    const Reply reply = save_stamps(3);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(held(3), c.heldAtOnce);
    // Only a row whose figure changes has to wait, such as operation 20, which goes from 0 to 1.
    // The others are read again at once.
    if (c.heldLater != c.heldAtOnce)
        std::this_thread::sleep_for(day::bench_time(4min) + 300ms);
    EXPECT_EQ(held(3), c.heldLater);
    if (c.status == 409) {
        EXPECT_NE(reply.body.find(day::kRefusalReason), std::string::npos) << reply.body;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DayStore, ChangeFaults,
    ::testing::Values(ChangeCase{"primary answered 201", 1, 201, 1, 1},
                      ChangeCase{"primary refused with 409", 7, 409, 0, 0},
                      ChangeCase{"gateway 520 after applying", 10, 520, 1, 1},
                      ChangeCase{"gateway 524 after applying", 12, 524, 1, 1},
                      ChangeCase{"primary held it, applied after 4 min", 20, 0, 0, 1},
                      ChangeCase{"primary lost the answer, another till saved the same within a second", 22,
                                 0, 1, 1}),
    [](const auto& info) { return "operation_" + std::to_string(info.param.operation); });

// Both times are whole seconds, so the 14 second hold gets a window. Sent at 100.9 reads as 100,
// and applied at 115.0 reads as 115, which gives 15.
TEST_F(DayStoreTest, HeldCopySaysItWasMadeWhenItWasApplied) {
    store.begin(till, 17, day::Fault::HeldShort);
    const std::time_t sent = std::time(nullptr);
    save_stamps(4);
    std::this_thread::sleep_for(day::bench_time(14s) + 200ms);
    const nlohmann::json entries = history();
    ASSERT_FALSE(entries.empty());
    const std::time_t created = utc_time(entries[0]["created"]);
    EXPECT_GE(created - sent, 13);
    EXPECT_LE(created - sent, 16);
}

TEST_F(DayStoreTest, AnotherTillSavesTheSameFigureInTheSameSecond) {
    store.begin(till, 22, day::Fault::OtherTillSameSecond);
    save_stamps(5);
    const nlohmann::json entries = history();
    int fives = 0;
    for (const auto& e : entries)
        fives += e["save_stamp"] == 5;
    EXPECT_EQ(fives, 2);
    EXPECT_EQ(entries[0]["created"], entries[1]["created"]);
    // Both entries share phone, figure and second, so held() can separate them only by till.
    EXPECT_EQ(held(5), 1); // the other till's is not this till's
}

TEST_F(DayStoreTest, HistoryClockAheadOfTheDateHeader) {
    store.set_server_clock({0min, day::Zone::Utc, 8s});
    store.begin(till, 0, day::Fault::None);
    const Reply reply = save_stamps(6);
    ASSERT_EQ(reply.status, 200);
    ASSERT_TRUE(reply.date);
    const long ahead = long(utc_time(history()[0]["created"]) - *reply.date);
    // The expected lead is 8 seconds. A second that turns over between the two stamps can make it
    // 7 or 9.
    EXPECT_GE(ahead, 7);
    EXPECT_LE(ahead, 9);
}

// The polls alternate to show that one count spans both servers. With a count for each, the
// backup's first poll would answer 200, not 500.
TEST_F(DayStoreTest, BadPollsAreTheSecondAndThirdAtEitherServer) {
    store.begin(till, 11, day::Fault::BadPoll);
    const Reply request = call(primary.base_url() + "pos_req_saving/", "count=2");
    ASSERT_EQ(request.status, 200);
    const std::string id = "id=" + std::to_string(nlohmann::json::parse(request.body)["id"].get<long long>());
    EXPECT_EQ(call(primary.base_url() + "pos_saving/", id).status, 200);
    EXPECT_EQ(call(backup.base_url() + "pos_saving/", id).status, 500);
    EXPECT_EQ(call(primary.base_url() + "pos_saving/", id).status, 500);
    EXPECT_EQ(call(backup.base_url() + "pos_saving/", id).status, 200);
}

TEST_F(DayStoreTest, JournalFaultTellsTheBenchWhenThePrimaryTakesTheChange) {
    int told = 0;
    store.on_journal_fault([&] { ++told; });
    store.begin(till, 24, day::Fault::JournalWrite);
    EXPECT_EQ(save_stamps(7).status, 200);
    // The count is read as soon as the reply is back, so the callback has to run before the store
    // answers.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(held(7), 1);
}

} // namespace
