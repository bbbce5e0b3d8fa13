// The look-ups that open list windows (made in requests.cpp): coupons on the send key, saving
// history on the top-right button of a store without a homepage.
#include "windows/assist_main_window.h"

#include "base/diagnostics.h"
#include "windows/list_window.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace windows {

// A window opens only when the look-up found entries; the handle moves to the new window only.
template <class Window> void AssistMainWindow::openList(counter::ListLookup kind, QPointer<Window>& handle) {
    const counter::LookupResult found = counter::look_up(kind, TOKEN.toStdString(), entry.PHONE_NUMBER());
    showAnswer(found.shown);
    if (!found.results)
        return;
    try {
        // Owned here until it is finished; an unreadable entry releases it unseen.
        auto window = std::make_unique<Window>();
        handle = window.get();
        window->setToken(TOKEN);
        window->keepJournal(dayJournal, entry.PHONE_NUMBER());
        window->watchWith([this, alive = std::weak_ptr<void>(m_alive)](const counter::Watch& watch) {
            if (!alive.expired())
                watchChange(watch);
        });
        window->placeBeside(widgetMain);
        window->add_button(*found.results);
        if (found.keptOnTop) {
            window->setWindowFlags(windowFlag | Qt::WindowStaysOnTopHint);
            window->raise();
            window->show();
            window->activateWindow();
        } else {
            window->show();
        }
        window.release(); // from now on it releases itself when closed
    } catch (const std::exception& e) {
        base::diagnostic(counter::lookup_read_tag(kind), e.what());
    }
}

void AssistMainWindow::couponLookup() {
    openList(counter::ListLookup::Coupons, coupon_list);
}

void AssistMainWindow::stampHistory() {
    openList(counter::ListLookup::Stamps, visit_list);
}

void AssistMainWindow::pointHistory() {
    openList(counter::ListLookup::Points, deal_list);
}

} // namespace windows
