#pragma once
// Which flow the window is in: the one answer that the mode texts, the keypad and the send key all
// ask for, instead of each testing the modes and phases on its own.
#include <QString>

#include <optional>

namespace counter {

// What the two top buttons chose (P_MODE) and what the keypad is typing (PP_MODE).
enum class Mode { StampSave, PointSave, CouponUse, PointUse };
enum class Phase { Phone, Stamp, Point, Other };

// The names the modes and phases have always had ("STAMP_SAVE", "PHONE", …).
QString mode_name(Mode mode);
QString phase_name(Phase phase);
std::optional<Mode> mode_named(const QString& name);
// Any name but the three known ones is Phase::Other, a phase in which no flow types anything.
Phase phase_named(const QString& name);

enum class Route {
    TabletStamp,     // stamps confirmed on the store's tablet (any phase)
    TabletPoint,     // an amount confirmed on the store's tablet (any phase)
    HandStampPhone,  // hand stamp saving, phone number being typed
    HandStampCount,  // hand stamp saving, stamp count being typed
    HandPointPhone,  // hand point saving, phone number being typed
    HandPointAmount, // hand point saving, amount or points being typed
    PointUsePhone,   // point use, phone number being typed (any store)
    PointUsePoints,  // point use, points being typed (any store)
    Coupon,          // coupon look-up (any store, any phase)
    None,            // a combination that no flow produces
};

Route route_of(bool pos_use, Mode mode, Phase phase);
// By the names; an unknown mode has no route.
Route route_of(bool pos_use, const QString& P_MODE, const QString& PP_MODE);

// The routes on which digits build PHONE_NUMBER in the keypad's phone rule.
bool types_phone(Route route);
// The routes on which digits build a count, amount or points without a keypad bound.
bool types_unbounded_count(Route route);

} // namespace counter
