// The requests the keys' decisions name (made in requests.cpp and tablet_saving.cpp), their
// answers shown, and the outcome handed back to the model.
#include "windows/assist_main_window.h"

#include "base/handler_failure.h"
#include "base/timing.h"
#include "counter/journal_keeping.h"
#include "counter/no_answer.h"
#include "counter/requests.h"
#include "loop/loop.h"
#include "windows/journal_window.h"
#include "windows/message_boxes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QInputEvent>

using assistant::Request;

namespace {

// Input that came while a request held the thread was meant for the window as it was before the
// answer: it is dropped, never acted on as if typed after it.
class DropInput final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ShortcutOverride:
        case QEvent::TouchBegin:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }
};

void drop_queued_input() {
    DropInput drop;
    qApp->installEventFilter(&drop);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&drop);
}

} // namespace

void AssistMainWindow::request(const assistant::Decision& d) {
    paint(d);
    const std::string token = TOKEN.toStdString();
    switch (d.request) {
    case Request::TabletStampSaving:
        tidewheel::StartCoroutine(async_pos_saving(d), this);
        break;
    case Request::TabletPointSaving:
        tidewheel::StartCoroutine(async_point_saving(d), this);
        break;
    case Request::StampSaving:
    case Request::PointSaving: {
        showSending(dialogs::Flow::Saving);
        const assistant::Shown shown =
            d.request == Request::StampSaving
                ? assistant::stamp_saving(token, d, dayJournal.get())
                : assistant::point_saving(token, d, entry.rules().pointsTyped, dayJournal.get());
        showAnswer(shown);
        if (!shown.keepsEntry())
            paint(entry.handSavingEnded());
        shown.record();
        afterChange(
            shown,
            d.request == Request::StampSaving ? journal::Kind::StampSaving : journal::Kind::PointSaving, d);
        break;
    }
    case Request::PointInfo: {
        const assistant::PointLookup found = assistant::point_use_lookup(token, d);
        if (found.customer)
            paint(entry.customerFound(*found.customer, found.balance));
        m_balanceBefore = found.balance;
        showAnswer(found.shown);
        drop_queued_input();
        break;
    }
    case Request::PointUsing: {
        showSending(dialogs::Flow::PointUse);
        const assistant::Shown shown = assistant::point_using(token, d, m_balanceBefore, dayJournal.get());
        showAnswer(shown);
        if (!shown.keepsEntry())
            paint(entry.pointUseEnded());
        shown.record();
        afterChange(shown, journal::Kind::PointUse, d);
        break;
    }
    case Request::Coupons:
        couponLookup();
        drop_queued_input();
        break;
    case Request::CancelStampRequest: // the cancel key's, made by cancelSaving
    case Request::CancelPointRequest:
    case Request::None:
        break;
    }
}

void AssistMainWindow::showSending(dialogs::Flow flow) {
    m_beforeSending = status_label->text();
    status_label->setText(dialogs::sending_text(flow));
    status_label->repaint();
}

void AssistMainWindow::afterChange(const assistant::Shown& shown, journal::Kind kind,
                                   const assistant::Decision& d) {
    const std::string phone = d.phone.toStdString();
    if (const auto* outcome = shown.change.get()) {
        if (outcome->result == change::Result::Done || outcome->result == change::Result::Double)
            m_recent.add({kind, phone, d.count, outcome->first_sent});
        if (const auto found = assistant::double_of(*outcome, kind, phone))
            askDouble(*found);
        if (outcome->late_check)
            tidewheel::StartCoroutine(
                lateCopy({outcome->row, kind, phone, d.count, outcome->first_sent}, m_alive), this);
    }
    drop_queued_input();
}

void AssistMainWindow::askDouble(const assistant::DoubleFound& found) {
    // A question box runs its own event loop: a question already open is not asked again.
    if (m_settling)
        return;
    m_settling = true;
    const std::string token = TOKEN.toStdString();
    const bool cancel =
        dialogs::ask(widgetMain, QStringLiteral("중복 적립 확인"), found.question) == QMessageBox::Yes;
    const bool cancelled = assistant::answer_double(dayJournal.get(), found, cancel, token);
    if (cancel)
        status_label->setText(
            cancelled ? QStringLiteral("중복 적립을 취소했습니다.")
                      : QStringLiteral("중복 적립을 취소하지 못했습니다.\n적립내역에서 확인해 주세요."));
    m_settling = false;
}

tidewheel::TaskBody AssistMainWindow::lateCopy(assistant::LateCheck check, std::weak_ptr<void> alive) {
    co_await tidewheel::sleep_for(core::timing().lateCopyDelay);
    if (alive.expired() || !m_window)
        co_return;
    core::guarded([&] {
        if (const auto found = assistant::late_copy(dayJournal.get(), check, TOKEN.toStdString(), m_recent))
            askDouble(*found);
    });
}

void AssistMainWindow::cancelSaving(const assistant::Decision& d) {
    if (d.request == Request::None)
        return;
    paint(d);
    const assistant::CancelResult result =
        assistant::cancel_tablet_request(TOKEN.toStdString(), d, dayJournal.get());
    paint(result.reach == assistant::Reach::Answered ? entry.cancelAnswered(result.done)
                                                     : entry.cancelNotAnswered(result.noAnswer));
    drop_queued_input();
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
