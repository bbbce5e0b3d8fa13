#pragma once
// Runs a piece of a test in a child process of its own: for what ends a process (std::_Exit, a
// kill's effect, the program's end steps) or holds a lock that a process lets go of only when it
// ends.
#include <cstdlib>
#include <iostream>

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Runs `body` in a forked child and returns the status it exits with (its return value), 98 when it
// threw, or -1 when it did not exit (a signal ended it).
template <typename Body> int in_child(Body body) {
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
            status = 98;
        }
        std::_Exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
