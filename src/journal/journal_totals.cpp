/*
 * Turns journal rows into readings and adds those up into totals, for the whole list or for one
 * store. A reading holds a row's figures, the cancel that took it back, if there is one, and
 * whether the row counts. Both totals overloads run through the same summing, which relies on each
 * reading lying at the same index as its row. Cancels are matched to savings only within the list
 * passed in, so a cancel left out of it leaves its saving counted.
 */
#include "journal/journal.h"
#include "journal/row_reading.h"

#include <algorithm>

namespace journal {

namespace {

// The journal row a done cancel names as the saving it took back ("row=N" in its server_ids).
std::optional<std::int64_t> named_row(const Row& row) {
    // A cancel with another outcome names nothing here, so the saving it aimed at stays counted.
    if ((row.kind != Kind::StampCancel && row.kind != Kind::PointCancel) || row.outcome != Outcome::Done)
        return std::nullopt;
    return reported(row.server_ids, {"row"});
}

bool applied(Outcome outcome) {
    return outcome == Outcome::Done || outcome == Outcome::Double || outcome == Outcome::DoubleCancelled;
}

} // namespace

std::vector<Reading> read_rows(const std::vector<Row>& rows) {
    struct TakenBack {
        std::int64_t saving, cancel;
        Kind cancel_kind;
    };
    std::vector<TakenBack> taken_back;
    // Gathered in a pass of its own, since a cancel may stand before or after its saving in the
    // list.
    for (const Row& row : rows)
        if (const auto named = named_row(row))
            taken_back.push_back({*named, row.id, row.kind});
    std::vector<Reading> readings;
    readings.reserve(rows.size());
    for (const Row& row : rows) {
        Reading reading;
        reading.figures = figures(row);
        // The kind must fit as well as the id. If several cancels name one saving, the last in the
        // list is kept.
        for (const TakenBack& back : taken_back)
            if (back.saving == row.id && is_saving_of(back.cancel_kind, row.kind))
                reading.cancelled_by = back.cancel;
        reading.counted = applied(row.outcome) && !reading.cancelled_by;
        readings.push_back(reading);
    }
    return readings;
}

namespace {

Totals sum_of(const std::vector<Row>& rows, const std::optional<std::string_view>& store) {
    Totals sum;
    // Read before the store filter, so a cancel under another store still takes its saving out.
    const std::vector<Reading> readings = read_rows(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (store && row.store != *store)
            continue;
        const Reading& reading = readings[i];
        // These three counts come before the counted test, so a row that adds nothing to the sums
        // can still show up in them.
        if (needs_check(row.outcome))
            ++sum.to_check;
        if (row.outcome == Outcome::Double)
            ++sum.doubles;
        if (row.outcome == Outcome::Withdrawn)
            ++sum.withdrawn;
        if (!reading.counted)
            continue;
        switch (row.kind) {
        case Kind::StampCancel:
        case Kind::PointCancel:
            ++sum.cancels;
            continue; // what it took back is left out where it was counted
        case Kind::CouponUse:
            ++sum.coupons_used;
            continue;
        default:
            break;
        }
        // A figure the row lacks adds 0. A saving of 3 stamps with a matching done cancel never
        // gets here: the pair adds 0 stamps and 1 cancel.
        const Figures& f = reading.figures;
        sum.stamps_saved += f.stamps.value_or(0);
        sum.sales_amount += f.sales_amount.value_or(0);
        sum.points_saved += f.points_saved.value_or(0);
        sum.points_used += f.points_used.value_or(0);
    }
    return sum;
}

} // namespace

Totals totals(const std::vector<Row>& rows) {
    return sum_of(rows, std::nullopt);
}

Totals totals(const std::vector<Row>& rows, std::string_view store) {
    return sum_of(rows, store);
}

std::vector<std::string> stores(const std::vector<Row>& rows) {
    std::vector<std::string> names;
    for (const Row& row : rows)
        names.push_back(row.store);
    // unique drops only equal neighbours, so the sort must come first: B, A, B becomes A, B, B and
    // then A, B.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace journal
