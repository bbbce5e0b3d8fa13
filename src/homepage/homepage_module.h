#pragma once
// What the program and the homepage module agree on: the module's file and its one entry point.
#include "homepage/homepage_window.h"

namespace homepage {
// The module's file name as the build names it on this platform (QUORVEL_HOMEPAGE_MODULE_FILE); it lies
// beside the executable, or in lib/quorvelassist of an installed tree.
inline constexpr char kModuleFile[] = QUORVEL_HOMEPAGE_MODULE_FILE;
// The entry point: a new hidden homepage window, owned by the caller.
inline constexpr char kModuleEntry[] = "quorvel_new_homepage_window";
using ModuleEntry = homepage::HomepageWindow* (*)();
} // namespace homepage
