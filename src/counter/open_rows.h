#pragma once
// The journal's rows that a start finds still to be checked (unknown, waiting, double): a stop
// mid-change or a customer who never answered leaves them, and staff would see them only by opening
// the journal window. The bar carries one line for them until each is settled or staff have looked.
// Rows this run writes later are the keypad's own business and do not bring the line back.
#include "journal/journal.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>

namespace counter {

class OpenRowsAtStart {
public:
    // The rows of the kept days that need checking now: the set the line speaks of.
    void found(const journal::Journal& journal, std::chrono::system_clock::time_point now);
    // The journal changed: a row that no longer needs checking leaves the set.
    void recheck(const journal::Journal& journal);
    // Staff opened the journal window: they have seen them.
    void lookedAt() { m_seen = true; }

    // The bar's line, none once every row is settled or staff have looked.
    std::optional<QString> line() const;
    // The day the journal window opens on: the oldest such row's local date.
    std::optional<QDate> firstDay() const;

private:
    std::set<std::int64_t> m_rows;
    std::optional<QDate> m_first;
    bool m_seen = false;
};

} // namespace counter
