/*
 * Maps a store's mode strings to one Route, which the two predicates can then test; a combination
 * that has no case ends as Route::None.
 */
#include "assistant/mode_route.h"

namespace assistant {

Route route_of(bool pos_use, const QString& P_MODE, const QString& PP_MODE) {
    if (P_MODE == "COUPON_USE")
        return Route::Coupon;
    if (P_MODE == "POINT_USE") {
        if (PP_MODE == "PHONE")
            return Route::PointUsePhone;
        return PP_MODE == "POINT" ? Route::PointUsePoints : Route::None;
    }
    if (P_MODE == "STAMP_SAVE" || P_MODE == "POINT_SAVE") {
        const bool stamps = P_MODE == "STAMP_SAVE";
        // Tested before PP_MODE, so with pos_use a saving goes to the tablet whatever PP_MODE
        // holds.
        if (pos_use)
            return stamps ? Route::TabletStamp : Route::TabletPoint;
        if (PP_MODE == "PHONE")
            return stamps ? Route::HandStampPhone : Route::HandPointPhone;
        // A crossed pair, such as STAMP_SAVE with POINT, fails here and falls through to None.
        if (PP_MODE == (stamps ? "STAMP" : "POINT"))
            return stamps ? Route::HandStampCount : Route::HandPointAmount;
    }
    return Route::None;
}

bool types_phone(Route route) {
    return route == Route::HandStampPhone || route == Route::HandPointPhone || route == Route::PointUsePhone;
}

bool types_unbounded_count(Route route) {
    return route == Route::HandPointAmount || route == Route::PointUsePoints;
}

} // namespace assistant
