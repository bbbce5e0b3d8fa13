// The tablet-confirmed savings: the request to the store's tablet, the polls until the customer
// confirms, the time-out cancel and the red result.
#include "assistant/assist_main_window.h"

#include "api/endpoints.h"
#include "api/readers.h"
#include "assistant/saving_texts.h"
#include "core/diagnostics.h"
#include "core/timing.h"
#include "dialogs/message_boxes.h"
#include "tidewheel/loop.h"

namespace {
const char* const REQUEST_TAG = "Unexpected error3:";
const char* const WAIT_TAG = "Unexpected error4:";
} // namespace

tidewheel::TaskBody AssistMainWindow::async_pos_saving(assistant::Decision taken) {
    return tabletSaving(TabletKind::Stamps, std::move(taken), m_alive);
}

tidewheel::TaskBody AssistMainWindow::async_point_saving(assistant::Decision taken) {
    return tabletSaving(TabletKind::Points, std::move(taken), m_alive);
}

// The window may be gone while the controller lives; the controller itself may be gone too, so
// it is looked at only once `alive` says it is there (a call through a dead `this` is already
// undefined, whatever it reads).
bool AssistMainWindow::tabletWindowGone(const std::weak_ptr<void>& alive, const AssistMainWindow* self) {
    return alive.expired() || !self->m_window;
}

// The count went with the tap (the model took it then): keys typed since, while a request or a poll
// held the thread, belong to the next entry.
tidewheel::TaskBody AssistMainWindow::tabletSaving(TabletKind kind, assistant::Decision taken,
                                                   std::weak_ptr<void> alive) {
    if (tabletWindowGone(alive, this))
        co_return;
    const bool stamps = kind == TabletKind::Stamps;
    const std::string token = TOKEN.toStdString();
    long long count = taken.count;
    if (count == 0) {
        if (!stamps) {
            dialogs::show_info(widgetMain, QStringLiteral("매출금액 입력 오류"),
                               QStringLiteral("적립대상 매출금액을 입력해주세요."));
            co_return;
        }
        count = 1;
    }
    // The line keeps showing the taken entry until the request has ended; a key since began another.
    const auto emptyTakenEntry = [&] { paint(entry.tabletEntrySpent(taken.entryId)); };
    status_label->setText(QStringLiteral("적립요청전송 중"));

    // Neither server answering the request ends the task with that failure, for the loop to report.
    // The count stays on the line as it was, and the next tap sends what the line shows.
    api::Answer request;
    try {
        request = stamps ? api::pos_req_saving(token, count, REQUEST_TAG)
                         : api::req_point_saving(token, count, clock(), REQUEST_TAG);
    } catch (...) {
        entry.tabletEntryUnsent(taken.entryId);
        throw;
    }
    if (request.status != 200) {
        status_label->setText(QStringLiteral("적립요청 실패"));
        emptyTakenEntry();
        status_label->repaint();
        co_return;
    }
    // The server took the count, whether or not its answer can be read: the entry is spent.
    emptyTakenEntry();

    try {
        // The tablet has the request whatever the answer holds: it shows as sent (a time that does
        // not read is left out), so that nobody sends it again; without an id there is nothing to poll.
        const api::TabletRequestAnswer requested = api::read_tablet_request(request.body);
        const QString created = QString::fromStdString(requested.created.value_or(std::string()));
        status_label->setText(stamps ? assistant::stamp_request_done(count, created)
                                     : assistant::amount_request_done(count, created));
        status_label->repaint();
        if (!requested.unread.empty())
            core::diagnostic(WAIT_TAG, requested.unread);
        if (!requested.id)
            co_return;
        const long long id = *requested.id;

        std::optional<std::string> phone;
        api::TabletPollAnswer poll;
        int answers = 0;
        while (!phone) {
            const api::Answer polled = stamps ? api::pos_saving(token, id, REQUEST_TAG)
                                              : api::cnf_point_saving(token, id, REQUEST_TAG);
            if (polled.status != 200)
                break;
            ++answers;
            poll = stamps ? api::read_stamp_poll(polled.body) : api::read_point_poll(polled.body);
            phone = poll.phone_number;
            if (poll.confirmed)
                break;
            if (answers > core::timing().pollAnswerLimit - 1) {
                status_label->setText(QStringLiteral("입력시간내(60초)\n고객 미입력"));
                status_label->repaint();
                // To the primary only, and its answer is not read.
                if (stamps)
                    api::pos_cancel_saving_id(token, id, std::nullopt);
                else
                    api::req_point_saving_cancel_id(token, id, std::nullopt);
                break;
            }
            co_await tidewheel::sleep_for(core::timing().pollInterval);
            if (tabletWindowGone(alive, this))
                co_return;
        }

        if (phone && !phone->empty()) {
            status_label->setStyleSheet(QStringLiteral("Color: #ff0000;"));
            if (const auto masked = assistant::masked_phone(QString::fromStdString(*phone))) {
                const QString modified = QString::fromStdString(poll.modified);
                // The figures are read only now: before the customer answers they may be anything.
                // Confirmed, the saving is done whatever they hold: one that does not read is
                // written out, the stamps shown as sent, points and balance left out with their
                // words, so that nobody saves it again.
                if (!poll.saved || (!stamps && !poll.balance))
                    core::diagnostic(WAIT_TAG, poll.unread);
                const auto text = [](const std::optional<std::string>& figure) -> std::optional<QString> {
                    if (!figure)
                        return std::nullopt;
                    return QString::fromStdString(*figure);
                };
                status_label->setText(
                    stamps ? assistant::stamp_confirmed(modified, *masked,
                                                        text(poll.saved).value_or(QString::number(count)))
                           : assistant::points_confirmed(modified, *masked, text(poll.saved),
                                                         text(poll.balance)));
            }
        }
    } catch (const std::system_error& e) {
        if (e.code() == asio::error::operation_aborted)
            throw; // cancelled with its controller: the task ends as cancelled
        if (!tabletWindowGone(alive, this))
            core::diagnostic(WAIT_TAG, e.what());
    } catch (const std::exception& e) {
        if (!tabletWindowGone(alive, this))
            core::diagnostic(WAIT_TAG, e.what());
    }
}
