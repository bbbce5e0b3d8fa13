/*
 * Turns a store record into a StoreCheck by testing its optional members in order and returning at
 * the first that decides, so later members go unread. A status other than "n" only adds a notice:
 * the rules are filled all the same.
 */
#include "assistant/store_check.h"

namespace assistant {

StoreCheck check_store(const api::StoreRecord& record, std::string_view division,
                       const QString& consultingPhone) {
    StoreCheck check;
    if (!record.home_button_use) {
        check.unreadable = "answer has no member \"home_button_use\"";
        return check;
    }
    if (!record.saving_method) {
        check.unreadable = "answer has no member \"saving_method\"";
        return check;
    }
    // Filled before the remaining checks, so that a result with unchecked, otherDivision or notice
    // still carries the button and the rules.
    check.homeButton = *record.home_button_use;
    check.rules = {record.pos_use, *record.saving_method, record.points_typed, record.min_use_point,
                   record.max_use_point};
    if (!record.tablet_division) {
        check.unchecked = "answer has no member \"tablet_division\"";
        return check;
    }
    if (!(*record.tablet_division == division)) {
        check.otherDivision = true;
        return check;
    }
    if (!record.status) {
        check.unchecked = "answer has no member \"status\"";
        return check;
    }
    if (!(*record.status == "n"))
        check.notice =
            QStringLiteral("대상 가맹점이 아닙니다. \n가맹점상태 확인필요 문의 ") + consultingPhone;
    return check;
}

} // namespace assistant
