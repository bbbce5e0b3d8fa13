#pragma once
// "QuorvelAssist --journal [--date YYYY-MM-DD] [--csv]": a day's rows and totals for the shift's
// closing, with no display and no window.
#include "journal/journal.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

// Whether the program's arguments ask for the journal (then nothing of the toolkits is started).
bool wants_journal(int argc, const char* const* argv);

// `args` are the program's arguments after its name, "--journal" among them. Returns the exit
// status: 0 with the rows printed, 2 for a bad argument (a usage line on err), 1 when the journal
// cannot be read. A missing file counts as unreadable: the program creates it at its first start,
// so its absence means another folder (or no start yet), and "no rows" would read as a quiet day.
int run_journal_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                        const std::filesystem::path& file, Journal::Clock clock = {});

// One field of RFC 4180 CSV: a field a spreadsheet would run as a formula (starting with '=', '+',
// '-', '@', a tab or a CR) gets a leading "'"; a field holding a comma, quote, CR or LF is quoted,
// its quotes doubled.
std::string csv_field(std::string_view text);
// A row as "time,kind,phone,figure,server,outcome,detail" and CRLF; time as local
// YYYY-MM-DDTHH:MM:SS.
std::string csv_line(const Row& row);
inline constexpr std::string_view csv_header = "time,kind,phone,figure,server,outcome,detail\r\n";

} // namespace journal
