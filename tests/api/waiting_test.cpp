// The wait of a request without a network or a toolkit: libcurl's multi interface stood in for by a
// transfer that ends after a given number of turns, so that the same checks run where no libcurl is
// installed (the Windows build under Wine).
#include "api/answer.h"
#include "api/waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One transfer in flight on a pretend multi handle.
struct Pretend {
    int turns_left = 0; // multi_perform calls until the transfer is done
    CURLcode result = CURLE_OK;
    CURLMcode add = CURLM_OK;
    CURL* in = nullptr;
    int removed = 0;
    std::vector<int> poll_timeouts;
    CURLMsg done{};
    bool reported = false;
};
Pretend pretend;
CURL* const kEasy = reinterpret_cast<CURL*>(0x1000);
CURLM* const kMulti = reinterpret_cast<CURLM*>(0x2000);

CURLMcode add_handle(CURLM*, CURL* easy) {
    if (pretend.add != CURLM_OK)
        return pretend.add;
    if (pretend.in)
        return CURLM_ADDED_ALREADY;
    pretend.in = easy;
    return CURLM_OK;
}
CURLMcode remove_handle(CURLM*, CURL* easy) {
    if (pretend.in == easy)
        pretend.in = nullptr;
    ++pretend.removed;
    return CURLM_OK;
}
CURLMcode perform(CURLM*, int* running) {
    if (pretend.turns_left > 0)
        --pretend.turns_left;
    *running = pretend.turns_left > 0 ? 1 : 0;
    return CURLM_OK;
}
CURLMcode poll(CURLM*, curl_waitfd*, unsigned, int timeout_ms, int*) {
    pretend.poll_timeouts.push_back(timeout_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 2)));
    return CURLM_OK;
}
CURLMsg* info_read(CURLM*, int* left) {
    *left = 0;
    if (pretend.turns_left > 0 || pretend.reported)
        return nullptr;
    pretend.reported = true;
    pretend.done.msg = CURLMSG_DONE;
    pretend.done.easy_handle = pretend.in;
    pretend.done.data.result = pretend.result;
    return &pretend.done;
}
const char* strerror_of(CURLMcode) {
    return "refused by the test";
}

api::curl::Library pretend_library() {
    api::curl::Library lib{};
    lib.multi_add_handle = &add_handle;
    lib.multi_remove_handle = &remove_handle;
    lib.multi_perform = &perform;
    lib.multi_poll = &poll;
    lib.multi_info_read = &info_read;
    lib.multi_strerror = &strerror_of;
    return lib;
}

class WaitingTest : public ::testing::Test {
protected:
    void SetUp() override { pretend = Pretend{}; }
    const api::curl::Library lib = pretend_library();
};

struct TransferCase {
    const char* name;
    int turns;
    bool hook;
    CURLcode result;
    bool hookCalled;
};

class TransferTest : public WaitingTest, public ::testing::WithParamInterface<TransferCase> {};

// The transfer's own result comes back whatever the hook did, the handle leaves the multi handle,
// and the hook runs only for a wait that lasted.
TEST_P(TransferTest, RunsToTheEndAndLeavesTheHandle) {
    const TransferCase& c = GetParam();
    pretend.turns_left = c.turns;
    pretend.result = c.result;
    int calls = 0;
    std::function<void()> hook;
    if (c.hook)
        hook = [&] { ++calls; };
    EXPECT_EQ(api::curl::run_transfer(lib, kMulti, kEasy, hook, 1ms), c.result);
    EXPECT_EQ(calls > 0, c.hookCalled);
    EXPECT_EQ(pretend.in, nullptr);
    EXPECT_EQ(pretend.removed, 1);
    EXPECT_FALSE(api::transfer_waiting());
    for (const int timeout : pretend.poll_timeouts)
        EXPECT_EQ(timeout, c.hook ? 1 : 1000) << "a poll without a hook need not come back early";
}

INSTANTIATE_TEST_SUITE_P(
    , TransferTest,
    ::testing::Values(TransferCase{"answered_at_once_never_sees_the_hook", 1, true, CURLE_OK, false},
                      TransferCase{"slow_answer_runs_the_hook", 40, true, CURLE_OK, true},
                      TransferCase{"slow_failure_runs_the_hook", 40, true, CURLE_OPERATION_TIMEDOUT, true},
                      TransferCase{"no_hook_plain_wait", 40, false, CURLE_OK, false},
                      TransferCase{"no_hook_failure", 5, false, CURLE_COULDNT_CONNECT, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A request asked for by something the hook runs is refused before it sends anything, and the
// wait it came from goes on to its own answer.
TEST_F(WaitingTest, ATransferStartedFromTheHookIsRefused) {
    pretend.turns_left = 40;
    int refused = 0;
    const auto hook = [&] {
        EXPECT_TRUE(api::transfer_waiting());
        try {
            api::curl::run_transfer(lib, kMulti, kEasy, {}, 1ms);
        } catch (const api::RequestFailure& failure) {
            EXPECT_TRUE(failure.not_sent());
            ++refused;
        }
    };
    EXPECT_EQ(api::curl::run_transfer(lib, kMulti, kEasy, hook, 1ms), CURLE_OK);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(pretend.removed, 1);
}

TEST_F(WaitingTest, AHookThatThrowsLeavesNoHandleBehind) {
    pretend.turns_left = 40;
    EXPECT_THROW(api::curl::run_transfer(
                     lib, kMulti, kEasy, [] { throw std::runtime_error("handler failed"); }, 1ms),
                 std::runtime_error);
    EXPECT_EQ(pretend.in, nullptr);
    EXPECT_FALSE(api::transfer_waiting());
}

TEST_F(WaitingTest, AHandleTheMultiRefusesIsARequestFailure) {
    pretend.add = CURLM_OUT_OF_MEMORY;
    try {
        api::curl::run_transfer(lib, kMulti, kEasy, {}, 1ms);
        FAIL() << "no failure";
    } catch (const api::RequestFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("refused by the test"), std::string::npos);
        EXPECT_TRUE(failure.not_sent());
    }
    EXPECT_EQ(pretend.removed, 0);
}

// One wait from the first request of a piece of work to its last: the busy observer hears its
// start and end once, and phases only while it lasts.
TEST(WaitSpanTest, NestedSpansAreOneWaitAndPhasesComeInside) {
    std::vector<std::string> seen;
    api::set_busy_observer([&](bool busy) { seen.push_back(busy ? "busy" : "idle"); });
    api::set_wait_phase_observer([&](api::WaitPhase phase) {
        seen.push_back(phase == api::WaitPhase::CheckingBackup ? "backup" : "other");
    });
    api::announce_wait_phase(api::WaitPhase::CheckingBackup); // no wait: nobody to tell
    {
        const api::WaitSpan change;
        { const api::WaitSpan send; }
        api::announce_wait_phase(api::WaitPhase::CheckingBackup);
        { const api::WaitSpan lookUp; }
    }
    { const api::WaitSpan next; }
    api::set_busy_observer({});
    api::set_wait_phase_observer({});
    EXPECT_EQ(seen, (std::vector<std::string>{"busy", "backup", "idle", "busy", "idle"}));
}

// The outermost span decides whether staff's keys wait for the request.
TEST(WaitSpanTest, TheOutermostSpanSaysWhetherTheKeypadIsHeld) {
    std::vector<api::WaitKind> seen;
    api::set_busy_observer([&](bool busy) {
        if (busy)
            seen.push_back(api::current_wait_kind());
    });
    {
        const api::WaitSpan tablet(api::WaitKind::Background);
        const api::WaitSpan request; // the request's own span inside the task's
        EXPECT_EQ(api::current_wait_kind(), api::WaitKind::Background);
    }
    EXPECT_EQ(api::current_wait_kind(), api::WaitKind::HoldsKeypad);
    { const api::WaitSpan change; }
    api::set_busy_observer({});
    EXPECT_EQ(seen, (std::vector<api::WaitKind>{api::WaitKind::Background, api::WaitKind::HoldsKeypad}));
}

} // namespace
