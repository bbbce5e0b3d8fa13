/*
 * Prints diagnostic lines to std::cout, using std::endl so none waits in the buffer.
 */
#include "core/diagnostics.h"

#include <iostream>

namespace core {
void diagnostic(std::string_view tag, std::string_view text) {
    std::cout << tag << ' ' << text << std::endl;
}

void diagnostic(std::string_view line) {
    std::cout << line << std::endl;
}
} // namespace core
