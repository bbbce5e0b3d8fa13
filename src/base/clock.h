#pragma once
// The program's one wall clock. The assistant window holds it, and the journal, the journal window
// and the tablet savings read the time through it, so that a test sets the time in one place; an
// empty clock is the system's.
#include <chrono>
#include <functional>

namespace base {

using Clock = std::function<std::chrono::system_clock::time_point()>;

inline std::chrono::system_clock::time_point now(const Clock& clock) {
    return clock ? clock() : std::chrono::system_clock::now();
}

} // namespace base
