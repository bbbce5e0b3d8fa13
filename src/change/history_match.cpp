#include "change/history_match.h"

#include "api/json_reading.h"
#include "api/readers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>

namespace change {

namespace {

std::optional<int> digits(std::string_view text, std::size_t at, std::size_t n) {
    if (at + n > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::optional<TimePoint> read_server_time(std::string_view text) {
    using namespace std::chrono;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2),
               hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
        text[10] != 'T' || text[13] != ':' || text[16] != ':' || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok())
        return std::nullopt;
    std::size_t at = 19;
    microseconds fraction{0};
    if (at < text.size() && text[at] == '.') {
        ++at;
        long long scale = 100000;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += microseconds((text[at] - '0') * scale);
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    const auto wall = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) + fraction;
    const std::string_view zone = text.substr(at);
    if (zone.empty()) {
        // The till's zone: the same digits read as local time.
        std::tm local{};
        local.tm_year = *year - 1900;
        local.tm_mon = *month - 1;
        local.tm_mday = *day;
        local.tm_hour = *hour;
        local.tm_min = *minute;
        local.tm_sec = *second;
        local.tm_isdst = -1;
        const std::time_t t = std::mktime(&local);
        if (t == static_cast<std::time_t>(-1))
            return std::nullopt;
        return system_clock::from_time_t(t) + fraction;
    }
    if (zone == "Z")
        return time_point_cast<system_clock::duration>(wall);
    if ((zone[0] != '+' && zone[0] != '-') || (zone.size() != 6 && zone.size() != 5))
        return std::nullopt;
    const auto zh = digits(zone, 1, 2);
    const auto zm = digits(zone, zone.size() == 6 ? 4 : 3, 2);
    if (!zh || !zm || (zone.size() == 6 && zone[3] != ':') || *zh > 23 || *zm > 59)
        return std::nullopt;
    const minutes offset = hours(*zh) + minutes(*zm);
    return time_point_cast<system_clock::duration>(zone[0] == '+' ? wall - offset : wall + offset);
}

std::vector<HistoryEntry> read_history(const nlohmann::json& results, bool stamps) {
    const char* figure_name = stamps ? "save_stamp" : "sales_amt";
    if (!results.is_array())
        throw api::ReadFailure("\"results\" is not an array: " + api::excerpt(results));
    std::vector<HistoryEntry> entries;
    for (const nlohmann::json& entry : results) {
        HistoryEntry read;
        read.phone = api::string_member(api::member(entry, "customer"), "phone_number");
        read.id = api::read_id(api::member(entry, "id"));
        const std::string created = api::string_member(entry, "created");
        const auto when = read_server_time(created);
        if (!when)
            throw api::ReadFailure("\"created\" is not a time: " +
                                   api::excerpt(api::member(entry, "created")));
        read.created = *when;
        const auto figure = api::lenient_number(api::member(entry, figure_name));
        if (!figure)
            throw api::ReadFailure(std::string("\"") + figure_name +
                                   "\" is not a number: " + api::excerpt(api::member(entry, figure_name)));
        read.figure = *figure;
        if (!stamps && entry.is_object() && entry.contains("deal_point"))
            if (const auto points = api::lenient_number(entry.at("deal_point")))
                read.points = std::to_string(*points);
        entries.push_back(std::move(read));
    }
    return entries;
}

std::optional<Window> server_window(TimePoint sent_at, TimePoint answered_at,
                                    std::optional<TimePoint> server_date, std::chrono::seconds margin) {
    if (!server_date)
        return std::nullopt;
    const auto offset = *server_date - answered_at;
    return Window{sent_at + offset - margin, answered_at + offset + margin};
}

Match match_change(const std::vector<HistoryEntry>& history, std::string_view phone, long long figure,
                   const std::optional<Window>& window, const std::set<long long>& known_ids, bool complete) {
    if (!window)
        return {Verdict::CannotJudge, {}, "the server sent no date: its clock is not known"};
    Match match;
    for (const HistoryEntry& entry : history)
        if (entry.phone == phone && entry.figure == figure && entry.created >= window->from &&
            entry.created <= window->to && !known_ids.contains(entry.id))
            match.entries.push_back(entry);
    std::sort(match.entries.begin(), match.entries.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        return a.created != b.created ? a.created < b.created : a.id < b.id;
    });
    if (!match.entries.empty()) {
        match.verdict = Verdict::Made;
        return match;
    }
    if (!complete)
        return {Verdict::CannotJudge, {}, "the look-up sent part of the history"};
    match.verdict = Verdict::NotThere;
    return match;
}

} // namespace change
