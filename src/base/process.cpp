/*
 * Keeps a list of steps under a mutex and runs them, last added first, before _Exit ends the
 * process without destructors. The mutex is let go while a step runs, so a step may use the list
 * itself.
 */
#include "base/process.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

namespace base {
namespace {
std::function<void(int)>& hook() {
    static std::function<void(int)> h;
    return h;
}

struct EndSteps {
    std::mutex mutex;
    // Ids are not used twice, so removing a step that has already run removes nothing.
    std::uint64_t next = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> steps;
};
EndSteps& end_steps() {
    static EndSteps s;
    return s;
}
} // namespace

std::uint64_t add_end_step(std::function<void()> step) {
    EndSteps& s = end_steps();
    const std::lock_guard lock(s.mutex);
    s.steps.emplace_back(s.next, std::move(step));
    return s.next++;
}

void remove_end_step(std::uint64_t id) {
    EndSteps& s = end_steps();
    const std::lock_guard lock(s.mutex);
    std::erase_if(s.steps, [id](const auto& step) { return step.first == id; });
}

void run_end_steps() {
    EndSteps& s = end_steps();
    for (;;) {
        std::function<void()> step;
        {
            // Taken out before it runs: a step may remove itself or others.
            const std::lock_guard lock(s.mutex);
            // Looked at afresh on each turn: a step added by a running step is run as well.
            if (s.steps.empty())
                return;
            step = std::move(s.steps.back().second);
            s.steps.pop_back();
        }
        try {
            step();
        } catch (...) {
            // The end goes on: the other steps still have their files to close.
        }
    }
}

void end_process(int status) {
    if (hook()) {
        hook()(status);
        return;
    }
    run_end_steps();
    std::cout.flush();
    std::cerr.flush();
    // Flushes the C output streams, which _Exit is not bound to do.
    std::fflush(nullptr);
    std::_Exit(status);
}

void set_end_process_hook(std::function<void(int)> h) {
    hook() = std::move(h);
}
} // namespace base
