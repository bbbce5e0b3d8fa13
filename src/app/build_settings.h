#pragma once
// The settings this executable was built with: the production values or the loopback ports of the
// end-to-end tests, one generated definition each (settings.cpp.in), chosen at link time by the
// application alone.
#include "base/settings.h"

namespace app {
base::Settings build_settings();
} // namespace app
