/*
 * Holds the one Timing value that timing() returns and set_timing() overwrites.
 */
#include "base/timing.h"

namespace base {

namespace {
Timing& current() {
    static Timing value;
    return value;
}
} // namespace

const Timing& timing() {
    return current();
}

void set_timing(const Timing& timing) {
    current() = timing;
}

} // namespace base
