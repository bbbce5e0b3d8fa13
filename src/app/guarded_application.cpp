#include "app/guarded_application.h"

#include "base/handler_failure.h"

namespace app {

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    // One place for every handler: what escapes one is reported and the event counts as unhandled.
    bool handled = false;
    base::guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace app
