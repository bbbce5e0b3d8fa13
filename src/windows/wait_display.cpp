#include "windows/wait_display.h"

#include "counter/no_answer.h"
#include "counter/wait_texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace assistant {

namespace {

WaitDisplay*& current() {
    static WaitDisplay* display = nullptr;
    return display;
}

// Input that came while a request held the keypad was meant for the window as it was before the
// answer. A key reaches a button as a Shortcut event (its press never gets further), so that is
// dropped too.
class DropInput final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        case QEvent::Close:
            // The title bar's close, from the window manager. Refused now (an accepted close event
            // that never arrived would hide the window all the same), done once the handler that
            // waited has returned: the change it made is closed in the journal first.
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && event->spontaneous()) {
                event->ignore();
                QTimer::singleShot(0, widget, [widget] { widget->close(); });
                return true;
            }
            return false;
        default:
            return false;
        }
    }
};

} // namespace

void drop_queued_input() {
    if (!qApp)
        return;
    DropInput drop;
    qApp->installEventFilter(&drop);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&drop);
}

namespace {

std::unique_ptr<QObject> start_dropping() {
    if (!qApp)
        return nullptr;
    auto drop = std::make_unique<DropInput>();
    qApp->installEventFilter(drop.get());
    return drop;
}

} // namespace

WaitDisplay::WaitDisplay(QLabel* status)
    : m_previous(current())
    , m_status(status) {
    install();
}

void WaitDisplay::install() {
    current() = this;
    api::set_busy_observer([this](bool busy) { busy ? begin() : end(); });
    api::set_wait_phase_observer([this](api::WaitPhase phase) {
        m_phase = phase;
        m_secondsShown = -1; // told at the next tick, not a second later
    });
    api::set_while_waiting([this] { tick(); });
}

WaitDisplay::~WaitDisplay() {
    m_drop.reset();
    if (m_waiting)
        QApplication::restoreOverrideCursor();
    if (current() == this) {
        api::set_while_waiting({});
        api::set_wait_phase_observer({});
        api::set_busy_observer({});
    }
    if (current() == this) {
        current() = nullptr;
        if (m_previous)
            m_previous->install();
        return;
    }
    // Gone before a later one: the later one falls back past it.
    for (WaitDisplay* later = current(); later; later = later->m_previous)
        if (later->m_previous == this)
            later->m_previous = m_previous;
}

void WaitDisplay::announce(const QString& sending) {
    if (WaitDisplay* display = current())
        display->m_next = sending;
}

void WaitDisplay::begin() {
    m_waiting = true;
    m_holdsKeypad = api::current_wait_kind() == api::WaitKind::HoldsKeypad;
    m_sending = m_next.isEmpty() ? dialogs::sending_text(dialogs::Flow::LookUp) : m_next;
    m_next.clear();
    m_before = m_status ? m_status->text() : QString();
    m_shown.clear();
    m_phase = api::WaitPhase::Sending;
    m_secondsShown = -1;
    m_since.start();
    // A task beside the keypad (a tablet saving's request and polls) leaves what is typed meanwhile
    // queued for after it, and its status line to its own steps.
    if (m_holdsKeypad)
        m_drop = start_dropping();
    // Shown by the platform at once, before the first tick: the request has begun.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void WaitDisplay::tick() {
    // Window messages but the user's: paints, the desktop's ping, timers. Keys and clicks stay
    // queued until end() drops them.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const long long seconds = m_since.elapsed() / 1000;
    if (!m_status || !m_holdsKeypad || (seconds < 1 && m_phase == api::WaitPhase::Sending) ||
        seconds == m_secondsShown)
        return;
    m_secondsShown = seconds;
    m_shown = wait_text(m_sending, m_phase, seconds);
    m_status->setText(m_shown);
}

void WaitDisplay::end() {
    m_waiting = false;
    QApplication::restoreOverrideCursor();
    // The answer's own text follows; until then the line says what it said before the wait.
    if (m_status && !m_shown.isEmpty() && m_status->text() == m_shown)
        m_status->setText(m_before);
    m_shown.clear();
    // What the wait left queued is read now and dropped on the way.
    if (m_drop) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        m_drop.reset();
    }
}

} // namespace assistant
