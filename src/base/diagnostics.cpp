#include "base/diagnostics.h"

#include <cstdint>
#include <iostream>

namespace base {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

void append_hex(std::string& out, const char* prefix, std::uint32_t value, int digits) {
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex_digits[(value >> shift) & 0xF];
}

// The length of the well-formed UTF-8 sequence at text[at] and its code point, or 0: overlong
// forms, surrogates and code points beyond U+10FFFF are not UTF-8.
std::size_t utf8_sequence(std::string_view text, std::size_t at, std::uint32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// C1 controls reach terminals that still read them as escapes; the separators end a line for many
// viewers of a log; the direction controls reorder what follows them on screen, so that a number or
// a name from a server could show as another; a byte order mark inside a line hides where a field
// starts.
bool escaped_code_point(std::uint32_t code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 || code == 0x061C ||
           code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

} // namespace

std::string escape_controls(std::string_view text, Backslash backslash) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::uint32_t code = 0;
            const std::size_t length = utf8_sequence(text, i, code);
            if (length == 0) {
                append_hex(out, "\\x", c, 2);
                ++i;
            } else {
                if (escaped_code_point(code))
                    append_hex(out, "\\u", code, 4);
                else
                    out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += backslash == Backslash::Escaped ? "\\\\" : "\\";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                append_hex(out, "\\x", c, 2);
            else
                out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

void diagnostic(std::string_view tag, std::string_view text) {
    std::cout << escape_controls(tag) << ' ' << escape_controls(text) << std::endl;
}

void diagnostic(std::string_view line) {
    std::cout << escape_controls(line) << std::endl;
}

} // namespace base
