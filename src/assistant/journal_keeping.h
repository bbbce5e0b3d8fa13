#pragma once
// The journal's side of a change, without widgets: what the wire saw becomes a row's ending, and a
// saving that a failover may have made twice (or whose outcome is unknown) is checked against the
// customer's history on the server. Nothing here sends or cancels a change on its own: a double
// found is offered to staff, and only their Yes cancels its extra saving.
#include "api/server_request.h"
#include "journal/double_rule.h"
#include "journal/endings.h"
#include "journal/journal.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace assistant {

// Where the assistant keeps its journal: journal::kJournalFile in the working directory; tests
// point it at a file of their own.
std::filesystem::path& journal_path();

using journal::answered;
using journal::unanswered;
// A saving that may have been made twice or not at all: the backup made it after the primary had
// taken it, or no answer came from a server that took it.
bool needs_settling(const journal::Ending& ending);

// A saving found more often in the customer's history than in the journal.
struct DoubleFound {
    std::int64_t row = 0;
    journal::Kind kind = journal::Kind::StampSaving;
    std::vector<journal::HistorySaving> extras; // newest first: the one offered for cancel is first
    QString question;                           // plain text, for the question box
};

// Checks an open saving row against the customer's history ("pos_stamp/" or "pos_point/" with the
// full number) and closes it as done or not done; a double is returned for staff to decide, the
// row left open until they have. A history that cannot be had leaves the row as it is, for the
// next check.
std::optional<DoubleFound> settle_saving(journal::Journal& journal, std::int64_t row,
                                         const std::string& token);
// Staff's answer to a double: Yes sends the history's cancel for the newest extra saving.
void answer_double(journal::Journal& journal, const DoubleFound& found, bool cancel,
                   const std::string& token);
// The saving rows still unknown (from a request no server answered, or a program ended mid-request).
std::vector<std::int64_t> open_savings(const journal::Journal& journal);

} // namespace assistant
