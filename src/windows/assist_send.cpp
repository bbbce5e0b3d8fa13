// A key's steps painted as KeypadRules (keypad_rules.h) hands them over, and what follows it that
// needs widgets or the loop: the question box, the tasks started, queued input dropped.
#include "windows/assist_main_window.h"

#include "base/handler_failure.h"
#include "base/timing.h"
#include "loop/loop.h"
#include "windows/journal_window.h"
#include "windows/message_boxes.h"
#include "windows/wait_display.h"

void AssistMainWindow::follow(const assistant::Followup& next) {
    using Start = assistant::Followup::Start;
    switch (next.start) {
    case Start::TabletStamps:
        tidewheel::StartCoroutine(async_pos_saving(next.taken), this);
        break;
    case Start::TabletPoints:
        tidewheel::StartCoroutine(async_point_saving(next.taken), this);
        break;
    case Start::Coupons:
        couponLookup();
        break;
    case Start::None:
        break;
    }
    if (next.question)
        askDouble(*next.question);
    if (next.lateCheck)
        tidewheel::StartCoroutine(lateCopy(*next.lateCheck, m_alive), this);
    if (next.dropInput)
        assistant::drop_queued_input();
}

void AssistMainWindow::showSending(const QString& text) {
    m_beforeSending = status_label->text();
    assistant::WaitDisplay::announce(text);
    status_label->setText(text);
    status_label->repaint();
}

void AssistMainWindow::askDouble(const assistant::DoubleFound& found) {
    // A question box runs its own event loop: a question already open is not asked again.
    if (m_settling)
        return;
    m_settling = true;
    const bool cancel =
        dialogs::ask(widgetMain, QStringLiteral("중복 적립 확인"), found.question) == QMessageBox::Yes;
    if (const auto shown = keypad.answerDouble(found, cancel))
        status_label->setText(*shown);
    m_settling = false;
}

tidewheel::TaskBody AssistMainWindow::lateCopy(assistant::LateCheck check, std::weak_ptr<void> alive) {
    co_await tidewheel::sleep_for(core::timing().lateCopyDelay);
    if (alive.expired() || !m_window)
        co_return;
    core::guarded([&] {
        if (const auto found = keypad.lateCopy(check))
            askDouble(*found);
    });
}

void AssistMainWindow::showAnswer(const assistant::Shown& shown) {
    if (shown.failureTitle) {
        if (shown.failureText)
            dialogs::show_info(widgetMain, *shown.failureTitle, *shown.failureText);
        else
            dialogs::show_server_failure(widgetMain, *shown.failureTitle);
    }
    if (shown.status)
        status_label->setText(*shown.status);
    else if (shown.change)
        status_label->setText(m_beforeSending); // a refusal: its box says it all
    // Painted before the journal's close is written: staff read the outcome first.
    if (shown.repaint || shown.change)
        status_label->repaint();
}
