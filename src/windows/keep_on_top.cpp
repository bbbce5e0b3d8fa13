#include "windows/keep_on_top.h"

#include "base/diagnostic_tags.h"
#include "base/diagnostics.h"
#include "base/timing.h"
#include "loop/loop.h"

#include <stdexcept>

namespace windows {

loop::TaskBody keep_on_top(QPointer<QWidget> window, Qt::WindowFlags flags, std::weak_ptr<void> alive) {
    // The owner's destructor cancels this task, which ends its sleep as cancelled; the window can go
    // on its own, so both are still checked before each turn touches them.
    try {
        for (;;) {
            if (alive.expired())
                co_return;
            if (!window)
                throw std::runtime_error("the assistant window is gone");
            // Above the others and shown, but never given the keyboard: staff type into the till
            // (or the homepage's forms) beside it, and a Return meant for them must not send a
            // saving here. Changing the flags re-creates the native window, which the window
            // manager then maps and focuses like a new one, so they are set only when they differ.
            const Qt::WindowFlags wanted = flags | Qt::WindowStaysOnTopHint;
            if (window->windowFlags() != wanted)
                window->setWindowFlags(wanted);
            if (!window->isVisible()) {
                window->setAttribute(Qt::WA_ShowWithoutActivating, true);
                window->show();
                window->setAttribute(Qt::WA_ShowWithoutActivating, false);
            }
            window->raise();
            co_await loop::sleep_for(base::timing().onTopInterval);
        }
    } catch (const std::system_error& e) {
        if (e.code() == asio::error::operation_aborted)
            throw; // cancelled: the task ends as cancelled, not as a failure of a turn
        if (!alive.expired())
            base::diagnostic(base::tags::kStore, e.what());
    } catch (const std::exception& e) {
        if (!alive.expired())
            base::diagnostic(base::tags::kStore, e.what());
    }
}

} // namespace windows
