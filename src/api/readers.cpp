#include "api/readers.h"

#include <algorithm>
#include <limits>

namespace api {

nlohmann::json parse_json_object(std::string_view body) {
    nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (!value.is_object())
        throw ReadFailure("answer is not a JSON object");
    return value;
}

std::string read_token(std::string_view body) {
    const nlohmann::json answer = parse_json_object(body);
    const auto it = answer.find("token");
    if (it == answer.end() || !it->is_string())
        throw ReadFailure("answer has no string member \"token\"");
    std::string token = it->get<std::string>();
    // The token goes back into a header line of every request.
    if (std::any_of(token.begin(), token.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        throw ReadFailure("token holds a control character");
    return token;
}

long long read_id(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<long long>();
    if (value.is_number_unsigned() &&
        value.get<unsigned long long>() <=
            static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return static_cast<long long>(value.get<unsigned long long>());
    throw ReadFailure("id is not an integer: " + value.dump());
}

std::string server_time_display(std::string_view text) {
    static constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:dd";
    auto number = [&](std::size_t at, std::size_t len) {
        int n = 0;
        for (std::size_t i = at; i < at + len; ++i)
            n = n * 10 + (text[i] - '0');
        return n;
    };
    bool fits = text.size() >= pattern.size();
    for (std::size_t i = 0; fits && i < pattern.size(); ++i)
        fits = pattern[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == pattern[i];
    if (!fits || number(5, 2) < 1 || number(5, 2) > 12 || number(8, 2) < 1 || number(8, 2) > 31 ||
        number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 61)
        throw ReadFailure("time does not read as %Y-%m-%dT%H:%M:%S: " + std::string(text));
    std::string shown(text.substr(0, pattern.size()));
    shown[10] = ' ';
    return shown;
}

} // namespace api
