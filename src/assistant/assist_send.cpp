// The requests the keys' decisions name (made in requests.cpp and tablet_saving.cpp), their
// answers shown, and the outcome handed back to the model.
#include "assistant/assist_main_window.h"

#include "assistant/requests.h"
#include "dialogs/message_boxes.h"
#include "tidewheel/loop.h"

using assistant::Request;

// The decision is painted first, then the one request it names is made. Tablet savings go on as
// tasks, while hand savings and point requests run to their end, answer shown, before this
// returns.
void AssistMainWindow::request(const assistant::Decision& d) {
    paint(d);
    const std::string token = TOKEN.toStdString();
    switch (d.request) {
    case Request::TabletStampSaving:
        // The task takes its own copy of the decision, because it outlives this call and d is only
        // a reference.
        tidewheel::StartCoroutine(async_pos_saving(d), this);
        break;
    case Request::TabletPointSaving:
        tidewheel::StartCoroutine(async_point_saving(d), this);
        break;
    case Request::StampSaving:
    case Request::PointSaving: {
        const assistant::Shown shown =
            d.request == Request::StampSaving
                ? assistant::stamp_saving(token, d, dayJournal.get())
                : assistant::point_saving(token, d, entry.rules().pointsTyped, dayJournal.get());
        showAnswer(shown);
        // A saving that was never sent does not end the entry; any other reach does, even when no
        // answer came.
        if (shown.reach != assistant::Reach::NotSent)
            paint(entry.handSavingEnded());
        if (shown.settle)
            settleSaving(shown.journalRow);
        // A server answers again: what an earlier failure left unknown can be checked now.
        if (shown.reach == assistant::Reach::Answered)
            settleOpenSavings();
        break;
    }
    case Request::PointInfo: {
        const assistant::PointLookup found = assistant::point_use_lookup(token, d);
        // Without a customer the model is left alone and only the answer is shown.
        if (found.customer)
            paint(entry.customerFound(*found.customer));
        showAnswer(found.shown);
        break;
    }
    case Request::PointUsing: {
        const assistant::Shown shown = assistant::point_using(token, d, dayJournal.get());
        showAnswer(shown);
        if (shown.reach != assistant::Reach::NotSent)
            paint(entry.pointUseEnded());
        break;
    }
    case Request::Coupons:
        couponLookup();
        break;
    case Request::CancelStampRequest: // the cancel key's, made by cancelSaving
    case Request::CancelPointRequest:
    case Request::None:
        break;
    }
}

void AssistMainWindow::cancelSaving(const assistant::Decision& d) {
    // With nothing to cancel, the decision is not painted either, so the screen stays as it is.
    if (d.request == Request::None)
        return;
    paint(d);
    const assistant::CancelResult result =
        assistant::cancel_tablet_request(TOKEN.toStdString(), d, dayJournal.get());
    // An answer passes on whether the cancel was done; any other reach hands the model noAnswer
    // instead.
    paint(result.reach == assistant::Reach::Answered ? entry.cancelAnswered(result.done)
                                                     : entry.cancelNotAnswered(result.noAnswer));
}

void AssistMainWindow::showAnswer(const assistant::Shown& shown) {
    if (shown.failureTitle)
        dialogs::show_server_failure(widgetMain, *shown.failureTitle);
    if (shown.status)
        status_label->setText(*shown.status);
    // setText only schedules a paint for the event loop; repaint draws the label at once, even if
    // the thread is held next.
    if (shown.repaint)
        status_label->repaint();
}
