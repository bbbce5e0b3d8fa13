// A failure escaping a Qt event handler is reported on the error stream and the program goes on:
// the pump keeps dispatching and ends normally.
#include "app/guarded_application.h"
#include "support/stream_capture.h"
#include "tidewheel/tidewheel.h"

#include <QEvent>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// Runs one failing event through a real main loop and checks what is left afterwards. Two events
// are posted to the same object: the first makes its handler throw, the second sets a flag that a
// coroutine polls before ending the loop. Only then are the exit status, the flag and the captured
// error text compared.
const QEvent::Type kThrow = QEvent::Type(QEvent::User + 1);
const QEvent::Type kAfter = QEvent::Type(QEvent::User + 2);

// Throws what it is told from its event handler; notes every event that reaches it afterwards.
class Thrower : public QObject {
public:
    // Must be set before kThrow is delivered: calling an empty std::function throws
    // std::bad_function_call instead of the chosen failure.
    std::function<void()> fail;
    bool laterEventSeen = false;

    bool event(QEvent* e) override {
        if (e->type() == kThrow)
            fail();
        if (e->type() == kAfter)
            laterEventSeen = true;
        return QObject::event(e);
    }
};

// Both references are used again after each suspension, so target and wheel must outlive the
// coroutine.
loop::TaskBody exit_once_seen(const Thrower& target, tidewheel::TidewheelApp& wheel) {
    while (!target.laterEventSeen)
        co_await loop::sleep_for(std::chrono::milliseconds(5));
    wheel.ExitMainLoop();
}

} // namespace

class GuardedApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void a_throwing_handler_is_reported_and_the_pump_goes_on_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("report");
        QTest::newRow("std::exception")
            << 0 << "QuorvelAssist: unhandled failure in an event handler: boom\n";
        QTest::newRow("anything else") << 1 << "QuorvelAssist: unhandled failure in an event handler\n";
    }

    void a_throwing_handler_is_reported_and_the_pump_goes_on() {
        QFETCH(int, kind);
        QFETCH(QString, report);
        tidewheel::TidewheelApp wheel;
        Thrower target;
        target.fail = [kind] {
            if (kind == 0)
                throw std::runtime_error("boom");
            // An int carries no what() text, so kind 1 expects the report without ": boom".
            throw 42;
        };
        auto err = std::make_unique<testsupport::CerrCapture>();
        // Qt takes ownership of posted events and delivers these two, equal in priority, in
        // posting order.
        QCoreApplication::postEvent(&target, new QEvent(kThrow));
        QCoreApplication::postEvent(&target, new QEvent(kAfter));
        wheel.StartCoroutine(exit_once_seen(target, wheel), &target);
        const int status = wheel.MainLoop();
        const std::string written = err->text();
        // The text is copied out first, since err is gone after this.
        err.reset();
        QCOMPARE(status, 0);
        QVERIFY(target.laterEventSeen);
        QCOMPARE(QString::fromStdString(written), report);
    }
};

int main(int argc, char** argv) {
    // Written out because QTEST_MAIN would construct its own application object.
    app::GuardedApplication app(argc, argv);
    GuardedApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "guarded_application_test.moc"
