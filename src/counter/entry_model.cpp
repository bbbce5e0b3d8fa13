#include "counter/entry_model.h"

#include "base/phone.h"
#include "counter/saving_texts.h"

#include <limits>
#include <stdexcept>

namespace counter {

namespace {
const QString MAX_STAMPS = QStringLiteral("최대100개에요\n다시 입력하세요.");
const QString MAX_AMOUNT = QStringLiteral("최대매출 9,999,999까지\n다시 입력하세요.");
const QString CHECK_PHONE = QStringLiteral("입력전화번호를 확인해주세요");

QString phone_display(const QString& phone) {
    return QString::fromStdString(base::format_phone(phone.toStdString()));
}
} // namespace

EntryModel::EntryModel(StoreRules rules)
    : m_rules(rules) {}

std::optional<ModeTexts> EntryModel::textsFor(const QString& phone) const {
    return mode_texts({route(), m_rules.pointsTyped, phone, counter::consulting_phone()});
}

Decision EntryModel::captions() const {
    Decision d;
    d.captions = textsFor(m_phone);
    d.unknownRoute = !d.captions;
    return d;
}

Decision EntryModel::restart() {
    Decision d;
    d.captions = textsFor(QStringLiteral("010"));
    if (!d.captions) {
        d.unknownRoute = true;
        return d;
    }
    m_phone = QStringLiteral("010");
    m_balance.reset();
    m_count = 0;
    ++m_entry;
    m_entryTaken = false;
    return d;
}

// The entry starts over on either top button: the line shows the mode's start text, so a count or
// number typed before (perhaps in another mode, past this one's bounds) must not stay behind it.
Decision EntryModel::save() {
    if (m_rules.savingMethod == 0)
        m_mode = Mode::StampSave;
    else if (m_rules.savingMethod == 1)
        m_mode = Mode::PointSave;
    m_phase = Phase::Phone;
    return restart();
}

Decision EntryModel::use() {
    if (m_rules.savingMethod == 0)
        m_mode = Mode::CouponUse;
    else if (m_rules.savingMethod == 1)
        m_mode = Mode::PointUse;
    return restart();
}

Decision EntryModel::key(const QString& name) {
    if (name.size() == 1 && name[0] >= u'0' && name[0] <= u'9')
        return digit(name[0].unicode() - u'0');
    if (name == u"clear")
        return clear();
    if (name == u"del")
        return del();
    if (name == u"send")
        return send();
    if (name == u"cancel")
        return cancel();
    return {};
}

// A tap of the send key has sent the count on the line (the line still shows it until the request
// ends): a key typed after it starts the next count from nothing.
void EntryModel::beginNextEntryIfTaken() {
    if (!m_entryTaken)
        return;
    m_entryTaken = false;
    ++m_entry;
    m_count = 0;
}

// A count kept across a mode switch may be as long as the unbounded point routes allow, so every
// route refuses the digit that would take it past the integer's range, instead of wrapping it.
bool EntryModel::appendCount(int d) {
    if (m_count > (std::numeric_limits<long long>::max() - d) / 10)
        return false;
    m_count = m_count * 10 + d;
    return true;
}

Decision EntryModel::digit(int d) {
    beginNextEntryIfTaken();
    switch (route()) {
    case Route::TabletStamp:
        return boundedDigit(d, 100, MAX_STAMPS);
    case Route::TabletPoint:
        return boundedDigit(d, 9999999, MAX_AMOUNT);
    case Route::HandStampPhone:
    case Route::HandPointPhone:
    case Route::PointUsePhone:
        return phoneDigit(d, 12);
    case Route::HandStampCount:
        return handStampDigit(d);
    case Route::HandPointAmount:
    case Route::PointUsePoints:
        return countDigit(d);
    case Route::Coupon:
        return phoneDigit(d, 11);
    case Route::None:
        break;
    }
    Decision none;
    none.unknownRoute = true;
    return none;
}

// A count at its bound is refused: the line empties and the status says why.
void EntryModel::refuseAt(Decision& out, long long bound, const QString& refusal) {
    if (m_count < bound)
        return;
    out.entry = QString();
    m_count = 0;
    out.status = refusal;
}

// The tablet-confirmed saving takes at most 99 stamps and amounts below 9,999,999.
Decision EntryModel::boundedDigit(int d, long long bound, const QString& refusal) {
    Decision out;
    if (!appendCount(d))
        return out;
    out.status = QString();
    out.entry = QString::number(m_count);
    refuseAt(out, bound, refusal);
    out.repaint = true;
    return out;
}

Decision EntryModel::phoneDigit(int d, qsizetype longest) {
    m_phone += QString::number(d);
    Decision out;
    out.status = QString();
    out.entry = setPhoneNumber(d, longest);
    return out;
}

// A number longer than `longest` with the digit just typed starts over after "010" (the phone
// rule keeps 12 digits, the coupon rule 11); after a deletion the number is only shown.
QString EntryModel::setPhoneNumber(std::optional<int> key, qsizetype longest) {
    if (key && m_phone.size() > longest) {
        m_phone = QStringLiteral("010") + QString::number(*key);
        return QStringLiteral("010-") + QString::number(*key);
    }
    return phone_display(m_phone);
}

Decision EntryModel::handStampDigit(int d) {
    Decision out;
    if (m_count == 0) {
        m_count = d;
        out.entry = QString::number(m_count);
        out.status = QStringLiteral("키 입력 중 : ") + QString::number(d);
    } else {
        if (!appendCount(d))
            return out;
        out.entry = QString::number(m_count);
        refuseAt(out, 100, MAX_STAMPS);
    }
    out.repaint = true;
    return out;
}

Decision EntryModel::countDigit(int d) {
    Decision out;
    if (appendCount(d))
        out.entry = QString::number(m_count);
    return out;
}

Decision EntryModel::clear() {
    beginNextEntryIfTaken();
    Decision out;
    out.entry = QString();
    m_count = 0;
    // Typing a count, the customer is already chosen: the key clears the count only, so that the
    // next send still goes to that customer (and the status line still names them).
    const Route r = route();
    if (r == Route::HandStampCount || r == Route::HandPointAmount || r == Route::PointUsePoints)
        return out;
    m_phone.clear();
    if (m_mode != Mode::PointUse) {
        out.status = QString();
        out.repaint = true;
    }
    return out;
}

Decision EntryModel::del() {
    beginNextEntryIfTaken();
    const Route r = route();
    // Combinations that no flow produces but that the delete key still treats as a count.
    const bool countPhase = m_phase == Phase::Stamp || m_phase == Phase::Point;
    const bool strayCount =
        countPhase && ((!m_rules.posUse && (m_mode == Mode::StampSave || m_mode == Mode::PointSave)) ||
                       m_mode == Mode::PointUse);
    Decision out;
    if (r == Route::TabletStamp || r == Route::TabletPoint || r == Route::HandStampCount ||
        types_unbounded_count(r) || strayCount) {
        m_count = m_count >= 10 ? m_count / 10 : 0;
        out.entry = QString::number(m_count);
    } else if (types_phone(r) || r == Route::Coupon) {
        m_phone.chop(1);
        out.entry = setPhoneNumber();
    }
    return out;
}

Decision EntryModel::send() {
    Decision out;
    switch (route()) {
    case Route::TabletStamp:
    case Route::TabletPoint:
        // The count goes with the tap, not with the request a loop turn later: keys queued behind
        // the tap belong to the next entry. A second tap with nothing typed since asks for the default.
        out.request = route() == Route::TabletStamp ? Request::TabletStampSaving : Request::TabletPointSaving;
        out.count = m_entryTaken ? 0 : m_count;
        out.entryId = m_entry;
        m_entryTaken = true;
        return out;
    case Route::HandStampPhone:
        return enterCountPhase(Phase::Stamp, QStringLiteral("적립 전화번호 : "));
    case Route::HandPointPhone:
        return enterCountPhase(Phase::Point, QStringLiteral("적립 전화번호 : "));
    case Route::PointUsePhone:
        // Whatever the look-up finds, the phase stays "POINT": points can be sent with the typed number.
        out = enterCountPhase(Phase::Point, QStringLiteral("사용 전화번호 : "));
        if (m_phase == Phase::Point) {
            out.request = Request::PointInfo;
            out.phone = m_phone;
        }
        return out;
    case Route::HandStampCount:
    case Route::HandPointAmount:
        // One when nothing is typed; the default goes with this request only, so that a digit typed
        // after a request that was not made does not join it.
        out.request = route() == Route::HandStampCount ? Request::StampSaving : Request::PointSaving;
        out.count = m_count > 0 ? m_count : 1;
        out.phone = m_phone;
        return out;
    case Route::PointUsePoints:
        return pointUseSend();
    case Route::Coupon:
        out.request = Request::Coupons;
        out.phone = m_phone;
        return out;
    case Route::None:
        break;
    }
    out.unknownRoute = true;
    return out;
}

// The phone phase: a number of an accepted length moves on to the count.
Decision EntryModel::enterCountPhase(Phase phase, const QString& statusPrefix) {
    if (!phone_length_accepted(route(), m_phone.size())) {
        Decision refused;
        refused.status = CHECK_PHONE;
        return refused;
    }
    m_phase = phase;
    Decision out = captions();
    out.status = statusPrefix + m_phone;
    return out;
}

Decision EntryModel::pointUseSend() {
    // The bounds are read when they are needed; a record without them ends the handler here.
    if (!m_rules.minUsePoint || !m_rules.maxUsePoint)
        throw std::runtime_error("store record has no whole-number \"min_use_point\" and \"max_use_point\"");
    const long long minimum = *m_rules.minUsePoint;
    const long long maximum = *m_rules.maxUsePoint;
    const auto check = check_use_points(m_count, minimum, maximum, m_balance);
    Decision out;
    if (check != UsePointsCheck::Accepted) {
        out.entry = QString();
        m_count = 0;
        out.label_2 = use_points_refusal(check, minimum, maximum, m_balance.value_or(0));
        return out;
    }
    out.request = Request::PointUsing;
    out.count = m_count;
    out.phone = m_phone;
    return out;
}

// Whatever a hand saving's answer was, the captions go back to the phone phase; the status line
// keeps the result.
Decision EntryModel::handSavingEnded() {
    m_phase = Phase::Phone;
    return restart();
}

Decision EntryModel::customerFound(const QString& phone, std::optional<long long> balance) {
    m_phone = phone;
    m_balance = balance;
    Decision out;
    out.label = QStringLiteral("사용할 포인트 : ");
    out.label_2 = QString();
    return out;
}

// A use is not offered for a retry, failed or not: the number must be typed again.
Decision EntryModel::pointUseEnded() {
    m_count = 0;
    m_phone.clear();
    return handSavingEnded();
}

// The key shows only in the two tablet saving modes.
Decision EntryModel::cancel() {
    Decision out;
    if (m_mode != Mode::StampSave && m_mode != Mode::PointSave)
        return out;
    out.status = QStringLiteral("적립요청취소전송 중");
    out.repaint = true;
    out.request = m_mode == Mode::StampSave ? Request::CancelStampRequest : Request::CancelPointRequest;
    out.count = m_count;
    return out;
}

Decision EntryModel::cancelAnswered(bool done) {
    Decision out;
    out.repaint = true;
    if (!done) {
        out.status = QStringLiteral("서버 문제로 적립요청취소 실패입니다.") + counter::support_suffix();
        return out;
    }
    out.status = QStringLiteral("적립요청취소전송 완료");
    out.entry = QString();
    m_count = 0;
    return out;
}

// No server answered the cancel key: the entry stays, and staff read what became of the request.
Decision EntryModel::cancelNotAnswered(const QString& text) {
    Decision out;
    out.repaint = true;
    out.status = text;
    return out;
}

Decision EntryModel::tabletEntrySpent(std::uint64_t entryId) {
    Decision out;
    if (entryId != m_entry)
        return out;
    out.entry = QString();
    m_count = 0;
    return out;
}

void EntryModel::tabletEntryUnsent(std::uint64_t entryId) {
    if (entryId == m_entry)
        m_entryTaken = false;
}

void EntryModel::restore(const QString& P_MODE, const QString& PP_MODE, long long STAMP_CNT,
                         const QString& PHONE_NUMBER) {
    if (const auto mode = mode_named(P_MODE))
        m_mode = *mode;
    m_phase = phase_named(PP_MODE);
    m_count = STAMP_CNT;
    m_phone = PHONE_NUMBER;
    m_balance.reset();
}

} // namespace counter
