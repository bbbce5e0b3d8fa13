#pragma once
// Fixed local wall-clock moments for tests of what the program writes in local time.
#include <chrono>
#include <ctime>

namespace testsupport {

// 2026-03-05 07:08:09 on the machine's clock, whatever its zone, with no fraction of a second.
inline std::chrono::system_clock::time_point whole_second_local() {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 7;
    local.tm_min = 8;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

} // namespace testsupport
