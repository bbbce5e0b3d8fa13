/*
 * Builds the grouped and the masked text of a phone number by position alone, without checking
 * that the characters are digits.
 */
#include "base/phone.h"

namespace base {

std::string format_phone(std::string_view digits) {
    const std::string d(digits);
    const auto n = d.size();
    if (n >= 3 && n <= 7)
        return d.substr(0, 3) + "-" + d.substr(3);
    if (n >= 8 && n <= 11)
        return d.substr(0, 3) + "-" + d.substr(3, 4) + "-" + d.substr(7);
    if (n == 12)
        return d.substr(0, 4) + "-" + d.substr(4, 4) + "-" + d.substr(8);
    return d;
}

std::optional<std::string> masked_phone(std::string_view text) {
    // Where each character starts: a UTF-8 continuation byte (10xxxxxx) starts none.
    std::string_view::size_type starts[12];
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80)
            continue;
        // A thirteenth character stops here, before it would be written past the array.
        if (count == 12)
            return std::nullopt;
        starts[count++] = i;
    }
    if (count != 10 && count != 11)
        return std::nullopt;
    // The offsets are in bytes: 01012345678 gives 010-****-5678, and 0212345678 gives 021-***-678.
    return std::string(text.substr(0, starts[3])) + (count == 10 ? "-***-" : "-****-") +
           std::string(text.substr(starts[7]));
}

} // namespace base
