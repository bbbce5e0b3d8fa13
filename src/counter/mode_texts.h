#pragma once
// The texts each mode and entry phase puts on the labels and the send key.
#include "counter/mode_route.h"

#include <QString>

#include <optional>

namespace counter {

struct ModeTexts {
    QString label;
    QString label_2;
    QString stamp_count;
    QString sendButton;
    bool hideCancel = true; // false: the cancel key keeps the visibility the layout gave it
};

struct ModeInput {
    Route route = Route::None;
    bool pointsLabel = false; // saving_way is the text "2": points are typed, not a sales amount
    QString phoneNumber;      // shown as typed in the coupon mode
    QString consultingPhone;
};

// Nothing when no rule covers the combination.
std::optional<ModeTexts> mode_texts(const ModeInput& in);

// The expanded window's second top button: the store's management pages where the store record
// enables them, else the saving history of the mode.
enum class TopRightAction { None, CustomerPage, CouponPage, StampHistory, PointHistory };
struct TopRightButton {
    std::optional<QString> caption; // none: it keeps its text
    bool shown = true;
    TopRightAction action = TopRightAction::None;
};
TopRightButton top_right_button(Mode mode, bool homepage);

} // namespace counter
