#pragma once
// Ending the process from a close handler or an answered question box.
#include <functional>

namespace core {
// Flushes the standard streams and ends the process with the given status, skipping the
// destructors of the toolkits' globals (their order across Qt and wxWidgets is not ours to rely on).
// With a hook installed (tests), calls the hook instead and returns; callers return right after.
void end_process(int status);
void set_end_process_hook(std::function<void(int)> hook);
} // namespace core
