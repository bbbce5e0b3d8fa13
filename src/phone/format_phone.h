#pragma once
// Display forms of phone numbers, which are held as bare digit strings.
#include <string>
#include <string_view>

namespace phone {

// 3-7 digits: 3-rest; 8-11 digits: 3-4-rest; 12 digits: 4-4-4; any other length unchanged.
std::string format_phone(std::string_view digits);

} // namespace phone
