/*
 * Turns URL-encoded text into named fields and escapes text for HTML. parse_form cuts at "&" and
 * "=" while the text is still encoded and only then runs each half through percent_decode, so an
 * encoded separator stays part of its name or value. One bad escape makes the whole form fail.
 */
#include "form.h"

namespace demo {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // An escape needs two more characters: for "%4", i + 2 equals the size, so it is
            // refused before anything past the end is read.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            // "%41" gives 4 * 16 + 1 = 65, the letter A.
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::map<std::string, std::string>> parse_form(std::string_view text) {
    std::map<std::string, std::string> fields;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view piece = text.substr(0, amp);
        // The last piece has no "&" after it. npos + 1 would wrap to 0 and keep the same text
        // forever, so the text is emptied to end the loop.
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (piece.empty())
            continue;
        const std::size_t eq = piece.find('=');
        auto name = percent_decode(piece.substr(0, eq));
        // Only the first "=" splits: "a=b=c" has the value "b=c", and a bare "a" an empty one.
        auto value = percent_decode(eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1));
        if (!name || !value)
            return std::nullopt;
        fields[*name] = *value;
    }
    return fields;
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

} // namespace demo
