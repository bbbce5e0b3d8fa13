#pragma once
// A day of the journal as an .xlsx workbook, the file to open in a spreadsheet and print: Korean
// header and words, times as local clock times, figures as numbers, the day's totals (and each
// store's, when more than one store wrote that day), set to print on A4 landscape one page wide.
#include "journal/journal.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

// The sheet's columns, in order.
inline constexpr std::string_view workbook_headers[] = {"시간",       "매장",   "종류",     "전화번호",
                                                        "쿠폰",       "스탬프", "매출금액", "적립포인트",
                                                        "사용포인트", "결과",   "합계",     "내용"};

// Writes `rows` (a day, as Journal::day gives them) of the local date `date` ("YYYY-MM-DD") to
// `file`, or only the rows of `store` (a login ID) when one is given, replacing the file only once
// the whole workbook is written. Returns the reason it failed, or an empty text.
std::string write_day_workbook(const std::filesystem::path& file, const std::vector<Row>& rows,
                               std::string_view date, const std::optional<std::string>& store = {});

} // namespace journal
