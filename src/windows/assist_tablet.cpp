// The tablet-confirmed savings (tablet_saving.cpp), shown on this window.
#include "windows/assist_main_window.h"

#include "loop/loop.h"
#include "windows/message_boxes.h"

namespace windows {

using namespace counter;

// The window may be gone while the task waits, and its controller too: the controller is looked at
// only once `alive` says it is there (a call through a dead pointer is already undefined, whatever
// it reads).
class AssistMainWindow::TabletScreen final : public counter::TabletScreen {
public:
    TabletScreen(AssistMainWindow& window, std::weak_ptr<void> alive, std::uint64_t entryId)
        : m_window(window)
        , m_alive(std::move(alive))
        , m_entryId(entryId) {}

    bool gone() const override { return m_alive.expired() || !m_window.m_window; }
    void status(const QString& text, bool repaint) override {
        m_window.status_label->setText(text);
        if (repaint)
            m_window.status_label->repaint();
    }
    void statusRed() override { m_window.status_label->setStyleSheet(QStringLiteral("Color: #ff0000;")); }
    void info(const QString& title, const QString& text) override {
        windows::show_info(m_window.widgetMain, title, text);
    }
    void entrySpent() override { m_window.paint(m_window.entry.tabletEntrySpent(m_entryId)); }
    void entryUnsent() override { m_window.entry.tabletEntryUnsent(m_entryId); }

private:
    AssistMainWindow& m_window;
    std::weak_ptr<void> m_alive;
    std::uint64_t m_entryId;
};

// The count went with the tap (the model took it then): keys typed since, while a request or a poll
// held the thread, belong to the next entry.
loop::TaskBody AssistMainWindow::async_pos_saving(counter::Decision taken) {
    return tabletSaving(counter::TabletKind::Stamps, taken);
}

loop::TaskBody AssistMainWindow::async_point_saving(counter::Decision taken) {
    return tabletSaving(counter::TabletKind::Points, taken);
}

loop::TaskBody AssistMainWindow::tabletSaving(counter::TabletKind kind, const counter::Decision& taken) {
    return counter::tablet_saving({kind, taken.count, TOKEN.toStdString(), sharedClock(), dayJournal},
                                  std::make_shared<TabletScreen>(*this, m_alive, taken.entryId));
}

} // namespace windows
