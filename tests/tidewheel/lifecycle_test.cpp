// Applications created one after another in one process, as test fixtures do: each one is the
// toolkit's application while it lives, runs its pump, and leaves nothing behind when it goes.
#include "tidewheel/tidewheel.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tidewheel {

using namespace loop;
namespace {

TaskBody exits_after_a_few_cycles(TidewheelApp& app, bool& ran) {
    co_await sleep_for(20ms);
    ran = true;
    app.ExitMainLoop();
}

TaskBody sleeps_then_marks(bool& ran) {
    co_await sleep_for(5ms);
    ran = true;
}

TEST(Lifecycle, OneApplicationAfterAnother) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication qt(argc, argv);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        bool ran = false;
        bool outlived = false;
        {
            TidewheelApp app;
            EXPECT_EQ(wxApp::GetInstance(), &app);
            int owner = 0;
            app.StartCoroutine(exits_after_a_few_cycles(app, ran), &owner);
            EXPECT_EQ(app.MainLoop(), 0);
            EXPECT_TRUE(ran);
            // This task outlives its application; its completion must not reach the dead object.
            app.StartCoroutine(sleeps_then_marks(outlived), &owner);
        }
        EXPECT_EQ(wxApp::GetInstance(), nullptr);
        default_loop().restart();
        default_loop().run();
        EXPECT_TRUE(outlived);
        EXPECT_THROW(StartCoroutine(sleeps_then_marks(outlived), nullptr), std::runtime_error);
    }
}

} // namespace
} // namespace tidewheel
