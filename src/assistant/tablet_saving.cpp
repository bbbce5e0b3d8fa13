#include "assistant/tablet_saving.h"

#include "api/endpoints.h"
#include "api/readers.h"
#include "assistant/saving_texts.h"
#include "core/diagnostics.h"
#include "core/timing.h"
#include "tidewheel/loop.h"

namespace assistant {

namespace {
const char* const REQUEST_TAG = "Unexpected error3:";
const char* const WAIT_TAG = "Unexpected error4:";

std::optional<QString> text(const std::optional<std::string>& figure) {
    if (!figure)
        return std::nullopt;
    return QString::fromStdString(*figure);
}
} // namespace

tidewheel::TaskBody tablet_saving(TabletSaving saving, std::shared_ptr<TabletScreen> screen) {
    if (screen->gone())
        co_return;
    const bool stamps = saving.kind == TabletKind::Stamps;
    const std::string& token = saving.token;
    long long count = saving.count;
    if (count == 0) {
        if (!stamps) {
            screen->info(QStringLiteral("매출금액 입력 오류"),
                         QStringLiteral("적립대상 매출금액을 입력해주세요."));
            co_return;
        }
        count = 1;
    }
    // The line keeps showing the taken entry until the request has ended; a key since began another.
    screen->status(QStringLiteral("적립요청전송 중"), false);

    // Neither server answering the request ends the task with that failure, for the loop to report.
    // The count stays on the line as it was, and the next tap sends what the line shows.
    api::Answer request;
    try {
        request = stamps ? api::pos_req_saving(token, count, REQUEST_TAG)
                         : api::req_point_saving(token, count, saving.clock(), REQUEST_TAG);
    } catch (...) {
        screen->entryUnsent();
        throw;
    }
    if (request.status != 200) {
        screen->entrySpent();
        screen->status(QStringLiteral("적립요청 실패"), true);
        co_return;
    }
    // The server took the count, whether or not its answer can be read: the entry is spent.
    screen->entrySpent();

    try {
        // The tablet has the request whatever the answer holds: it shows as sent (a time that does
        // not read is left out), so that nobody sends it again; without an id there is nothing to poll.
        const api::TabletRequestAnswer requested = api::read_tablet_request(request.body);
        const QString created = QString::fromStdString(requested.created.value_or(std::string()));
        screen->status(stamps ? stamp_request_done(count, created) : amount_request_done(count, created),
                       true);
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
                screen->status(QStringLiteral("입력시간내(60초)\n고객 미입력"), true);
                // To the primary only, and its answer is not read.
                if (stamps)
                    api::pos_cancel_saving_id(token, id, std::nullopt);
                else
                    api::req_point_saving_cancel_id(token, id, std::nullopt);
                break;
            }
            co_await tidewheel::sleep_for(core::timing().pollInterval);
            if (screen->gone())
                co_return;
        }

        if (phone && !phone->empty()) {
            screen->statusRed();
            if (const auto masked = masked_phone(QString::fromStdString(*phone))) {
                const QString modified = QString::fromStdString(poll.modified);
                // The figures are read only now: before the customer answers they may be anything.
                // Confirmed, the saving is done whatever they hold: one that does not read is
                // written out, the stamps shown as sent, points and balance left out with their
                // words, so that nobody saves it again.
                if (!poll.saved || (!stamps && !poll.balance))
                    core::diagnostic(WAIT_TAG, poll.unread);
                screen->status(
                    stamps ? stamp_confirmed(modified, *masked,
                                             text(poll.saved).value_or(QString::number(count)))
                           : points_confirmed(modified, *masked, text(poll.saved), text(poll.balance)),
                    false);
            }
        }
    } catch (const std::system_error& e) {
        if (e.code() == asio::error::operation_aborted)
            throw; // cancelled with its owner: the task ends as cancelled
        if (!screen->gone())
            core::diagnostic(WAIT_TAG, e.what());
    } catch (const std::exception& e) {
        if (!screen->gone())
            core::diagnostic(WAIT_TAG, e.what());
    }
}

} // namespace assistant
