/*
 * Turns a window rectangle into a line of text and back, keeps that line in a file, and fits a
 * rectangle to the attached screens. A read passes the file's first line to parse_geometry(),
 * which refuses it whole if one needed field is bad. Reading does not fit the result to a screen:
 * that takes a separate call to on_screen().
 */
#include "windows/window_geometry.h"

#include "windows/placement.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>

namespace windows {
namespace {

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::optional<int> parse_int(std::string_view field) {
    field = trim(field);
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    int value = 0;
    const auto* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value);
    // from_chars stops at the first non-digit, so "12px" leaves ptr short of the end and is
    // refused; a number too large for int sets ec.
    if (field.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

std::string format_geometry(const QRect& geometry) {
    return std::to_string(geometry.x()) + "=" + std::to_string(geometry.y()) + "=" +
           std::to_string(geometry.width()) + "=" + std::to_string(geometry.height());
}

std::optional<QRect> parse_geometry(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    int values[4];
    for (int i = 0; i < 4; ++i) {
        // The first three fields must end in "="; the fourth runs to the next "=" or the end, so
        // "10=20=300=400=5" yields 400 last and ignores the 5.
        const auto cut = text.find('=');
        if (cut == std::string_view::npos && i < 3)
            return std::nullopt;
        const auto parsed = parse_int(text.substr(0, cut));
        if (!parsed)
            return std::nullopt;
        values[i] = *parsed;
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    }
    // QRect works out its right and bottom edges as position + size - 1, and its sizes back as
    // edge - position + 1, all in int: a file whose numbers overflow there is not a geometry.
    const auto fits = [](int position, int size) {
        // Summed in long long so that the check cannot overflow itself: position 2147483647 with
        // size 1 ends at 2147483648 and is refused.
        const long long end = static_cast<long long>(position) + size;
        return end - 1 >= std::numeric_limits<int>::min() && end <= std::numeric_limits<int>::max() &&
               size > std::numeric_limits<int>::min();
    };
    if (!fits(values[0], values[2]) || !fits(values[1], values[3]))
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

std::optional<QRect> read_geometry_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return parse_geometry(line);
}

bool write_geometry_file(const std::string& path, const QRect& geometry) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << format_geometry(geometry);
    // Closing flushes the buffer, so a full disk may show only now; the stream is tested after it.
    out.close();
    return static_cast<bool>(out);
}

QRect on_screen(const QRect& client, const QMargins& frame, const QList<QRect>& screens) {
    // With a 30-pixel title bar, a client at y = 0 has its frame at -30; the frame moves to 0 and
    // the client comes back at 30.
    const QRect outside = client.marginsAdded(frame);
    const auto screen = windows::screen_of(outside, screens);
    if (!screen)
        return client;
    return windows::keep_on_screen(outside, *screen).marginsRemoved(frame);
}

int keypad_font_points(int window_height) {
    // Whole-number division: 700 gives 20, and below 315 the floor of 9 takes over.
    return std::max(9, window_height / 35);
}

} // namespace windows
