// Input reaches the windows after any nested event loop has run inside the pump: a credential-store
// wait that excluded user input, a direct processEvents() that excluded it, a modal dialog. The
// click is real X input (XTEST), read by Qt from the display as a mouse click would be.
#include "tidewheel/tidewheel.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace std::chrono_literals;

namespace {

struct Env : testing::Environment {
    void SetUp() override {
        qt = std::make_unique<QApplication>(argc, argv);
        wheel = std::make_unique<tidewheel::TidewheelApp>();
    }
    void TearDown() override {
        wheel.reset();
        qt.reset();
    }
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<tidewheel::TidewheelApp> wheel;
};
Env* env = static_cast<Env*>(testing::AddGlobalTestEnvironment(new Env));

// A left click at a point of the screen, as the mouse gives it.
void xtest_click(QPoint at) {
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    xcb_test_fake_input(conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(at.x()),
                        std::int16_t(at.y()), 0);
    xcb_test_fake_input(conn, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(conn, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    xcb_disconnect(conn);
}

struct NestedLoop {
    const char* name;
    std::function<void()> run;
};

class NestedLoopInputTest : public testing::TestWithParam<NestedLoop> {};

loop::TaskBody click_and_wait(QPushButton& button, const bool& clicked) {
    // By now the handler that runs the nested loop has come and gone.
    co_await loop::sleep_for(100ms);
    xtest_click(button.mapToGlobal(button.rect().center()));
    for (int i = 0; i < 300 && !clicked; ++i)
        co_await loop::sleep_for(10ms);
    env->wheel->ExitMainLoop();
}

TEST_P(NestedLoopInputTest, AClickAfterwardsReachesTheButton) {
    QPushButton button(QStringLiteral("press"));
    button.setGeometry(100, 100, 120, 40);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    bool clicked = false;
    QObject::connect(&button, &QPushButton::clicked, [&] { clicked = true; });

    // Run from a handler that the pump dispatches, as the program's nested loops are.
    QTimer::singleShot(0, &button, GetParam().run);
    env->wheel->exiting = false;
    env->wheel->StartCoroutine(click_and_wait(button, clicked), &button);
    env->wheel->MainLoop();
    EXPECT_TRUE(clicked);
}

INSTANTIATE_TEST_SUITE_P(
    , NestedLoopInputTest,
    testing::Values(NestedLoop{"LoopExcludingInput",
                               [] {
                                   QEventLoop wait;
                                   QTimer::singleShot(20, &wait, &QEventLoop::quit);
                                   wait.exec(QEventLoop::ExcludeUserInputEvents);
                               }},
                    NestedLoop{"ProcessEventsExcludingInput",
                               [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }},
                    NestedLoop{"ModalDialogAnswered",
                               [] {
                                   QDialog dialog;
                                   QTimer::singleShot(20, &dialog, &QDialog::accept);
                                   dialog.exec();
                               }}),
    [](const testing::TestParamInfo<NestedLoop>& info) { return std::string(info.param.name); });

} // namespace
