#include "counter/requests.h"

#include "api/endpoints.h"
#include "api/list_readers.h"
#include "api/readers.h"
#include "base/diagnostic_tags.h"
#include "base/diagnostics.h"
#include "change/change_row.h"
#include "counter/no_answer.h"
#include "counter/saving_texts.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace counter {

namespace {

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

Shown failure(const QString& title) {
    Shown shown;
    shown.failureTitle = title;
    return shown;
}

Shown status(const QString& text, bool repaint = false) {
    Shown shown;
    shown.status = text;
    shown.repaint = repaint;
    return shown;
}

// A request that got no status line from any server: the reason goes to the error stream, and staff
// read whether the change was not made or its outcome is unknown.
Shown no_answer(counter::Flow flow, const api::RequestFailure& failure) {
    std::cerr << base::escape_controls(failure.what()) << std::endl;
    Shown shown = status(counter::no_answer_text(flow, failure.not_sent()), true);
    shown.reach = failure.not_sent() ? Reach::NotSent : Reach::NoAnswer;
    return shown;
}

// Each look-up's texts, tags and window; the steps are one for all three.
struct Lookup {
    api::Answer (*request)(const std::string& token, std::string_view phone, const api::Tag& tag);
    api::Tag requestTag;
    bool echoAnswer; // the coupon look-up writes the answer and its count to standard output
    QString (*foundText)(const QString& phone);
    QString (*emptyText)(const QString& phone);
    QString failureTitle;
    const char* readTag;
    bool keptOnTop;
};

const Lookup COUPONS{&api::coupons,
                     std::string(base::tags::kChange),
                     true,
                     [](const QString& phone) { return QStringLiteral("쿠폰조회 전화번호 : ") + phone; },
                     [](const QString& phone) {
                         return QStringLiteral("전화번호 : ") + phone +
                                QStringLiteral(" 보유 쿠폰이 없습니다.");
                     },
                     QStringLiteral("쿠폰 조회 요청 오류"),
                     base::tags::kCouponsUnread,
                     true};

const Lookup STAMPS{&api::pos_stamp,
                    std::nullopt,
                    false,
                    [](const QString&) { return QStringLiteral("적립내역조회"); },
                    [](const QString&) { return QStringLiteral("스탬프 적립내역이 없습니다."); },
                    QStringLiteral("스탬프 적립 요청 오류"),
                    base::tags::kStampHistory,
                    false};

const Lookup POINTS{&api::pos_point, std::string(base::tags::kPointHistory), false,
                    [](const QString&) { return QStringLiteral("적립내역조회"); },
                    [](const QString&) { return QStringLiteral("포인트 적립내역이 없습니다."); },
                    // The stamp title on purpose: the point history shares it.
                    QStringLiteral("스탬프 적립 요청 오류"), base::tags::kStampHistory, false};

const Lookup& lookup_of(ListLookup kind) {
    switch (kind) {
    case ListLookup::Coupons:
        return COUPONS;
    case ListLookup::Stamps:
        return STAMPS;
    case ListLookup::Points:
        break;
    }
    return POINTS;
}

// What staff read of a change's outcome that is the same for every flow: not sent, not made,
// unknown. Nothing here is a server fault; the reason goes to the error stream.
std::optional<Shown> common_outcome(const change::Outcome& outcome, counter::Flow flow) {
    Shown shown;
    switch (outcome.result) {
    case change::Result::NotSent:
        shown = status(counter::no_answer_text(flow, true), true);
        shown.reach = Reach::NotSent;
        break;
    case change::Result::NotMade:
        shown = status(counter::not_made_text(flow), true);
        shown.reach = Reach::NotMade;
        break;
    case change::Result::Unknown:
        shown = status(counter::unknown_text(flow), true);
        shown.reach = Reach::NoAnswer;
        break;
    case change::Result::Done:
    case change::Result::Refused:
    case change::Result::Double:
        return std::nullopt;
    }
    std::cerr << base::escape_controls(outcome.reason) << std::endl;
    return shown;
}

// The server's no: its failure box (the server-failure text unless the flow has its own) with the
// server's reason beneath it.
Shown refused(const QString& title, const change::Outcome& outcome, std::optional<QString> text = {}) {
    Shown shown = failure(title);
    if (text || outcome.refusal)
        shown.failureText =
            counter::with_refusal_reason(text.value_or(counter::server_failure_text()), outcome.refusal);
    return shown;
}

bool made_answer(const change::Outcome& outcome) {
    return outcome.answer && change::status_class(outcome.answer->status) == change::StatusClass::Made;
}

Shown with_change(Shown shown, change::Outcome outcome) {
    shown.change = std::make_shared<const change::Outcome>(std::move(outcome));
    return shown;
}

change::Intent intent_of(journal::Kind kind, const std::string& token, const Decision& d) {
    change::Intent intent;
    intent.kind = kind;
    intent.token = token;
    intent.phone = d.phone.toStdString();
    intent.figure = d.count;
    return intent;
}

std::string figures_of(const std::optional<std::string>& point, const std::optional<std::string>& balance,
                       const char* pointName) {
    std::string out;
    if (point)
        out += std::string(pointName) + "=" + *point;
    if (balance)
        out += (out.empty() ? "" : " ") + std::string("deal_af_point=") + *balance;
    return out;
}

} // namespace

// Whatever a hand saving's answer was, the entry goes back to the phone phase (but when it was not
// made); the status line keeps the result.
Shown stamp_saving(const std::string& token, const Decision& d, journal::Journal* journal) {
    change::Intent intent = intent_of(journal::Kind::StampSaving, token, d);
    intent.send = [&] { return api::saving(token, d.count, d.phone.toStdString(), base::tags::kChange); };
    change::Outcome outcome = change::make(intent, journal);
    if (auto shown = common_outcome(outcome, counter::Flow::Saving))
        return with_change(*shown, std::move(outcome));
    if (outcome.result == change::Result::Refused)
        return with_change(refused(QStringLiteral("스탬프 적립 요청 오류"), outcome), std::move(outcome));
    // Done, or done twice: the double is put to staff by the window.
    return with_change(status(stamps_saved(d.count, d.phone)), std::move(outcome));
}

Shown point_saving(const std::string& token, const Decision& d, bool pointsTyped, journal::Journal* journal) {
    change::Intent intent = intent_of(journal::Kind::PointSaving, token, d);
    intent.send = [&] {
        return api::point_saving(token, d.count, d.phone.toStdString(), base::tags::kChange);
    };
    change::Outcome outcome = change::make(intent, journal);
    if (auto shown = common_outcome(outcome, counter::Flow::Saving))
        return with_change(*shown, std::move(outcome));
    if (outcome.result == change::Result::Refused)
        return with_change(refused(QStringLiteral("포인트 적립 요청 오류"), outcome), std::move(outcome));
    std::optional<QString> points;
    std::optional<QString> balance;
    if (made_answer(outcome)) {
        // The points are saved whatever the answer holds: it shows as done with what reads, the
        // typed points where staff typed points, and no figure that is not known.
        const auto deal = api::read_point_saving(outcome.answer->body);
        if (!deal.unread.empty())
            base::diagnostic(base::tags::kSavingUnread, deal.unread);
        if (deal.deal_point)
            points = text(*deal.deal_point);
        if (deal.deal_af_point)
            balance = text(*deal.deal_af_point);
        outcome.ending.server_figures = figures_of(deal.deal_point, deal.deal_af_point, "deal_point");
    } else if (!outcome.found.empty() && outcome.found.front().points) {
        // Found in the history: the points it shows for the saving.
        points = text(*outcome.found.front().points);
    }
    if (!points && pointsTyped)
        points = QString::number(d.count);
    return with_change(status(points_saved(points, d.phone, balance)), std::move(outcome));
}

Shown point_using(const std::string& token, const Decision& d, std::optional<long long> balance,
                  journal::Journal* journal) {
    change::Intent intent = intent_of(journal::Kind::PointUse, token, d);
    intent.balance_before = balance;
    intent.send = [&] {
        return api::point_using(token, d.count, d.phone.toStdString(), base::tags::kChange);
    };
    change::Outcome outcome = change::make(intent, journal);
    if (auto shown = common_outcome(outcome, counter::Flow::PointUse))
        return with_change(*shown, std::move(outcome));
    if (outcome.result == change::Result::Refused) {
        // The server's own no to a use (a balance or a rule of its own): no server fault, and
        // nothing was spent.
        const Shown shown =
            refused(QStringLiteral("포인트 사용 요청 오류"), outcome,
                    QStringLiteral("서버가 포인트 사용을 거절했습니다.\n포인트가 사용되지 않았습니다."));
        return with_change(shown, std::move(outcome));
    }
    QString used = QString::number(d.count);
    if (made_answer(outcome)) {
        // The points are spent whatever the answer holds: a failure shown here would have staff
        // spend them again. The typed points stand in for a figure that does not read.
        const auto use = api::read_point_using(outcome.answer->body);
        if (!use.unread.empty())
            base::diagnostic(base::tags::kUseUnread, use.unread);
        if (use.deal_point)
            used = text(*use.deal_point);
        outcome.ending.server_figures = figures_of(use.deal_point, std::nullopt, "deal_point");
    }
    return with_change(status(points_used(d.phone, used)), std::move(outcome));
}

PointLookup point_use_lookup(const std::string& token, const Decision& d) {
    api::Answer answer;
    try {
        answer = api::point_info(token, d.phone.toStdString(), base::tags::kPointInfo);
    } catch (const api::RequestFailure& e) {
        return {no_answer(counter::Flow::LookUp, e), std::nullopt};
    }
    if (answer.status != 200)
        return {failure(QStringLiteral("스탬프 적립 요청 오류")), std::nullopt};
    try {
        const auto info = api::read_point_info(answer.body);
        if (info.phone_number.empty())
            return {status(QStringLiteral("사용요청 전화번호가 없습니다.\n고객 전화번호 입력 요청해주세요"),
                           true),
                    std::nullopt};
        const QString customer = text(info.phone_number);
        bool whole = false;
        const long long remaining = text(info.rem_point).toLongLong(&whole);
        return {status(points_looked_up(customer, text(info.rem_point)), true), customer,
                whole ? std::optional<long long>(remaining) : std::nullopt};
    } catch (const std::exception& e) {
        base::diagnostic(base::tags::kStampHistory, e.what());
        return {};
    }
}

// The key carries no request id: the server withdraws the store's pending request. It has no
// look-up of its own (a lost answer leaves it unknown and it is not sent again); the waiting row
// stays open until the polls, or the time-out, settle it.
CancelResult cancel_tablet_request(const std::string& token, const Decision& d, journal::Journal* journal) {
    const bool stamps = d.request == Request::CancelStampRequest;
    const journal::Kind kind = stamps ? journal::Kind::TabletStamp : journal::Kind::TabletPoint;
    const std::int64_t pending = change::pending_tablet_row(journal, kind);
    change::Intent intent;
    intent.kind = kind;
    intent.token = token;
    intent.figure = d.count;
    intent.send = [&] {
        return stamps ? api::pos_cancel_saving_count(token, d.count, base::tags::kStore)
                      : api::req_point_saving_cancel_count(token, d.count, base::tags::kStore);
    };
    // The row is the waiting one, written before its request: the key begins none of its own.
    const change::Outcome outcome = change::make(intent, nullptr);
    switch (outcome.result) {
    case change::Result::Done:
    case change::Result::Double:
        change::Row::existing(journal, pending)
            .settle(journal::Outcome::Withdrawn, "withdrawn by the cancel key");
        return {Reach::Answered, true, QString(), std::nullopt};
    case change::Result::Refused:
        return {Reach::Answered, false, QString(), outcome.refusal};
    case change::Result::NotSent:
    case change::Result::NotMade:
    case change::Result::Unknown:
        break;
    }
    std::cerr << base::escape_controls(outcome.reason) << std::endl;
    const bool notSent = outcome.result == change::Result::NotSent;
    return {notSent ? Reach::NotSent : Reach::NoAnswer, false,
            counter::no_answer_text(counter::Flow::Cancel, notSent), std::nullopt};
}

LookupResult look_up(ListLookup kind, const std::string& token, const QString& phone) {
    const Lookup& lookup = lookup_of(kind);
    LookupResult result;
    result.keptOnTop = lookup.keptOnTop;
    api::Answer answer;
    try {
        answer = lookup.request(token, phone.toStdString(), lookup.requestTag);
    } catch (const api::RequestFailure& e) {
        // Neither server answered: staff must not read it as a customer without entries.
        result.shown = no_answer(counter::Flow::LookUp, e);
        return result;
    }
    if (answer.status != 200) {
        result.shown = failure(lookup.failureTitle);
        return result;
    }
    try {
        const nlohmann::json value = api::parse_json_object(answer.body);
        if (lookup.echoAnswer)
            base::diagnostic(value.dump());
        const double count = api::lookup_count(value);
        if (lookup.echoAnswer)
            base::diagnostic(value.at("count").dump());
        result.shown = status(count <= 0 ? lookup.emptyText(phone) : lookup.foundText(phone), true);
        if (count > 0)
            result.results = std::make_shared<const nlohmann::json>(api::lookup_results(value));
    } catch (const std::exception& e) {
        base::diagnostic(lookup.readTag, e.what());
    }
    return result;
}

const char* lookup_read_tag(ListLookup kind) {
    return lookup_of(kind).readTag;
}

} // namespace counter
