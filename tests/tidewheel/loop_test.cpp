// The loop without any application object: tasks, flags, sleeps, running until a body ends, and
// the module-level entry points refusing to work before a TidewheelApp exists.
#include "tidewheel/tidewheel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace tidewheel {

using namespace loop;
namespace {

// Suspends its caller once: the post puts the resumption in the loop's queue, so what follows the
// co_await runs in a later handler and the tests get a step boundary without a timer.
TaskBody yield_turn() {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

// Polls one handler at a time so that tests can say at which turn something happened.
bool turn(Loop& loop) {
    // An asio loop that has run out of work counts as stopped, and its poll and run calls return
    // at once until restart() is called. The same holds for the two helpers below.
    loop.restart();
    // poll_one() does not block. False means that no handler was ready, though timers may still be
    // pending.
    return loop.poll_one() > 0;
}

// Returns only when no work is left, so it waits for pending sleeps as well. Use it only where
// each task can reach its end.
void run_until_idle(Loop& loop) {
    loop.restart();
    loop.run();
}

// Runs what is ready without waiting: a task waiting for a flag keeps the loop busy forever.
void drain(Loop& loop) {
    loop.restart();
    loop.poll();
}

// One entry point to be called without an application. It is handed two flags so that the test can
// tell a factory that was called from a body that ran.
struct NoAppCase {
    const char* name;
    std::function<void(bool& factoryCalled, bool& bodyRan)> call;
};

void PrintTo(const NoAppCase& c, std::ostream* os) {
    *os << c.name;
}

TaskBody marks(bool& ran) {
    ran = true;
    co_return;
}

class NoAppTest : public testing::TestWithParam<NoAppCase> {};

// Each entry point has to throw before it touches what it was given: the factory stays uncalled
// and the body unstarted.
TEST_P(NoAppTest, FailsAndStartsNothing) {
    bool factoryCalled = false;
    bool bodyRan = false;
    try {
        GetParam().call(factoryCalled, bodyRan);
        FAIL() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Create a 'TidewheelApp' first");
    }
    // Work queued in spite of the exception would show only once the loop runs, so the loop gets
    // its chance before the flags are read.
    run_until_idle(default_loop());
    EXPECT_FALSE(factoryCalled);
    EXPECT_FALSE(bodyRan);
}

INSTANTIATE_TEST_SUITE_P(WithoutApp, NoAppTest,
                         testing::Values(NoAppCase{"StartCoroutineBody",
                                                   [](bool&, bool& ran) {
                                                       // Calling marks(ran) only creates the coroutine; its
                                                       // first line waits for a loop to start it, so ran
                                                       // stays false here.
                                                       StartCoroutine(marks(ran), nullptr);
                                                   }},
                                         NoAppCase{"StartCoroutineFactory",
                                                   [](bool& called, bool& ran) {
                                                       StartCoroutine(TaskFactory([&] {
                                                                          called = true;
                                                                          return marks(ran);
                                                                      }),
                                                                      nullptr);
                                                   }},
                                         NoAppCase{"AsyncBind",
                                                   [](bool& called, bool& ran) {
                                                       AsyncBind(
                                                           wxEVT_BUTTON,
                                                           [&](std::shared_ptr<wxEvent>) {
                                                               called = true;
                                                               return marks(ran);
                                                           },
                                                           nullptr);
                                                   }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultLoop, OnePerThread) {
    Loop* mine = &default_loop();
    EXPECT_EQ(mine, &default_loop());
    Loop* other = nullptr;
    // The join makes the write to other visible before it is read. Only the addresses are
    // compared; the other thread's loop is not used after its thread has ended.
    std::thread([&] { other = &default_loop(); }).join();
    EXPECT_NE(mine, other);
}

// create_task only queues the first step. Even a body without a suspension point, such as marks,
// has not begun when the call returns.
TEST(Task, FirstStepRunsAtALaterTurn) {
    Loop loop;
    bool ran = false;
    auto task = create_task(loop, marks(ran));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(task->done());
    run_until_idle(loop);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(task->done());
}

TaskBody starts_another(Loop& loop, bool& ran, bool& ranInside) {
    // asio runs a co_spawn'ed body inline when asked from inside the running loop.
    create_task(loop, marks(ran));
    // Copies the flag straight after create_task, while this step is still running: true would
    // mean that the new body ran inline.
    ranInside = ran;
    co_return;
}

TEST(Task, StartedFromARunningStepWaitsForALaterTurn) {
    Loop loop;
    bool ran = false;
    // Starts as true so that the check below also fails if starts_another never reaches its copy.
    bool ranInside = true;
    create_task(loop, starts_another(loop, ran, ranInside));
    run_until_idle(loop);
    EXPECT_FALSE(ranInside);
    EXPECT_TRUE(ran);
}

// Separates two moments: the turn in which the body ends and the later turn in which its callbacks
// are called.
TEST(Task, DoneCallbacksRunAtALaterTurnThanTheEnd) {
    Loop loop;
    bool ran = false;
    auto task = create_task(loop, marks(ran));
    int calls = 0;
    task->add_done_callback([&](TaskPtr ended) {
        EXPECT_EQ(ended, task);
        ++calls;
    });
    // Stops at the very turn that ends the task, with nothing run after it. The assertion leaves
    // the test if no handler is ready, where the loop would otherwise spin forever.
    while (!task->done())
        ASSERT_TRUE(turn(loop));
    EXPECT_EQ(calls, 0);
    run_until_idle(loop);
    EXPECT_EQ(calls, 1);

    // A callback added after the end is not called inside add_done_callback either.
    task->add_done_callback([&](TaskPtr) { ++calls; });
    EXPECT_EQ(calls, 1);
    run_until_idle(loop);
    EXPECT_EQ(calls, 2);
}

enum class Ending { Result, Failure, Cancelled };

// The body is kept as a function because each test makes its own Loop and the coroutine has to be
// created for that one. cancelBeforeStart cancels before the loop has run at all, cancelAfterStart
// once the body is suspended.
struct OutcomeCase {
    const char* name;
    std::function<TaskBody(Loop&)> body;
    bool cancelAfterStart;
    bool cancelBeforeStart;
    Ending ending;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

TaskBody returns(Loop&) {
    co_await yield_turn();
}

// Yields first, so the exception leaves a resumed step and not the first one.
TaskBody throws(Loop&) {
    co_await yield_turn();
    throw std::runtime_error("task broke");
}

// The hour is there to be cut short: a cancel that did not reach the sleep would leave
// run_until_idle waiting for all of it.
TaskBody sleeps_long(Loop&) {
    co_await sleep_for(1h);
}

// Nobody sets the flag, so cancellation is the only way out. The flag lives in the coroutine's own
// frame and lasts as long as the wait on it.
TaskBody waits_for_a_flag(Loop& loop) {
    Flag never(loop);
    co_await never.wait();
}

// A cancelled sleep throws a std::system_error. Catching it and returning, with no further
// co_await, ends the body normally, which is why its case expects Result and not Cancelled.
TaskBody swallows_cancellation(Loop&) {
    try {
        co_await sleep_for(1h);
    } catch (const std::system_error&) {
    }
}

class OutcomeTest : public testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTest, EndsAsExpected) {
    const auto& c = GetParam();
    Loop loop;
    auto task = create_task(loop, c.body(loop));
    if (c.cancelBeforeStart)
        task->cancel();
    if (c.cancelAfterStart) {
        // Five turns let the body start and reach its wait. The result of turn() is ignored
        // because the loop may have nothing ready before the fifth.
        for (int i = 0; i < 5; ++i)
            turn(loop);
        ASSERT_FALSE(task->done());
        task->cancel();
    }
    run_until_idle(loop);
    ASSERT_TRUE(task->done());
    EXPECT_EQ(task->cancelled(), c.ending == Ending::Cancelled);
    // A cancelled task has no failure, so a null failure() alone does not mean success;
    // cancelled() has to be asked too.
    EXPECT_EQ(task->failure() != nullptr, c.ending == Ending::Failure);
    task->cancel(); // a no-op once done
    EXPECT_EQ(task->cancelled(), c.ending == Ending::Cancelled);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, OutcomeTest,
    testing::Values(OutcomeCase{"Result", returns, false, false, Ending::Result},
                    OutcomeCase{"Failure", throws, false, false, Ending::Failure},
                    OutcomeCase{"CancelledInSleep", sleeps_long, true, false, Ending::Cancelled},
                    OutcomeCase{"CancelledWaitingForFlag", waits_for_a_flag, true, false, Ending::Cancelled},
                    OutcomeCase{"CancelledBeforeFirstStep", sleeps_long, false, true, Ending::Cancelled},
                    OutcomeCase{"SwallowedCancellationIsAResult", swallows_cancellation, true, false,
                                Ending::Result}),
    [](const auto& info) { return std::string(info.param.name); });

// marks has no co_await at which a cancel could take hold, so ran stays false only if the first
// step itself is skipped.
TEST(Task, CancelledBeforeFirstStepNeverRuns) {
    Loop loop;
    bool ran = false;
    auto task = create_task(loop, marks(ran));
    task->cancel();
    run_until_idle(loop);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(task->cancelled());
}

TaskBody waits_then_counts(Flag& flag, int& woken) {
    co_await flag.wait();
    ++woken;
}

// Uses drain and not run_until_idle, because the two waiting tasks would keep run() from returning
// before the flag is set.
TEST(Flag, WakesEveryWaiterOnceSetAndStaysSet) {
    Loop loop;
    Flag flag(loop);
    int woken = 0;
    auto first = create_task(loop, waits_then_counts(flag, woken));
    auto second = create_task(loop, waits_then_counts(flag, woken));
    drain(loop); // both are waiting now; the loop has no other work
    EXPECT_EQ(woken, 0);
    flag.set();
    EXPECT_TRUE(flag.is_set());
    drain(loop);
    EXPECT_EQ(woken, 2);
    EXPECT_FALSE(first->failure());
    EXPECT_FALSE(second->failure());

    // This wait begins after set(), and no second set() follows. The count goes from 2 to 3 only
    // because the flag stays set.
    auto late = create_task(loop, waits_then_counts(flag, woken));
    drain(loop);
    EXPECT_EQ(woken, 3);
}

TaskBody waits_then_marks(Flag& flag, bool& wentOn) {
    co_await flag.wait();
    wentOn = true;
}

// The wait has already ended (its completion is queued) when the cancel comes, as when an owner
// is destroyed in the same turn: the body must not go on into code that touches that owner.
TEST(Flag, SetThenCancelledBeforeTheWaiterResumesEndsCancelled) {
    Loop loop;
    Flag flag(loop);
    bool wentOn = false;
    auto task = create_task(loop, waits_then_marks(flag, wentOn));
    drain(loop);
    ASSERT_FALSE(task->done());
    flag.set();
    // No turn of the loop lies between set() and cancel(), so the waiter has not resumed yet when
    // the cancel arrives.
    task->cancel();
    drain(loop);
    EXPECT_TRUE(task->cancelled());
    EXPECT_FALSE(task->failure());
    EXPECT_FALSE(wentOn);
}

TaskBody sleeps_then_marks(std::chrono::milliseconds duration, bool& ran) {
    co_await sleep_for(duration);
    ran = true;
}

TEST(Task, SleepThatHasFiredThenCancelledBeforeItResumesEndsCancelled) {
    Loop loop;
    bool wentOn = false;
    // Long enough that starting the task cannot also see the sleep end, even on a loaded machine.
    constexpr auto sleep = 100ms;
    auto task = create_task(loop, sleeps_then_marks(sleep, wentOn));
    drain(loop);
    ASSERT_FALSE(task->done());
    // Expires before the task's sleep, so one pass of the timers, once both are due, queues this
    // handler first and the sleep's completion right behind it.
    asio::steady_timer canceller(loop, std::chrono::steady_clock::now());
    canceller.async_wait([&](std::error_code) { task->cancel(); });
    // The loop is not polled meanwhile, so both timers fall due unseen: the canceller at about 0
    // ms, the task's sleep at about 100 ms, and the thread wakes at about 120 ms.
    std::this_thread::sleep_for(sleep + 20ms);
    run_until_idle(loop);
    ASSERT_TRUE(task->done());
    EXPECT_TRUE(task->cancelled());
    EXPECT_FALSE(wentOn);
}

// The one-hour sleeper is still pending when the 1 ms body ends. The call must return then,
// without waiting for the loop to run dry and without ending the other task.
TEST(RunUntilComplete, ReturnsWhenTheBodyEndsAndLeavesOtherTasks) {
    Loop loop;
    bool longRan = false;
    bool shortRan = false;
    auto other = create_task(loop, sleeps_then_marks(std::chrono::hours(1), longRan));
    run_until_complete(loop, sleeps_then_marks(1ms, shortRan));
    EXPECT_TRUE(shortRan);
    EXPECT_FALSE(longRan);
    EXPECT_FALSE(other->done());
}

TEST(RunUntilComplete, RethrowsTheBodysFailure) {
    Loop loop;
    EXPECT_THROW(
        {
            try {
                run_until_complete(loop, throws(loop));
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "task broke");
                // The inner catch checks the text and the rethrow lets EXPECT_THROW check the
                // type.
                throw;
            }
        },
        std::runtime_error);
}

TaskBody turns(int count) {
    for (int i = 0; i < count; ++i)
        co_await yield_turn();
}

TEST(RunUntilComplete, ReportsAFailingCallbackAndGoesOn) {
    Loop loop;
    // Ends after one yield, so its throwing callback runs long before the 20 ms body is over and
    // the loop has to carry on past it.
    auto failing = create_task(loop, turns(1));
    failing->add_done_callback([](TaskPtr) { throw std::runtime_error("callback broke"); });
    bool afterwards = false;
    auto later = create_task(loop, sleeps_then_marks(1ms, afterwards));

    testing::internal::CaptureStderr();
    run_until_complete(loop, sleeps_then_marks(20ms, afterwards));
    const std::string errors = testing::internal::GetCapturedStderr();

    // Both sleepers write to the same flag, so it proves nothing about this task; done() shows
    // that it finished after the callback had thrown.
    EXPECT_TRUE(later->done());
    EXPECT_NE(errors.find("callback broke"), std::string::npos) << errors;
    // The first and the last occurrence are at the same position, so the message was reported
    // exactly once.
    EXPECT_EQ(errors.find("callback broke"), errors.rfind("callback broke")) << errors;
}

TEST(Construction, WithoutADisplayFailsWithTheToolkitsReason) {
    // The process's own environment: nothing else in this executable needs a display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    try {
        TidewheelApp app;
        FAIL() << "started without a display";
    } catch (const std::runtime_error& error) {
        // wx's own words, without the time stamp and level that its log lines carry.
        EXPECT_STREQ(error.what(), "Unable to initialize GTK+, is DISPLAY set properly?");
    }
    // The destructor of an object whose constructor threw does not run, so the registration has to
    // be gone by the end of the failed construction itself.
    EXPECT_EQ(wxApp::GetInstance(), nullptr);
}

} // namespace
} // namespace tidewheel
