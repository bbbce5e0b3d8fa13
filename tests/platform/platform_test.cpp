/*
 * Checks the platform layer against the real system the tests run on: local time under a fixed
 * time zone, the system's name and, on Linux, loading a shared library and finding a function in
 * it. The cases share no state and need no order. The time case depends on TZ from the
 * environment.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

// Run with TZ=Asia/Seoul (UTC+9 all year): a conversion that ignored the zone would show 00 here.
TEST(LocalTime, FollowsTheProcesssZone) {
    const std::tm epoch = platform::local_time(0);
    EXPECT_EQ(epoch.tm_year, 70);
    EXPECT_EQ(epoch.tm_mon, 0);
    EXPECT_EQ(epoch.tm_mday, 1);
    EXPECT_EQ(epoch.tm_hour, 9) << "is TZ=Asia/Seoul set for this test?";
    // 15 hours after the epoch plus the zone's 9 make 24, so the clock reads 00:00:59 on 2
    // January.
    const std::tm later = platform::local_time(15 * 3600 + 59);
    EXPECT_EQ(later.tm_mday, 2);
    EXPECT_EQ(later.tm_hour, 0);
    EXPECT_EQ(later.tm_sec, 59);
}

TEST(OsName, NamesTheSystemThisRunsOn) {
#if defined(_WIN32)
    EXPECT_EQ(platform::os_name(), "Windows");
#elif defined(__APPLE__)
    EXPECT_EQ(platform::os_name(), "Darwin");
#elif defined(__linux__)
    EXPECT_EQ(platform::os_name(), "Linux");
#endif
}

#if defined(__linux__)
TEST(LoadLibrary, FindsAnExportedFunctionAndNothingElse) {
    void* c = platform::load_library("libc.so.6");
    ASSERT_NE(c, nullptr);
    auto* length = reinterpret_cast<decltype(&std::strlen)>(platform::find_symbol(c, "strlen"));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("quorvel"), 7u);
    // An unknown symbol comes back as null, while a missing library throws.
    EXPECT_EQ(platform::find_symbol(c, "no_such_function_here"), nullptr);
}

TEST(LoadLibrary, AMissingFileFailsWithTheSystemsReason) {
    try {
        platform::load_library("/nonexistent/libquorvel_missing.so");
        FAIL() << "a missing library loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("libquorvel_missing.so"), std::string::npos) << error.what();
    }
}
#endif

} // namespace
