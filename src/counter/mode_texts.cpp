/*
 * Looks up the wording for a route, and separately the caption, visibility and action of the top
 * right button. Both functions depend on their arguments alone and change nothing, so the caller
 * applies the result. Routes carry the store type and phase already, which is why neither is
 * tested again here.
 */
#include "counter/mode_texts.h"

namespace counter {

std::optional<ModeTexts> mode_texts(const ModeInput& in) {
    const QString pointLabel =
        in.pointsLabel ? QStringLiteral("적립할포인트 : ") : QStringLiteral("매출금액 : ");
    const QString enquiries = QStringLiteral("관련문의 ") + in.consultingPhone;
    // Shared by the three phone routes, so a hand saving and a point use ask for the number in the
    // same words.
    const ModeTexts phone{QStringLiteral("입력 전화번호 : "), QStringLiteral("전화번호를 입력해 주세요."),
                          QStringLiteral("010-"), QStringLiteral("전화번호 입력"), true};
    switch (in.route) {
    // Both tablet routes leave hideCancel false, because the cancel key is what withdraws a tablet
    // request.
    case Route::TabletStamp:
        return ModeTexts{QStringLiteral("적립할 스탬프 : "), QStringLiteral("1회 최대 적립스탬프 99개"), "0",
                         QStringLiteral("적립요청전송(기본1개)"), false};
    case Route::TabletPoint:
        return ModeTexts{pointLabel, enquiries, "0", QStringLiteral("적립요청전송"), false};
    case Route::PointUsePhone:
    case Route::HandStampPhone:
    case Route::HandPointPhone:
        return phone;
    // The two labels read on as one instruction, and the count is left empty.
    case Route::PointUsePoints:
        return ModeTexts{QStringLiteral("테블릿 전화번호 입력 후 "), QStringLiteral("요청조회 버튼 클릭"), "",
                         QStringLiteral("포인트사용"), true};
    case Route::HandStampCount:
        return ModeTexts{QStringLiteral("입력 스탬프 : "), QStringLiteral("스탬프를 입력해 주세요."), "",
                         QStringLiteral("스탬프 적립"), true};
    case Route::HandPointAmount:
        return ModeTexts{pointLabel, enquiries, "0", QStringLiteral("적립"), true};
    // Shows the number passed in, where the other phone routes start from "010-".
    case Route::Coupon:
        return ModeTexts{QStringLiteral("입력 전화번호 : "), QStringLiteral("전화번호를 입력해 주세요."),
                         in.phoneNumber, QStringLiteral("쿠폰조회"), true};
    case Route::None:
        break;
    }
    return std::nullopt;
}

TopRightButton top_right_button(Mode mode, bool homepage) {
    using enum TopRightAction;
    switch (mode) {
    case Mode::StampSave:
        return {QStringLiteral("적립내역"), true, homepage ? CustomerPage : StampHistory};
    case Mode::PointSave:
        // A store with the homepage has no point page behind the button: it does nothing there.
        return {QStringLiteral("적립내역"), true, homepage ? None : PointHistory};
    case Mode::CouponUse:
        // Without the homepage the button is hidden as well as idle; the caption is set either
        // way.
        return {QStringLiteral("쿠폰발급"), homepage, homepage ? CouponPage : None};
    // Point use has no second button: it is hidden and its old caption stays.
    case Mode::PointUse:
        break;
    }
    return {std::nullopt, false, None};
}

} // namespace counter
