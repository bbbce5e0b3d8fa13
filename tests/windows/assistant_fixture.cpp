/*
 * Sets up the assistant window against a scripted server and drives it for the window tests. A
 * Harness points process-wide settings (server URLs, journal path, timing) at its own values, so
 * it must exist before a window is opened and before change_timing(), whose changes its
 * constructor would overwrite. Opening scripts the store answer first and then builds the
 * controller on a plain widget. The remaining functions turn the cooperative loop and reduce
 * requests and message boxes to strings a test can compare.
 */
#include "assistant_fixture.h"

#include "api/server_request.h"
#include "counter/journal_keeping.h"
#include "tidewheel/tidewheel.h"
#include "windows/images.h"

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>

#include <iostream>

namespace assistant_test {

nlohmann::json stamp_store() {
    return {{"pos_use", false},           {"saving_method", 0},    {"saving_way", "2"},
            {"min_use_point", 100},       {"max_use_point", 5000}, {"home_button_use", false},
            {"tablet_division", "sales"}, {"status", "n"},         {"account", 1234}};
}

Harness::Harness() {
    api::set_server_urls({server.base_url(), server.base_url()});
    // A journal of this harness's own, so that no row of another test is checked against this
    // test's server.
    counter::journal_path() =
        std::filesystem::path(m_journalDir.path().toStdString()) / "QuorvelAssist.journal";
    base::Timing fixture;
    fixture.connectTimeout = std::chrono::milliseconds(1000);
    fixture.requestTimeout = std::chrono::milliseconds(5000);
    base::set_timing(fixture);
}

void change_timing(const std::function<void(base::Timing&)>& change) {
    base::Timing changed = base::timing();
    change(changed);
    base::set_timing(changed);
}

OpenWindow Harness::open(const nlohmann::json& record) {
    return open_with_answer({200, record.dump()});
}

OpenWindow Harness::open_with_answer(testsupport::ScriptedAnswer answer) {
    server.on("GET", "stores/me/", std::move(answer));
    OpenWindow w;
    w.widget = std::make_unique<QWidget>();
    w.window = std::make_unique<windows::AssistMainWindow>(loop::default_loop(), QStringLiteral("tok-1234"),
                                                           w.widget.get());
    return w;
}

bool show_active(const OpenWindow& w) {
    w.widget->show();
    w.widget->activateWindow();
    return QTest::qWaitForWindowActive(w.widget.get());
}

QStringList sent_after_store_check(const testsupport::FakeServer& server) {
    QStringList lines;
    // The first 8 characters dropped are "/api/v1/", so "/api/v1/coupons/17/use/" with an empty
    // body becomes "coupons/17/use/ ", trailing space included.
    for (const auto& r : server.requests())
        if (r.target != "/api/v1/stores/me/")
            lines << QString::fromStdString(r.target.substr(8) + " " + r.body);
    return lines;
}

void run_loop_for(std::chrono::milliseconds duration) {
    // The duration goes in as a parameter, which is copied into the coroutine frame; a capture
    // would stay in the lambda object.
    loop::run_until_complete(loop::default_loop(), [](std::chrono::milliseconds d) -> loop::TaskBody {
        co_await loop::sleep_for(d);
    }(duration));
}

bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // done() is asked between slices of about 2 ms and once more at the end, so it must bear
    // repeated calls.
    while (!done() && std::chrono::steady_clock::now() < end)
        run_loop_for(std::chrono::milliseconds(2));
    return done();
}

QStringList open_boxes(QWidget* window) {
    QStringList boxes;
    for (const auto* box : window->findChildren<QMessageBox*>())
        if (box->isVisible())
            boxes << box->windowTitle() + "|" + box->text();
    return boxes;
}

void close_boxes(QWidget* window) {
    for (auto* box : window->findChildren<QMessageBox*>())
        delete box;
}

int run_tests(int argc, char** argv, QObject* tests) {
    // Widgets need the QApplication, and the test object is built before it, so a test class must
    // not create widgets in its constructor.
    QApplication app(argc, argv);
    tidewheel::TidewheelApp loopApp;
    // The window reads and writes its geometry files in the working directory.
    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());
    windows::register_images();
    return QTest::qExec(tests, argc, argv);
}

} // namespace assistant_test
