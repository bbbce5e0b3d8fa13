// The cooperative loop's own pieces: tasks, the flag, sleeps and running until a body ends.
#include "loop/loop.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/cancellation_state.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>

#include <iostream>
#include <system_error>
#include <vector>

namespace loop {

namespace {

bool is_cancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& error) {
        return error.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

// A cancel that arrives after a wait has completed, while its completion is still queued, can no
// longer abort that wait: the frame would resume as if nothing happened and run on past its
// cancellation, into an owner that may already be gone. Every wait of the loop ends through here.
TaskBody end_if_cancelled() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw std::system_error(asio::error::operation_aborted);
}

} // namespace

struct Task::State {
    Loop* loop = nullptr;
    asio::cancellation_signal cancellation;
    bool cancel_requested = false;
    bool started = false;
    std::vector<std::function<void(TaskPtr)>> callbacks;
};

Loop& default_loop() {
    thread_local Loop loop;
    return loop;
}

TaskPtr create_task(Loop& loop, TaskBody body) {
    auto task = std::make_shared<Task>();
    task->m_state = std::make_shared<Task::State>();
    task->m_state->loop = &loop;
    // co_spawn runs the first step inline when called from inside the running loop; the post keeps
    // it for a later turn whoever calls us.
    asio::post(loop, [task, body = std::move(body)]() mutable { task->start(std::move(body)); });
    return task;
}

void Task::start(TaskBody body) {
    if (m_state->cancel_requested) {
        finish(std::make_exception_ptr(std::system_error(asio::error::operation_aborted)));
        return;
    }
    m_state->started = true;
    asio::co_spawn(*m_state->loop, std::move(body),
                   asio::bind_cancellation_slot(
                       m_state->cancellation.slot(),
                       [self = shared_from_this()](std::exception_ptr outcome) { self->finish(outcome); }));
}

void Task::finish(std::exception_ptr outcome) {
    m_done = true;
    if (outcome) {
        // A body that swallows its cancellation and goes on ends with a result like any other.
        if (m_state->cancel_requested && is_cancellation(outcome))
            m_cancelled = true;
        else
            m_failure = outcome;
    }
    for (auto& callback : std::exchange(m_state->callbacks, {}))
        asio::post(*m_state->loop,
                   [callback = std::move(callback), self = shared_from_this()] { callback(self); });
}

void Task::cancel() {
    if (m_done || m_state->cancel_requested)
        return;
    m_state->cancel_requested = true;
    if (m_state->started)
        m_state->cancellation.emit(asio::cancellation_type::terminal);
}

void Task::add_done_callback(std::function<void(std::shared_ptr<Task>)> callback) {
    if (m_done)
        asio::post(*m_state->loop,
                   [callback = std::move(callback), self = shared_from_this()] { callback(self); });
    else
        m_state->callbacks.push_back(std::move(callback));
}

Flag::Flag(Loop& loop)
    : m_timer(loop, asio::steady_timer::time_point::max()) {}

void Flag::set() {
    m_set = true;
    m_timer.cancel();
}

TaskBody Flag::wait() {
    while (!m_set) {
        std::error_code ec;
        co_await m_timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        // The timer never expires by itself: an abort without set() is the waiting task's cancellation.
        if (!m_set && ec == asio::error::operation_aborted)
            throw std::system_error(ec);
        co_await end_if_cancelled();
    }
}

TaskBody sleep_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
    co_await end_if_cancelled();
}

void run_until_complete(Loop& loop, TaskBody body) {
    auto task = create_task(loop, std::move(body));
    bool finished = false;
    task->add_done_callback([&finished, &loop](TaskPtr) {
        finished = true;
        loop.stop();
    });
    loop.restart();
    while (!finished) {
        try {
            loop.run();
        } catch (...) {
            // A failure escaping a callback leaves the loop usable; the other tasks go on.
            std::cerr << "tidewheel: exception in a loop callback: " << describe(std::current_exception())
                      << std::endl;
            continue;
        }
        if (!finished)
            throw std::runtime_error("the loop stopped before the task ended");
    }
    if (task->failure())
        std::rethrow_exception(task->failure());
    if (task->cancelled())
        throw std::system_error(asio::error::operation_aborted);
}

} // namespace loop
