#pragma once
// Reading JSON that comes from outside: a parse that bounds nesting before anything walks the tree
// recursively (dumping, copying and comparing a tree all recurse), and the member helpers every
// answer reader shares. Free of Qt and of the HTTP client, so that the demo server can use it too.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace api {

// A failed reading: the caller reports it with its second tag.
class ReadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The API nests three levels (an object, "deal" or "results", an entry); a tree this deep is
// generous for it and still shallow enough for every recursive walk.
inline constexpr int max_json_depth = 64;

// The text as JSON of any kind, with at most max_json_depth nested arrays and objects. Text that is
// not JSON, nests deeper, holds a NUL byte (the parser would stop there and leave the rest unread)
// or a number no double can hold (1e999) is a ReadFailure, and a deeper tree is never built. A
// failure names a byte position, never the bytes, which may be a secret. Numbers are held as their
// text says: a whole number within 64 bits as an integer however it is written (9007199254740993.0
// keeps its last digit), anything else as a double; a fraction whose double would be a whole number
// within 64 bits (1e-999) cannot be told from one and is a ReadFailure.
nlohmann::json parse_bounded_json(std::string_view text);

// A value as a diagnostic line shows it: its JSON text, cut short.
std::string excerpt(const nlohmann::json& value);

// A member of an object; ReadFailure when the value is no object or lacks it.
const nlohmann::json& member(const nlohmann::json& object, const char* name);
std::string string_member(const nlohmann::json& object, const char* name);

// A number as staff see it or as it goes back to the server: a JSON integer, a whole float (100.0
// is 100) or a string of ASCII decimal digits ("150", "007" is 7), within a signed 64-bit integer.
// Fractions, null, booleans, other strings ("-5", " 5", "5점", ""), arrays, objects and anything
// beyond 64 bits are not numbers (nullopt). A JSON number may be negative; a string may not.
std::optional<long long> lenient_number(const nlohmann::json& value);
// The decimal text of lenient_number, or ReadFailure naming the member.
std::string number_member(const nlohmann::json& object, const char* name);
// A value that is only shown: a string as it came, a number as its decimal text (a whole float
// without ".0", any other number as its JSON text); ReadFailure for anything else.
std::string shown_member(const nlohmann::json& object, const char* name);

} // namespace api
