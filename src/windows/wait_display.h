#pragma once
// The windows while a request waits: alive to the desktop, deaf to staff.
//
// The request runs on the GUI thread (requests are synchronous calls to their callers). While it
// waits on the network, WaitDisplay reads the window messages every 20 ms: windows repaint and the
// desktop's ping (_NET_WM_PING; on Windows, any message read in time) is answered. Keys, clicks and
// wheel turns are read too and dropped on the way by a filter on the whole application: they were
// meant for the window as it was before the answer, and none is left queued to be acted on after
// it. A burst of keys that began during the wait is dropped up to its first pause (the rest would
// make a number without its first digits). A close request is not dropped but done once the
// handler that waited has finished (staff meant it).
// Each second the status line says what the wait is doing and for how long.
//
// The requests and polls of a tablet saving (api::WaitKind::Background) run beside the keypad:
// what is typed meanwhile stays queued and is taken after them, as the next entry.
//
// Only Qt's own events run inside a wait: the asio loop (the pump, the keep-on-top turn, the tablet
// polls, the late look-up) does not advance until the request returns, as before, and a Qt timer
// that asks for a request of its own meanwhile is refused as not sent (api/waiting.h).
#include "api/waiting.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QObject;

namespace windows {

class DropInput;

class WaitDisplay {
public:
    // status: the line that tells the wait (none: the wait is only kept alive); it may go before
    // this object does. The display made last serves the waits; the one before it serves them
    // again once it is gone (the login window's, after the assistant window's).
    explicit WaitDisplay(QLabel* status);
    ~WaitDisplay();
    WaitDisplay(const WaitDisplay&) = delete;
    WaitDisplay& operator=(const WaitDisplay&) = delete;

    // What the next wait is doing ("적립 요청 중입니다."), told just before it starts; a wait that
    // was not told is a look-up. Goes to the display in place, if there is one.
    static void announce(const QString& sending);

private:
    void install();
    void begin();
    void end();
    void tick();

    WaitDisplay* m_previous = nullptr;
    QPointer<QLabel> m_status;
    QString m_next;    // announced for the next wait
    QString m_sending; // what this wait is doing
    QString m_before;  // the status line when the wait began, put back if we changed it
    QString m_shown;   // what we last put on it
    api::WaitPhase m_phase = api::WaitPhase::Sending;
    QElapsedTimer m_since;
    std::unique_ptr<DropInput> m_drop; // the input filter, for as long as the wait lasts
    long long m_secondsShown = -1;
    bool m_waiting = false;
    bool m_holdsKeypad = true;
};

// Drops the keyboard and mouse input queued so far (a close request is done later instead).
void drop_queued_input();

} // namespace windows
