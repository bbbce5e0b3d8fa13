#include "login/guarded_application.h"

#include <exception>
#include <iostream>

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    // One place for every handler: Qt's dispatch is not exception-safe, and a failure that left it
    // would end the pump and with it the program.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        std::cerr << "QuorvelAssist: unhandled failure in an event handler: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "QuorvelAssist: unhandled failure in an event handler" << std::endl;
    }
    return false;
}
