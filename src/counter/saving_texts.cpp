/*
 * Judges phone lengths and point uses, and joins the Korean status texts from figures and phone
 * numbers handed in. Nothing is kept between calls, so a caller passes the same bounds to
 * check_use_points() for the verdict and to use_points_refusal() for its wording. Most texts show
 * the phone number just as given; points_looked_up() formats it first.
 */
#include "counter/saving_texts.h"

#include "base/phone.h"

namespace counter {

bool phone_length_accepted(Route route, qsizetype length) {
    return length == 10 || length == 11 || (route == Route::HandPointPhone && length == 12);
}

UsePointsCheck check_use_points(long long points, long long minimum, long long maximum,
                                std::optional<long long> balance) {
    // The first failing test names the refusal. With bounds 100 and 5000 and a balance of 3000: 50
    // is BelowMinimum, 6000 is AboveMaximum although it also exceeds the balance, 4000 is
    // AboveBalance, and 3000 is accepted.
    if (points < minimum)
        return UsePointsCheck::BelowMinimum;
    if (points > maximum)
        return UsePointsCheck::AboveMaximum;
    // An unknown balance skips this test; it does not count as zero, which would refuse every use
    // above 0.
    if (balance && points > *balance)
        return UsePointsCheck::AboveBalance;
    return UsePointsCheck::Accepted;
}

QString use_points_refusal(UsePointsCheck check, long long minimum, long long maximum, long long balance) {
    switch (check) {
    case UsePointsCheck::BelowMinimum:
        return QStringLiteral("최소사용포인트 : ") + QString::number(minimum);
    case UsePointsCheck::AboveMaximum:
        return QStringLiteral("최대사용포인트 : ") + QString::number(maximum);
    case UsePointsCheck::AboveBalance:
        return QStringLiteral("보유 포인트가 부족합니다 : ") + QString::number(balance);
    case UsePointsCheck::Accepted:
        break;
    }
    // Accepted has no wording: the result is a null QString.
    return QString();
}

std::optional<QString> masked_phone(const QString& phone) {
    const std::optional<std::string> masked = base::masked_phone(phone.toStdString());
    if (!masked)
        return std::nullopt;
    return QString::fromStdString(*masked);
}

QString stamp_request_done(long long count, const QString& created) {
    return QStringLiteral("스탬프 ") + QString::number(count) + QStringLiteral("개 적립요청 완료 \n") +
           created;
}

QString amount_request_done(long long amount, const QString& created) {
    return QStringLiteral("매출금액 ") + QString::number(amount) + QStringLiteral("원 적립요청 완료 \n") +
           created;
}

QString stamp_confirmed(const QString& modified, const QString& masked, const QString& stamps) {
    return QStringLiteral("적립완료 ") + modified + "\n" + masked + " " + stamps + QStringLiteral("개");
}

QString points_confirmed(const QString& modified, const QString& masked, const std::optional<QString>& points,
                         const std::optional<QString>& balance) {
    // The brackets round each choice are needed, since ?: binds more loosely than +. Points "50"
    // without a balance end the text in " 50점"; with a balance of "1200" it goes on " 거래후 1200점".
    return QStringLiteral("적립완료 ") + modified + "\n" + masked +
           (points ? " " + *points + QStringLiteral("점") : QString()) +
           (balance ? QStringLiteral(" 거래후 ") + *balance + QStringLiteral("점") : QString());
}

QString stamps_saved(long long count, const QString& phone) {
    return QString::number(count) + QStringLiteral("개 스탬프 적립 완료 : ") + phone;
}

QString points_saved(const std::optional<QString>& points, const QString& phone,
                     const std::optional<QString>& balance) {
    // Points "300" and balance "1200" give "300점 포인트 적립 완료 : ", the phone number, then
    // "거래후잔여:1200" on a second line. With neither, only the middle words and the phone number
    // remain.
    return (points ? *points + QStringLiteral("점 ") : QString()) + QStringLiteral("포인트 적립 완료 : ") +
           phone + (balance ? QStringLiteral("\n거래후잔여:") + *balance : QString());
}

QString points_looked_up(const QString& phone, const QString& remaining) {
    return QStringLiteral("전화번호 : ") + QString::fromStdString(base::format_phone(phone.toStdString())) +
           QStringLiteral("\n잔여포인트 : ") + remaining;
}

QString points_used(const QString& phone, const QString& points) {
    return QStringLiteral("전화번호 : ") + phone + "\n" + points + QStringLiteral(" 정상 사용되었습니다.");
}

} // namespace counter
