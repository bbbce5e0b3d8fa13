#pragma once
// Display forms of phone numbers, which are held as bare digit strings.
#include <optional>
#include <string>
#include <string_view>

namespace base {

// 3-7 digits: 3-rest; 8-11 digits: 3-4-rest; 12 digits: 4-4-4; any other length unchanged.
std::string format_phone(std::string_view digits);

// The one masked form of a number, wherever one is shown or kept: 10 characters give characters 1-3,
// "-***-", 8-10; 11 characters give 1-3, "-****-", 8-11; no other length has one. Characters, not
// bytes: a UTF-8 text is cut between its code points.
std::optional<std::string> masked_phone(std::string_view text);

} // namespace base
