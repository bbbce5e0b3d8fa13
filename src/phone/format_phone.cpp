/*
 * Groups a digit string by its length alone, without checking the characters.
 */
#include "phone/format_phone.h"

namespace phone {

std::string format_phone(std::string_view digits) {
    const std::string d(digits);
    const auto n = d.size();
    if (n >= 3 && n <= 7)
        return d.substr(0, 3) + "-" + d.substr(3);
    // Eleven digits split 3-4-4: 01012345678 becomes 010-1234-5678.
    if (n >= 8 && n <= 11)
        return d.substr(0, 3) + "-" + d.substr(3, 4) + "-" + d.substr(7);
    if (n == 12)
        return d.substr(0, 4) + "-" + d.substr(4, 4) + "-" + d.substr(8);
    return d;
}

} // namespace phone
