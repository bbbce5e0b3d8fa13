#pragma once
// What the program and the homepage module agree on: the module's file and its one entry point.
#include "assistant/homepage_window.h"

namespace homepage {
// The module's file name; it lies beside the executable.
inline constexpr char kModuleFile[] = "libquorvel_homepage_module.so";
// The entry point: a new hidden homepage window, owned by the caller.
inline constexpr char kModuleEntry[] = "quorvel_new_homepage_window";
using ModuleEntry = assistant::HomepageWindow* (*)();
} // namespace homepage
