/*
 * Turns one look-up entry into the texts and id of a button, and ties each list window to its
 * reader, its request and its wording. A ListKind's describe reads the entry, and the id it yields
 * is what the kind's send takes. The two saving readers also build the record that a cancel's
 * journal row needs. An entry that cannot be read throws out of describe, whereas a failure in
 * that record alone leaves it absent and the button usable.
 */
#include "counter/list_kinds.h"

#include "api/list_readers.h"
#include "base/diagnostics.h"
#include "base/phone.h"
#include "change/history_match.h"

#include <nlohmann/json.hpp>

namespace counter {

namespace {

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Gives the number in full for the button; the question's text takes masked_line() instead.
QString phone(const std::string& digits) {
    return text(base::format_phone(digits));
}

// The number's line beneath a question, masked; a number of a length without a masked form is
// left out rather than shown in full.
QString masked_line(const std::string& digits) {
    // The line end belongs to the returned text, so a number left out leaves no blank line behind.
    const auto masked = base::masked_phone(digits);
    return masked ? QStringLiteral("\n전화번호 : ") + text(*masked) : QString();
}

// What the journal needs of a history entry: the history's own reading of its time and figure (the
// stamps, or the sales amount of a point saving), and the points of a point saving.
std::optional<journal::CancelledSaving> saving_of(const nlohmann::json& json, journal::Kind kind,
                                                  const std::string& phone_number,
                                                  const std::string& created) {
    // Catches whatever the history reader throws, because a missing record must not cost staff the
    // cancel button.
    try {
        // The reader takes a whole history, so the entry is wrapped as a list of one; the flag
        // chooses between stamps and sales amount.
        const auto read =
            change::read_history(nlohmann::json::array({json}), kind == journal::Kind::StampSaving);
        // The size test comes first because front() on an empty result is undefined. A phone
        // number that differs from the entry's own reading also drops the record.
        if (read.size() != 1 || read.front().phone != phone_number)
            return std::nullopt;
        journal::CancelledSaving saving;
        saving.id = read.front().id;
        saving.phone = phone_number;
        saving.when = read.front().created;
        // Keeps at most the first 19 characters: a time of 23 loses its last 4, a shorter one
        // stays whole.
        saving.created = created.substr(0, 19);
        if (kind == journal::Kind::StampSaving) {
            saving.stamps = read.front().figure;
        } else {
            saving.sales_amount = read.front().figure;
            // Points that give no number count as 0, and the record is still returned.
            saving.points = api::lenient_number(api::member(json, "deal_point")).value_or(0);
        }
        return saving;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// A time limit shows as received, but one that does not read as a server time makes the entry
// unreadable: server_time_display throws before the limit's lines are written.
EntryButton coupon_entry_button(const nlohmann::json& json) {
    const api::CouponEntry coupon = api::read_coupon_entry(json);
    base::diagnostic(coupon.name);
    // Label and text start out equal; only the text gains the time limit, so the question names
    // the coupon alone.
    EntryButton entry{coupon.id, text(coupon.name), text(coupon.name), {}, std::nullopt};
    // Without a limit the button keeps one line, and the name is the only diagnostic written.
    if (coupon.available_time) {
        const std::string& until = *coupon.available_time;
        const std::string shown = api::server_time_display(until);
        base::diagnostic("str_available_time");
        base::diagnostic(until.substr(0, 19));
        base::diagnostic("modified");
        base::diagnostic(shown);
        const QString limit = text(until) + QStringLiteral(" 까지");
        entry.text += QStringLiteral("\n") + limit;
        // The button's two lines as two diagnostic lines: a line end inside one would be escaped.
        base::diagnostic(coupon.name);
        base::diagnostic(limit.toStdString());
    }
    return entry;
}

// Button and question differ only in the number's line. With 3 stamps the button reads time, full
// number, then 3; if the number has no masked form, the question shows just the time and the 3.
EntryButton visit_entry_button(const nlohmann::json& json) {
    const api::VisitEntry visit = api::read_visit_entry(json);
    const QString when = QStringLiteral("방문일시 : ") + text(visit.created);
    const QString stamps = QStringLiteral("\n적립스탬프 : ") + text(visit.save_stamp);
    return {visit.id, QString(), when + QStringLiteral("\n전화번호 : ") + phone(visit.phone_number) + stamps,
            when + masked_line(visit.phone_number) + stamps,
            saving_of(json, journal::Kind::StampSaving, visit.phone_number, visit.created)};
}

// Built like the visit button but with two figures, so the button has four lines. Passing
// PointSaving makes saving_of() read the figure as a sales amount and look for points.
EntryButton deal_entry_button(const nlohmann::json& json) {
    const api::DealEntry deal = api::read_deal_entry(json);
    const QString when = QStringLiteral("적립일시 : ") + text(deal.created);
    const QString figures = QStringLiteral("\n매출금액 : ") + text(deal.sales_amt) +
                            QStringLiteral("\n적립포인트 : ") + text(deal.deal_point);
    return {deal.id, QString(), when + QStringLiteral("\n전화번호 : ") + phone(deal.phone_number) + figures,
            when + masked_line(deal.phone_number) + figures,
            saving_of(json, journal::Kind::PointSaving, deal.phone_number, deal.created)};
}

// The values are matched to ListKind's fields by position, so a field added or moved there has to
// be followed in all three kinds. The header's extern declaration is what makes these constants
// visible to other sources; a const at namespace scope is otherwise local. This is the only kind
// that sets needsUsedState.
const ListKind COUPON_KIND{QStringLiteral("Coupon List"),
                           QStringLiteral("pushSaveButton"),
                           2,
                           QStringLiteral("쿠폰사용"),
                           QStringLiteral(" 쿠폰을 사용하시겠습니까?"),
                           QStringLiteral("쿠폰 사용 완료"),
                           QStringLiteral("쿠폰사용이 완료되었습니다."),
                           QStringLiteral("쿠폰 사용 요청 오류"),
                           &coupon_entry_button,
                           &api::coupon_use,
                           true,
                           journal::Kind::CouponUse};

// Its entries have an empty label, so the question consists of the suffix alone. The journal kind
// here is the cancel's, while the record inside each entry is read as the StampSaving being
// cancelled.
const ListKind VISIT_KIND{QStringLiteral("Visit List"),
                          QStringLiteral("pushCancelButton"),
                          1,
                          QStringLiteral("스탬프 적립 취소"),
                          QStringLiteral(" 스탬프 적립을 취소하시겠습니까?"),
                          QStringLiteral("스탬프적립취소 완료"),
                          QStringLiteral("스탬프적립취소가 완료되었습니다."),
                          QStringLiteral("스탬프적립취소 요청 오류"),
                          &visit_entry_button,
                          &api::pos_stamp_cancel,
                          false,
                          journal::Kind::StampCancel};

// Same shape as the visit list; its describe and send must stay a pair, since the id read from a
// deal entry is what the point cancel is sent with.
const ListKind DEAL_KIND{QStringLiteral("적립 List"),
                         QStringLiteral("pushPointCancelButton"),
                         1,
                         QStringLiteral("포인트 적립 취소"),
                         QStringLiteral(" 포인트 적립을 취소하시겠습니까?"),
                         QStringLiteral("포인트적립취소 완료"),
                         QStringLiteral("포인트적립취소가 완료되었습니다."),
                         QStringLiteral("포인트적립취소 요청 오류"),
                         &deal_entry_button,
                         &api::pos_point_cancel,
                         false,
                         journal::Kind::PointCancel};

} // namespace counter
