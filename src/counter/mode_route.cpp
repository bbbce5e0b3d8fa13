/*
 * Reduces store type, mode and phase to a single Route, and translates modes and phases to and
 * from their names. The overload taking names converts them first and then asks the enum one, so
 * the decision is made in one place. The two predicates at the end sort routes by how digits are
 * typed.
 */
#include "counter/mode_route.h"

#include <array>
#include <utility>

namespace counter {

namespace {
const std::array<std::pair<Mode, const char*>, 4> MODE_NAMES{{{Mode::StampSave, "STAMP_SAVE"},
                                                              {Mode::PointSave, "POINT_SAVE"},
                                                              {Mode::CouponUse, "COUPON_USE"},
                                                              {Mode::PointUse, "POINT_USE"}}};
// Other has no row, yet it survives a round trip: phase_name() falls back to "OTHER", which
// phase_named() does not find and so turns into Other again.
const std::array<std::pair<Phase, const char*>, 3> PHASE_NAMES{
    {{Phase::Phone, "PHONE"}, {Phase::Stamp, "STAMP"}, {Phase::Point, "POINT"}}};
} // namespace

QString mode_name(Mode mode) {
    for (const auto& [m, name] : MODE_NAMES)
        if (m == mode)
            return QString::fromLatin1(name);
    return {};
}

QString phase_name(Phase phase) {
    for (const auto& [p, name] : PHASE_NAMES)
        if (p == phase)
            return QString::fromLatin1(name);
    return QStringLiteral("OTHER");
}

// Names must match exactly, case included: "stamp_save" gives nothing.
std::optional<Mode> mode_named(const QString& name) {
    for (const auto& [m, n] : MODE_NAMES)
        if (name == QLatin1String(n))
            return m;
    return std::nullopt;
}

Phase phase_named(const QString& name) {
    for (const auto& [p, n] : PHASE_NAMES)
        if (name == QLatin1String(n))
            return p;
    return Phase::Other;
}

Route route_of(bool pos_use, Mode mode, Phase phase) {
    switch (mode) {
    // Coupon and point use are settled before pos_use is looked at, so they run alike in both
    // types of store.
    case Mode::CouponUse:
        return Route::Coupon;
    case Mode::PointUse:
        if (phase == Phase::Phone)
            return Route::PointUsePhone;
        return phase == Phase::Point ? Route::PointUsePoints : Route::None;
    case Mode::StampSave:
    case Mode::PointSave:
        break;
    }
    const bool stamps = mode == Mode::StampSave;
    // Tested ahead of the phase, so a tablet store gets its route even for Phase::Other.
    if (pos_use)
        return stamps ? Route::TabletStamp : Route::TabletPoint;
    if (phase == Phase::Phone)
        return stamps ? Route::HandStampPhone : Route::HandPointPhone;
    // The phase must fit the mode: StampSave with Phase::Point ends as None.
    if (phase == (stamps ? Phase::Stamp : Phase::Point))
        return stamps ? Route::HandStampCount : Route::HandPointAmount;
    return Route::None;
}

Route route_of(bool pos_use, const QString& P_MODE, const QString& PP_MODE) {
    const auto mode = mode_named(P_MODE);
    // Only an unknown mode stops here; an unknown phase goes on as Other and can still yield a
    // coupon or tablet route.
    return mode ? route_of(pos_use, *mode, phase_named(PP_MODE)) : Route::None;
}

bool types_phone(Route route) {
    return route == Route::HandStampPhone || route == Route::HandPointPhone || route == Route::PointUsePhone;
}

// HandStampCount is left out, so its digits need a rule of their own.
bool types_unbounded_count(Route route) {
    return route == Route::HandPointAmount || route == Route::PointUsePoints;
}

} // namespace counter
