/*
 * Sends one change to servers that may take it without answering, and finds out afterwards whether
 * it was made. make() opens a journal row, sends with the primary first, and is done at once when
 * a server gives a usable answer or none took the change. Otherwise it looks the change up; when
 * that shows it absent, the change is no point use and the backup has not had it, it is sent once
 * more, to the backup alone. One deadline covers all steps. The journal supplies other changes'
 * ids and sends to the judging of a saving.
 */
#include "change/change.h"

#include "api/endpoints.h"
#include "api/list_readers.h"
#include "api/readers.h"
#include "base/platform.h"
#include "base/timing.h"
#include "change/change_row.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace change {

namespace {

using Clock = std::chrono::system_clock;
using Steady = std::chrono::steady_clock;

bool is_saving(journal::Kind kind) {
    return kind == journal::Kind::StampSaving || kind == journal::Kind::PointSaving;
}

} // namespace

// Kinds that are looked up by the id of one existing entry, where a saving is matched against a
// whole history instead.
bool by_entry(journal::Kind kind) {
    return kind == journal::Kind::CouponUse || kind == journal::Kind::StampCancel ||
           kind == journal::Kind::PointCancel;
}

namespace {

// Chooses between the stamp and the point history. Every other kind counts as points here, a
// coupon use included, so the answer means something only for kinds that have such a history.
bool stamps_of(journal::Kind kind) {
    return kind == journal::Kind::StampSaving || kind == journal::Kind::StampCancel ||
           kind == journal::Kind::TabletStamp;
}

// Which servers a change's row names: each that took or answered it.
struct Reached {
    bool primary = false;
    bool backup = false;
    void add(api::Server server) { (server == api::Server::Primary ? primary : backup) = true; }
    void add(const api::RequestFailure& failure) {
        primary = primary || failure.primary_took;
        backup = backup || failure.backup_took;
    }
    journal::Server server() const {
        return primary && backup ? journal::Server::Both
               : primary         ? journal::Server::Primary
               : backup          ? journal::Server::Backup
                                 : journal::Server::None;
    }
};

// One send within the route: a status line, or the failure that no server answered.
struct Sent {
    std::optional<api::Answer> answer;
    std::optional<api::RequestFailure> failure;
    // A server has the change and gave no usable answer.
    bool taken_unanswered() const {
        // A 503 counts as taken, since the server may have applied the change before it failed; a
        // 404 does not, being a usable refusal. A failure counts unless the request reached
        // nobody.
        return (answer && server_fault(answer->status)) || (failure && !failure->not_sent());
    }
    // Which server took it without answering, for the look-up to ask the other first.
    api::Server taker() const {
        // Call it only when taken_unanswered() holds: without an answer it reads `failure`
        // unchecked. When both servers took the request, the primary is named.
        if (answer)
            return answer->server;
        return failure->primary_took ? api::Server::Primary : api::Server::Backup;
    }
};

Sent send_once(const Intent& intent, api::ServerOrder order, Steady::time_point deadline,
               std::optional<std::chrono::milliseconds> attempt, Reached& reached) {
    const api::RouteScope route(order, deadline, attempt);
    Sent sent;
    // Only a RequestFailure becomes part of the result; any other exception passes through make()
    // to its caller.
    try {
        sent.answer = intent.send();
        reached.add(sent.answer->server);
        // The backup may have answered after the primary had already taken the request: the row
        // then names both.
        if (sent.answer->primary_took)
            reached.primary = true;
    } catch (const api::RequestFailure& failure) {
        sent.failure = failure;
        reached.add(failure);
    }
    return sent;
}

struct Looked {
    // Starts undecided, so that a look-up that breaks off early is not read as "not there", which
    // would let make() send the change a second time.
    Verdict verdict = Verdict::CannotJudge;
    std::vector<HistoryEntry> entries;
    std::set<long long> could_be; // of a saving: what could be it at this look
    std::optional<long long> balance_after;
    std::string reason;
};

std::optional<nlohmann::json> read_lookup(const api::Answer& answer, std::string& why) {
    if (answer.status != 200) {
        why = "look-up answered " + std::to_string(answer.status);
        return std::nullopt;
    }
    // In a list cut short an entry could seem to be absent, so a partial body is not read at all.
    if (!answer.body_complete) {
        why = "look-up answer broke off";
        return std::nullopt;
    }
    return api::parse_json_object(answer.body);
}

// The ids of a look-up's entries, and whether "results" holds all "count" of them.
std::pair<std::set<long long>, bool> lookup_ids(const nlohmann::json& value) {
    std::set<long long> ids;
    const double count = api::lookup_count(value);
    if (count <= 0)
        return {ids, true};
    const nlohmann::json results = api::lookup_results(value);
    if (!results.is_array())
        throw api::ReadFailure("\"results\" is not an array");
    for (const nlohmann::json& entry : results)
        ids.insert(api::read_id(api::member(entry, "id")));
    // With a count of 3 and two results, 3 <= 2 fails and the list is reported as partial.
    return {ids, count <= static_cast<double>(results.size())};
}

Looked look(const Intent& intent, const Evidence& evidence) {
    Looked looked;
    try {
        switch (intent.kind) {
        case journal::Kind::StampSaving:
        case journal::Kind::PointSaving: {
            std::string why;
            const auto history = look_up_history(intent.token, intent.kind, intent.phone, &why);
            if (!history) {
                looked.reason = why;
                return looked;
            }
            const Match match = judge(history->entries, history->complete, history->clock, evidence);
            looked.verdict = match.verdict;
            looked.entries = match.entries;
            looked.reason = match.reason;
            for (const HistoryEntry& entry : change::could_be(history->entries, history->clock, evidence))
                looked.could_be.insert(entry.id);
            return looked;
        }
        case journal::Kind::PointUse: {
            if (!intent.balance_before) {
                looked.reason = "no balance read before the use";
                return looked;
            }
            const api::Answer answer = api::point_info(intent.token, intent.phone, std::nullopt);
            if (answer.status != 200 || !answer.body_complete) {
                looked.reason = "point look-up answered " + std::to_string(answer.status);
                return looked;
            }
            const auto info = api::read_point_info(answer.body);
            long long rem = 0;
            const auto [end, ec] =
                std::from_chars(info.rem_point.data(), info.rem_point.data() + info.rem_point.size(), rem);
            // The whole text has to be a number: "1200.0" stops at the point and is turned away,
            // not taken as 1200.
            if (ec != std::errc() || end != info.rem_point.data() + info.rem_point.size()) {
                looked.reason = "rem_point does not read";
                return looked;
            }
            looked.balance_after = rem;
            // With 5000 before and a use of 1200, a balance of 3800 means made and 5000 means not
            // there. Anything else, such as 4300, leaves the verdict undecided, because the use
            // can no longer be told apart from other changes.
            if (rem == *intent.balance_before - intent.figure)
                looked.verdict = Verdict::Made;
            else if (rem == *intent.balance_before)
                looked.verdict = Verdict::NotThere;
            else
                looked.reason = "the balance moved by another figure: another change came between";
            return looked;
        }
        case journal::Kind::CouponUse:
        case journal::Kind::StampCancel:
        case journal::Kind::PointCancel: {
            // An entry that is present settles the matter even in a partial list; its absence does
            // so only when the whole list came.
            const auto seen =
                look_up_entry(intent.token, intent.kind, intent.phone, intent.entry_id, &looked.reason);
            if (!seen)
                return looked;
            // A coupon used or a saving cancelled is gone from its look-up.
            if (seen->present)
                looked.verdict = Verdict::NotThere;
            else if (seen->complete)
                looked.verdict = Verdict::Made;
            else
                looked.reason = "the look-up sent part of the list";
            return looked;
        }
        case journal::Kind::TabletStamp:
        case journal::Kind::TabletPoint:
            break;
        }
        looked.reason = "no look-up for this change";
    } catch (const std::exception& e) {
        looked.reason = std::string("look-up failed: ") + e.what();
    }
    return looked;
}

// Entries 41 and 42 give "id=41 id=42", the form that known_history_ids() reads back from a row.
std::string ids_text(const std::vector<HistoryEntry>& entries) {
    std::string text;
    for (const HistoryEntry& entry : entries)
        text += (text.empty() ? "id=" : " id=") + std::to_string(entry.id);
    return text;
}

} // namespace

// 204 is Made, 409 is Refused, and both 302 and 503 are Unusable. The class steers make(): the
// first two are final answers, while the third starts a look-up.
StatusClass status_class(long status) {
    if (status >= 200 && status <= 299)
        return StatusClass::Made;
    if (status >= 400 && status <= 499)
        return StatusClass::Refused;
    return StatusClass::Unusable;
}

bool server_fault(long status) {
    return status_class(status) == StatusClass::Unusable;
}

// make() only fills in `ending`; the row it opened gets that ending here, found again by its id.
void Outcome::record() const {
    Row::existing(journal, row).finish(ending);
}

namespace {

// Rows of yesterday and today (a change near midnight looks at both) of the same history as `kind`.
std::vector<journal::Row> same_history_rows(const journal::Journal& journal, journal::Kind kind) {
    std::vector<journal::Row> rows;
    const bool stamps = stamps_of(kind);
    const auto now = Clock::now();
    // At 00:05 on the 2nd, the first turn reads the rows of the 1st and the second turn those of
    // the 2nd.
    for (const auto when : {now - std::chrono::hours(24), now}) {
        const std::tm local = base::local_time(Clock::to_time_t(when));
        for (journal::Row& row : journal.day(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)) {
            const bool same_history =
                stamps ? (row.kind == journal::Kind::StampSaving || row.kind == journal::Kind::StampCancel ||
                          row.kind == journal::Kind::TabletStamp)
                       : (row.kind == journal::Kind::PointSaving || row.kind == journal::Kind::PointCancel ||
                          row.kind == journal::Kind::TabletPoint);
            if (same_history)
                rows.push_back(std::move(row));
        }
    }
    return rows;
}

} // namespace

std::set<long long> known_history_ids(const journal::Journal& journal, journal::Kind kind) {
    std::set<long long> ids;
    for (const journal::Row& row : same_history_rows(journal, kind)) {
        std::string_view text = row.server_ids;
        while (!text.empty()) {
            const auto at = text.find("id=");
            if (at == std::string_view::npos)
                break;
            text.remove_prefix(at + 3);
            long long id = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
            if (ec == std::errc())
                ids.insert(id);
            // Moves on to where the number ended. When no digits follow "id=", `end` is the start
            // of the text and nothing more is dropped; the loop still advances, as "id=" itself is
            // already gone.
            text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        }
    }
    return ids;
}

std::vector<Clock::time_point> own_sends(const journal::Journal& journal, journal::Kind kind,
                                         const std::string& phone, long long figure, Clock::time_point from,
                                         std::int64_t except) {
    std::vector<Clock::time_point> sends;
    // Rows hold the number in masked form, so the comparison is between masks: numbers whose masks
    // agree count as the same one.
    const std::string masked = journal::mask_phone(phone);
    for (const journal::Row& row : same_history_rows(journal, kind)) {
        if (row.id == except || row.time < from || row.figure != figure || row.phone_masked != masked)
            continue;
        if (row.kind == journal::Kind::StampCancel || row.kind == journal::Kind::PointCancel)
            continue;
        // A row that names its own history entry is accounted for by that id.
        if (row.server_ids.find("id=") != std::string::npos && row.kind != journal::Kind::TabletStamp &&
            row.kind != journal::Kind::TabletPoint)
            continue;
        // Each `continue` goes on to the next row. The default takes in whatever may have left an
        // entry on a server: Done and Double, but also Unknown and NotDone, whose send may have
        // been applied after the last look.
        switch (row.outcome) {
        case journal::Outcome::Refused:
        case journal::Outcome::NotSent:
        case journal::Outcome::TimedOut:
        case journal::Outcome::Declined:
        case journal::Outcome::Withdrawn:
            continue; // nothing made
        default:
            sends.push_back(row.time);
        }
    }
    std::sort(sends.begin(), sends.end());
    return sends;
}

std::optional<History> look_up_history(const std::string& token, journal::Kind kind, const std::string& phone,
                                       std::string* why) {
    std::string reason;
    try {
        const api::Answer answer = stamps_of(kind) ? api::pos_stamp(token, phone, std::nullopt)
                                                   : api::pos_point(token, phone, std::nullopt);
        if (const auto value = read_lookup(answer, reason)) {
            History history;
            // The server's date and the local time of its receipt are kept as a pair, so that
            // times from the server can be set against sends timed by this machine's clock.
            history.clock = {answer.server_date, answer.received_at};
            history.server = answer.server;
            const double count = api::lookup_count(*value);
            if (count > 0) {
                const nlohmann::json results = api::lookup_results(*value);
                history.entries = read_history(results, stamps_of(kind));
                history.complete = count <= static_cast<double>(results.size());
            }
            return history;
        }
    } catch (const std::exception& e) {
        reason = std::string("history look-up failed: ") + e.what();
    }
    if (why)
        *why = reason;
    return std::nullopt;
}

std::optional<EntrySeen> look_up_entry(const std::string& token, journal::Kind kind, const std::string& phone,
                                       long long entry, std::string* why) {
    std::string reason;
    try {
        // A kind that is neither a coupon use nor a stamp cancel is asked of the point history, so
        // callers pass only the kinds that by_entry() accepts.
        const api::Answer answer = kind == journal::Kind::CouponUse ? api::coupons(token, phone, std::nullopt)
                                   : kind == journal::Kind::StampCancel
                                       ? api::pos_stamp(token, phone, std::nullopt)
                                       : api::pos_point(token, phone, std::nullopt);
        if (const auto value = read_lookup(answer, reason)) {
            const auto [ids, complete] = lookup_ids(*value);
            return EntrySeen{ids.contains(entry), complete, answer.server};
        }
    } catch (const std::exception& e) {
        reason = std::string("look-up failed: ") + e.what();
    }
    if (why)
        *why = reason;
    return std::nullopt;
}

Outcome make(const Intent& intent, journal::Journal* journal) {
    // Staff see one wait from the send to the outcome, look-ups and second send included.
    const api::WaitSpan wait;
    Outcome outcome;
    outcome.journal = journal;
    // The Row object is gone after this statement; only its id is kept. A phone or figure meant
    // for the row replaces the intent's here alone: the look-ups use the intent's own.
    outcome.row = Row(journal, intent.kind, intent.row_phone.value_or(intent.phone),
                      intent.row_figure.value_or(intent.figure))
                      .id();
    const base::Timing& timing = base::timing();
    // Measured on the steady clock, so that setting the system clock neither stretches nor cuts
    // the budget. The send times use the system clock, as they are compared with journal rows and
    // server times.
    const Steady::time_point deadline = Steady::now() + timing.changeBudget;
    outcome.first_sent = Clock::now();
    Reached reached;
    // `reached` gathers each server that took or answered the change, for the row; `unanswered`
    // gathers only those that still owe an answer, for `takers`.
    Reached unanswered;
    journal::Ending& ending = outcome.ending;
    const bool saving = is_saving(intent.kind);
    const bool watched = saving || intent.kind == journal::Kind::PointUse;

    // Called only with a usable answer, so whatever is not Made is a refusal.
    const auto answered = [&](const api::Answer& answer) {
        outcome.answer = answer;
        ending.status = static_cast<int>(answer.status);
        if (status_class(answer.status) == StatusClass::Made) {
            outcome.result = Result::Done;
            ending.outcome = journal::Outcome::Done;
        } else {
            outcome.result = Result::Refused;
            ending.outcome = journal::Outcome::Refused;
            // Kept with the row: staff closing the day read why, not only that it was refused.
            outcome.refusal = api::read_refusal_reason(answer.body);
            if (outcome.refusal)
                ending.detail = "서버 거절 사유: " + *outcome.refusal;
        }
    };
    int held = 0; // sends a server took without a usable answer
    const auto finish = [&]() -> Outcome& {
        ending.server = reached.server();
        outcome.takers = unanswered.server();
        // Watched while a held send may still make a copy nobody has seen: a saving until each held
        // send is accounted for by an entry found, a use until it is known.
        const bool accounted = saving
                                   ? (outcome.result == Result::Done || outcome.result == Result::Double) &&
                                         static_cast<int>(outcome.found.size()) >= held
                                   : outcome.result != Result::Unknown;
        // A coupon use or a cancel whose held send may still be applied: until its entry is seen
        // gone, or still there once that server has answered since.
        const bool open = outcome.result == Result::Unknown || outcome.result == Result::NotMade;
        // Suppose the primary held a saving and the backup then answered 200: the result is Done,
        // but `found` is empty and `held` is 1, so the saving stays watched for a copy from the
        // primary. Likewise two held sends with one entry found stay watched. With nothing held
        // there is nothing to wait for.
        outcome.watch = held > 0 && (watched ? !accounted : open && by_entry(intent.kind));
        ending.watched = outcome.watch;
        if (intent.kind == journal::Kind::PointUse && intent.balance_before &&
            outcome.result == Result::Unknown)
            // What settles the use later, after a restart too.
            ending.server_figures = "rem_point_before=" + std::to_string(*intent.balance_before);
        return outcome;
    };
    // Each send's time is taken before it leaves: the server cannot have made it earlier.
    const auto send = [&](api::ServerOrder order, std::optional<std::chrono::milliseconds> attempt) {
        const Clock::time_point at = Clock::now();
        Sent sent = send_once(intent, order, deadline, attempt, reached);
        if (sent.taken_unanswered()) {
            ++held;
            outcome.sends.push_back(at);
            if (sent.answer)
                unanswered.add(sent.answer->server);
            else
                unanswered.add(*sent.failure);
        } else if (sent.answer && sent.answer->status / 100 == 2) {
            // A send answered with success may have left an entry too, so its time is kept; a
            // refused one left none. It does not add to `held`.
            outcome.sends.push_back(at);
        }
        return sent;
    };

    // The route may go on to the backup by itself, so `reached` can name both servers after this
    // one call. The attempt limit, 12 s of the 35 s budget by default, leaves time for the
    // look-up.
    Sent first = send(api::ServerOrder::PrimaryFirst, timing.changeAttempt);
    if (!first.taken_unanswered()) {
        if (first.answer) {
            answered(*first.answer);
        } else {
            outcome.result = Result::NotSent;
            ending.outcome = journal::Outcome::NotSent;
            ending.detail = "서버에 연결하지 못함";
            outcome.reason = first.failure->what();
        }
        return finish();
    }
    outcome.reason =
        first.answer ? "answered " + std::to_string(first.answer->status) : first.failure->what();
    // A status line that could not be used is still what the server said: the row keeps it.
    std::string lost = "응답 없음";
    if (first.answer) {
        ending.status = static_cast<int>(first.answer->status);
        lost = "응답 " + std::to_string(first.answer->status);
    }

    // Taken without a usable answer: asked of the server that did not just fail first.
    const auto look_after = [&](const Sent& sent) {
        api::announce_wait_phase(sent.taker() == api::Server::Primary ? api::WaitPhase::CheckingBackup
                                                                      : api::WaitPhase::CheckingPrimary);
        const api::RouteScope route(sent.taker() == api::Server::Primary ? api::ServerOrder::BackupFirst
                                                                         : api::ServerOrder::PrimaryFirst,
                                    deadline, timing.changeAttempt);
        Evidence evidence;
        evidence.phone = intent.phone;
        evidence.figure = intent.figure;
        evidence.sends = outcome.sends;
        // Read only when a look-up is made: most changes are answered and never need it.
        if (journal && saving) {
            // Ids that other rows name are taken, and cannot prove this saving. Without a journal
            // the look-up is judged without them.
            evidence.claimed = known_history_ids(*journal, intent.kind);
            // Reaches back ten minutes before the first send: for one at 14:00:00, rows from
            // 13:50:00 on. This change's own row is left out, or it would count as a rival to
            // itself.
            evidence.other_sends = own_sends(*journal, intent.kind, intent.phone, intent.figure,
                                             outcome.first_sent - std::chrono::minutes(10), outcome.row);
        }
        return look(intent, evidence);
    };
    const auto made = [&](const Looked& looked) {
        outcome.result = Result::Done;
        outcome.found = looked.entries;
        outcome.balance_after = looked.balance_after;
        ending.outcome = journal::Outcome::Done;
        if (!looked.entries.empty()) {
            // Only savings bring entries and only a point use brings a balance, so the two blocks
            // do not overwrite each other's figures. A coupon use or a cancel has neither and gets
            // no id here.
            ending.server_ids = "id=" + std::to_string(looked.entries.front().id);
            if (looked.entries.front().points)
                ending.server_figures = "deal_point=" + *looked.entries.front().points;
        }
        if (looked.balance_after)
            ending.server_figures = "deal_point=" + std::to_string(intent.figure) +
                                    " rem_point=" + std::to_string(*looked.balance_after);
        ending.detail = lost + ", 조회로 확인함";
        if (!looked.entries.empty())
            ending.detail += " " + ending.server_ids;
    };
    const auto unknown = [&](const Looked& looked) {
        outcome.result = Result::Unknown;
        ending.outcome = journal::Outcome::Unknown;
        ending.detail = lost + ", 조회로 확인하지 못함";
        outcome.reason += "; " + looked.reason;
        outcome.could_be = looked.could_be;
        if (saving) {
            // Kept with the open row: a later start settles it with what was there from the start.
            ending.server_figures = std::string(kCouldBe);
            // Ids 41 and 42 are written as kCouldBe followed by "41,42"; the size test leaves out
            // the comma before the first. With no candidates kCouldBe stands alone, which still
            // records that a look was taken.
            for (const long long id : looked.could_be)
                ending.server_figures +=
                    (ending.server_figures.size() == kCouldBe.size() ? "" : ",") + std::to_string(id);
        }
    };
    const auto not_made = [&]() {
        // Says what the look-up showed, not that the matter is closed: the held send still counts,
        // so finish() may set the watch.
        outcome.result = Result::NotMade;
        ending.outcome = journal::Outcome::NotDone;
        ending.detail = lost + ", 조회로 없음을 확인함";
    };

    // Only NotThere gets past the next two returns. After an undecided look a second send could
    // make the change twice, so it ends as Unknown instead.
    const Looked first_look = look_after(first);
    if (first_look.verdict == Verdict::Made) {
        made(first_look);
        return finish();
    }
    if (first_look.verdict == Verdict::CannotJudge) {
        unknown(first_look);
        return finish();
    }
    // Not made yet. A use cannot be undone: while the server that took it may still apply it, it is
    // sent nowhere else, and the balance is read again until that server has answered since.
    if (intent.kind == journal::Kind::PointUse) {
        Looked pending = first_look;
        pending.reason = "the balance is unchanged, and the server that took the use may still apply it";
        unknown(pending);
        // Set after unknown(), which writes a detail of its own.
        ending.detail = "응답 없음, 사용 확인 전 (다시 보내지 않음)";
        return finish();
    }
    // The backup is asked once, when the primary was the one that took it.
    if (reached.backup) {
        // The first send had already gone on to the backup, and another would hand the same server
        // the change twice.
        not_made();
        return finish();
    }
    // No limit of its own for this attempt: what is left of the shared deadline bounds it.
    Sent second = send(api::ServerOrder::BackupOnly, std::nullopt);
    if (!second.taken_unanswered()) {
        if (second.answer) {
            // The detail below is set only for Done, so that a refusal keeps the reason written by
            // answered().
            answered(*second.answer);
            if (outcome.result == Result::Done)
                ending.detail = "주 서버 응답 없음, 조회 후 예비 서버로 보냄";
        } else {
            // The backup never got it, so the first look still stands: the change was absent then.
            not_made();
        }
        return finish();
    }
    // Both took it and neither answered for it.
    if (second.answer)
        ending.status = static_cast<int>(second.answer->status);
    // Now `outcome.sends` holds both send times, so an entry can be matched to either send.
    const Looked second_look = look_after(second);
    if (second_look.verdict == Verdict::CannotJudge) {
        unknown(second_look);
        return finish();
    }
    if (second_look.verdict == Verdict::NotThere) {
        not_made();
        return finish();
    }
    // A single entry falls through to made(). Both ids go into the row here, while made() names
    // just the first entry.
    if (second_look.entries.size() >= 2 && saving) {
        // Each copy created within seconds after a send of its own: both servers made it.
        outcome.result = Result::Double;
        outcome.found = second_look.entries;
        ending.outcome = journal::Outcome::Double;
        ending.server_ids = ids_text(second_look.entries);
        ending.detail = "두 서버 모두 적립함";
        return finish();
    }
    // One entry for two held sends: the result is Done, and a saving stays watched in case the
    // other server makes its copy later.
    made(second_look);
    return finish();
}

} // namespace change
