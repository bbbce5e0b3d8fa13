/*
 * Converts journal enums to fixed English words and Korean texts, reads the words back, and
 * derives a row's figures and display texts. Enum values are used as indexes into parallel arrays,
 * so every table depends on the enumerators' order. Server figures travel as blank-separated
 * name=number text: cancel_figures() writes that form, and reported() picks numbers out of it for
 * figures() and coupon_text(). No state is kept between calls.
 */
#include "journal/journal.h"
#include "journal/row_reading.h"

#include "base/phone.h"
#include "base/platform.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <initializer_list>

namespace journal {

namespace {

using std::chrono::system_clock;

// A word's position is its enumerator's numeric value: "stamp_cancel" at index 6 reads back as the
// Kind with value 6. Inserting or reordering here means the same change in the enum and in
// kind_texts.
constexpr std::array kind_words{"stamp_saving", "point_saving", "point_use",    "coupon_use",
                                "tablet_stamp", "tablet_point", "stamp_cancel", "point_cancel"};
constexpr std::array server_words{"none", "primary", "backup", "both"};
constexpr std::array outcome_words{"done",      "refused",  "not_sent",         "unknown",
                                   "not_done",  "double",   "double_cancelled", "waiting",
                                   "timed_out", "declined", "withdrawn"};
// The same order in Korean, for people.
constexpr std::array kind_texts{"스탬프 적립",   "포인트 적립",   "포인트 사용",     "쿠폰 사용",
                                "태블릿 스탬프", "태블릿 포인트", "스탬프 적립취소", "포인트 적립취소"};
constexpr std::array server_texts{"없음", "주 서버", "백업 서버", "두 서버"};
constexpr std::array outcome_texts{"완료",        "거절됨",  "보내지 못함", "확인 필요", "되지 않음",  "중복",
                                   "중복 취소됨", "대기 중", "시간 초과",   "고객 거절", "요청 취소됨"};
// Only the lengths are compared, so two entries in swapped order still compile; the order has to
// be kept by hand.
static_assert(kind_texts.size() == kind_words.size() && server_texts.size() == server_words.size() &&
              outcome_texts.size() == outcome_words.size());

// The match is exact and case-sensitive; a word not in the list gives nullopt, leaving the caller
// to decide about unknown text.
template <typename E, std::size_t N>
std::optional<E> from_word(const std::array<const char*, N>& words, std::string_view word) {
    for (std::size_t i = 0; i < N; ++i)
        if (word == words[i])
            return static_cast<E>(i);
    return std::nullopt;
}

// The detail codes the program writes, and what staff read for them. Codes that name an id end in
// "id=" and are followed by it.
struct DetailWords {
    // An empty `after` also selects the matching rule: the whole detail must then equal `code`.
    // Otherwise `code` is a prefix with an id behind it.
    std::string_view code, before, after;
};
constexpr DetailWords detail_words[] = {
    {"primary took it, backup made it", "주·백업 서버 모두 받음", ""},
    {"no server reached", "서버 연결 안 됨", ""},
    {"taken, no answer", "서버 응답 없음", ""},
    {"declined on the tablet", "태블릿에서 고객 거절", ""},
    {"no answer on the tablet", "태블릿 입력 없음", ""},
    {"withdrawn by the cancel key", "적립요청취소로 거둠", ""},
    {"found in the history", "적립내역에서 확인", ""},
    {"not in the history", "적립내역에 없음", ""},
    {"left for staff", "취소하지 않기로 함", ""},
    {"coupon not marked used", "쿠폰 사용 처리 안 됨", ""},
    {"extra id=", "중복분 id=", " 취소"},
    {"cancel of id=", "중복분 id=", " 취소 실패"},
};

// "extra id=512 cancelled" becomes "중복분 id=512 취소". A detail that fits no entry is returned
// unchanged, so free text still reaches the reader.
std::string detail_code_text(std::string_view detail) {
    for (const DetailWords& words : detail_words) {
        if (words.after.empty()) {
            if (detail == words.code)
                return std::string(words.before);
            continue;
        }
        if (detail.substr(0, words.code.size()) != words.code)
            continue;
        const std::string_view rest = detail.substr(words.code.size());
        // When only digits follow, the search returns npos; clamping it to the length keeps the
        // next substr from throwing.
        const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
        const std::string_view tail = rest.substr(digits);
        if (digits > 0 && (tail == " cancelled" || tail == " failed"))
            return std::string(words.before) + std::string(rest.substr(0, digits)) + std::string(words.after);
    }
    return std::string(detail);
}

} // namespace

std::string local_date(system_clock::time_point t) {
    const std::tm local = base::local_time(system_clock::to_time_t(t));
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// The order of `names` decides, not the order in the text: for deal_point then save_point,
// "save_point=30 deal_point=50" gives 50. A name whose value is not a plain number is passed over
// for its next occurrence, then for the next name.
std::optional<long long> reported(std::string_view figures, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        std::size_t at = 0;
        while ((at = figures.find(name, at)) != std::string_view::npos) {
            const std::size_t start = at + name.size();
            // Accepts whole names only: looking for "id" in "saved_id=7 id=12" rejects the first
            // hit, since '_' precedes it, and gives 12.
            if ((at == 0 || figures[at - 1] == ' ') && start < figures.size() && figures[start] == '=') {
                const std::size_t end = std::min(figures.find(' ', start), figures.size());
                const std::string_view value = figures.substr(start + 1, end - start - 1);
                // At most 18 digits always fit a long long, so stoll cannot overflow and throw.
                // Signs and decimal points are rejected too.
                if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos &&
                    value.size() < 19)
                    return std::stoll(std::string(value));
            }
            at = start;
        }
    }
    return std::nullopt;
}

// A tablet saving counts like the ordinary saving of its sort. A first argument that is not a
// cancel matches nothing.
bool is_saving_of(Kind cancel_kind, Kind kind) {
    if (cancel_kind == Kind::StampCancel)
        return kind == Kind::StampSaving || kind == Kind::TabletStamp;
    if (cancel_kind == Kind::PointCancel)
        return kind == Kind::PointSaving || kind == Kind::TabletPoint;
    return false;
}

std::string_view kind_word(Kind kind) {
    // at() throws std::out_of_range for a value beyond the table instead of reading past it; the
    // other lookups do the same.
    return kind_words.at(static_cast<std::size_t>(kind));
}
std::optional<Kind> kind_from_word(std::string_view word) {
    return from_word<Kind>(kind_words, word);
}
std::string_view server_word(Server server) {
    return server_words.at(static_cast<std::size_t>(server));
}
std::optional<Server> server_from_word(std::string_view word) {
    return from_word<Server>(server_words, word);
}
std::string_view outcome_word(Outcome outcome) {
    return outcome_words.at(static_cast<std::size_t>(outcome));
}
std::optional<Outcome> outcome_from_word(std::string_view word) {
    return from_word<Outcome>(outcome_words, word);
}

bool is_open(Outcome outcome) {
    return outcome == Outcome::Unknown || outcome == Outcome::Waiting;
}

// Double is not open, since its result is known, but it still needs a person to look at it.
bool needs_check(Outcome outcome) {
    return is_open(outcome) || outcome == Outcome::Double;
}

std::string_view kind_text(Kind kind) {
    return kind_texts.at(static_cast<std::size_t>(kind));
}
std::string_view outcome_text(Outcome outcome) {
    return outcome_texts.at(static_cast<std::size_t>(outcome));
}
std::string_view server_text(Server server) {
    return server_texts.at(static_cast<std::size_t>(server));
}

std::string outcome_mark(Outcome outcome) {
    const std::string word(outcome_text(outcome));
    if (is_open(outcome))
        return "▲ " + word;
    if (outcome == Outcome::Double)
        return "● " + word;
    return word;
}

// With id 42 the result is "name (id 42)", or "id 42" when the row has no coupon name. Other kinds
// give an empty text.
std::string coupon_text(const Row& row) {
    if (row.kind != Kind::CouponUse)
        return {};
    const std::optional<long long> id = reported(row.server_ids, {"id"});
    if (!id)
        return row.coupon;
    const std::string id_text = "id " + std::to_string(*id);
    return row.coupon.empty() ? id_text : row.coupon + " (" + id_text + ")";
}

// Text that is not all digits, or that masked_phone gives no result for, becomes asterisks, so no
// character of it shows.
std::string mask_phone(std::string_view digits) {
    const bool all_digits =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (all_digits)
        if (auto masked = base::masked_phone(digits))
            return *masked;
    // The length is capped so that a long text stays a field.
    return std::string(std::min<std::size_t>(digits.size(), 20), '*');
}

Figures figures(const Row& row) {
    Figures f;
    const std::string_view reported_figures = row.server_figures;
    switch (row.kind) {
    case Kind::StampSaving:
    case Kind::TabletStamp:
    case Kind::StampCancel:
        f.stamps = reported(reported_figures, {"stamp_cnt"});
        // A saving without a reported count falls back on the row's own figure; a cancel stays
        // without one.
        if (!f.stamps && row.kind != Kind::StampCancel)
            f.stamps = row.figure;
        break;
    case Kind::PointSaving:
    case Kind::TabletPoint:
        f.sales_amount = row.figure;
        // deal_point wins over save_point when both are reported. The row's figure is the sales
        // amount here, so it cannot stand in for missing points.
        f.points_saved = reported(reported_figures, {"deal_point", "save_point"});
        break;
    case Kind::PointCancel:
        f.sales_amount = reported(reported_figures, {"sales_amt"});
        f.points_saved = reported(reported_figures, {"deal_point"});
        break;
    case Kind::PointUse:
        f.points_used = reported(reported_figures, {"deal_point"}).value_or(row.figure);
        break;
    case Kind::CouponUse:
        break;
    }
    return f;
}

std::string detail_text(const Row& row, const Reading& reading) {
    std::string text;
    // Puts the separator only between non-empty parts, so callers need not check what came before.
    const auto add = [&](const std::string& part) {
        if (part.empty())
            return;
        if (!text.empty())
            text += " · ";
        text += part;
    };
    if (row.kind == Kind::StampCancel || row.kind == Kind::PointCancel) {
        // The saving's time, its date left out when it is the cancel's own day.
        const std::string_view ids = row.server_ids;
        const std::size_t at = ids.find("saved_at=");
        if (at != std::string_view::npos && (at == 0 || ids[at - 1] == ' ')) {
            std::string when(ids.substr(at + 9, 19));
            // Expects 19 characters with 'T' between date and time, and skips anything else. The
            // time starts at index 11 and month-day at 5, giving "14:07:30" on the same day and
            // "MM-DD 14:07:30" otherwise.
            if (when.size() == 19 && when[10] == 'T') {
                const bool same_day = when.compare(0, 10, local_date(row.time)) == 0;
                when = same_day ? when.substr(11) : when.substr(5, 5) + " " + when.substr(11);
            }
            add(when + " 적립분");
        }
    }
    if (reading.cancelled_by)
        add("취소됨 (합계 제외)");
    add(detail_code_text(row.detail));
    return text;
}

long long cancel_figure(Kind cancel_kind, const CancelledSaving& saving) {
    return cancel_kind == Kind::StampCancel ? saving.stamps : saving.points;
}

// The names must stay those figures() looks up for cancels: three stamps are written as
// "stamp_cnt=3" and read back as 3.
std::string cancel_figures(Kind cancel_kind, const CancelledSaving& saving) {
    if (cancel_kind == Kind::StampCancel)
        return "stamp_cnt=" + std::to_string(saving.stamps);
    return "deal_point=" + std::to_string(saving.points) +
           " sales_amt=" + std::to_string(saving.sales_amount);
}
} // namespace journal
