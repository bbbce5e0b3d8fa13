#pragma once
// The program's Qt application: a failure that escapes an event handler is reported on the error
// stream and the program goes on, instead of unwinding through GLib and the pump.
#include <QApplication>

namespace app {

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace app
