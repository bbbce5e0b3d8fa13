/*
 * Picks the values of a ModeTexts from the mode strings and pos_use, building the shared pieces
 * first and then testing one combination after another. The conditions exclude one another, so
 * their order does not change the result. Input that matches none gives an empty optional, which
 * the caller has to handle.
 */
#include "assistant/mode_texts.h"

namespace assistant {

std::optional<ModeTexts> mode_texts(const ModeInput& in) {
    const QString pointLabel =
        in.pointsLabel ? QStringLiteral("적립할포인트 : ") : QStringLiteral("매출금액 : ");
    const QString enquiries = QStringLiteral("관련문의 ") + in.consultingPhone;
    const ModeTexts phone{QStringLiteral("입력 전화번호 : "), QStringLiteral("전화번호를 입력해 주세요."),
                          QStringLiteral("010-"), QStringLiteral("전화번호 입력"), true};
    const QString& P = in.P_MODE;
    const QString& PP = in.PP_MODE;

    // With pos_use set, the two savings are settled without looking at PP.
    if (in.pos_use && P == "STAMP_SAVE")
        return ModeTexts{QStringLiteral("적립할 스탬프 : "), QStringLiteral("1회 최대 적립스탬프 99개"), "0",
                         QStringLiteral("적립요청전송(기본1개)"), false};
    if (in.pos_use && P == "POINT_SAVE")
        return ModeTexts{pointLabel, enquiries, "0", QStringLiteral("적립요청전송"), false};
    if (P == "POINT_USE" && PP == "PHONE")
        return phone;
    if (P == "POINT_USE" && PP == "POINT")
        return ModeTexts{QStringLiteral("테블릿 전화번호 입력 후 "), QStringLiteral("요청조회 버튼 클릭"), "",
                         QStringLiteral("포인트사용"), true};
    if (!in.pos_use && P == "STAMP_SAVE" && PP == "PHONE")
        return phone;
    if (!in.pos_use && P == "STAMP_SAVE" && PP == "STAMP")
        return ModeTexts{QStringLiteral("입력 스탬프 : "), QStringLiteral("스탬프를 입력해 주세요."), "",
                         QStringLiteral("스탬프 적립"), true};
    if (!in.pos_use && P == "POINT_SAVE" && PP == "PHONE")
        return phone;
    if (!in.pos_use && P == "POINT_SAVE" && PP == "POINT")
        return ModeTexts{pointLabel, enquiries, "0", QStringLiteral("적립"), true};
    // The third value is the number passed in, where the phone entries above start from "010-".
    if (P == "COUPON_USE")
        return ModeTexts{QStringLiteral("입력 전화번호 : "), QStringLiteral("전화번호를 입력해 주세요."),
                         in.phoneNumber, QStringLiteral("쿠폰조회"), true};
    // Reached, for example, by POINT_SAVE with STAMP when pos_use is off.
    return std::nullopt;
}

} // namespace assistant
