#pragma once
// Readers for the parts of answers that more than one caller needs. Each throws ReadFailure
// (a failed reading, which the caller reports with its second tag) when the answer does not fit.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace api {

class ReadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The body as a JSON object.
nlohmann::json parse_json_object(std::string_view body);
// The session token of a login answer: member "token", a string.
std::string read_token(std::string_view body);
// An id that goes back into a path: a JSON integer only, so that no answer can turn it into text.
long long read_id(const nlohmann::json& value);
// A server time "%Y-%m-%dT%H:%M:%S..." shown as "%Y-%m-%d %H:%M:%S"; whatever follows the first 19
// characters (fraction, zone) is dropped without any zone conversion.
std::string server_time_display(std::string_view text);

} // namespace api
