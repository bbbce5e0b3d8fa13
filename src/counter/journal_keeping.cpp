/*
 * Follows up on changes whose result was doubtful: it turns a change's outcome, or a journal row,
 * into a Watch, and looks the change up on the server until the watch is over. look_again drives
 * each look. It chooses which server to ask first, hands the watch to the settling function for
 * its kind, and returns a notice for staff and whether to stop. A saving is settled by the history
 * entries, a point use by the balance, and a coupon use or cancel by whether its entry is still
 * listed. The Watch carries state from one look to the next, so the same object must be passed
 * back each time. Duplicate savings take a separate path: double_of builds the question and
 * answer_double acts on the reply.
 */
#include "counter/journal_keeping.h"

#include "api/endpoints.h"
#include "api/json_reading.h"
#include "api/readers.h"
#include "api/server_request.h"
#include "base/diagnostic_tags.h"
#include "base/diagnostics.h"
#include "base/platform.h"
#include "base/timing.h"
#include "change/change_row.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <ctime>

namespace counter {

namespace {

bool is_saving(journal::Kind kind) {
    return kind == journal::Kind::StampSaving || kind == journal::Kind::PointSaving;
}

// Stamps are counted in 개 and other kinds in 원, so this suits savings. customer_line words the
// figures of uses and cancels itself.
QString figure_text(journal::Kind kind, long long figure) {
    return kind == journal::Kind::StampSaving ? QString::number(figure) + QStringLiteral("개")
                                              : QString::number(figure) + QStringLiteral("원");
}

// Cut down to whole seconds before formatting; the text is for people, so fractions are dropped.
QString time_text(std::chrono::system_clock::time_point when) {
    return QString::fromStdString(api::format_local_datetime(std::chrono::floor<std::chrono::seconds>(when)));
}

// Builds the question from the extra copies alone. The list shown and the copy later cancelled
// share one order, so the first line staff read is the entry answer_double will cancel.
DoubleFound question_of(std::int64_t row, journal::Kind kind, const std::string& phone,
                        std::vector<change::HistoryEntry> extras) {
    DoubleFound found;
    found.row = row;
    found.kind = kind;
    // Newest first; entries created at the same moment are ordered by the higher id, so the choice
    // of the copy to cancel does not depend on the order the history came in.
    std::sort(extras.begin(), extras.end(), [](const change::HistoryEntry& a, const change::HistoryEntry& b) {
        return a.created != b.created ? a.created > b.created : a.id > b.id;
    });
    found.extras = std::move(extras);
    QString lines;
    for (const change::HistoryEntry& saving : found.extras)
        lines += time_text(saving.created) + QStringLiteral("  ") + figure_text(kind, saving.figure) + "\n";
    found.question = QStringLiteral("같은 적립이 두 번 된 것으로 보입니다.\n") +
                     QString::fromStdString(journal::mask_phone(phone)) + "\n" + lines +
                     QStringLiteral("가장 최근 적립을 취소할까요?");
    return found;
}

} // namespace

// Hands out a reference to one static path, so assigning through it changes the path for every
// later caller in the process.
std::filesystem::path& journal_path() {
    static std::filesystem::path path = journal::kJournalFile;
    return path;
}

std::optional<DoubleFound> double_of(const change::Outcome& outcome, journal::Kind kind,
                                     const std::string& phone) {
    // With fewer than two entries there is no extra copy to offer, even if the result says Double.
    // The check also keeps begin() + 1 below within the vector.
    if (outcome.result != change::Result::Double || outcome.found.size() < 2)
        return std::nullopt;
    // The older copy is this change; the newer ones are offered.
    std::vector<change::HistoryEntry> extras(outcome.found.begin() + 1, outcome.found.end());
    return question_of(outcome.row, kind, phone, std::move(extras));
}

namespace {

using SysClock = std::chrono::system_clock;

// The last second of the local day that holds `when`. Two times on the same local day give the
// same result, which is how watches_of_open_rows tells whether a row is of today.
SysClock::time_point end_of_local_day(SysClock::time_point when) {
    std::tm local = base::local_time(SysClock::to_time_t(when));
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    // A negative value makes mktime work out daylight saving for 23:59:59 itself; the flag copied
    // from `when` could be wrong on a day the clocks change.
    local.tm_isdst = -1;
    return SysClock::from_time_t(std::mktime(&local));
}

bool is_use(journal::Kind kind) {
    return kind == journal::Kind::PointUse;
}

// The line naming the customer in notices, with the number masked. A coupon use has no figure to
// show, cancels and point uses have their own wording, and savings fall to the default.
QString customer_line(const Watch& watch) {
    const QString who = QString::fromStdString(journal::mask_phone(watch.phone)) + QStringLiteral("  ");
    switch (watch.kind) {
    case journal::Kind::CouponUse:
        return who + QStringLiteral("쿠폰 사용");
    case journal::Kind::StampCancel:
        return who + QString::number(watch.figure) + QStringLiteral("개 적립 취소");
    case journal::Kind::PointCancel:
        return who + QString::number(watch.figure) + QStringLiteral("점 적립 취소");
    case journal::Kind::PointUse:
        return who + QString::number(watch.figure) + QStringLiteral("점");
    default:
        return who + figure_text(watch.kind, watch.figure);
    }
}

// What the watch is of, as the object of a notice's sentence.
QString what_watched(journal::Kind kind) {
    return is_use(kind)                       ? QStringLiteral("포인트 사용을")
           : kind == journal::Kind::CouponUse ? QStringLiteral("쿠폰 사용을")
           : change::by_entry(kind)           ? QStringLiteral("적립 취소를")
                                              : QStringLiteral("적립을");
}

// The history or coupon id a row names first ("id=N ..."): the entry a coupon use or a cancel acts on.
std::optional<long long> first_id(std::string_view ids) {
    // Reads only the leading id: "id=12 id=15" gives 12. Text that starts otherwise, has no digits
    // after "id=", or runs on as in "id=12x" gives nullopt.
    if (!ids.starts_with("id="))
        return std::nullopt;
    ids.remove_prefix(3);
    long long id = 0;
    const auto [end, ec] = std::from_chars(ids.data(), ids.data() + ids.size(), id);
    // The number must end at a space or at the end of the text; otherwise a damaged id would be
    // taken for a shorter, different one.
    if (ec != std::errc() || (end != ids.data() + ids.size() && *end != ' '))
        return std::nullopt;
    return id;
}

// One line for each entry, in the order given. An entry without a known time zone is marked, since
// its time may not match the till's clock.
QString entries_text(journal::Kind kind, const std::vector<change::HistoryEntry>& entries) {
    QString lines;
    for (const change::HistoryEntry& entry : entries)
        lines += time_text(entry.created) + QStringLiteral("  ") + figure_text(kind, entry.figure) +
                 (entry.zoned ? QString() : QStringLiteral(" (서버 시간대 모름)")) + "\n";
    return lines;
}

// Writes ids in the form first_id reads back: entries 7 and 9 become "id=7 id=9", and no entries
// give an empty string.
std::string ids_of(const std::vector<change::HistoryEntry>& entries) {
    std::string ids;
    for (const change::HistoryEntry& entry : entries)
        ids += (ids.empty() ? "id=" : " id=") + std::to_string(entry.id);
    return ids;
}

// The row closed again with what the later look-up found; its server and status stay. watched: the
// look-ups go on, so the row keeps its full number.
void reclose(journal::Journal* journal, std::int64_t id, journal::Outcome outcome, const std::string& ids,
             const std::string& figures, const std::string& detail, bool watched = false) {
    // Without a journal, or with row 0, there is nothing to rewrite; callers still give their
    // notice, so a watch works without a journal.
    if (!journal || id == 0)
        return;
    const auto row = journal->row(id);
    if (!row)
        return;
    journal::Ending ending;
    ending.server = row->server;
    ending.status = row->status;
    // An empty string means "keep what the row has", not "clear it". Callers pass {} when a look
    // found no new ids or figures, so the earlier record survives.
    ending.server_ids = ids.empty() ? row->server_ids : ids;
    ending.server_figures = figures.empty() ? row->server_figures : figures;
    ending.detail = detail;
    ending.outcome = outcome;
    ending.watched = watched;
    change::Row::existing(journal, id).finish(ending);
}

// A missing journal or row reads as Unknown, the same as a row not yet settled. This is why
// toldNotMade is also kept in the watch: without a journal this answer never changes.
journal::Outcome outcome_of(journal::Journal* journal, std::int64_t id) {
    if (journal)
        if (const auto row = journal->row(id))
            return row->outcome;
    return journal::Outcome::Unknown;
}

// Whether this look may settle the change: every server that took it must have answered an earlier
// look. A server that took nothing is not waited for. With only the primary holding it, the first
// look it answers is not final and the next one is.
bool final_look(const Watch& watch) {
    return (!watch.primaryTook || watch.primaryAnswered) && (!watch.backupTook || watch.backupAnswered);
}

// The server that took it and has not answered since is asked first: its answer is what lets the
// next look-up settle the change. A look-up may not hold the keypad for long.
api::ServerOrder order_of(const Watch& watch) {
    // Backup goes first only when it is the one still owing an answer. If both owe one, the
    // primary is asked first, and once it has answered the next look turns to the backup.
    if (watch.backupTook && !watch.backupAnswered && !(watch.primaryTook && !watch.primaryAnswered))
        return api::ServerOrder::BackupFirst;
    return api::ServerOrder::PrimaryFirst;
}

void answered_by(Watch& watch, api::Server server) {
    (server == api::Server::Primary ? watch.primaryAnswered : watch.backupAnswered) = true;
}

// One look at an unanswered saving. It gathers what the journal knows of this program's other
// savings, compares the history with earlier looks, and lets change::settle_saving judge. A
// verdict either ends the watch or leaves it to be looked at again.
WatchStep settle_saving(journal::Journal* journal, Watch& watch, const std::string& token) {
    WatchStep step;
    // Taken before answered_by below. Taken after it, a server's first answer would already count
    // as final, and a copy it had not yet applied could be settled as not made.
    const bool final = final_look(watch);
    std::string why;
    const auto history = change::look_up_history(token, watch.kind, watch.phone, &why);
    // A failed look-up leaves the watch as it was: no server is marked as answered, `seen` is not
    // replaced, and the same look is made again later.
    if (!history) {
        base::diagnostic(base::tags::kJournalCheck, why);
        return step;
    }
    answered_by(watch, history->server);
    change::Evidence evidence;
    evidence.phone = watch.phone;
    evidence.figure = watch.figure;
    evidence.sends = watch.sends;
    if (journal) {
        // Entries already belonging to rows of the journal, so that this saving is not proved by
        // another one's entry. The loop below gives back those named by this row itself.
        evidence.claimed = change::known_history_ids(*journal, watch.kind);
        // Counts this program's like sends from ten minutes before the first send of this one.
        // sends.front() needs at least one send, which the functions that build a watch ensure.
        evidence.other_sends = change::own_sends(*journal, watch.kind, watch.phone, watch.figure,
                                                 watch.sends.front() - std::chrono::minutes(10), watch.row);
        // This row's own entry is counted among its copies, not claimed by another.
        if (const auto row = journal->row(watch.row))
            for (const auto& entry : history->entries)
                if (row->server_ids.find("id=" + std::to_string(entry.id)) != std::string::npos)
                    evidence.claimed.erase(entry.id);
    }
    // Holds the candidates as earlier looks left them; those found by this look are added only
    // after the verdict.
    change::EarlierLooks earlier{watch.candidates, {}};
    std::set<long long> seen;
    for (const change::HistoryEntry& entry : history->entries)
        if (entry.phone == watch.phone && entry.figure == watch.figure) {
            seen.insert(entry.id);
            // On the first look there is nothing to compare with, so no entry counts as having
            // come since. Later, if ids 5 and 6 were seen and 5, 6 and 9 are there now, only 9 has
            // come.
            if (watch.seen && !watch.seen->contains(entry.id))
                earlier.came.insert(entry.id);
        }
    // Replaced, not merged, and only after the comparison above: the next look measures what is
    // new against this one.
    watch.seen = std::move(seen);
    change::Settling settling = change::settle_saving(history->entries, history->complete, history->clock,
                                                      evidence, watch.ours, final, earlier);
    // Ids are only added here, so an entry that could once be this saving stays a candidate in
    // later looks.
    for (const change::HistoryEntry& entry : settling.entries)
        watch.candidates.insert(entry.id);
    // Without a known send time, a matching entry is not proof of this saving. Made is held back
    // until the final look and is then reported as made late, with the entries listed for staff to
    // judge.
    if (!watch.provable && settling.verdict == change::Settle::Made)
        settling.verdict = final ? change::Settle::MadeLate : change::Settle::Keep;
    const QString who = customer_line(watch);
    switch (settling.verdict) {
    case change::Settle::Keep:
        break;
    // The row is closed as done, but the watch goes on. With ours at 1 the next looks expect this
    // copy and ask only about further ones.
    case change::Settle::Made: {
        const change::HistoryEntry& entry = settling.entries.front();
        const std::string ids = "id=" + std::to_string(entry.id);
        // An entry without points passes an empty figures string, which leaves the row's own
        // figures in place.
        reclose(journal, watch.row, journal::Outcome::Done, ids,
                entry.points ? "deal_point=" + *entry.points : std::string(),
                "응답 없음, 나중 조회로 확인함 " + ids, true);
        watch.ours = 1;
        step.notice = QStringLiteral("응답이 없던 적립이 확인되었습니다.\n") + who +
                      QStringLiteral("\n적립 시각: ") + time_text(entry.created);
        // Settled, but a held copy may still come: looked at quietly from now on.
        if (final)
            ++watch.quietLooks;
        break;
    }
    case change::Settle::MadeLate:
        // The row takes the id of the last entry only, while the notice lists them all. It is
        // closed without the watched mark because the watch ends here.
        reclose(journal, watch.row, journal::Outcome::Done, ids_of({settling.entries.back()}), {},
                "늦게 처리됨");
        step.notice = QStringLiteral("응답이 없던 적립을 적립된 것으로 처리했습니다 (늦게 처리됨).\n") + who +
                      QStringLiteral("\n적립내역에 있는 같은 적립:\n") +
                      entries_text(watch.kind, settling.entries) +
                      QStringLiteral("다른 계산대의 같은 적립도 이렇게 보입니다.\n취소가 필요하면 적립내역 "
                                     "창에서 직접 취소해 주세요.");
        step.over = true;
        break;
    case change::Settle::NotMade:
        // Staff hear this once. The flag covers a run without a journal, and the row's outcome
        // covers a restart, where the flag starts false but the row may already be closed.
        if (!watch.toldNotMade && outcome_of(journal, watch.row) == journal::Outcome::Unknown) {
            watch.toldNotMade = true;
            reclose(journal, watch.row, journal::Outcome::NotDone, {}, {},
                    "응답 없음, 나중 조회로 없음을 확인함", true);
            step.notice = QStringLiteral("응답이 없던 적립은 되지 않았습니다.\n") + who +
                          QStringLiteral("\n다시 적립할 수 있습니다.");
        }
        // Not there now; a copy the server still holds and applies later is told as made late.
        ++watch.quietLooks;
        break;
    case change::Settle::MoreCopies:
        // Passes back the outcome the row already has: only its detail changes, since the further
        // copies may not be this program's.
        if (journal)
            change::Row::existing(journal, watch.row)
                .settle(outcome_of(journal, watch.row), "같은 적립이 더 있음 " + ids_of(settling.entries));
        step.notice = QStringLiteral("적립내역에 같은 적립이 이 프로그램이 보낸 것보다 많습니다.\n") + who +
                      "\n" + entries_text(watch.kind, settling.entries) +
                      QStringLiteral("서버가 늦게 처리한 사본일 수도, 다른 계산대의 적립일 수도 있습니다.\n"
                                     "취소가 필요하면 적립내역 창에서 직접 취소해 주세요.");
        step.over = true;
        break;
    case change::Settle::AsItIs:
        // Nothing beyond this program's own copies yet; a copy held and applied later still can be.
        step.over = false;
        ++watch.quietLooks;
        break;
    }
    // Also logs the reason when an unprovable Made was turned into Keep above; looks that settle
    // something log nothing here.
    if (settling.verdict == change::Settle::Keep && !settling.reason.empty())
        base::diagnostic(base::tags::kJournalCheck, settling.reason);
    return step;
}

// One look at an unanswered point use, judged by comparing the balance now with the one read
// before the use. Needs balanceBefore to be set: watch_of and watch_of_row refuse a use without
// it.
WatchStep settle_use(journal::Journal* journal, Watch& watch, const std::string& token) {
    WatchStep step;
    const bool final = final_look(watch);
    api::Answer answer;
    long long now = 0;
    try {
        answer = api::point_info(token, watch.phone, std::nullopt);
        // A cut-off body could hold a wrong or missing balance, so it is treated like a failed
        // status: logged, and the server not marked as answered.
        if (answer.status != 200 || !answer.body_complete) {
            base::diagnostic(base::tags::kJournalCheck,
                             "point look-up answered " + std::to_string(answer.status));
            return step;
        }
        const auto info = api::read_point_info(answer.body);
        bool whole = false;
        // The balance comes as text and must read as a whole number. A failed conversion yields 0,
        // which would look like a spent balance, so `whole` is checked before `now` is used.
        now = QString::fromStdString(info.rem_point).toLongLong(&whole);
        if (!whole) {
            base::diagnostic(base::tags::kJournalCheck, "rem_point does not read");
            return step;
        }
    } catch (const std::exception& e) {
        // A failed request or an unreadable body must not end the watch; it is logged and the next
        // look tries again.
        base::diagnostic(base::tags::kJournalCheck, e.what());
        return step;
    }
    // Reached only with a readable balance, so an answer that could not be used does not bring the
    // final look nearer.
    answered_by(watch, answer.server);
    const long long before = *watch.balanceBefore;
    const std::string figures =
        "deal_point=" + std::to_string(watch.figure) + " rem_point=" + std::to_string(now);
    const QString who = customer_line(watch);
    const QString balance = QStringLiteral("\n사용 전 잔여포인트 ") + QString::number(before) +
                            QStringLiteral(", 지금 ") + QString::number(now);
    // Settled as not used, and still looked at: the server that held it may apply it later.
    const bool late = watch.toldNotMade || outcome_of(journal, watch.row) == journal::Outcome::NotDone;
    // `late` does not affect the verdict, only what is told and recorded: a use found after it was
    // reported as not made is worded as late, and a repeated "not made" stays silent.
    switch (change::settle_use(before, watch.figure, now, final)) {
    case change::UseSettle::Keep:
        break;
    case change::UseSettle::Made:
        // Empty ids keep the row's own; the figures record the amount used and the balance that
        // proved it.
        reclose(journal, watch.row, journal::Outcome::Done, {}, figures,
                late ? "늦게 처리됨" : "응답 없음, 나중 조회로 사용 확인함");
        step.notice = (late ? QStringLiteral("되지 않은 것으로 보였던 포인트 사용이 늦게 처리되었습니다.\n")
                            : QStringLiteral("응답이 없던 포인트 사용이 확인되었습니다.\n")) +
                      who + balance;
        step.over = true;
        break;
    case change::UseSettle::MadeTwice:
        reclose(journal, watch.row, journal::Outcome::Done, {}, figures, "잔여포인트가 두 번 차감됨");
        step.notice = QStringLiteral("포인트가 두 번 차감된 것으로 보입니다.\n") + who + balance +
                      QStringLiteral("\n관리자 사이트에서 확인해 주세요.");
        step.over = true;
        break;
    case change::UseSettle::NotMade:
        // The first time, the row is closed as not done but marked as watched, so it keeps the
        // full number and a restart can pick it up again.
        if (!late) {
            watch.toldNotMade = true;
            reclose(journal, watch.row, journal::Outcome::NotDone, {}, {},
                    "응답 없음, 나중 조회로 사용되지 않음을 확인함", true);
            step.notice = QStringLiteral("응답이 없던 포인트 사용은 되지 않았습니다.\n") + who + balance +
                          QStringLiteral("\n서버가 늦게 처리하면 다시 알려 드립니다.");
        }
        ++watch.quietLooks;
        break;
    case change::UseSettle::Unclear:
        if (late) {
            // Another change moved the balance: a late use can no longer be told by it. The row
            // keeps what the settled look-up found.
            base::diagnostic(base::tags::kJournalCheck,
                             "the balance moved by another figure; the watch ends");
            step.over = true;
            break;
        }
        // First settlement, and the balance fits no reading: the row stays unknown with a note to
        // check. The watch still ends, since the balance it was measured against no longer tells
        // anything.
        if (journal)
            change::Row::existing(journal, watch.row)
                .settle(journal::Outcome::Unknown, "잔여포인트가 다른 값으로 바뀜: 확인 필요");
        step.notice =
            QStringLiteral("포인트 사용 여부를 알 수 없습니다.\n") + who + balance +
            QStringLiteral("\n잔여포인트가 다른 값으로 바뀌었습니다. 관리자 사이트에서 확인해 주세요.");
        step.over = true;
        break;
    }
    return step;
}

// Another row of this program, of the same day and kind, done with the same coupon or saving: the
// one use or cancel the server allows is that row's.
bool claimed_by_another(const journal::Journal& journal, const Watch& watch) {
    // Looks at the journal day of the first send. tm_year counts from 1900 and tm_mon from 0,
    // hence the additions.
    const std::tm local = base::local_time(SysClock::to_time_t(watch.sends.front()));
    for (const journal::Row& row : journal.day(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday))
        if (row.id != watch.row && row.kind == watch.kind && row.outcome == journal::Outcome::Done &&
            first_id(row.server_ids) == watch.entry)
            return true;
    return false;
}

// One look at an unanswered coupon use or cancel. Both remove their entry from a list, so the
// question is whether watch.entry is still there, not whether something new has appeared.
WatchStep settle_entry(journal::Journal* journal, Watch& watch, const std::string& token) {
    WatchStep step;
    const bool final = final_look(watch);
    std::string why;
    const auto seen = change::look_up_entry(token, watch.kind, watch.phone, watch.entry, &why);
    if (!seen) {
        base::diagnostic(base::tags::kJournalCheck, why);
        return step;
    }
    answered_by(watch, seen->server);
    // An entry can be gone because another row used or cancelled it. Without this check that row's
    // success would be recorded a second time for this one.
    const bool claimed = journal && claimed_by_another(*journal, watch);
    const bool coupon = watch.kind == journal::Kind::CouponUse;
    const QString who = customer_line(watch);
    switch (change::settle_gone(seen->present, seen->complete, claimed, final)) {
    case change::GoneSettle::Keep:
        // A partial list cannot show that an entry is gone, so the look is logged and repeated.
        if (!seen->complete)
            base::diagnostic(base::tags::kJournalCheck, "the look-up sent part of the list");
        break;
    case change::GoneSettle::Made: {
        std::string detail = "응답 없음, 나중 조회로 확인함";
        if (journal && !coupon)
            if (const auto row = journal->row(watch.row);
                row && row->server_ids.find(" row=") == std::string::npos)
                // As a cancel answered at once: a saving no row of this journal holds stays in the totals.
                detail += " · 이 기록에 없는 적립 (합계 그대로)";
        // Closed without the watched mark and the watch ends, unlike a saving: the entry is gone,
        // so no later copy is looked for.
        reclose(journal, watch.row, journal::Outcome::Done, {}, {}, detail);
        step.notice = (coupon ? QStringLiteral("응답이 없던 쿠폰 사용이 확인되었습니다.\n")
                              : QStringLiteral("응답이 없던 적립 취소가 확인되었습니다.\n")) +
                      who;
        step.over = true;
        break;
    }
    case change::GoneSettle::NotMade:
        // A row that was already settled is not rewritten or told again; the watch just ends.
        if (outcome_of(journal, watch.row) == journal::Outcome::Unknown) {
            reclose(journal, watch.row, journal::Outcome::NotDone, {}, {},
                    claimed ? "다른 기록이 같은 항목으로 처리함"
                            : "응답 없음, 나중 조회로 되지 않음을 확인함");
            step.notice = (coupon ? QStringLiteral("응답이 없던 쿠폰 사용은 되지 않았습니다.\n")
                                  : QStringLiteral("응답이 없던 적립 취소는 되지 않았습니다.\n")) +
                          who +
                          (claimed ? QStringLiteral("\n이 프로그램의 다른 기록이 이미 처리했습니다.")
                           : coupon ? QStringLiteral("\n쿠폰이 그대로 있습니다.")
                                    : QStringLiteral("\n적립이 그대로 있습니다."));
        }
        step.over = true;
        break;
    }
    return step;
}

// What could be an open saving when it was left unknown, as its row keeps it; nullopt when the row
// keeps nothing of it (a stop mid-request).
std::optional<std::set<long long>> could_be_of(const std::string& figures) {
    // Reads the comma-separated ids after the mark, up to the next space: "12,15 x=1" after it
    // gives 12 and 15. Parts that are not whole numbers are skipped. A mark with no ids gives an
    // empty set, which differs from nullopt.
    const auto at = figures.find(change::kCouldBe);
    if (at == std::string::npos)
        return std::nullopt;
    std::set<long long> ids;
    const std::string list = figures.substr(at + change::kCouldBe.size());
    for (const QString& id : QString::fromStdString(list).section(' ', 0, 0).split(',', Qt::SkipEmptyParts)) {
        bool whole = false;
        const long long value = id.toLongLong(&whole);
        if (whole)
            ids.insert(value);
    }
    return ids;
}

// A saving's watch from its row: what could be it when it was left unknown, as the row keeps it.
void start_of(Watch& watch, const journal::Row& row) {
    if (const auto ids = could_be_of(row.server_figures))
        watch.candidates = *ids;
}

// From "rem_point_before=500 x=1" this gives 500. A missing name or a value that is not a whole
// number gives nullopt, and then the use cannot be watched.
std::optional<long long> balance_before_of(const std::string& figures) {
    constexpr std::string_view name = "rem_point_before=";
    const auto at = figures.find(name);
    if (at == std::string::npos)
        return std::nullopt;
    bool whole = false;
    const long long value =
        QString::fromStdString(figures.substr(at + name.size())).section(' ', 0, 0).toLongLong(&whole);
    return whole ? std::optional<long long>(value) : std::nullopt;
}

} // namespace

namespace {

// The part shared by watches of a change just made. Which servers hold a send decides when a look
// is final, and the day of the first send, not of the look, decides when the watch gives up.
Watch watch_from(const change::Outcome& outcome, journal::Kind kind, const std::string& phone) {
    Watch watch;
    watch.row = outcome.row;
    watch.kind = kind;
    watch.phone = phone;
    watch.sends = outcome.sends;
    watch.primaryTook = outcome.takers == journal::Server::Primary || outcome.takers == journal::Server::Both;
    watch.backupTook = outcome.takers == journal::Server::Backup || outcome.takers == journal::Server::Both;
    watch.until = end_of_local_day(outcome.first_sent);
    watch.candidates = outcome.could_be;
    return watch;
}

} // namespace

std::optional<Watch> watch_of_entry(const change::Outcome& outcome, journal::Kind kind,
                                    const std::string& phone, long long entry) {
    // An entry of 0 means there is none to look for, and the kind must be one settled by its
    // entry; the rest belong to watch_of.
    if (!outcome.watch || outcome.sends.empty() || !change::by_entry(kind) || entry == 0)
        return std::nullopt;
    Watch watch = watch_from(outcome, kind, phone);
    watch.entry = entry;
    // No figure is passed in, so it is read from the change's row. Without a journal or row it
    // stays 0, which affects the wording of notices but not the settling, which goes by entry.
    if (outcome.journal)
        if (const auto row = outcome.journal->row(outcome.row))
            watch.figure = row->figure;
    return watch;
}

std::optional<Watch> watch_of(const change::Outcome& outcome, journal::Kind kind, const std::string& phone,
                              long long figure, std::optional<long long> balanceBefore) {
    if (!outcome.watch || outcome.sends.empty() || change::by_entry(kind))
        return std::nullopt;
    // A use can be judged only against the balance before it, and only while its result is
    // unknown. Savings are also watched after Done or Double, as another copy may still arrive.
    if (is_use(kind) && (!balanceBefore || outcome.result != change::Result::Unknown))
        return std::nullopt;
    Watch watch = watch_from(outcome, kind, phone);
    watch.figure = figure;
    watch.balanceBefore = balanceBefore;
    // The copies already accounted for, so only those beyond them are reported: a double with two
    // entries found starts at 2, a single done saving at 1, an unknown one at 0.
    watch.ours = outcome.result == change::Result::Done     ? 1
                 : outcome.result == change::Result::Double ? static_cast<int>(outcome.found.size())
                                                            : 0;
    return watch;
}

namespace {

// What a row of the journal gives a watch, for a start after a stop: its customer, figure and time,
// and what its kind is settled by (a use's balance before it, a coupon use's or cancel's entry, what
// could be a saving). nullopt when the row keeps too little to be looked at again.
std::optional<Watch> watch_of_row(const journal::Row& row) {
    // The history is looked up by the full number; a row that has lost it cannot be watched again.
    if (!row.phone_full || (!is_saving(row.kind) && !is_use(row.kind) && !change::by_entry(row.kind)))
        return std::nullopt;
    Watch watch;
    watch.row = row.id;
    watch.kind = row.kind;
    watch.phone = *row.phone_full;
    watch.figure = row.figure;
    // The row does not keep the times of its sends here, so its own time stands for a single send.
    // This also keeps sends from being empty, which sends.front() relies on.
    watch.sends = {row.time};
    if (is_use(row.kind)) {
        watch.balanceBefore = balance_before_of(row.server_figures);
        if (!watch.balanceBefore)
            return std::nullopt;
    } else if (change::by_entry(row.kind)) {
        // The entry is written when the row closes unknown; a row a stop left mid-request names none.
        const auto entry = first_id(row.server_ids);
        if (!entry)
            return std::nullopt;
        watch.entry = *entry;
    } else {
        start_of(watch, row);
    }
    return watch;
}

std::optional<Watch> watch_of_open(const journal::Row& row) {
    std::optional<Watch> watch = watch_of_row(row);
    if (!watch)
        return std::nullopt;
    // A row a stop left mid-request names no server: either may hold it.
    watch->provable = row.server != journal::Server::None;
    // Each flag excludes only the other server, so None sets both, as does Both, while Primary or
    // Backup sets just its own.
    watch->primaryTook = row.server != journal::Server::Backup;
    watch->backupTook = row.server != journal::Server::Primary;
    return watch;
}

// A watch for a row already settled but still watched. A point use qualifies only when it was
// settled as not done; the taker flags stay false, so final_look is true from the first look.
std::optional<Watch> watch_of_settled(const journal::Row& row) {
    std::optional<Watch> watch = watch_of_row(row);
    if (!watch || (is_use(row.kind) && row.outcome != journal::Outcome::NotDone))
        return std::nullopt;
    // Every server that took it answered before it was settled: each look is a settled one.
    watch->quietLooks = 1;
    // For a double the copies are counted by the "=" signs in its ids: "id=7 id=9" gives 2.
    if (is_saving(row.kind))
        watch->ours =
            row.outcome == journal::Outcome::Done ? 1
            : row.outcome == journal::Outcome::Double || row.outcome == journal::Outcome::DoubleCancelled
                ? static_cast<int>(std::count(row.server_ids.begin(), row.server_ids.end(), '='))
                : 0;
    return watch;
}

} // namespace

// Rebuilds the watches at a start. Open rows of other days are passed over unchanged, while
// watched rows that can no longer be followed also lose their full number.
std::vector<Watch> watches_of_open_rows(journal::Journal& journal) {
    std::vector<Watch> watches;
    const auto today = end_of_local_day(SysClock::now());
    for (const journal::Row& row : journal.open_rows()) {
        if (end_of_local_day(row.time) != today)
            continue;
        if (std::optional<Watch> watch = watch_of_open(row)) {
            watch->until = today;
            watches.push_back(std::move(*watch));
        }
    }
    for (const journal::Row& row : journal.watched_rows()) {
        // Settled, and looked at for a copy a server may still apply, within the row's day.
        std::optional<Watch> watch = watch_of_settled(row);
        if (!watch || end_of_local_day(row.time) != today) {
            // Covers both a row of another day and one that keeps too little to be watched; in
            // either case the number has no further use.
            journal.forget_full(row.id);
            continue;
        }
        watch->until = today;
        watches.push_back(std::move(*watch));
    }
    return watches;
}

std::chrono::milliseconds next_look_in(const Watch& watch) {
    const auto interval =
        std::chrono::duration_cast<std::chrono::milliseconds>(base::timing().settleInterval);
    // The cap keeps the shift small however many looks are made: 0 quiet looks wait one interval,
    // 3 wait 8, and 5 or more wait 32.
    return interval * (1 << std::min(watch.quietLooks, 5));
}

// Makes one look and updates `watch` in place. Once the step says over, the row's full number has
// been dropped from the journal, so the watch should not be looked at again.
WatchStep look_again(journal::Journal* journal, Watch& watch, const std::string& token) {
    if (SysClock::now() > watch.until) {
        WatchStep step;
        step.over = true;
        if (journal)
            journal->forget_full(watch.row);
        // Staff are told only if nothing was ever settled. A saving found earlier, or a row
        // already closed, runs out of its day silently.
        if (watch.ours == 0 && outcome_of(journal, watch.row) == journal::Outcome::Unknown)
            step.notice =
                QStringLiteral("응답이 없던 ") + what_watched(watch.kind) +
                QStringLiteral(" 그날 안에 확인하지 못했습니다.\n") + customer_line(watch) +
                (watch.kind == journal::Kind::CouponUse ? QStringLiteral("\n쿠폰 목록에서 확인해 주세요.")
                                                        : QStringLiteral("\n적립내역 창에서 확인해 주세요."));
        return step;
    }
    // The order is worked out from the answers of earlier looks, before this one marks its own.
    // The named object lives until the function returns, so it spans the whole settling call; an
    // unnamed one would be destroyed at once.
    const api::RouteScope route(order_of(watch),
                                std::chrono::steady_clock::now() + base::timing().settleAttempt * 2,
                                base::timing().settleAttempt);
    const WatchStep step = change::by_entry(watch.kind) ? settle_entry(journal, watch, token)
                           : is_use(watch.kind)         ? settle_use(journal, watch, token)
                                                        : settle_saving(journal, watch, token);
    if (step.over && journal)
        journal->forget_full(watch.row);
    return step;
}

bool answer_double(journal::Journal* journal, const DoubleFound& found, bool cancel,
                   const std::string& token) {
    const change::Row row = change::Row::existing(journal, found.row);
    // A refusal is recorded too, so the row shows that the double was seen and left. An empty list
    // of extras takes the same path, which keeps front() below valid.
    if (!cancel || found.extras.empty()) {
        row.settle(journal::Outcome::Double, "직원이 취소하지 않음");
        return false;
    }
    const change::HistoryEntry& extra = found.extras.front();
    // Made as every change is: its own row before the request, the look-up after a lost answer.
    // The row names the extra copy by its id only: the double's row counts the saving once, and a
    // cancel that named it would take that one out of the totals as well.
    journal::CancelledSaving saving;
    saving.phone = extra.phone;
    saving.when = extra.created;
    // The kind decides three things that must agree: the kind of the cancel, which fields of the
    // saving are filled, and which request is sent.
    const bool stamps = found.kind == journal::Kind::StampSaving;
    const journal::Kind cancel_kind = stamps ? journal::Kind::StampCancel : journal::Kind::PointCancel;
    if (stamps) {
        saving.stamps = extra.figure;
    } else {
        saving.sales_amount = extra.figure;
        // Points arrive as optional text. Missing or unreadable points count as 0, so the cancel
        // is still made, with 0 points on record.
        saving.points = api::lenient_number(nlohmann::json(extra.points.value_or("0"))).value_or(0);
    }
    change::Intent intent;
    intent.kind = cancel_kind;
    intent.token = token;
    intent.phone = extra.phone;
    intent.entry_id = extra.id;
    intent.figure = journal::cancel_figure(cancel_kind, saving);
    // Captures by reference: `stamps`, `token` and `extra` all outlive the change::make call
    // below, so the lambda must not be kept beyond this function.
    intent.send = [&] {
        return stamps ? api::pos_stamp_cancel(token, extra.id, std::string(base::tags::kCancel))
                      : api::pos_point_cancel(token, extra.id, std::string(base::tags::kCancel));
    };
    change::Outcome outcome = change::make(intent, journal);
    // Filled in after make and before record, since record writes the ending to the cancel's row.
    outcome.ending.server_ids = "id=" + std::to_string(extra.id);
    outcome.ending.server_figures = journal::cancel_figures(cancel_kind, saving);
    outcome.record();
    // Two rows are written: the cancel's own by record, and here the double's. Any result other
    // than Done, a lost answer included, leaves the double standing and returns false.
    if (outcome.result == change::Result::Done) {
        row.settle(journal::Outcome::DoubleCancelled, "중복 적립 취소함 id=" + std::to_string(extra.id));
        return true;
    }
    base::diagnostic(base::tags::kJournalCheck,
                     outcome.reason.empty() ? "the double's cancel was refused" : outcome.reason);
    row.settle(journal::Outcome::Double, "중복 적립 취소 실패 id=" + std::to_string(extra.id));
    return false;
}

// Adds to each open saving the customer's entries within ten minutes of it. Only the detail is
// rewritten; the outcome is passed back as it was, so the row stays open to be settled.
void describe_open_rows(journal::Journal& journal, const std::string& token) {
    // Also serves as the sign that a row has been described: a detail starting with it is skipped,
    // so a later start does not ask the server again.
    constexpr std::string_view mark = "주변 적립내역";
    for (const journal::Row& row : journal.open_rows()) {
        if (!is_saving(row.kind) || !row.phone_full || row.detail.starts_with(mark))
            continue;
        const auto history = change::look_up_history(token, row.kind, *row.phone_full);
        if (!history)
            continue; // asked again at the next start
        std::string around;
        for (const auto& entry : history->entries) {
            if (entry.phone != *row.phone_full)
                continue;
            // The distance in either direction, as the server's clock may be behind the till's. An
            // entry exactly ten minutes away is still listed.
            const auto apart = entry.created > row.time ? entry.created - row.time : row.time - entry.created;
            if (apart > std::chrono::minutes(10))
                continue;
            around +=
                " " + api::format_local_datetime(std::chrono::floor<std::chrono::seconds>(entry.created)) +
                " " + std::to_string(entry.figure) + (row.kind == journal::Kind::StampSaving ? "개" : "원") +
                " (id " + std::to_string(entry.id) + ");";
        }
        // Written even when nothing was found, with a text saying so; this too marks the row as
        // described.
        change::Row::existing(&journal, row.id)
            .settle(row.outcome,
                    std::string(mark) + (around.empty() ? " 없음 (앞뒤 10분)" : " (앞뒤 10분):" + around));
    }
}

} // namespace counter
