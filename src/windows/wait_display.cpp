#include "windows/wait_display.h"

#include "counter/no_answer.h"
#include "counter/wait_texts.h"
#include "windows/ping_answer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace windows {

using namespace counter;

namespace {

WaitDisplay*& current() {
    static WaitDisplay* display = nullptr;
    return display;
}

} // namespace

// Input that comes while a request holds the keypad was meant for the window as it was before the
// answer. A key reaches a button as a Shortcut event (its press never gets further), and a right
// click as a ContextMenu one, so those are dropped too.
class DropInput : public QObject {
public:
    // Windows whose close was asked for meanwhile (the title bar's button, from the window
    // manager): refused then, as an accepted close event that never arrived would hide the window
    // all the same, and done by closes() once the handler that waited has returned, after the
    // change it made is closed in the journal.
    std::vector<QPointer<QWidget>> closes;
    bool dropped = false;

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            if (!passes(event->type()))
                return drop(event->type());
            return false;
        case QEvent::Close:
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && event->spontaneous()) {
                event->ignore();
                closes.emplace_back(widget);
                return true;
            }
            return false;
        default:
            return false;
        }
    }

protected:
    virtual void onDropped() {}
    // Input this filter lets through although it is input.
    virtual bool passes(QEvent::Type) const { return false; }

private:
    bool drop(QEvent::Type type) {
        // The release of the key or button that started the request is no input of its own.
        if (!is_release(type)) {
            dropped = true;
            onDropped();
        }
        return true;
    }
    static bool is_release(QEvent::Type type) {
        return type == QEvent::KeyRelease || type == QEvent::MouseButtonRelease || type == QEvent::TouchEnd ||
               type == QEvent::TabletRelease;
    }
};

namespace {

void close_later(const std::vector<QPointer<QWidget>>& closes) {
    for (const QPointer<QWidget>& widget : closes)
        QTimer::singleShot(0, widget, [widget] {
            if (widget)
                widget->close();
        });
}

// A burst of keys (a POS keyboard types a number in a fraction of a second) that began during a wait
// is dropped whole: the rest of it, typed after the answer, would make a number without its first
// digits, for another customer. Input goes on being dropped until it pauses this long.
constexpr int kBurstPauseMs = 300;

class DropUntilPause final : public DropInput {
public:
    explicit DropUntilPause(std::vector<QPointer<QWidget>> closes) {
        this->closes = std::move(closes);
        m_pause.setSingleShot(true);
        m_pause.setInterval(kBurstPauseMs);
        QObject::connect(&m_pause, &QTimer::timeout, this, [this] { finish(); });
        qApp->installEventFilter(this);
        m_pause.start();
    }

private:
    void onDropped() override { m_pause.start(); }
    // Only typing goes on in a burst: a click is aimed at what the window shows now.
    bool passes(QEvent::Type type) const override {
        switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
            return false;
        default:
            return true;
        }
    }
    void finish() {
        qApp->removeEventFilter(this);
        close_later(closes);
        deleteLater();
    }
    QTimer m_pause;
};

// What follows a drop: nothing when no input came, else the rest of its burst dropped too.
void after_drop(DropInput& drop) {
    if (drop.dropped && qApp)
        new DropUntilPause(std::move(drop.closes));
    else
        close_later(drop.closes);
}

} // namespace

void drop_queued_input() {
    if (!qApp)
        return;
    DropInput drop;
    qApp->installEventFilter(&drop);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&drop);
    after_drop(drop);
}

WaitDisplay::WaitDisplay(QLabel* status)
    : m_previous(current())
    , m_status(status) {
    answer_desktop_pings();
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
    m_sending = m_next.isEmpty() ? counter::sending_text(counter::Flow::LookUp) : m_next;
    m_next.clear();
    m_before = m_status ? m_status->text() : QString();
    m_shown.clear();
    m_phase = api::WaitPhase::Sending;
    m_secondsShown = -1;
    m_since.start();
    if (m_holdsKeypad && qApp) {
        m_drop = std::make_unique<DropInput>();
        qApp->installEventFilter(m_drop.get());
    }
    // Shown by the platform at once, before the first tick: the request has begun.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void WaitDisplay::tick() {
    // The window messages: paints, the desktop's ping, timers. While the keypad is held, input is
    // read too and dropped on its way (so that none is left queued for after the answer); a task
    // beside the keypad leaves it queued for after its request instead, as the next entry.
    QCoreApplication::processEvents(m_holdsKeypad ? QEventLoop::AllEvents
                                                  : QEventLoop::ExcludeUserInputEvents);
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
    if (const std::unique_ptr<DropInput> drop = std::move(m_drop)) {
        qApp->removeEventFilter(drop.get());
        after_drop(*drop);
    }
}

} // namespace windows
