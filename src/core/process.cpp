/*
 * Exits through std::_Exit, or passes the status to an installed hook.
 */
#include "core/process.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace core {
namespace {
std::function<void(int)>& hook() {
    static std::function<void(int)> h;
    return h;
}
} // namespace

void end_process(int status) {
    if (hook()) {
        hook()(status);
        return;
    }
    // std::_Exit need not write out buffered output.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

// An empty function restores the real exit.
void set_end_process_hook(std::function<void(int)> h) {
    hook() = std::move(h);
}
} // namespace core
