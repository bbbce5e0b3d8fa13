#pragma once
// What the send key and the tablet saving decide and show, as pure functions: the accepted phone
// lengths, the point-use bounds, the masked phone number and the status texts of each result.
#include "counter/mode_route.h"
#include "counter/no_answer.h" // counter::consulting_phone, counter::support_suffix

#include <QString>

#include <optional>

namespace counter {

// Whether the send key takes a typed phone number of this length on this route: 10 or 11 digits,
// and 12 as well for a hand point saving.
bool phone_length_accepted(Route route, qsizetype length);

enum class UsePointsCheck { Accepted, BelowMinimum, AboveMaximum, AboveBalance };
// Both bounds are inclusive; the minimum is tested first, the customer's balance (when the look-up
// gave one) last: the server would refuse a use of more than the customer holds.
UsePointsCheck check_use_points(long long points, long long minimum, long long maximum,
                                std::optional<long long> balance = std::nullopt);
// What replaces the caption under the entry when a check refuses the points.
QString use_points_refusal(UsePointsCheck check, long long minimum, long long maximum, long long balance);

// 10 characters: 3, "-***-", the last 3; 11 characters: 3, "-****-", the last 4; no other length
// has a masked form.
std::optional<QString> masked_phone(const QString& phone);

// Tablet savings: the request-done texts and the confirmed results.
QString stamp_request_done(long long count, const QString& created);
QString amount_request_done(long long amount, const QString& created);
QString stamp_confirmed(const QString& modified, const QString& masked, const QString& stamps);
// A figure the answer did not give is left out with its words.
QString points_confirmed(const QString& modified, const QString& masked, const std::optional<QString>& points,
                         const std::optional<QString>& balance);

// Hand savings and point use (the phone number as bare digits, but in the look-up result).
QString stamps_saved(long long count, const QString& phone);
// A figure the answer did not give is left out with its words.
QString points_saved(const std::optional<QString>& points, const QString& phone,
                     const std::optional<QString>& balance);
QString points_looked_up(const QString& phone, const QString& remaining);
QString points_used(const QString& phone, const QString& points);

} // namespace counter
