/*
 * Answers the --journal command line: shows one day of the journal as a table or CSV, or writes it
 * to a workbook. run_journal_command parses the arguments, opens the journal for reading, fetches
 * the whole day and hands it to one of these outputs. A store filter is applied late, in rows_of,
 * totals or write_day_workbook, because a row's reading depends on the other rows of the day. The
 * exit code is 0 for success, 1 when the journal or the output fails, and 2 for wrong arguments.
 */
#include "journal/journal_command.h"

#include "journal/day_workbook.h"
#include "journal/row_reading.h"

#include "base/diagnostics.h"

#include "base/clock.h"
#include "base/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace journal {

namespace {

// Server text and file names as a terminal shows them: nothing in them moves the terminal or splits
// a line.
std::string shown(std::string_view text) {
    return base::escape_controls(text, base::Backslash::Kept);
}

constexpr std::string_view usage =
    "usage: QuorvelAssist --journal [--date YYYY-MM-DD] [--store ID] [--csv [--excel] | --xlsx FILE]\n";

struct Date {
    int year = 0, month = 0, day = 0;
};

std::tm local_tm(std::chrono::system_clock::time_point t) {
    return base::local_time(std::chrono::system_clock::to_time_t(t));
}

std::string local_text(std::chrono::system_clock::time_point t, const char* format) {
    const std::tm local = local_tm(t);
    // Holds the longest format used here, "%Y-%m-%dT%H:%M:%S", which gives 19 characters and the
    // closing zero. A longer format needs a larger buffer, as the result of strftime is not
    // checked.
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// Accepts exactly "YYYY-MM-DD" and a day that exists, from 1970 on. The length and the dashes are
// checked first, so the fixed positions below are in range, and the digits before number()
// subtracts '0' from them.
std::optional<Date> read_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t len) {
        int n = 0;
        for (std::size_t i = at; i < at + len; ++i)
            n = n * 10 + (text[i] - '0');
        return n;
    };
    Date date{number(0, 4), number(5, 2), number(8, 2)};
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.year < 1970 || date.month < 1 || date.month > 12 || date.day < 1)
        return std::nullopt;
    // The Gregorian rule: 2000 and 2024 are leap years, 2100 is not, so "2024-02-29" is accepted
    // and "2100-02-29" gives nullopt.
    const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    if (date.day > days[date.month - 1] + (date.month == 2 && leap ? 1 : 0))
        return std::nullopt;
    return date;
}

// How many terminal cells a UTF-8 text takes: Hangul and the CJK ranges take two, the rest one.
std::size_t cells(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length of the character. "한" is ED 95 9C: ED gives 3, and the
        // low bits of the three bytes join to U+D55C, which lies in the ac00-d7a3 range and takes
        // two cells.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t code = lead;
        // A three-byte character cut off at the end of the text is not decoded: it keeps its lead
        // byte as the code, counts one cell, and the step past the end stops the loop.
        if (length == 3 && i + 2 < text.size())
            code = ((lead & 0x0f) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3f) << 6) |
                   (static_cast<unsigned char>(text[i + 2]) & 0x3f);
        const bool wide = (code >= 0x1100 && code <= 0x115f) || (code >= 0x2e80 && code <= 0xa4cf) ||
                          (code >= 0xac00 && code <= 0xd7a3) || (code >= 0xf900 && code <= 0xfaff) ||
                          (code >= 0xff00 && code <= 0xff60);
        width += wide ? 2 : 1;
        i += length;
    }
    return width;
}

// Pads by cells, not bytes: "시간" is 6 bytes but 4 cells, so a width of 9 adds 5 spaces. A text
// wider than its column is kept whole and pushes the rest of the line to the right.
std::string left(std::string_view text, std::size_t width) {
    const std::size_t used = cells(text);
    return std::string(text) + std::string(used < width ? width - used : 0, ' ');
}

std::string right(std::string_view text, std::size_t width) {
    const std::size_t used = cells(text);
    return std::string(used < width ? width - used : 0, ' ') + std::string(text);
}

std::string number(const std::optional<long long>& value) {
    // An absent figure stays blank, so that it can be told from a reported 0.
    return value ? std::to_string(*value) : std::string();
}

std::string server_and_status(const Row& row) {
    std::string text(server_text(row.server));
    if (row.status)
        text += " " + std::to_string(*row.status);
    return text;
}

std::string totals_text(const Totals& sum) {
    return "스탬프 적립 " + std::to_string(sum.stamps_saved) + ", 매출금액 " +
           std::to_string(sum.sales_amount) + ", 포인트 적립 " + std::to_string(sum.points_saved) +
           ", 포인트 사용 " + std::to_string(sum.points_used) + ", 쿠폰 사용 " +
           std::to_string(sum.coupons_used) + ", 취소 " + std::to_string(sum.cancels) + "건, 확인 필요 " +
           std::to_string(sum.to_check) + "건, 중복 " + std::to_string(sum.doubles) + "건";
}

// The day's rows of one store, or all of them; each read among all the day's rows, so that a
// cancel under another login still takes its saving out.
struct Shown {
    // Parallel lists: readings[i] belongs to rows[i], so both have to be extended together.
    std::vector<Row> rows;
    std::vector<Reading> readings;
};
Shown rows_of(const std::vector<Row>& day, const std::optional<std::string>& store) {
    Shown shown;
    // Read before the filter. Reading only one store's rows would miss a cancel made under another
    // login and count the saving it took back.
    const std::vector<Reading> readings = read_rows(day);
    for (std::size_t i = 0; i < day.size(); ++i) {
        // A store given as an empty text is still a filter: it keeps the rows that name no store.
        if (store && day[i].store != *store)
            continue;
        shown.rows.push_back(day[i]);
        shown.readings.push_back(readings[i]);
    }
    return shown;
}

// Rows of earlier versions name no store.
std::string store_text(std::string_view store) {
    return store.empty() ? std::string("없음") : shown(store);
}

void print_table(std::ostream& out, const std::vector<Row>& day, const std::optional<std::string>& store,
                 const std::string& date) {
    out << "적립·사용 기록 " << date;
    if (store)
        out << " · 매장 " << store_text(*store);
    out << "\n";
    const Shown rows = rows_of(day, store);
    if (rows.rows.empty()) {
        out << "기록이 없습니다.\n";
    } else {
        // Widths in terminal cells; the figures right-aligned, so that they add up by eye.
        out << left("시간", 9) << left("매장", 13) << left("종류", 16) << left("전화번호", 15)
            << right("스탬프", 6) << right("매출금액", 10) << right("적립P", 8) << right("사용P", 8) << "  "
            << left("서버", 13) << left("결과", 14) << "내용\n";
        for (std::size_t i = 0; i < rows.rows.size(); ++i) {
            const Row& row = rows.rows[i];
            const Figures& f = rows.readings[i].figures;
            std::string detail = detail_text(row, rows.readings[i]);
            // The coupon goes before the detail, joined by " · " only when there is a detail too.
            if (const std::string coupon = coupon_text(row); !coupon.empty())
                detail = detail.empty() ? coupon : coupon + " · " + detail;
            out << left(local_text(row.time, "%H:%M:%S"), 9) << left(shown(row.store), 13)
                << left(kind_text(row.kind), 16) << left(shown(row.phone_masked), 15)
                << right(number(f.stamps), 6) << right(number(f.sales_amount), 10)
                << right(number(f.points_saved), 8) << right(number(f.points_used), 8) << "  "
                << left(server_and_status(row), 13) << left(outcome_mark(row.outcome), 14) << shown(detail)
                << "\n";
        }
    }
    if (store) {
        // Takes the whole day, not the filtered rows: this form of totals picks out the store
        // itself after reading each row among all of them.
        out << "합계: " << totals_text(totals(day, *store)) << "\n";
        return;
    }
    // Tills of several stores in one folder: each store's totals, then the day's.
    const std::vector<std::string> names = stores(day);
    // With a single store its line would only repeat the day's totals below.
    if (names.size() > 1)
        for (const std::string& name : names)
            out << "합계 (매장 " << store_text(name) << "): " << totals_text(totals(day, name)) << "\n";
    out << "합계: " << totals_text(totals(day)) << "\n";
}

} // namespace

bool wants_journal(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--journal")
            return true;
    return false;
}

// Makes one CSV field in two steps. A text that starts with a character spreadsheets may take for
// a formula gets an apostrophe in front; then a field holding a comma, quote or line break is
// quoted, with inner quotes doubled. So =A1 becomes '=A1, and a"b becomes "a""b".
std::string csv_field(std::string_view text) {
    std::string field;
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        field = "'";
    field += text;
    // Looks at field rather than text, so the apostrophe ends up inside the quotes.
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

namespace {

// Each field goes through csv_field here, so callers pass raw text; a field escaped beforehand
// would be escaped twice. The line ends in CRLF, as is usual for CSV.
std::string csv_fields(std::initializer_list<std::string> fields) {
    std::string line;
    bool first = true;
    for (const std::string& field : fields) {
        if (!first)
            line += ',';
        first = false;
        line += csv_field(field);
    }
    return line + "\r\n";
}

} // namespace

// The form for scripts: the English code words, the detail as stored, and 1 or 0 for whether the
// totals take the row. The order of the fields has to match csv_header, which is printed once
// before these lines.
std::string csv_line(const Row& row, const Reading& reading) {
    const Figures& f = reading.figures;
    const bool coupon = row.kind == Kind::CouponUse;
    return csv_fields({local_text(row.time, "%Y-%m-%dT%H:%M:%S"), std::string(kind_word(row.kind)),
                       row.phone_masked, std::to_string(row.figure), std::string(server_word(row.server)),
                       std::string(outcome_word(row.outcome)), row.detail, number(f.stamps),
                       number(f.sales_amount), number(f.points_saved), number(f.points_used),
                       reading.counted ? "1" : "0", row.store,
                       coupon ? number(reported(row.server_ids, {"id"})) : std::string(),
                       coupon ? row.coupon : std::string()});
}

// The form for people: Korean words, the local time without the date, and detail_text in place of
// the stored code. Its ten fields have to match excel_header and excel_totals_line.
std::string excel_line(const Row& row, const Reading& reading) {
    const Figures& f = reading.figures;
    return csv_fields({local_text(row.time, "%H:%M:%S"), std::string(kind_text(row.kind)), row.phone_masked,
                       number(f.stamps), number(f.sales_amount), number(f.points_saved),
                       number(f.points_used), std::string(outcome_text(row.outcome)),
                       reading.counted ? "반영" : "제외", detail_text(row, reading)});
}

std::string excel_totals_line(const Totals& sum, std::string_view date) {
    // Ten fields, as in excel_line, with blanks that keep each sum under its own column: stamps in
    // the fourth, then sales amount, points saved and points used. The counts have no column and
    // share the last field.
    return csv_fields({"합계", std::string(date), "", std::to_string(sum.stamps_saved),
                       std::to_string(sum.sales_amount), std::to_string(sum.points_saved),
                       std::to_string(sum.points_used), "", "",
                       "쿠폰 " + std::to_string(sum.coupons_used) + "건 · 취소 " +
                           std::to_string(sum.cancels) + "건 · 확인 필요 " + std::to_string(sum.to_check) +
                           "건 · 중복 " + std::to_string(sum.doubles) + "건"});
}

int run_journal_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                        const std::filesystem::path& file, Journal::Clock clock) {
    bool csv = false, excel = false, journal = false;
    std::optional<Date> date;
    std::optional<std::string> store, xlsx;
    const auto bad = [&](const std::string& why) {
        err << "QuorvelAssist: " << why << "\n" << usage;
        return 2;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "--name value" or "--name=value", each option once.
        const auto option = [&](std::string_view name, bool given) {
            // The character after the name has to be '=', so "--dates" is not taken for "--date".
            // An option already given no longer matches and falls through to the unknown argument
            // message.
            return !given && (arg == name || (arg.rfind(name, 0) == 0 && arg.size() > name.size() &&
                                              arg[name.size()] == '='));
        };
        // Called only after option() has matched, so an argument longer than the name has its '='
        // right there, and the value starts one past it. Otherwise the next argument is the value,
        // and advancing i keeps the loop from reading it as an option.
        const auto value_of = [&](std::string_view name) -> std::optional<std::string> {
            if (arg.size() > name.size())
                return arg.substr(name.size() + 1);
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (arg == "--journal" && !journal) {
            journal = true;
        } else if (arg == "--csv" && !csv) {
            csv = true;
        } else if (arg == "--excel" && !excel) {
            excel = true;
        } else if (option("--date", date.has_value())) {
            const auto value = value_of("--date");
            if (!value)
                return bad("--date 뒤에 날짜(YYYY-MM-DD)가 필요합니다.");
            // read_date gives nullopt for a date that does not exist as well as for a wrong form,
            // so "2023-02-29" ends in the message below.
            date = read_date(*value);
            if (!date)
                return bad("--date의 날짜는 YYYY-MM-DD 형식이어야 합니다: \"" + shown(*value) + "\"");
        } else if (option("--store", store.has_value())) {
            store = value_of("--store");
            if (!store)
                return bad("--store 뒤에 매장의 로그인 ID가 필요합니다.");
        } else if (option("--xlsx", xlsx.has_value())) {
            xlsx = value_of("--xlsx");
            // An empty name, as in "--xlsx=", is refused here, while "--store=" is accepted and
            // selects the rows without a store.
            if (!xlsx || xlsx->empty())
                return bad("--xlsx 뒤에 만들 파일의 이름(예: today.xlsx)이 필요합니다.");
        } else {
            return bad("알 수 없는 인자입니다: \"" + shown(arg) + "\"");
        }
    }
    // The combinations are checked after the loop because the options may come in any order:
    // "--excel --csv" is as good as "--csv --excel".
    if (!journal)
        return bad("--journal이 없습니다.");
    if (excel && !csv)
        return bad("--excel은 --csv와 함께 씁니다.");
    if (xlsx && csv)
        return bad("--xlsx와 --csv는 함께 쓰지 않습니다.");

    const auto now = base::now(clock);
    if (!date) {
        const std::tm today = local_tm(now);
        // std::tm counts years from 1900 and months from 0; Date holds them as people write them.
        date = Date{today.tm_year + 1900, today.tm_mon + 1, today.tm_mday};
    }
    const auto unreadable = [&](const Journal& reader) {
        err << "QuorvelAssist: 적립·사용 기록 " << shown(file.string())
            << "을(를) 읽을 수 없습니다: " << shown(reader.reason()) << "\n";
        return 1;
    };
    std::error_code error;
    // symlink_status does not follow a link, so a link at this name counts as present even when
    // its target is gone. It then reaches Journal, which gives its own reason for turning it off.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
        err << "QuorvelAssist: 이 폴더에는 적립·사용 기록(" << shown(file.string())
            << ")이 없습니다. 프로그램을 실행하는 폴더에서 실행해 주세요.\n";
        return 1;
    }
    Journal reader(file, clock, Journal::Access::Read);
    if (!reader.available())
        return unreadable(reader);
    const std::vector<Row> rows = reader.day(date->year, date->month, date->day);
    // Asked again after the read: an empty list alone would not tell a failed read from a day
    // without entries.
    if (!reader.available())
        return unreadable(reader);
    char day[16];
    // Ten characters and the closing zero fit, as read_date allows no year above four digits. The
    // zero padding gives the "YYYY-MM-DD" that write_day_workbook expects.
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", date->year, date->month, date->day);
    if (xlsx) {
        // Gets all the day's rows and the store, not the result of rows_of, as it does the
        // filtering itself. Nothing is written to out on this path.
        const std::string failure = write_day_workbook(*xlsx, rows, day, store);
        if (failure.empty())
            return 0;
        err << "QuorvelAssist: " << shown(*xlsx) << "을(를) 만들지 못했습니다: " << shown(failure) << "\n";
        return 1;
    }
    // Cleared so that a code left by the file work above is not reported as the reason for a
    // failed output.
    errno = 0;
    if (csv) {
        const Shown shown_rows = rows_of(rows, store);
        // The mark and the header go out once, before the rows, and also when the day has none.
        out << (excel ? excel_bom : "") << (excel ? excel_header : csv_header);
        for (std::size_t i = 0; i < shown_rows.rows.size(); ++i)
            out << (excel ? excel_line(shown_rows.rows[i], shown_rows.readings[i])
                          : csv_line(shown_rows.rows[i], shown_rows.readings[i]));
        if (excel)
            out << excel_totals_line(store ? totals(rows, *store) : totals(rows), day);
    } else {
        print_table(out, rows, store, day);
    }
    // Flushed before the test, since a buffered stream may meet the write error only when its
    // buffer is emptied.
    out.flush();
    if (out)
        return 0;
    // A full disk or a closed pipe would otherwise leave a short file that looks like a quiet day.
    const int code = errno;
    // The system's reason is added only when errno was set; a stream can fail without setting it.
    err << "QuorvelAssist: 기록을 끝까지 출력하지 못했습니다"
        << (code ? std::string(": ") + std::strerror(code) : std::string()) << "\n";
    return 1;
}

} // namespace journal
