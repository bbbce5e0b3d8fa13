#pragma once
// Opening the assistant window against a fake loyalty server scripted with a store record.
#include "base/timing.h"
#include "support/fake_server.h"
#include "support/stream_capture.h"
#include "windows/assist_main_window.h"

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace assistant_test {

// A stamp store served by this build, typing phone numbers by hand.
nlohmann::json stamp_store();

struct OpenWindow {
    std::unique_ptr<QWidget> widget; // outlives the controller, as the login keeps both
    std::unique_ptr<windows::AssistMainWindow> window;
    windows::AssistMainWindow* operator->() const { return window.get(); }
};

class Harness {
    QTemporaryDir m_journalDir;

public:
    Harness(); // primary and backup both point at `server`
    testsupport::FakeServer server;

    // Scripts "stores/me/" with record and creates the controller as the login does.
    OpenWindow open(const nlohmann::json& record);
    // Scripts "stores/me/" with a raw answer.
    OpenWindow open_with_answer(testsupport::ScriptedAnswer answer);
};

// Changes the program's waits for the rest of the test (each Harness starts from the fixture's:
// the program's, with network time-outs of 1 s to connect and 5 s in all).
void change_timing(const std::function<void(base::Timing&)>& change);

// Shows the window and waits until it is active, as keyboard shortcuts need; false if it never is.
bool show_active(const OpenWindow& w);

// The requests after the store check, as "path body".
QStringList sent_after_store_check(const testsupport::FakeServer& server);

// Runs the cooperative loop for a while, so that timed tasks take their turns.
void run_loop_for(std::chrono::milliseconds duration);
// Runs the cooperative loop until done() holds or the deadline passes; returns done().
bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds deadline);

// The message boxes currently open over the window, as "title|text".
QStringList open_boxes(QWidget* window);
// Closes them (they are not waited for, so a test closes what it has seen).
void close_boxes(QWidget* window);

using testsupport::CoutCapture;

// One QApplication and one TidewheelApp per test process, as the program has.
int run_tests(int argc, char** argv, QObject* tests);

} // namespace assistant_test

#define QUORVEL_ASSISTANT_TEST_MAIN(TestClass)                                                               \
    int main(int argc, char** argv) {                                                                        \
        TestClass tests;                                                                                     \
        return assistant_test::run_tests(argc, argv, &tests);                                                \
    }
