/*
 * Turns answer bodies into the structs callers act on, in two manners. Strict readers let a
 * ReadFailure out at the first member that does not fit. The tolerant ones wrap each step in
 * attempt, which turns that failure into an absent value and collects its text in the struct's
 * unread. Bodies enter through parse_json_object, so the code behind it can look members up by
 * name, and the refusal reader turns a failed parse into no reason.
 */
#include "api/readers.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace api {

nlohmann::json parse_json_object(std::string_view body) {
    // A parse failure passes straight through. Valid JSON of another kind, such as [] or 3, is
    // refused just below.
    nlohmann::json value = parse_bounded_json(body);
    if (!value.is_object())
        throw ReadFailure("answer is not a JSON object");
    return value;
}

std::string read_token(std::string_view body) {
    const nlohmann::json answer = parse_json_object(body);
    const auto it = answer.find("token");
    if (it == answer.end() || !it->is_string())
        throw ReadFailure("answer has no string member \"token\"");
    // The cast in the check below matters where char is signed: bytes from 0x80 up would be
    // negative there and count as control characters.
    std::string token = it->get<std::string>();
    // The token goes back into a header line of every request.
    if (std::any_of(token.begin(), token.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        throw ReadFailure("token holds a control character");
    return token;
}

// The number is returned, not the text received: "007" becomes 7, 0 is accepted and -3 is refused.
long long read_id(const nlohmann::json& value) {
    const auto id = lenient_number(value);
    if (!id || *id < 0)
        throw ReadFailure("id is not a whole number of digits: " + excerpt(value));
    return *id;
}

namespace {

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, since it indexes the table; server_time_display tests that earlier in the
// same && chain.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

} // namespace

std::string server_time_display(std::string_view text) {
    static constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:dd";
    // Does no checking of its own: it may run only after the pattern has matched, when each
    // character it reads is known to be a digit.
    auto number = [&](std::size_t at, std::size_t len) {
        int n = 0;
        for (std::size_t i = at; i < at + len; ++i)
            n = n * 10 + (text[i] - '0');
        return n;
    };
    // The length is tested first and the loop stops at the first mismatch, so a short text is
    // never read past its end.
    bool fits = text.size() >= pattern.size();
    for (std::size_t i = 0; fits && i < pattern.size(); ++i)
        fits = pattern[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == pattern[i];
    if (fits) {
        // The offsets follow the pattern. "2024-02-29T10:05:60.5+09:00" gives year 2024, month 2,
        // day 29, hour 10, minute 5, second 60; it passes, as 2024 is a leap year, and is shown as
        // "2024-02-29 10:05:60".
        const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
        fits = month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month) &&
               number(11, 2) <= 23 && number(14, 2) <= 59 && number(17, 2) <= 60;
    }
    if (!fits)
        throw ReadFailure("time is not a date and time read as %Y-%m-%dT%H:%M:%S: " +
                          excerpt(nlohmann::json(std::string(text.substr(0, 80)))));
    std::string shown(text.substr(0, pattern.size()));
    // Index 10 is where the pattern holds its T.
    shown[10] = ' ';
    return shown;
}

namespace {

// Null gives nullopt, while a missing member is a ReadFailure thrown by member.
std::optional<std::string> phone_or_null(const nlohmann::json& answer) {
    const nlohmann::json& phone = member(answer, "phone_number");
    if (phone.is_null())
        return std::nullopt;
    if (!phone.is_string())
        throw ReadFailure("\"phone_number\" is neither a string nor null");
    return phone.get<std::string>();
}

// Returns a reference into answer, which must outlive it. The empty test has to come before
// front(), which is undefined on an empty array.
const nlohmann::json& first_deal(const nlohmann::json& answer) {
    const nlohmann::json& deals = member(answer, "deal");
    if (!deals.is_array() || deals.empty() || !deals.front().is_object())
        throw ReadFailure("answer has no first \"deal\" record");
    return deals.front();
}

// One member of an answer whose request has changed data: what does not read is absent, and its
// reason joins the others in `unread`.
template <class Read> auto attempt(Read read, std::string& unread) -> std::optional<decltype(read())> {
    // Only ReadFailure is absorbed; any other exception still reaches the caller.
    try {
        return read();
    } catch (const ReadFailure& e) {
        if (!unread.empty())
            unread += "; ";
        unread += e.what();
        return std::nullopt;
    }
}

// The store record's flags come from a server that is not ours: false, 0, null and "" read as false.
bool truthy(const nlohmann::json& v) {
    // A string is judged by being empty or not, so "0" and "false" both read as true. Empty arrays
    // and objects read as false, and null falls through to the last line.
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0.0;
    if (v.is_string())
        return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object())
        return !v.empty();
    return false;
}

TabletPollAnswer read_poll(std::string_view body, const char* saved, const char* balance) {
    // Outside attempt on purpose of the contract: a body that is no JSON object fails the whole
    // poll, unlike the members below.
    const nlohmann::json answer = parse_json_object(body);
    TabletPollAnswer poll;
    const auto phone = answer.find("phone_number");
    poll.answered = phone != answer.end() && !phone->is_null();
    // member is called here just for the failure it throws, so that the missing key is named in
    // unread. A null phone takes neither branch and leaves no reason. A value such as 5 counts as
    // answered but gives no number, only a reason.
    if (phone == answer.end())
        attempt([&] { return member(answer, "phone_number"); }, poll.unread);
    else if (poll.answered)
        poll.phone_number = attempt(
            [&] {
                if (!phone->is_string())
                    throw ReadFailure("\"phone_number\" is neither a string nor null");
                return phone->get<std::string>();
            },
            poll.unread);
    const auto use = answer.find("use_yn");
    // Anything else, such as "Y", true or a missing member, leaves this false and adds nothing to
    // unread.
    poll.confirmed = use != answer.end() && use->is_string() && use->get_ref<const std::string&>() == "y";
    poll.saved = attempt([&] { return number_member(answer, saved); }, poll.unread);
    // A null balance name means this kind of poll has none, so its absence is not reported.
    if (balance)
        poll.balance = attempt([&] { return number_member(answer, balance); }, poll.unread);
    poll.modified =
        attempt([&] { return server_time_display(string_member(answer, "modified")); }, poll.unread);
    return poll;
}

} // namespace

StoreRecord read_store_record(const nlohmann::json& record) {
    StoreRecord store;
    // nullptr stands for an absent member, which leaves the struct's default in place; a JSON null
    // is still found and handed to the reader.
    const auto find = [&](const char* name) -> const nlohmann::json* {
        const auto it = record.find(name);
        return it == record.end() ? nullptr : &*it;
    };
    // Two levels of optional: the outer one in StoreRecord tells whether the member was there, the
    // inner one whether it was a string. A null status is therefore present yet equals no text.
    const auto text = [](const nlohmann::json& v) {
        return ComparedText{v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt};
    };
    if (const auto* v = find("pos_use"))
        store.pos_use = truthy(*v);
    if (const auto* v = find("home_button_use"))
        store.home_button_use = truthy(*v);
    if (const auto* v = find("saving_method")) {
        // 0 and 1 are the only methods a mode switch knows; every other value is "none of them".
        const auto method = lenient_number(*v);
        // An empty optional equals neither 0 nor 1, so null or "abc" gives -1 just as 2 does,
        // while the text "1" gives 1.
        store.saving_method = method == 0 ? 0 : method == 1 ? 1 : -1;
    }
    if (const auto* v = find("saving_way"))
        store.points_typed = v->is_string() && v->get<std::string>() == "2";
    // A limit that is present but unreadable ends up absent, the same as one that was not sent.
    if (const auto* v = find("min_use_point"))
        store.min_use_point = lenient_number(*v);
    if (const auto* v = find("max_use_point"))
        store.max_use_point = lenient_number(*v);
    if (const auto* v = find("tablet_division"))
        store.tablet_division = text(*v);
    if (const auto* v = find("status"))
        store.status = text(*v);
    // The account goes into the management site's path: only digits may.
    if (const auto* v = find("account")) {
        // A text is kept as sent instead of going through lenient_number, so "007" keeps its zeros
        // and its length is not bound to 64 bits. A JSON number such as 7.0 becomes "7".
        if (v->is_string()) {
            const std::string& digits = v->get_ref<const std::string&>();
            if (!digits.empty() &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                store.account = digits;
        } else if (const auto n = lenient_number(*v); n && *n >= 0) {
            store.account = std::to_string(*n);
        }
    }
    return store;
}

PointSavingAnswer read_point_saving(std::string_view body) {
    PointSavingAnswer saving;
    // Each stage runs only if the one before it succeeded, so the body [] leaves one reason in
    // unread, not one for each member.
    const auto answer = attempt([&] { return parse_json_object(body); }, saving.unread);
    // The lambda returns by value, so deal holds its own copy of the record.
    const auto deal = answer ? attempt([&] { return first_deal(*answer); }, saving.unread) : std::nullopt;
    if (deal) {
        // Separate attempts keep one unreadable number from costing the other; if both fail, their
        // reasons are joined by "; ".
        saving.deal_point = attempt([&] { return number_member(*deal, "deal_point"); }, saving.unread);
        saving.deal_af_point = attempt([&] { return number_member(*deal, "deal_af_point"); }, saving.unread);
    }
    return saving;
}

PointUsingAnswer read_point_using(std::string_view body) {
    PointUsingAnswer use;
    // One attempt covers the whole chain. The parsed object is a temporary that lives until the
    // full expression ends, so the reference from first_deal is still valid while number_member
    // reads it.
    use.deal_point =
        attempt([&] { return number_member(first_deal(parse_json_object(body)), "deal_point"); }, use.unread);
    return use;
}

PointInfoAnswer read_point_info(std::string_view body) {
    const nlohmann::json answer = parse_json_object(body);
    PointInfoAnswer info;
    // Null becomes the empty string, but rem_point is still required after it.
    info.phone_number = phone_or_null(answer).value_or(std::string());
    info.rem_point = number_member(answer, "rem_point");
    return info;
}

TabletRequestAnswer read_tablet_request(std::string_view body) {
    TabletRequestAnswer request;
    const auto answer = attempt([&] { return parse_json_object(body); }, request.unread);
    if (answer) {
        request.created =
            attempt([&] { return server_time_display(string_member(*answer, "created")); }, request.unread);
        // Read apart from created, so an unreadable time does not lose the id that polling needs.
        request.id = attempt([&] { return read_id(member(*answer, "id")); }, request.unread);
    }
    return request;
}

TabletPollAnswer read_stamp_poll(std::string_view body) {
    return read_poll(body, "stamp_cnt", nullptr);
}

TabletPollAnswer read_point_poll(std::string_view body) {
    return read_poll(body, "save_point", "deal_af_point");
}

namespace {

// A member's reason text: a string, or a list whose strings are joined.
std::optional<std::string> reason_text(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (!value.is_array())
        return std::nullopt;
    std::string joined;
    // Parts that are not strings are skipped: ["a", 3, "b"] gives "a b", and [3] gives no reason.
    for (const nlohmann::json& part : value)
        if (part.is_string())
            joined += (joined.empty() ? "" : " ") + part.get<std::string>();
    if (joined.empty())
        return std::nullopt;
    return joined;
}

// One line, whole characters: a cut never splits a character's bytes.
std::string bounded_line(std::string_view text) {
    std::string line;
    std::size_t chars = 0;
    bool blank = true; // no blank at the start, none twice
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes the character takes. A stray continuation byte counts
        // as a character of one byte, so the loop always moves on.
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC0 ? 2
                                                  : 1;
        // substr stops at the end of the text, so a character broken off there gives a shorter
        // piece; next then answers 0 for the bytes it lacks.
        const std::string_view piece = text.substr(i, length);
        i += length;
        const auto next = [&](std::size_t k) {
            return k < piece.size() ? static_cast<unsigned char>(piece[k]) : 0;
        };
        // C0 and C1 controls, and the line and paragraph separators that a label breaks at.
        const bool control = lead < 0x20 || lead == 0x7F || (lead == 0xC2 && next(1) < 0xA0) ||
                             (lead == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9));
        // A run of blanks and controls folds into one blank: "a\r\n b" becomes "a b".
        if (control || lead == ' ') {
            if (!blank)
                line += ' ';
            blank = true;
            continue;
        }
        // Tested before the append, so the mark appears only when another character really
        // follows; a text ending right at the limit gets none.
        if (chars == kMaxRefusalReasonChars) {
            line += "\xE2\x80\xA6"; // …
            return line;
        }
        line += piece;
        blank = false;
        ++chars;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace

std::optional<std::string> read_refusal_reason(std::string_view body) {
    nlohmann::json answer;
    try {
        answer = parse_json_object(body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The names are tried in the order listed, and one that yields no text gives way to the next:
    // {"detail": 5, "message": "closed"} gives "closed". In the fallback, first means first by
    // key, since nlohmann::json keeps members sorted: {"b": ["x"], "a": ["y"]} gives "a: y".
    std::optional<std::string> reason;
    for (const char* name : {"detail", "message", "error", "non_field_errors"})
        if (!reason && answer.contains(name))
            reason = reason_text(answer.at(name));
    // A field's errors come as a list of texts; a member holding one text is data, not a reason.
    for (auto member = answer.begin(); !reason && member != answer.end(); ++member)
        if (member.value().is_array())
            if (const auto text = reason_text(member.value()))
                reason = member.key() + ": " + *text;
    if (!reason)
        return std::nullopt;
    std::string line = bounded_line(*reason);
    // A reason made only of blanks or controls is empty by now and counts as none.
    if (line.empty())
        return std::nullopt;
    return line;
}

} // namespace api
