#include "journal/journal_command.h"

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
    return core::escape_controls(text, core::Backslash::Kept);
}

constexpr std::string_view usage = "usage: QuorvelAssist --journal [--date YYYY-MM-DD] [--csv [--excel]]\n";

struct Date {
    int year = 0, month = 0, day = 0;
};

std::tm local_tm(std::chrono::system_clock::time_point t) {
    return platform::local_time(std::chrono::system_clock::to_time_t(t));
}

std::string local_text(std::chrono::system_clock::time_point t, const char* format) {
    const std::tm local = local_tm(t);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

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
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t code = lead;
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

std::string left(std::string_view text, std::size_t width) {
    const std::size_t used = cells(text);
    return std::string(text) + std::string(used < width ? width - used : 0, ' ');
}

std::string right(std::string_view text, std::size_t width) {
    const std::size_t used = cells(text);
    return std::string(used < width ? width - used : 0, ' ') + std::string(text);
}

std::string number(const std::optional<long long>& value) {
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

void print_table(std::ostream& out, const std::vector<Row>& rows, const std::string& date) {
    out << "적립·사용 기록 " << date << "\n";
    if (rows.empty()) {
        out << "기록이 없습니다.\n";
    } else {
        // Widths in terminal cells; the figures right-aligned, so that they add up by eye.
        out << left("시간", 9) << left("종류", 16) << left("전화번호", 15) << right("스탬프", 6)
            << right("매출금액", 10) << right("적립P", 8) << right("사용P", 8) << "  " << left("서버", 13)
            << left("결과", 14) << "내용\n";
        const std::vector<Reading> readings = read_rows(rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            const Figures& f = readings[i].figures;
            std::string outcome(outcome_text(row.outcome));
            // The window's marks, so that the open rows and the doubles stand out on paper too.
            if (is_open(row.outcome))
                outcome = "▲ " + outcome;
            else if (row.outcome == Outcome::Double)
                outcome = "● " + outcome;
            out << left(local_text(row.time, "%H:%M:%S"), 9) << left(kind_text(row.kind), 16)
                << left(shown(row.phone_masked), 15) << right(number(f.stamps), 6)
                << right(number(f.sales_amount), 10) << right(number(f.points_saved), 8)
                << right(number(f.points_used), 8) << "  " << left(server_and_status(row), 13)
                << left(outcome, 14) << shown(detail_text(row, readings[i])) << "\n";
        }
    }
    out << "합계: " << totals_text(totals(rows)) << "\n";
}

} // namespace

bool wants_journal(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--journal")
            return true;
    return false;
}

std::string csv_field(std::string_view text) {
    std::string field;
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        field = "'";
    field += text;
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

std::string csv_line(const Row& row, const Reading& reading) {
    const Figures& f = reading.figures;
    return csv_fields({local_text(row.time, "%Y-%m-%dT%H:%M:%S"), std::string(kind_word(row.kind)),
                       row.phone_masked, std::to_string(row.figure), std::string(server_word(row.server)),
                       std::string(outcome_word(row.outcome)), row.detail, number(f.stamps),
                       number(f.sales_amount), number(f.points_saved), number(f.points_used),
                       reading.counted ? "1" : "0"});
}

std::string excel_line(const Row& row, const Reading& reading) {
    const Figures& f = reading.figures;
    return csv_fields({local_text(row.time, "%H:%M:%S"), std::string(kind_text(row.kind)), row.phone_masked,
                       number(f.stamps), number(f.sales_amount), number(f.points_saved),
                       number(f.points_used), std::string(outcome_text(row.outcome)),
                       reading.counted ? "반영" : "제외", detail_text(row, reading)});
}

std::string excel_totals_line(const Totals& sum, std::string_view date) {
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
    const auto bad = [&](const std::string& why) {
        err << "QuorvelAssist: " << why << "\n" << usage;
        return 2;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--journal" && !journal) {
            journal = true;
        } else if (arg == "--csv" && !csv) {
            csv = true;
        } else if (arg == "--excel" && !excel) {
            excel = true;
        } else if ((arg == "--date" || arg.rfind("--date=", 0) == 0) && !date) {
            std::string value;
            if (arg == "--date") {
                if (i + 1 >= args.size())
                    return bad("--date 뒤에 날짜(YYYY-MM-DD)가 필요합니다.");
                value = args[++i];
            } else {
                value = arg.substr(7);
            }
            date = read_date(value);
            if (!date)
                return bad("--date의 날짜는 YYYY-MM-DD 형식이어야 합니다: \"" + shown(value) + "\"");
        } else {
            return bad("알 수 없는 인자입니다: \"" + shown(arg) + "\"");
        }
    }
    if (!journal)
        return bad("--journal이 없습니다.");
    if (excel && !csv)
        return bad("--excel은 --csv와 함께 씁니다.");

    const auto now = core::now(clock);
    if (!date) {
        const std::tm today = local_tm(now);
        date = Date{today.tm_year + 1900, today.tm_mon + 1, today.tm_mday};
    }
    const auto unreadable = [&](const Journal& reader) {
        err << "QuorvelAssist: 적립·사용 기록 " << shown(file.string())
            << "을(를) 읽을 수 없습니다: " << shown(reader.reason()) << "\n";
        return 1;
    };
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
        err << "QuorvelAssist: 이 폴더에는 적립·사용 기록(" << shown(file.string())
            << ")이 없습니다. 프로그램을 실행하는 폴더에서 실행해 주세요.\n";
        return 1;
    }
    Journal reader(file, clock, Journal::Access::Read);
    if (!reader.available())
        return unreadable(reader);
    const std::vector<Row> rows = reader.day(date->year, date->month, date->day);
    if (!reader.available())
        return unreadable(reader);
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", date->year, date->month, date->day);
    errno = 0;
    if (csv) {
        const std::vector<Reading> readings = read_rows(rows);
        out << (excel ? excel_bom : "") << (excel ? excel_header : csv_header);
        for (std::size_t i = 0; i < rows.size(); ++i)
            out << (excel ? excel_line(rows[i], readings[i]) : csv_line(rows[i], readings[i]));
        if (excel)
            out << excel_totals_line(totals(rows), day);
    } else {
        print_table(out, rows, day);
    }
    out.flush();
    if (out)
        return 0;
    // A full disk or a closed pipe would otherwise leave a short file that looks like a quiet day.
    const int code = errno;
    err << "QuorvelAssist: 기록을 끝까지 출력하지 못했습니다"
        << (code ? std::string(": ") + std::strerror(code) : std::string()) << "\n";
    return 1;
}

} // namespace journal
