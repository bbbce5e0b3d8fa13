#pragma once
// The cooperative loop: tasks, a flag, sleeps, running until a body ends, and starting tasks for an
// owner. asio only; the application that pumps the GUI toolkits is in tidewheel.h.
#include "loop/loop_fwd.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace loop {

using TaskFactory = std::function<TaskBody()>;

// The thread's default loop: every caller on one thread gets the same object.
Loop& default_loop();

// A running task: its owner, whether it is done, and how it ended.
class Task : public std::enable_shared_from_this<Task> {
public:
    const void* obj = nullptr; // owner, compared by identity

    bool done() const { return m_done; }
    bool cancelled() const { return m_cancelled; }
    std::exception_ptr failure() const { return m_failure; } // set when it ended with another failure
    void cancel();                                           // requests cancellation; no-op once done
    void add_done_callback(std::function<void(std::shared_ptr<Task>)> callback);

private:
    friend std::shared_ptr<Task> create_task(Loop&, TaskBody);
    void start(TaskBody body);
    void finish(std::exception_ptr outcome);

    struct State;
    std::shared_ptr<State> m_state;
    bool m_done = false;
    bool m_cancelled = false;
    std::exception_ptr m_failure;
};
using TaskPtr = std::shared_ptr<Task>;

// Creates a task on the loop; its first step runs at a later turn, never inside this call.
// Done callbacks run at the loop's turn after the task has ended.
TaskPtr create_task(Loop& loop, TaskBody body);

// A flag that tasks can wait for.
class Flag {
public:
    explicit Flag(Loop& loop);
    void set();
    bool is_set() const { return m_set; }
    TaskBody wait();

private:
    asio::steady_timer m_timer;
    bool m_set = false;
};

// A timed sleep on the current task's loop.
TaskBody sleep_for(std::chrono::steady_clock::duration duration);

// Runs the loop until the given task body has ended. A failure that escapes a callback is
// reported on the error stream and the loop goes on; a failure of the body itself is rethrown,
// a cancelled body ends in asio::system_error (operation_aborted).
void run_until_complete(Loop& loop, TaskBody body);

// Start a task for an owner on the running TidewheelApp: fail with "Create a 'TidewheelApp' first"
// unless wx's current application is one, else forward to it.
void StartCoroutine(TaskBody body, const void* obj);
void StartCoroutine(TaskFactory factory, const void* obj);
// Cancels the owner's tasks that have not ended; nothing when there is no TidewheelApp.
void cancel_owned_tasks(const void* obj);

} // namespace loop
