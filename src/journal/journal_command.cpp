#include "journal/journal_command.h"

#include "platform/platform.h"

#include <cstdio>
#include <ctime>
#include <iomanip>
#include <optional>
#include <string_view>

namespace journal {

namespace {

constexpr std::string_view usage = "usage: QuorvelAssist --journal [--date YYYY-MM-DD] [--csv]\n";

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

// A terminal would act on control characters in server text; they are shown as \xNN instead.
std::string printable(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

void print_table(std::ostream& out, const std::vector<Row>& rows, const std::string& date) {
    out << "적립·사용 기록 " << date << "\n";
    if (rows.empty()) {
        out << "기록이 없습니다.\n";
    } else {
        out << std::left << std::setw(9) << "time" << std::setw(13) << "kind" << std::setw(15) << "phone"
            << std::right << std::setw(9) << "figure"
            << "  " << std::left << std::setw(8) << "server" << std::setw(7) << "status" << std::setw(17)
            << "outcome"
            << "detail\n";
        for (const Row& row : rows) {
            out << std::left << std::setw(9) << local_text(row.time, "%H:%M:%S") << std::setw(13)
                << kind_word(row.kind) << std::setw(15) << printable(row.phone_masked) << std::right
                << std::setw(9) << row.figure << "  " << std::left << std::setw(8) << server_word(row.server)
                << std::setw(7) << (row.status ? std::to_string(*row.status) : "-") << std::setw(17)
                << outcome_word(row.outcome) << printable(row.detail) << "\n";
        }
    }
    const Totals sum = totals(rows);
    out << "합계: 스탬프 적립 " << sum.stamps_saved << ", 포인트 적립 " << sum.points_saved
        << ", 포인트 사용 " << sum.points_used << ", 쿠폰 사용 " << sum.coupons_used << ", 취소 "
        << sum.cancels << ", 확인 필요(unknown) " << sum.unknown << ", 중복(double) " << sum.doubles << "\n";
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

std::string csv_line(const Row& row) {
    const std::string fields[] = {local_text(row.time, "%Y-%m-%dT%H:%M:%S"),
                                  std::string(kind_word(row.kind)),
                                  row.phone_masked,
                                  std::to_string(row.figure),
                                  std::string(server_word(row.server)),
                                  std::string(outcome_word(row.outcome)),
                                  row.detail};
    std::string line;
    for (const std::string& field : fields) {
        if (!line.empty())
            line += ',';
        line += csv_field(field);
    }
    return line + "\r\n";
}

int run_journal_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                        const std::filesystem::path& file, Journal::Clock clock) {
    bool csv = false, journal = false;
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
        } else if ((arg == "--date" || arg.rfind("--date=", 0) == 0) && !date) {
            std::string value;
            if (arg == "--date") {
                if (i + 1 >= args.size())
                    return bad("--date needs a date");
                value = args[++i];
            } else {
                value = arg.substr(7);
            }
            date = read_date(value);
            if (!date)
                return bad("--date needs a date as YYYY-MM-DD, not \"" + printable(value) + "\"");
        } else {
            return bad("unexpected argument \"" + printable(arg) + "\"");
        }
    }
    if (!journal)
        return bad("--journal missing");

    const auto now = clock ? clock() : std::chrono::system_clock::now();
    if (!date) {
        const std::tm today = local_tm(now);
        date = Date{today.tm_year + 1900, today.tm_mon + 1, today.tm_mday};
    }
    Journal reader(file, clock, Journal::Access::Read);
    if (!reader.available()) {
        err << "QuorvelAssist: the journal " << file.string() << " cannot be read: " << reader.reason()
            << "\n";
        return 1;
    }
    const std::vector<Row> rows = reader.day(date->year, date->month, date->day);
    if (!reader.available()) {
        err << "QuorvelAssist: the journal " << file.string() << " cannot be read: " << reader.reason()
            << "\n";
        return 1;
    }
    if (csv) {
        out << csv_header;
        for (const Row& row : rows)
            out << csv_line(row);
    } else {
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->year, date->month, date->day);
        print_table(out, rows, text);
    }
    out.flush();
    return out ? 0 : 1;
}

} // namespace journal
