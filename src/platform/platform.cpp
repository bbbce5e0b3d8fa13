#include "platform/platform.h"

#include <stdexcept>

#if !defined(_WIN32)
#include <sys/utsname.h>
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

} // namespace platform
