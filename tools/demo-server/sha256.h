#pragma once
// SHA-256, enough for salted password hashes and for keeping session tokens out of the state file.
#include <string>
#include <string_view>

namespace demo {

// Lower-case hexadecimal digest of the bytes.
std::string sha256_hex(std::string_view bytes);

// Compares two texts in time that depends only on their lengths, so a login answer does not tell
// how much of a hash matched.
bool equal_constant_time(std::string_view a, std::string_view b);

} // namespace demo
