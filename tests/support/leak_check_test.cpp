// The sanitizer build must find a leak of ours even where the toolkits run: the suppressions
// (lsan.supp) may only cover what the toolkits keep for the process's life. A child process, this
// same program with --leak-child, starts Qt, leaks an object the way a forgotten task would, and
// must be reported. A forgotten window stays reachable through Qt's own registry of widgets, out
// of LeakSanitizer's sight: closed_windows_still_alive finds it instead.
#include "support/window_leaks.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/wait.h>

// LeakSanitizer's runtime, present only where the sanitized build linked it.
extern "C" __attribute__((weak)) int __lsan_do_recoverable_leak_check();

namespace {

// The test code is compiled alike in every build, without sanitizer flags, so the process is asked
// rather than the compiler.
bool leaks_are_checked() {
    return __lsan_do_recoverable_leak_check != nullptr;
}

std::string g_self;

// A task object started for a tap and never released: the kind of leak the checks are for.
struct ForgottenTask {
    std::array<char, 4321> frame{};
};

// Written through a volatile pointer, so that the compiler cannot drop the allocation.
ForgottenTask* volatile g_last_task = nullptr;

__attribute__((noinline)) void start_tap_task_and_forget_it() {
    g_last_task = new ForgottenTask;
    g_last_task = nullptr;
}

// A list window opened for a look-up, closed, and never deleted: the other kind of leak.
class ForgottenListWindow : public QWidget {
public:
    std::array<char, 5432> entries{};
};

// As a test program runs: the application on the stack, windows shown, events processed.
int leak_child(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    app.processEvents();
    start_tap_task_and_forget_it();
    return 0;
}

// Runs the child, returns its exit status and what it wrote on both streams.
[[maybe_unused]] std::pair<int, std::string> run_child() {
    const std::string command = "'" + g_self + "' --leak-child 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {-1, "popen failed"};
    std::string out;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(LeakCheck, ALeakOfOursIsReportedWithTheSuppressionsInPlace) {
    if (!leaks_are_checked())
        GTEST_SKIP() << "leaks are checked only in the sanitizer build";
    const auto [status, out] = run_child();
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(out.find("LeakSanitizer: detected memory leaks"), std::string::npos) << out;
    EXPECT_NE(out.find("Direct leak of 4321 byte(s)"), std::string::npos) << out;
}

// What a toolkit unloads stays mapped until the leak check, so that what it keeps in its globals
// is reachable and its frames are named (keep_modules_loaded.cpp). SQLite stands for such a
// library: installed with the program, and not loaded by this test otherwise.
TEST(LeakCheck, ALibraryClosedBeforeTheCheckStaysMapped) {
    if (!leaks_are_checked())
        GTEST_SKIP() << "only the sanitizer build keeps libraries mapped";
    constexpr const char* library = "libsqlite3.so.0";
    ASSERT_EQ(::dlopen(library, RTLD_NOW | RTLD_NOLOAD), nullptr) << "loaded before the test";
    void* handle = ::dlopen(library, RTLD_NOW);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    EXPECT_EQ(::dlclose(handle), 0);
    EXPECT_NE(::dlopen(library, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(LeakCheck, AClosedListWindowThatWasNeverDeletedIsFound) {
    int argc = 1;
    char name[] = "leak_check_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QWidget reused; // hidden on purpose, kept by its controller
    auto* deleted_on_close = new ForgottenListWindow;
    deleted_on_close->setAttribute(Qt::WA_DeleteOnClose);
    auto* forgotten = new ForgottenListWindow;
    deleted_on_close->show();
    forgotten->show();
    app.processEvents();
    deleted_on_close->close();
    forgotten->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(testsupport::closed_windows_still_alive({&reused}), std::vector<QWidget*>{forgotten});
    delete forgotten;
    EXPECT_TRUE(testsupport::closed_windows_still_alive({&reused}).empty());
}

} // namespace

int main(int argc, char** argv) {
    g_self = argv[0];
    if (argc > 1 && std::strcmp(argv[1], "--leak-child") == 0)
        return leak_child(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
