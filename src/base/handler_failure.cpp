/*
 * Turns a caught exception pointer into one line on standard error, with the exception's text when
 * it has one.
 */
#include "base/handler_failure.h"

#include "base/diagnostics.h"

#include <iostream>

namespace base {

void report_handler_failure(std::exception_ptr failure) {
    const char* const prefix = "QuorvelAssist: unhandled failure in an event handler";
    try {
        // Rethrowing recovers the exception's type for the handlers below; the pointer must not be
        // null.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        // The failure's text may quote a server's answer.
        std::cerr << prefix << ": " << escape_controls(e.what()) << std::endl;
    } catch (...) {
        std::cerr << prefix << std::endl;
    }
}

} // namespace base
