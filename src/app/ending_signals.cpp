#include "app/ending_signals.h"

#include "base/process.h"

#if !defined(_WIN32)
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace app {

#if !defined(_WIN32)
namespace {

int wake_fds[2] = {-1, -1};

void on_signal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    // Async-signal-safe: one write to a non-blocking socket; a full socket already holds a wake-up.
    [[maybe_unused]] const auto written = ::write(wake_fds[0], &byte, 1);
    errno = saved;
}

} // namespace

void end_on_signals(QObject* context) {
    if (wake_fds[0] >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wake_fds) != 0)
        return;
    auto* notifier = new QSocketNotifier(wake_fds[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(wake_fds[1], bytes, sizeof bytes) > 0) {
        }
        base::end_process(0);
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // A request in flight goes on after the handler; the ending waits for it to return.
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}
#else
void end_on_signals(QObject*) {}
#endif

} // namespace app
