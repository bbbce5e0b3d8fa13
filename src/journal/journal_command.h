#pragma once
// "QuorvelAssist --journal [--date YYYY-MM-DD] [--store ID] [--csv [--excel] | --xlsx FILE]": a day's
// rows and totals for the shift's closing, with no display and no window. The table is in Korean,
// for people, with each store's totals when several stores wrote that day; "--store" keeps one
// store's rows and totals. "--xlsx" writes the workbook to open and print (day_workbook.h);
// "--csv" keeps the English codes and header for scripts; "--csv --excel" is a CSV with Korean
// words, UTF-8 with a byte order mark (which Excel needs to read it as UTF-8 rather than the PC's
// code page) and a totals line.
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
// cannot be read or the rows could not be written to `out` (said on err). A missing file counts as
// unreadable: the program creates it at its first start, so its absence means another folder (or
// no start yet), and "no rows" would read as a quiet day.
int run_journal_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                        const std::filesystem::path& file, Journal::Clock clock = {});

// One field of RFC 4180 CSV: a field a spreadsheet would run as a formula (starting with '=', '+',
// '-', '@', a tab or a CR) gets a leading "'"; a field holding a comma, quote, CR or LF is quoted,
// its quotes doubled.
std::string csv_field(std::string_view text);
// A row in the order of csv_header, and CRLF: time as local YYYY-MM-DDTHH:MM:SS, the codes of kind,
// server and outcome, the figure sent, the detail as written; then its figures each in a column
// (empty where it has none) and whether the totals count it (1 or 0); the store's login ID (empty
// in rows of earlier versions); a coupon use's coupon id and name as the server gave them. The
// columns of earlier versions come first, unchanged.
std::string csv_line(const Row& row, const Reading& reading);
inline constexpr std::string_view csv_header =
    "time,kind,phone,figure,server,outcome,detail,stamps,sales_amt,"
    "points_saved,points_used,counted,store,coupon_id,coupon_name\r\n";

// The spreadsheet form ("--csv --excel"): a byte order mark, this header, a row per line with
// Korean words (time as "HH:MM:SS"), and a last line of the day's totals with the day's date. The
// servers are left out (the codes have them). For printing, the workbook ("--xlsx") is the file.
inline constexpr std::string_view excel_bom = "\xEF\xBB\xBF";
inline constexpr std::string_view excel_header =
    "시간,종류,전화번호,스탬프,매출금액,적립포인트,사용포인트,결과,합계,내용\r\n";
std::string excel_line(const Row& row, const Reading& reading);
std::string excel_totals_line(const Totals& sum, std::string_view date);

} // namespace journal
