// The settings of the end-to-end program, handed in before a test's main runs: what a test reads
// of them (the support number, the division) is what that program shows.
#include "app/build_settings.h"

namespace {
[[maybe_unused]] const bool handed_in = (base::hand_in(app::build_settings()), true);
} // namespace
