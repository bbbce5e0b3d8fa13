#include "base/platform.h"

#include <stdexcept>

#if defined(_WIN32)
#include <filesystem>

#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/utsname.h>
#endif
#if defined(QUORVEL_HAVE_X11)
#include <X11/Xlib.h>
#endif

namespace base {

#if defined(_WIN32)
namespace {
// The system's text for an error code, in UTF-8 and after ": ", or nothing when it has none.
std::string system_message(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0) {
        message.resize(
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(),
                            static_cast<int>(message.size()), nullptr, nullptr);
        while (!message.empty() &&
               (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
            message.pop_back();
    }
    LocalFree(text);
    return message.empty() ? message : ": " + message;
}
} // namespace
#endif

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
    std::wstring wide(MultiByteToWideChar(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), nullptr, 0),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), wide.data(),
                        static_cast<int>(wide.size()));
    // Only the executable's directory and the system's: LoadLibraryW's default order also searches
    // the current directory, where the program keeps its files and anyone who can write there could
    // put a libcurl.dll of their own, and PATH. A full path loads that file, and the DLLs it needs
    // are looked for beside it as well.
    DWORD search = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    if (std::filesystem::path(wide).is_absolute())
        search |= LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
    if (HMODULE library = LoadLibraryExW(wide.c_str(), nullptr, search))
        return reinterpret_cast<void*>(library);
    const DWORD error = GetLastError();
    throw std::runtime_error("cannot load " + file + ": error " + std::to_string(error) +
                             system_message(error));
#else
    if (void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL))
        return library;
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
    return false;
#endif
}

} // namespace base
