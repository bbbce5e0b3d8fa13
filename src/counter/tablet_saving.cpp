#include "counter/tablet_saving.h"

#include "api/endpoints.h"
#include "api/readers.h"
#include "base/diagnostic_tags.h"
#include "base/diagnostics.h"
#include "base/timing.h"
#include "change/change.h"
#include "change/change_row.h"
#include "counter/journal_keeping.h"
#include "counter/no_answer.h"
#include "counter/saving_texts.h"
#include "loop/loop.h"

namespace counter {

namespace {
const char* const REQUEST_TAG = base::tags::kTabletRequest;
const char* const WAIT_TAG = base::tags::kTabletWait;

std::optional<QString> text(const std::optional<std::string>& figure) {
    if (!figure)
        return std::nullopt;
    return QString::fromStdString(*figure);
}
// The time-out cancel: true only when the server answered 200.
bool withdraw(bool stamps, const std::string& token, long long id) {
    try {
        const api::WaitSpan beside(api::WaitKind::Background);
        const api::Answer answer = stamps ? api::pos_cancel_saving_id(token, id, std::nullopt)
                                          : api::req_point_saving_cancel_id(token, id, std::nullopt);
        return answer.status == 200;
    } catch (const api::RequestFailure& failure) {
        base::diagnostic(WAIT_TAG, failure.what());
        return false;
    }
}
} // namespace

loop::TaskBody tablet_saving(TabletSaving saving, std::shared_ptr<TabletScreen> screen) {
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
    const change::Row row(saving.journal.get(),
                          stamps ? journal::Kind::TabletStamp : journal::Kind::TabletPoint, "", count);
    // A request no server answered is shown for what it is: nothing reached a server (the count stays
    // on the line and the next tap sends it), or a server took it and no answer came (the entry is
    // spent, as sending it again could put it on the tablet twice). The task still ends with the
    // failure, for the loop to report.
    api::Answer request;
    try {
        // The keypad works on while a tablet saving runs: keys typed meanwhile are the next entry.
        const api::WaitSpan beside(api::WaitKind::Background);
        request = stamps ? api::pos_req_saving(token, count, REQUEST_TAG)
                         : api::req_point_saving(token, count, base::now(saving.clock), REQUEST_TAG);
    } catch (const api::RequestFailure& failure) {
        row.finish(unanswered(failure));
        if (failure.not_sent())
            screen->entryUnsent();
        else
            screen->entrySpent();
        screen->status(counter::no_answer_text(counter::Flow::TabletRequest, failure.not_sent()), true);
        throw;
    } catch (...) {
        screen->entryUnsent();
        throw;
    }
    journal::Ending taken = answered(request);
    if (change::server_fault(request.status)) {
        // The server may have put it on the tablet before failing: it is not sent again.
        taken.outcome = journal::Outcome::Unknown;
        row.finish(taken);
        screen->entrySpent();
        screen->status(counter::no_answer_text(counter::Flow::TabletRequest, false), true);
        co_return;
    }
    if (change::status_class(request.status) == change::StatusClass::Refused) {
        const std::optional<std::string> reason = api::read_refusal_reason(request.body);
        if (reason)
            taken.detail = "서버 거절 사유: " + *reason;
        row.finish(taken);
        screen->entrySpent();
        screen->status(reason ? QStringLiteral("적립요청 실패\n서버 사유: ") + QString::fromStdString(*reason)
                              : QStringLiteral("적립요청 실패"),
                       true);
        co_return;
    }
    // On the tablet now: the customer's answer settles it.
    taken.outcome = journal::Outcome::Waiting;
    row.finish(taken);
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
            base::diagnostic(WAIT_TAG, requested.unread);
        if (!requested.id) {
            // Nothing can follow the customer's answer: the row says so rather than wait for ever.
            row.settle(journal::Outcome::Unknown, "요청 id 없음, 고객 확인 여부 모름");
            co_return;
        }
        const long long id = *requested.id;

        api::TabletPollAnswer poll;
        // Every poll counts towards the time-out, answered or lost: a poll that brings nothing
        // (another status, no answer, an answer that does not read) leaves the request on the tablet,
        // where the customer may still confirm it, so the wait goes on and ends as it always does.
        int answers = 0;
        bool cancelFailed = false;
        for (;;) {
            std::optional<api::TabletPollAnswer> read;
            try {
                const api::WaitSpan beside(api::WaitKind::Background);
                const api::Answer polled = stamps ? api::pos_saving(token, id, REQUEST_TAG)
                                                  : api::cnf_point_saving(token, id, REQUEST_TAG);
                if (polled.status == 200)
                    read = stamps ? api::read_stamp_poll(polled.body) : api::read_point_poll(polled.body);
                else
                    base::diagnostic(WAIT_TAG, "poll answered " + std::to_string(polled.status));
            } catch (const api::RequestFailure& failure) {
                base::diagnostic(WAIT_TAG, failure.what());
            } catch (const std::exception& failure) {
                base::diagnostic(WAIT_TAG, failure.what());
            }
            ++answers;
            if (read) {
                poll = *read;
                if (poll.confirmed)
                    break;
                // An empty number is the customer's no: nothing was saved.
                if (poll.answered && poll.phone_number && poll.phone_number->empty()) {
                    row.settle(journal::Outcome::Declined, "declined on the tablet");
                    screen->status(QStringLiteral("고객이 적립을 거절했습니다.\n적립되지 않았습니다."), true);
                    co_return;
                }
            }
            if (answers > base::timing().pollAnswerLimit - 1 && !cancelFailed) {
                // To the primary only. The request is withdrawn only when the cancel says so: until
                // then the customer may still confirm it, and the polls go on to see whether they do.
                if (withdraw(stamps, token, id)) {
                    row.settle(journal::Outcome::TimedOut, "no answer on the tablet");
                    screen->status(QStringLiteral("입력시간내(60초)\n고객 미입력"), true);
                    co_return;
                }
                cancelFailed = true;
                screen->status(QStringLiteral("요청을 취소하지 못했습니다.\n고객이 아직 확인할 수 있습니다."),
                               true);
            } else if (cancelFailed && answers % base::timing().pollAnswerLimit == 0 &&
                       withdraw(stamps, token, id)) {
                row.settle(journal::Outcome::TimedOut, "no answer on the tablet");
                screen->status(QStringLiteral("입력시간내(60초)\n고객 미입력"), true);
                co_return;
            }
            co_await loop::sleep_for(base::timing().pollInterval);
            if (screen->gone())
                co_return;
        }

        // Confirmed: the saving is done whatever the rest of the answer holds. What does not read is
        // written out and stands in (the stamps sent, a number that cannot be shown masked, no time,
        // points and balance left out with their words), so that nobody saves it again.
        journal::Ending confirmed = taken;
        confirmed.outcome = journal::Outcome::Done;
        confirmed.phone = poll.phone_number;
        confirmed.server_figures = (stamps ? "stamp_cnt=" : "save_point=") + poll.saved.value_or("?") +
                                   (poll.balance ? " deal_af_point=" + *poll.balance : std::string());
        row.finish(confirmed);
        screen->statusRed();
        if (!poll.unread.empty())
            base::diagnostic(WAIT_TAG, poll.unread);
        const std::optional<QString> masked =
            poll.phone_number ? masked_phone(QString::fromStdString(*poll.phone_number)) : std::nullopt;
        const QString customer = masked.value_or(QStringLiteral("고객번호 미확인"));
        const QString modified = QString::fromStdString(poll.modified.value_or(std::string()));
        screen->status(
            stamps ? stamp_confirmed(modified, customer, text(poll.saved).value_or(QString::number(count)))
                   : points_confirmed(modified, customer, text(poll.saved), text(poll.balance)),
            false);
    } catch (const std::system_error& e) {
        if (e.code() == asio::error::operation_aborted)
            throw; // cancelled with its owner: the task ends as cancelled
        if (!screen->gone())
            base::diagnostic(WAIT_TAG, e.what());
    } catch (const std::exception& e) {
        if (!screen->gone())
            base::diagnostic(WAIT_TAG, e.what());
    }
}

} // namespace counter
