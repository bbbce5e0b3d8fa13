// A key's steps painted as KeypadRules (keypad_rules.h) hands them over, and what follows it that
// needs widgets or the loop: the question box, the tasks started, queued input dropped.
#include "windows/assist_main_window.h"

#include "base/handler_failure.h"
#include "base/timing.h"
#include "loop/loop.h"
#include "windows/journal_window.h"
#include "windows/message_boxes.h"
#include "windows/wait_display.h"

namespace windows {

using namespace counter;

void AssistMainWindow::follow(const counter::Followup& next) {
    using Start = counter::Followup::Start;
    switch (next.start) {
    case Start::TabletStamps:
        loop::StartCoroutine(async_pos_saving(next.taken), this);
        break;
    case Start::TabletPoints:
        loop::StartCoroutine(async_point_saving(next.taken), this);
        break;
    case Start::Coupons:
        couponLookup();
        break;
    case Start::None:
        break;
    }
    if (next.question)
        askDouble(*next.question);
    if (next.watch)
        watchChange(*next.watch);
    if (next.dropInput)
        windows::drop_queued_input();
}

void AssistMainWindow::showSending(const QString& text) {
    m_beforeSending = status_label->text();
    windows::WaitDisplay::announce(text);
    status_label->setText(text);
    status_label->repaint();
}

void AssistMainWindow::askDouble(const counter::DoubleFound& found) {
    // Shown without taking the keyboard, No by default: a Return meant for the keypad or another
    // program never cancels a saving. The answer comes when staff click it.
    std::weak_ptr<void> alive = m_alive;
    windows::ask_unbidden(widgetMain, QStringLiteral("중복 적립 확인"), found.question,
                          [this, alive, found](bool cancel) {
                              if (alive.expired() || !m_window)
                                  return;
                              base::guarded([&] {
                                  if (const auto shown = keypad.answerDouble(found, cancel))
                                      status_label->setText(*shown);
                              });
                          });
}

void AssistMainWindow::watchChange(const counter::Watch& watch) {
    loop::StartCoroutine(settleChange(watch, m_alive), this);
}

loop::TaskBody AssistMainWindow::settleChange(counter::Watch watch, std::weak_ptr<void> alive) {
    for (;;) {
        co_await loop::sleep_for(counter::next_look_in(watch));
        // A look-up holds the thread, and keys typed meanwhile are dropped: a digit lost from a phone
        // number could name another customer. It waits (within one more interval) for a pause.
        for (auto waited = std::chrono::milliseconds(0);
             !alive.expired() && keypad.typing() && waited < base::timing().settleInterval;
             waited += std::chrono::milliseconds(500))
            co_await loop::sleep_for(std::chrono::milliseconds(500));
        if (alive.expired() || !m_window)
            co_return;
        counter::WatchStep step;
        step.over = true; // a fault in a look-up ends this watch, never the program
        base::guarded([&] { step = keypad.lookAgain(watch); });
        if (step.notice)
            windows::show_notice(widgetMain, QStringLiteral("확인 결과"), *step.notice);
        if (step.over)
            co_return;
    }
}

void AssistMainWindow::showAnswer(const counter::Shown& shown) {
    if (shown.failureTitle) {
        if (shown.failureText)
            windows::show_info(widgetMain, *shown.failureTitle, *shown.failureText);
        else
            windows::show_server_failure(widgetMain, *shown.failureTitle);
    }
    if (shown.status)
        status_label->setText(*shown.status);
    else if (shown.change)
        status_label->setText(m_beforeSending); // a refusal: its box says it all
    // Painted before the journal's close is written: staff read the outcome first.
    if (shown.repaint || shown.change)
        status_label->repaint();
}

} // namespace windows
