#pragma once
// Ending the process from a close handler or an answered question box.
#include <cstdint>
#include <functional>

namespace base {
// Runs the end steps, flushes the standard streams and ends the process with the given status,
// skipping the destructors of the toolkits' globals (their order across Qt and wxWidgets is not ours
// to rely on). With a hook installed (tests), calls the hook instead and returns; callers return
// right after.
void end_process(int status);
void set_end_process_hook(std::function<void(int)> hook);

// Work that must be done before the process ends, since no destructor runs then: a file closed so
// that its last state is on disk. Steps run once, newest first; a step removed before the end does
// not run. Safe to call from any thread.
std::uint64_t add_end_step(std::function<void()> step);
void remove_end_step(std::uint64_t id);
// What end_process does first; tests call it to see the end's effect without ending.
void run_end_steps();
} // namespace base
