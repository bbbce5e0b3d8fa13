/*
 * Checks the platform layer against the system the test runs on: local time, the system's name
 * and, on Linux, library loading and the display probe. Two of these depend on the environment the
 * process starts with, TZ and DISPLAY. The display test changes DISPLAY for the whole process and
 * restores it at its end.
 */
#include "base/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Run with TZ=Asia/Seoul (UTC+9 all year): a conversion that ignored the zone would show 00 here.
TEST(LocalTime, FollowsTheProcesssZone) {
    const std::tm epoch = base::local_time(0);
    EXPECT_EQ(epoch.tm_year, 70);
    EXPECT_EQ(epoch.tm_mon, 0);
    EXPECT_EQ(epoch.tm_mday, 1);
    EXPECT_EQ(epoch.tm_hour, 9) << "is TZ=Asia/Seoul set for this test?";
    // 15:00:59 UTC plus nine hours is 00:00:59 on 2 January, so the day must roll over along with
    // the hour.
    const std::tm later = base::local_time(15 * 3600 + 59);
    EXPECT_EQ(later.tm_mday, 2);
    EXPECT_EQ(later.tm_hour, 0);
    EXPECT_EQ(later.tm_sec, 59);
}

TEST(OsName, NamesTheSystemThisRunsOn) {
#if defined(_WIN32)
    EXPECT_EQ(base::os_name(), "Windows");
#elif defined(__APPLE__)
    EXPECT_EQ(base::os_name(), "Darwin");
#elif defined(__linux__)
    EXPECT_EQ(base::os_name(), "Linux");
#endif
}

#if defined(__linux__)
TEST(LoadLibrary, FindsAnExportedFunctionAndNothingElse) {
    void* c = base::load_library("libc.so.6");
    ASSERT_NE(c, nullptr);
    auto* length = reinterpret_cast<decltype(&std::strlen)>(base::find_symbol(c, "strlen"));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("quorvel"), 7u);
    EXPECT_EQ(base::find_symbol(c, "no_such_function_here"), nullptr);
}

TEST(LoadLibrary, AMissingFileFailsWithTheSystemsReason) {
    try {
        base::load_library("/nonexistent/libquorvel_missing.so");
        FAIL() << "a missing library loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("libquorvel_missing.so"), std::string::npos) << error.what();
    }
}

// Run under a virtual display (the suite's xvfb-run): the one it names opens, others do not.
TEST(DisplayKnownToOpen, OnlyADisplayThatOpens) {
    const char* given = std::getenv("DISPLAY");
    ASSERT_NE(given, nullptr) << "run this test under a display";
    // Copied because setenv and unsetenv may invalidate the pointer that getenv returned. The
    // checks below are EXPECTs, so a failed one still reaches the line that restores the value.
    const std::string display = given;
    EXPECT_TRUE(base::display_known_to_open());
    setenv("DISPLAY", ":4711", 1);
    EXPECT_FALSE(base::display_known_to_open());
    unsetenv("DISPLAY");
    EXPECT_FALSE(base::display_known_to_open());
    setenv("DISPLAY", display.c_str(), 1);
}
#endif

} // namespace
