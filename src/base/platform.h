#pragma once
// The only place that calls the operating system directly: everything else stays portable C++
// and builds unchanged on Windows, the program's home, and on the Linux machines that test it.
#include <ctime>
#include <string>

namespace base {

// The calendar time of `t` in the machine's local time zone (the zone set for the process, e.g.
// by TZ where the C library honours it). Throws std::runtime_error when the conversion fails.
std::tm local_time(std::time_t t);

// The operating system's own name for itself: "Darwin" on macOS, "Linux", "Windows", ...
std::string os_name();

// Loads a shared library, by its file name or an absolute path (UTF-8), for the rest of the process's
// life. Throws std::runtime_error with the system's reason when it cannot be loaded.
void* load_library(const std::string& file);

// The address of an exported symbol of a library from load_library(), or nullptr when it has none.
void* find_symbol(void* library, const char* name);

// True only where the system can tell that the GUI toolkit will find a display: an X11 display
// opens (DISPLAY). False where that cannot be known from here (Windows, macOS, no X11), which
// callers must read as "not known", not as "no display".
bool display_known_to_open();

} // namespace base
