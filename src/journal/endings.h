#pragma once
// What the wire saw, as a journal row's ending: the server that answered and the outcome.
#include "api/server_request.h"
#include "journal/journal.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace journal {

// A status line came: a 200 is done, another status refused. The server that answered, and both
// when the primary took the request before the backup answered it; a 200 after that is left
// unknown, as the change may have been made twice.
Ending answered(const api::Answer& answer, std::string figures = {});
// No status line came: not sent when nothing reached a server, unknown when one took it.
Ending unanswered(const api::RequestFailure& failure);

// One change's row: begun (written before the request leaves) when a journal is kept, then closed
// or settled; without a journal every call does nothing.
class ChangeRow {
public:
    ChangeRow(Journal* journal, Kind kind, std::string_view phone_digits, long long figure)
        : m_journal(journal)
        , m_id(journal ? journal->begin(kind, phone_digits, figure) : 0) {}

    void finish(const Ending& ending) const {
        if (m_journal)
            m_journal->finish(m_id, ending);
    }
    void set_outcome(Outcome outcome, std::string_view detail) const {
        if (m_journal)
            m_journal->set_outcome(m_id, outcome, detail);
    }
    std::int64_t id() const { return m_id; }

private:
    Journal* m_journal;
    std::int64_t m_id;
};

} // namespace journal
