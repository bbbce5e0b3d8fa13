#include "journal/day_workbook.h"

#include "base/diagnostics.h"
#include "base/platform.h"

#include <xlsxwriter.h>

#include <ctime>
#include <optional>
#include <system_error>

namespace journal {

namespace {

constexpr lxw_col_t kColumns = std::size(workbook_headers);
static_assert(kColumns == 12);
// In characters of the default font: together about one and a half A4 landscape widths at 100%,
// which the one-page-wide fit brings to about 70%, still readable; 내용 wraps within its width.
constexpr double kWidths[kColumns] = {9, 12, 15, 14, 18, 8, 11, 10, 10, 12, 6, 34};
constexpr lxw_col_t kStamps = 5, kDetail = 11;
constexpr uint8_t kA4 = 9;
// A cell holds at most 32,767 characters; a detail or a name that long is no one's to read anyway.
constexpr std::size_t kLongest = 1000;

// At most `longest` bytes of a UTF-8 text, cut on a character boundary.
std::string cut(std::string text, std::size_t longest) {
    if (text.size() <= longest)
        return text;
    std::size_t end = longest;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return text.substr(0, end) + "…";
}

// Text from the server or the file goes in as text: no control character (which the file format
// cannot hold), and cut.
std::string cell_text(std::string_view text) {
    return cut(base::escape_controls(text, base::Backslash::Kept), kLongest);
}

// A login ID in a page header, where "&" starts a field: doubled, it is the character itself.
std::string page_text(std::string_view text) {
    // A page header holds at most 255 characters.
    std::string plain;
    for (const char c : cut(base::escape_controls(text, base::Backslash::Kept), 60)) {
        plain += c;
        if (c == '&')
            plain += '&';
    }
    return plain;
}

std::string counts_text(const Totals& sum) {
    return "쿠폰 " + std::to_string(sum.coupons_used) + "건 · 취소 " + std::to_string(sum.cancels) +
           "건 · 확인 필요 " + std::to_string(sum.to_check) + "건 · 중복 " + std::to_string(sum.doubles) +
           "건";
}

class Sheet {
public:
    explicit Sheet(const std::filesystem::path& file) {
        const auto name = file.u8string();
        m_name.assign(name.begin(), name.end());
        lxw_workbook_options options{};
        // Its scratch files beside the workbook rather than in a shared temporary folder.
        const auto folder = file.has_parent_path() ? file.parent_path().u8string() : std::u8string(u8".");
        m_folder.assign(folder.begin(), folder.end());
        options.tmpdir = m_folder.data();
        m_book = workbook_new_opt(m_name.c_str(), &options);
        if (!m_book)
            return;
        m_sheet = workbook_add_worksheet(m_book, "기록");
        m_header = workbook_add_format(m_book);
        format_set_bold(m_header);
        format_set_bottom(m_header, LXW_BORDER_THIN);
        format_set_text_wrap(m_header);
        m_time = workbook_add_format(m_book);
        format_set_num_format(m_time, "hh:mm:ss");
        format_set_align(m_time, LXW_ALIGN_LEFT);
        m_number = workbook_add_format(m_book);
        format_set_num_format(m_number, "#,##0");
        m_greyed = workbook_add_format(m_book);
        format_set_num_format(m_greyed, "#,##0");
        format_set_font_color(m_greyed, 0x808080);
        m_wrapped = workbook_add_format(m_book);
        format_set_text_wrap(m_wrapped);
        format_set_align(m_wrapped, LXW_ALIGN_VERTICAL_TOP);
        m_total = workbook_add_format(m_book);
        format_set_bold(m_total);
        format_set_top(m_total, LXW_BORDER_THIN);
        format_set_num_format(m_total, "#,##0");
        m_total_wrapped = workbook_add_format(m_book);
        format_set_bold(m_total_wrapped);
        format_set_top(m_total_wrapped, LXW_BORDER_THIN);
        format_set_text_wrap(m_total_wrapped);
    }
    ~Sheet() {
        // A workbook never closed still holds its scratch files.
        if (m_book)
            workbook_close(m_book);
    }
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    bool ok() const { return m_book && m_sheet && m_error == LXW_NO_ERROR; }

    void page(std::string_view date, const std::optional<std::string>& store) {
        worksheet_set_landscape(m_sheet);
        worksheet_set_paper(m_sheet, kA4);
        worksheet_fit_to_pages(m_sheet, 1, 0);
        worksheet_set_margins(m_sheet, 0.4, 0.4, 0.6, 0.6);
        worksheet_repeat_rows(m_sheet, 0, 0);
        worksheet_freeze_panes(m_sheet, 1, 0);
        // "&" starts a field in a page header: the date has none.
        std::string header = "&C적립·사용 기록 " + std::string(date);
        if (store)
            header += " · 매장 " + page_text(*store);
        const std::string footer = "&C&P / &N";
        check(worksheet_set_header(m_sheet, header.c_str()));
        check(worksheet_set_footer(m_sheet, footer.c_str()));
        for (lxw_col_t c = 0; c < kColumns; ++c)
            check(worksheet_set_column(m_sheet, c, c, kWidths[c], c == kDetail ? m_wrapped : nullptr));
        for (lxw_col_t c = 0; c < kColumns; ++c)
            text(0, c, workbook_headers[c], m_header);
    }

    void row(lxw_row_t at, const Row& row, const Reading& reading) {
        const std::tm local = base::local_time(std::chrono::system_clock::to_time_t(row.time));
        lxw_datetime when{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour,        local.tm_min,     static_cast<double>(local.tm_sec)};
        check(worksheet_write_datetime(m_sheet, at, 0, &when, m_time));
        text(at, 1, cell_text(row.store));
        text(at, 2, kind_text(row.kind));
        text(at, 3, cell_text(row.phone_masked));
        text(at, 4, cell_text(coupon_text(row)));
        const Figures& f = reading.figures;
        lxw_format* figure = reading.counted ? m_number : m_greyed;
        number(at, kStamps, f.stamps, figure);
        number(at, kStamps + 1, f.sales_amount, figure);
        number(at, kStamps + 2, f.points_saved, figure);
        number(at, kStamps + 3, f.points_used, figure);
        text(at, 9, outcome_mark(row.outcome));
        text(at, 10, reading.counted ? "반영" : "제외");
        text(at, kDetail, cell_text(detail_text(row, reading)), m_wrapped);
    }

    void totals(lxw_row_t at, std::string_view label, std::string_view which, const Totals& sum) {
        for (lxw_col_t c = 0; c < kColumns; ++c)
            text(at, c, "", c == kDetail ? m_total_wrapped : m_total);
        text(at, 0, label, m_total);
        text(at, 1, cell_text(which), m_total);
        number(at, kStamps, sum.stamps_saved, m_total);
        number(at, kStamps + 1, sum.sales_amount, m_total);
        number(at, kStamps + 2, sum.points_saved, m_total);
        number(at, kStamps + 3, sum.points_used, m_total);
        text(at, kDetail, counts_text(sum), m_total_wrapped);
    }

    std::string close() {
        const lxw_error closed = workbook_close(m_book);
        m_book = nullptr;
        if (m_error == LXW_NO_ERROR)
            m_error = closed;
        return m_error == LXW_NO_ERROR ? std::string() : std::string(lxw_strerror(m_error));
    }

    std::string error() const {
        if (!m_book || !m_sheet)
            return "the workbook cannot be started";
        return lxw_strerror(m_error);
    }

private:
    void check(lxw_error error) {
        if (m_error == LXW_NO_ERROR)
            m_error = error;
    }
    void text(lxw_row_t at, lxw_col_t column, std::string_view value, lxw_format* format = nullptr) {
        const std::string owned(value);
        check(owned.empty() ? worksheet_write_blank(m_sheet, at, column, format)
                            : worksheet_write_string(m_sheet, at, column, owned.c_str(), format));
    }
    void number(lxw_row_t at, lxw_col_t column, std::optional<long long> value, lxw_format* format) {
        if (value)
            check(worksheet_write_number(m_sheet, at, column, static_cast<double>(*value), format));
    }

    std::string m_name, m_folder;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format *m_header = nullptr, *m_time = nullptr, *m_number = nullptr, *m_greyed = nullptr,
               *m_wrapped = nullptr, *m_total = nullptr, *m_total_wrapped = nullptr;
    lxw_error m_error = LXW_NO_ERROR;
};

} // namespace

std::string write_day_workbook(const std::filesystem::path& file, const std::vector<Row>& rows,
                               std::string_view date, const std::optional<std::string>& store) {
    // Written whole under another name and then renamed: a failure half-way leaves the file that
    // was there (or none), never a workbook that opens with rows missing.
    std::filesystem::path partial = file;
    partial += ".part";
    std::string failure;
    {
        Sheet sheet(partial);
        if (!sheet.ok())
            return sheet.error();
        sheet.page(date, store);
        // Each row read among all the day's rows: a cancel under another login still takes its
        // saving out.
        const std::vector<Reading> readings = read_rows(rows);
        lxw_row_t at = 1;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!store || rows[i].store == *store)
                sheet.row(at++, rows[i], readings[i]);
        if (store) {
            sheet.totals(at++, "합계", date, totals(rows, *store));
        } else {
            const std::vector<std::string> names = stores(rows);
            if (names.size() > 1)
                for (const std::string& name : names)
                    sheet.totals(at++, "매장 합계", name.empty() ? "(매장 없음)" : name, totals(rows, name));
            sheet.totals(at++, "합계", date, totals(rows));
        }
        failure = sheet.close();
    }
    std::error_code error;
    if (failure.empty()) {
        std::filesystem::rename(partial, file, error);
        if (!error)
            return {};
        failure = error.message();
    }
    std::filesystem::remove(partial, error);
    return failure;
}

} // namespace journal
