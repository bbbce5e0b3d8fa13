/*
 * Passes each journal call on under the row id that begin returned or the caller supplied, and
 * does nothing when there is no journal or the id is 0, so callers need not check whether a row
 * exists.
 */
#include "change/change_row.h"

namespace change {

Row::Row(journal::Journal* journal, journal::Kind kind, std::string_view phone_digits, long long figure)
    : Row(journal, journal ? journal->begin(kind, phone_digits, figure) : 0) {}

Row Row::existing(journal::Journal* journal, std::int64_t id) {
    return Row(journal, id);
}

void Row::finish(const journal::Ending& ending) const {
    if (m_journal && m_id != 0)
        m_journal->finish(m_id, ending);
}

void Row::settle(journal::Outcome outcome, std::string_view detail, bool watched) const {
    if (m_journal && m_id != 0)
        m_journal->set_outcome(m_id, outcome, detail, watched);
}

std::int64_t pending_tablet_row(journal::Journal* journal, journal::Kind tablet_kind) {
    return journal ? journal->newest_waiting(tablet_kind) : 0;
}

} // namespace change
