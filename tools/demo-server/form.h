#pragma once
// Form bodies and query strings as browsers and the program send them.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace demo {

// application/x-www-form-urlencoded: "+" is a blank, "%XX" a byte. Empty pieces ("a=1&&b=2",
// a leading "&") are skipped; a later field of the same name replaces an earlier one. Returns
// nothing for a malformed escape.
std::optional<std::map<std::string, std::string>> parse_form(std::string_view text);

// "%XX" decoding with "+" as a blank; nothing when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

// Text made safe to put between HTML tags and inside quoted attribute values.
std::string html_escape(std::string_view text);

} // namespace demo
