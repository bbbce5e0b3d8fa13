#pragma once
// The one writer of a change's journal row, whoever makes the change (a hand saving or use, a list's
// coupon use or cancel, a tablet request, the cancel key, staff's answer to a double): begun and
// committed before the request leaves, closed with what the wire saw, settled later by what came
// after it. Without a journal every call does nothing, so that a journal that cannot be written
// never stops a change.
#include "journal/journal.h"

#include <cstdint>
#include <string_view>

namespace change {

class Row {
public:
    Row() = default;
    // Begins the row: written durably before the request is sent.
    Row(journal::Journal* journal, journal::Kind kind, std::string_view phone_digits, long long figure);
    // A row begun earlier (0: none), settled now.
    static Row existing(journal::Journal* journal, std::int64_t id);

    // The request's end: its outcome, servers, status and figures; the full number is dropped.
    void finish(const journal::Ending& ending) const;
    // What came after the request's end: the customer on the tablet, staff's answer to a double, the
    // history around a row a stop left open.
    // watched: the look-ups go on, so the row keeps its full number (journal::Ending::watched).
    void settle(journal::Outcome outcome, std::string_view detail, bool watched = false) const;
    std::int64_t id() const { return m_id; }

private:
    Row(journal::Journal* journal, std::int64_t id)
        : m_journal(journal)
        , m_id(id) {}

    journal::Journal* m_journal = nullptr;
    std::int64_t m_id = 0;
};

// The cancel key takes back the store's pending tablet request, which names no id: the server
// withdraws the latest one, so the newest row of that kind still waiting (and recent enough to be
// pending) is the one the key withdraws; it is found before the cancel is sent. 0: none.
std::int64_t pending_tablet_row(journal::Journal* journal, journal::Kind tablet_kind);

} // namespace change
