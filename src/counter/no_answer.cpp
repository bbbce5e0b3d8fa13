/*
 * Words what staff read while a request runs and when its answer is missing, late or a refusal.
 * The texts keep three outcomes apart: a change that was certainly not made, one that a later
 * look-up showed was not made, and one still unknown. Staff decide from them whether to repeat a
 * change, so a text for an unknown outcome must not say that it failed.
 */
#include "counter/no_answer.h"

#include "base/settings.h"

namespace counter {

namespace {
const QString NOT_CONNECTED = QStringLiteral("서버에 연결하지 못했습니다.\n");
const QString NO_ANSWER = QStringLiteral("서버 응답이 없습니다.\n");
} // namespace

// With notSent the request never left, so the text can state that nothing changed; otherwise it
// says only that no answer came and, for a change, where to check.
QString no_answer_text(Flow flow, bool notSent) {
    switch (flow) {
    case Flow::Saving:
        return notSent ? NOT_CONNECTED + QStringLiteral("적립되지 않았습니다.")
                       : NO_ANSWER + QStringLiteral("적립내역에서 확인해 주세요.");
    case Flow::PointUse:
        return notSent ? NOT_CONNECTED + QStringLiteral("포인트가 사용되지 않았습니다.")
                       : NO_ANSWER + QStringLiteral("관리자 사이트에서 사용 여부를\n확인해 주세요.");
    case Flow::CouponUse:
        return notSent ? NOT_CONNECTED + QStringLiteral("쿠폰이 사용되지 않았습니다.")
                       : NO_ANSWER + QStringLiteral("쿠폰을 다시 조회해\n사용 여부를 확인해 주세요.");
    case Flow::Cancel:
        return notSent ? NOT_CONNECTED + QStringLiteral("취소되지 않았습니다.")
                       : NO_ANSWER + QStringLiteral("취소 여부를 적립내역에서\n확인해 주세요.");
    // Both cases end in the same sentence, since a look-up without an answer has simply shown
    // nothing.
    case Flow::LookUp:
        return notSent ? NOT_CONNECTED + QStringLiteral("조회하지 못했습니다.")
                       : NO_ANSWER + QStringLiteral("조회하지 못했습니다.");
    case Flow::TabletRequest:
        return notSent ? NOT_CONNECTED + QStringLiteral("적립요청이 전송되지 않았습니다.")
                       : NO_ANSWER + QStringLiteral("태블릿에 요청이 보이면\n고객이 확인할 수 있습니다.");
    // Leaves the switch without testing notSent, so this flow gets the same text for either value.
    case Flow::TabletWait:
        break;
    }
    // The request is on the tablet; only its confirmation could not be followed.
    return NO_ANSWER + QStringLiteral("고객 확인 여부를 적립내역에서\n확인해 주세요.");
}

// For use after a look-up has settled that the change is absent. The flows without a sentence of
// their own share the saving's.
QString not_made_text(Flow flow) {
    const QString checked = QStringLiteral("서버 응답이 없어 조회했습니다.\n");
    switch (flow) {
    case Flow::PointUse:
        return checked + QStringLiteral("포인트가 사용되지 않았습니다.");
    case Flow::CouponUse:
        return checked + QStringLiteral("쿠폰이 사용되지 않았습니다.");
    case Flow::Cancel:
        return checked + QStringLiteral("취소되지 않았습니다.");
    case Flow::Saving:
    case Flow::LookUp:
    case Flow::TabletRequest:
    case Flow::TabletWait:
        break;
    }
    return checked + QStringLiteral("적립되지 않았습니다.");
}

QString unknown_text(Flow flow) {
    switch (flow) {
    case Flow::Saving:
        return QStringLiteral("서버 응답이 없어 적립 여부를\n아직 알 수 없습니다.\n"
                              "적립내역 창에서 볼 수 있습니다.");
    case Flow::PointUse:
        return QStringLiteral("서버 응답이 없어 포인트 사용이\n확인되지 않았습니다.\n"
                              "확인 전에는 다시 사용하지 마세요.");
    // The other flows reuse the unanswered text; false is passed because an unknown outcome means
    // the request may have arrived. A coupon use thus asks staff to look the coupon up again.
    default:
        return no_answer_text(flow, false);
    }
}

QString sending_text(Flow flow) {
    switch (flow) {
    case Flow::PointUse:
        return QStringLiteral("포인트 사용 요청 중입니다.");
    case Flow::CouponUse:
        return QStringLiteral("쿠폰 사용 요청 중입니다.");
    case Flow::Cancel:
        return QStringLiteral("취소 요청 중입니다.");
    case Flow::LookUp:
        return QStringLiteral("조회 중입니다.");
    // Tablet flows share the hand saving's words.
    case Flow::Saving:
    case Flow::TabletRequest:
    case Flow::TabletWait:
        break;
    }
    return QStringLiteral("적립 요청 중입니다.");
}

QString consulting_phone() {
    return QString::fromStdString(base::settings().consulting_phone);
}

// Starts with a line end, so it can be put straight after a finished text.
QString support_suffix() {
    return QStringLiteral("\n지속 발생시 ") + consulting_phone() + QStringLiteral(" 문의해주세요");
}

QString server_failure_text() {
    return QStringLiteral("서버 문제로 요청 실패입니다. \n잠시후 다시 시도해주세요.") + support_suffix();
}

// Text "A" with reason "B" becomes "A", a blank line, then "서버 사유: B". Only an absent reason
// leaves the text alone; a present but empty one still adds the heading.
QString with_refusal_reason(const QString& text, const std::optional<std::string>& reason) {
    if (!reason)
        return text;
    return text + QStringLiteral("\n\n서버 사유: ") + QString::fromStdString(*reason);
}

} // namespace counter
