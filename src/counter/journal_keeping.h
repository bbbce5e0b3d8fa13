#pragma once
// The journal's side of a change after its outcome, without widgets: a saving made twice is put to
// staff (only their Yes cancels the extra one), a saving a server took without answering is looked
// for once more a few minutes later (the server may apply its held copy late), and rows a stop left
// open are described with the history around their time, never judged by counting.
#include "change/change.h"
#include "journal/endings.h"
#include "journal/journal.h"

#include <QString>

#include <chrono>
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

// Savings this program made since it started, kept in memory only (the full number never waits on
// disk for the late look-up): the late look-up counts its own savings of the customer apart from
// an extra copy.
class RecentSavings {
public:
    struct Saving {
        journal::Kind kind;
        std::string phone;
        long long figure;
        std::chrono::system_clock::time_point sent;
    };
    void add(Saving saving);
    int since(journal::Kind kind, const std::string& phone, long long figure,
              std::chrono::system_clock::time_point from) const;

private:
    std::vector<Saving> m_savings;
};

// A saving found in the history more often than this program made it: the question for staff.
struct DoubleFound {
    std::int64_t row = 0;
    journal::Kind kind = journal::Kind::StampSaving;
    std::vector<change::HistoryEntry> extras; // newest first: the one offered for cancel is first
    QString question;                         // plain text, for the question box
};

// The double a change's own look-up found (both sends made it), for staff to decide.
std::optional<DoubleFound> double_of(const change::Outcome& outcome, journal::Kind kind,
                                     const std::string& phone);

// The late look-up of a saving whose held copy may still be applied.
struct LateCheck {
    std::int64_t row = 0;
    journal::Kind kind = journal::Kind::StampSaving;
    std::string phone;
    long long figure = 0;
    std::chrono::system_clock::time_point first_sent;
};
std::optional<DoubleFound> late_copy(journal::Journal* journal, const LateCheck& check,
                                     const std::string& token, const RecentSavings& recent);

// Staff's answer to a double: Yes sends the history's cancel for the newest extra saving. True only
// when the cancel's answer was 200; the row stays double otherwise.
bool answer_double(journal::Journal* journal, const DoubleFound& found, bool cancel,
                   const std::string& token);

// Rows left open by a stop mid-request: each is described with the customer's history entries
// around its time, for staff to read in the journal window. Nothing is judged or proposed.
void describe_open_rows(journal::Journal& journal, const std::string& token);

} // namespace assistant
