/*
 * Reads a server's history into entries and works out from them whether a change was made. Times
 * are read first as written and then as instants; the difference between the server's date and the
 * till's clock moves them onto the till's clock, where the sends are recorded. A wide filter
 * gathers the entries that could be this change; judge then asks for strict proof from them, while
 * settle_saving counts them against the sends already accounted for. Point uses and removed
 * entries are settled apart, from a balance or from presence in a list. Nothing is kept between
 * calls but a constant table of zones.
 */
#include "change/history_match.h"

#include "api/json_reading.h"
#include "api/readers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>

namespace change {

namespace {

// Accepts exactly n decimal digits, with no sign or space. Text that ends too early gives nullopt,
// so callers may ask for any position without checking the length first.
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

std::optional<ServerTime> read_server_time_parts(std::string_view text) {
    using namespace std::chrono;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2),
               hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // The order matters: once the seconds at 17 and 18 have been read, the text has at least 19
    // characters, so indexing the separators stays in bounds. Second 60 is accepted as a leap
    // second and rolls into the next minute.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
        text[10] != 'T' || text[13] != ':' || text[16] != ':' || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // Digits alone would let through a month 13 or a 30 February; ok() checks against the real
    // calendar.
    if (!date.ok())
        return std::nullopt;
    std::size_t at = 19;
    microseconds fraction{0};
    if (at < text.size() && text[at] == '.') {
        ++at;
        // The first fraction digit is worth 100000 microseconds, so ".25" gives 200000 + 50000.
        // After six digits the scale is 0: further digits are consumed, so that the zone is found
        // behind them, but add nothing.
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
    ServerTime read;
    read.wall = time_point_cast<system_clock::duration>(sys_days(date) + hours(*hour) + minutes(*minute) +
                                                        seconds(*second) + fraction);
    // Whatever follows the seconds and fraction must be the zone as a whole. With nothing left the
    // offset stays unset, which tells callers that the instant is not known.
    const std::string_view zone = text.substr(at);
    if (zone.empty())
        return read;
    if (zone == "Z") {
        read.offset = minutes(0);
        return read;
    }
    if ((zone[0] != '+' && zone[0] != '-') || (zone.size() != 6 && zone.size() != 5))
        return std::nullopt;
    const auto zh = digits(zone, 1, 2);
    // The minutes start at 4 in "+09:00" and at 3 in "+0900"; the six-character form must also
    // have its colon.
    const auto zm = digits(zone, zone.size() == 6 ? 4 : 3, 2);
    if (!zh || !zm || (zone.size() == 6 && zone[3] != ':') || *zh > 23 || *zm > 59)
        return std::nullopt;
    const minutes offset = hours(*zh) + minutes(*zm);
    read.offset = zone[0] == '+' ? offset : -offset;
    return read;
}

std::optional<TimePoint> read_server_time(std::string_view text) {
    const auto parts = read_server_time_parts(text);
    if (!parts)
        return std::nullopt;
    // The offset is what the wall time is ahead of UTC, so it is subtracted: 09:00 at +09:00 is
    // 00:00 UTC.
    if (parts->offset)
        return parts->wall - *parts->offset;
    // The till's zone: the same digits read as local time.
    using namespace std::chrono;
    const auto day = floor<days>(parts->wall);
    const year_month_day date{day};
    const hh_mm_ss<system_clock::duration> time{parts->wall - day};
    std::tm local{};
    local.tm_year = static_cast<int>(date.year()) - 1900;
    local.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    local.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    local.tm_hour = static_cast<int>(time.hours().count());
    local.tm_min = static_cast<int>(time.minutes().count());
    local.tm_sec = static_cast<int>(time.seconds().count());
    // A negative value makes mktime work out whether daylight saving applied on that date, instead
    // of being told.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1))
        return std::nullopt;
    // std::tm holds whole seconds only, so the fraction is added back here.
    return system_clock::from_time_t(t) + time.subseconds();
}

const std::vector<std::chrono::minutes>& world_offsets() {
    using std::chrono::minutes;
    static const std::vector<minutes> offsets = [] {
        std::vector<minutes> all;
        for (int hour = -12; hour <= 14; ++hour)
            all.push_back(minutes(hour * 60));
        // The offsets that are not whole hours. Both parts carry the sign: -9 * 60 - 30 is 9:30
        // behind UTC, not 8:30.
        for (const int odd :
             {-9 * 60 - 30, -3 * 60 - 30, -2 * 60 - 30, 3 * 60 + 30, 4 * 60 + 30, 5 * 60 + 30, 5 * 60 + 45,
              6 * 60 + 30, 8 * 60 + 45, 9 * 60 + 30, 10 * 60 + 30, 12 * 60 + 45, 13 * 60 + 45})
            all.push_back(minutes(odd));
        return all;
    }();
    return offsets;
}

// One entry with an unreadable time or figure fails the whole read. Skipping it would let judge
// find nothing near and answer NotThere for a change that is in the list.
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
        const auto parts = read_server_time_parts(created);
        const auto when = read_server_time(created);
        if (!parts || !when)
            throw api::ReadFailure("\"created\" is not a time: " +
                                   api::excerpt(api::member(entry, "created")));
        // Without a zone this instant assumes the till's zone and serves only to sort; matching
        // then goes by the wall time under each world offset.
        read.created = *when;
        read.zoned = parts->offset.has_value();
        read.wall = parts->wall;
        const auto figure = api::lenient_number(api::member(entry, figure_name));
        if (!figure)
            throw api::ReadFailure(std::string("\"") + figure_name +
                                   "\" is not a number: " + api::excerpt(api::member(entry, figure_name)));
        read.figure = *figure;
        // The points are optional: a missing or unreadable "deal_point" does not fail the entry.
        if (!stamps && entry.is_object() && entry.contains("deal_point"))
            if (const auto points = api::lenient_number(entry.at("deal_point")))
                read.points = std::to_string(*points);
        entries.push_back(std::move(read));
    }
    return entries;
}

namespace {

using std::chrono::system_clock;

// The server's clock against the till's, when the "Date" header can be taken for it: a server never
// writes a time later than its own clock, so an entry after the date says the date is another
// host's (a gateway's) and the offset is not known.
std::optional<system_clock::duration> trusted_offset(const std::vector<HistoryEntry>& history,
                                                     const ServerClock& clock) {
    if (!clock.date)
        return std::nullopt;
    for (const HistoryEntry& entry : history)
        if (entry.zoned && entry.created > *clock.date + kSkew)
            return std::nullopt;
    // Positive when the server is ahead: a date of 10:05 answered at 10:00 on the till gives five
    // minutes, which are subtracted from server times to compare them with sends.
    return *clock.date - clock.answered_at;
}

// The entry's possible times on the till's clock: one with a zone, one per world offset without.
std::vector<TimePoint> local_readings(const HistoryEntry& entry, system_clock::duration offset) {
    if (entry.zoned)
        return {entry.created - offset};
    std::vector<TimePoint> readings;
    // A wall time of 12:00 read at +09:00, with the server five minutes ahead, is 02:55 UTC on the
    // till's clock.
    for (const auto zone : world_offsets())
        readings.push_back(entry.wall - zone - offset);
    return readings;
}

// An id in `claimed` already belongs to another change, so it can't count for this one even when
// the customer and figure agree.
bool ours_by_figure(const HistoryEntry& entry, const Evidence& evidence) {
    return entry.phone == evidence.phone && entry.figure == evidence.figure &&
           !evidence.claimed.contains(entry.id);
}

// The id breaks ties, so entries with equal times come out in the same order on each look.
void oldest_first(std::vector<HistoryEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        return a.created != b.created ? a.created < b.created : a.id < b.id;
    });
}

// Both ends are on the till's clock. There must be at least one send, and the first is taken as
// the earliest.
std::pair<TimePoint, TimePoint> near_stretch(const ServerClock& clock, const Evidence& evidence) {
    return {evidence.sends.front() - kNear, clock.answered_at + kNear};
}

int other_sends_near(const ServerClock& clock, const Evidence& evidence) {
    const auto [from, to] = near_stretch(clock, evidence);
    return static_cast<int>(std::count_if(evidence.other_sends.begin(), evidence.other_sends.end(),
                                          [&](TimePoint at) { return at >= from && at <= to; }));
}

// Each entry paired with a send of its own, created within seconds after it: the proof that these
// entries are this change's copies. nullopt when any entry has no send left to pair with.
bool paired_with_sends(std::vector<HistoryEntry> entries, const Evidence& evidence,
                       system_clock::duration offset) {
    // The entries are a copy, so sorting leaves the caller's list alone.
    oldest_first(entries);
    std::vector<bool> used(evidence.sends.size(), false);
    for (const HistoryEntry& entry : entries) {
        // Without a zone the entry has many possible instants, and one that happens to fit proves
        // nothing.
        if (!entry.zoned)
            return false;
        const TimePoint at = entry.created - offset;
        bool paired = false;
        // Each send explains one entry at most, so two entries against a single send fail. The
        // lower bound allows kSkew because the two clocks may disagree slightly.
        for (std::size_t i = 0; i < evidence.sends.size() && !paired; ++i)
            if (!used[i] && at >= evidence.sends[i] - kSkew && at <= evidence.sends[i] + kMatchMargin)
                used[i] = paired = true;
        if (!paired)
            return false;
    }
    return true;
}

} // namespace

// Errs towards keeping an entry: it is left out only when its customer, figure or id rules it out,
// or when no reading of its time falls in the stretch. Callers rely on an empty result meaning
// that nothing listed can be this change.
std::vector<HistoryEntry> could_be(const std::vector<HistoryEntry>& history, const ServerClock& clock,
                                   const Evidence& evidence) {
    std::vector<HistoryEntry> found;
    if (evidence.sends.empty())
        return found;
    const auto offset = trusted_offset(history, clock);
    const auto [from, to] = near_stretch(clock, evidence);
    for (const HistoryEntry& entry : history) {
        if (!ours_by_figure(entry, evidence))
            continue;
        bool near = !offset; // a clock that cannot be trusted puts any entry anywhere
        // One reading inside the stretch is enough, so an entry without a zone is kept if any
        // world offset puts it there.
        if (offset)
            for (const TimePoint at : local_readings(entry, *offset))
                near = near || (at >= from && at <= to);
        if (near)
            found.push_back(entry);
    }
    oldest_first(found);
    return found;
}

// Each test removes one way of being wrong, and Made is left only when all have passed. It can
// carry several entries: two sends with two paired entries return both, and the caller has to look
// at how many there are.
Match judge(const std::vector<HistoryEntry>& history, bool complete, const ServerClock& clock,
            const Evidence& evidence) {
    if (evidence.sends.empty())
        return {Verdict::CannotJudge, {}, "no send of this change reached a server"};
    const std::vector<HistoryEntry> near = could_be(history, clock, evidence);
    // This can come before the clock is checked: with an unknown offset could_be keeps every entry
    // that matches by figure, so an empty list means none matches at all.
    if (near.empty())
        return complete ? Match{Verdict::NotThere, {}, {}}
                        : Match{Verdict::CannotJudge, {}, "the look-up sent part of the history"};
    const auto offset = trusted_offset(history, clock);
    if (!offset)
        return {Verdict::CannotJudge,
                {},
                clock.date ? "the \"Date\" header is behind the times the server writes: not its clock"
                           : "the server sent no date: its clock is not known"};
    // An entry near here could be the other send's copy, and nothing in the entry tells the two
    // apart.
    if (other_sends_near(clock, evidence) > 0)
        return {Verdict::CannotJudge,
                {},
                "another send of this program, of the same customer and figure, is near"};
    if (!paired_with_sends(near, evidence, *offset))
        return {Verdict::CannotJudge,
                {},
                "an entry that could be this change is not within seconds after one of its sends"};
    return {Verdict::Made, near, {}};
}

// `ours` is how many entries are already counted as this change's. When the look is not final or
// the list is partial, the verdict keeps its starting value and only the reason is set.
Settling settle_saving(const std::vector<HistoryEntry>& history, bool complete, const ServerClock& clock,
                       const Evidence& evidence, int ours, bool final, const EarlierLooks& earlier) {
    Settling settling;
    settling.entries = could_be(history, clock, evidence);
    const auto listed = [&](long long id) {
        return std::any_of(settling.entries.begin(), settling.entries.end(),
                           [&](const HistoryEntry& found) { return found.id == id; });
    };
    // An entry noted at an earlier look is kept even if the clock now puts it outside the stretch;
    // it must still be in the history, match by figure and be unclaimed. The listed() test
    // prevents counting it twice.
    for (const HistoryEntry& entry : history)
        if ((earlier.could_be.contains(entry.id) || earlier.came.contains(entry.id)) &&
            ours_by_figure(entry, evidence) && !listed(entry.id))
            settling.entries.push_back(entry);
    oldest_first(settling.entries);
    // A single proven entry settles the change at once, without waiting for the final look. Two
    // proven entries go on to the count below.
    if (ours == 0) {
        const Match proof = judge(history, complete, clock, evidence);
        if (proof.verdict == Verdict::Made && proof.entries.size() == 1) {
            settling.verdict = Settle::Made;
            return settling;
        }
    }
    if (!final) {
        settling.reason = "a server that took it has not answered since";
        return settling;
    }
    // Entries missing from a partial list would make the count too low and could turn a made
    // saving into NotMade.
    if (!complete) {
        settling.reason = "the look-up sent part of the history";
        return settling;
    }
    // Each other send of this program near it accounts for one entry.
    const int others = other_sends_near(clock, evidence);
    // Three entries, one other send and one of ours leave 1 beyond: an extra copy. The result can
    // be negative when another send left no entry, which reads the same as 0.
    const int beyond = static_cast<int>(settling.entries.size()) - others - ours;
    const int came =
        static_cast<int>(std::count_if(settling.entries.begin(), settling.entries.end(),
                                       [&](const HistoryEntry& e) { return earlier.came.contains(e.id); })) -
        others;
    // With none of ours, one entry and no other send is MadeLate; the same entry with another send
    // near is explained by it, giving NotMade.
    if (ours == 0)
        settling.verdict = beyond > 0 ? Settle::MadeLate : Settle::NotMade;
    else
        // A copy that came after a look of its own is more than this program made, whatever the
        // clock now makes of the copies it made.
        settling.verdict = beyond > 0 || came > 0 ? Settle::MoreCopies : Settle::AsItIs;
    return settling;
}

// With 100 before and a figure of 30, 70 is Made and 40 is MadeTwice, at any look. An unchanged
// 100 is NotMade only at the final look, since a copy may still be applied before then; another
// balance, such as 85, ends as Unclear.
UseSettle settle_use(long long before, long long figure, long long now, bool final) {
    if (now == before - figure)
        return UseSettle::Made;
    if (figure != 0 && now == before - 2 * figure)
        return UseSettle::MadeTwice;
    if (now == before)
        return final ? UseSettle::NotMade : UseSettle::Keep;
    return final ? UseSettle::Unclear : UseSettle::Keep;
}

// An entry still present may yet be removed by a late copy, so NotMade waits for the final look.
// Absence from a complete list settles it at once.
GoneSettle settle_gone(bool present, bool complete, bool claimed, bool final) {
    if (present)
        return final ? GoneSettle::NotMade : GoneSettle::Keep;
    if (!complete)
        return GoneSettle::Keep; // absent from part of the list says nothing
    // A coupon is used once and a saving cancelled once: another of our changes done with it holds
    // that one time, and this change's copy, whenever it came, was refused.
    return claimed ? GoneSettle::NotMade : GoneSettle::Made;
}

} // namespace change
