/*
 * Wraps operating-system calls that differ between Windows and POSIX, with the branch chosen at
 * compile time. A failed time conversion or library load throws, while a missing symbol comes back
 * as null. find_symbol expects a handle that load_library returned.
 */
#include "platform/platform.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/utsname.h>
#endif
#if defined(QUORVEL_HAVE_X11)
#include <X11/Xlib.h>
#endif

namespace platform {

std::tm local_time(std::time_t t) {
    std::tm local{};
#if defined(_WIN32)
    const bool ok = localtime_s(&local, &t) == 0;
#else
    const bool ok = localtime_r(&t, &local) != nullptr;
#endif
    if (!ok)
        throw std::runtime_error("local time conversion failed");
    return local;
}

std::string os_name() {
#if defined(_WIN32)
    return "Windows";
#else
    utsname name{};
    return uname(&name) == 0 ? std::string(name.sysname) : std::string();
#endif
}

void* load_library(const std::string& file) {
#if defined(_WIN32)
    // This first call only measures; the explicit length leaves the terminator uncounted, and
    // wstring supplies its own for LoadLibraryW.
    std::wstring wide(MultiByteToWideChar(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), nullptr, 0),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), wide.data(),
                        static_cast<int>(wide.size()));
    if (HMODULE library = LoadLibraryW(wide.c_str()))
        return reinterpret_cast<void*>(library);
    throw std::runtime_error("cannot load " + file + ": error " + std::to_string(GetLastError()));
#else
    if (void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL))
        return library;
    // dlerror clears its message once read, so a single result serves both the test and the text.
    const char* reason = dlerror();
    throw std::runtime_error(reason ? std::string(reason) : "cannot load " + file);
#endif
}

void* find_symbol(void* library, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

bool display_known_to_open() {
#if defined(QUORVEL_HAVE_X11)
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
#else
    // Without X11 support, false means unknown rather than that no display exists.
    return false;
#endif
}

} // namespace platform
