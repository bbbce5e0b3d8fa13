#pragma once
// Failures that escape an event handler: Qt's dispatch is not exception-safe, and a failure that
// left it would end the pump and with it the program. Every catcher reports them here, in one form
// on standard error, "QuorvelAssist: unhandled failure in an event handler: <what>", and the
// program goes on.
#include <exception>
#include <utility>

namespace base {

void report_handler_failure(std::exception_ptr failure);

// Runs a handler bound to a Qt signal, reporting what escapes it.
template <class Handler> void guarded(Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        report_handler_failure(std::current_exception());
    }
}

} // namespace base
