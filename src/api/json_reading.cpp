#include "api/json_reading.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace api {

namespace {

// Thrown from the parser's callback, which is the one way to stop it at the first level too deep.
struct TooDeep {};

} // namespace

// Short enough for a diagnostic line whatever the server sent.
std::string excerpt(const nlohmann::json& value) {
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > 80)
        text = text.substr(0, 77) + "...";
    return text;
}

nlohmann::json parse_bounded_json(std::string_view text) {
    // The callback's depth is that of the container being opened: 0 for the outermost.
    const nlohmann::json::parser_callback_t bound = [](int depth, nlohmann::json::parse_event_t event,
                                                       nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= max_json_depth)
            throw TooDeep{};
        return true;
    };
    try {
        return nlohmann::json::parse(text, bound);
    } catch (const TooDeep&) {
        throw ReadFailure("JSON nests deeper than " + std::to_string(max_json_depth) + " levels");
    } catch (const nlohmann::json::parse_error& e) {
        throw ReadFailure(std::string("not JSON: ") + e.what());
    }
}

const nlohmann::json& member(const nlohmann::json& object, const char* name) {
    if (!object.is_object())
        throw ReadFailure(std::string("not a JSON object where \"") + name + "\" was expected");
    const auto it = object.find(name);
    if (it == object.end())
        throw ReadFailure(std::string("answer has no member \"") + name + "\"");
    return *it;
}

std::string string_member(const nlohmann::json& object, const char* name) {
    const nlohmann::json& value = member(object, name);
    if (!value.is_string())
        throw ReadFailure(std::string("\"") + name + "\" is not a string: " + excerpt(value));
    return value.get<std::string>();
}

std::optional<long long> lenient_number(const nlohmann::json& value) {
    constexpr long long most = std::numeric_limits<long long>::max();
    if (value.is_number_unsigned()) {
        const auto n = value.get<unsigned long long>();
        return n <= static_cast<unsigned long long>(most) ? std::optional(static_cast<long long>(n))
                                                          : std::nullopt;
    }
    if (value.is_number_integer())
        return value.get<long long>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 is the first whole double beyond the range; every whole double below it is exact.
        constexpr double beyond = 9223372036854775808.0;
        if (std::isfinite(d) && d == std::trunc(d) && d >= -beyond && d < beyond)
            return static_cast<long long>(d);
        return std::nullopt;
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.empty())
            return std::nullopt;
        long long n = 0;
        for (const char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            const int digit = c - '0';
            if (n > (most - digit) / 10)
                return std::nullopt;
            n = n * 10 + digit;
        }
        return n;
    }
    return std::nullopt;
}

std::string number_member(const nlohmann::json& object, const char* name) {
    const nlohmann::json& value = member(object, name);
    if (const auto n = lenient_number(value))
        return std::to_string(*n);
    throw ReadFailure(std::string("\"") + name + "\" is not a number: " + excerpt(value));
}

std::string shown_member(const nlohmann::json& object, const char* name) {
    const nlohmann::json& value = member(object, name);
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number()) {
        if (const auto n = lenient_number(value))
            return std::to_string(*n);
        return value.dump();
    }
    throw ReadFailure(std::string("\"") + name + "\" is neither text nor a number: " + excerpt(value));
}

} // namespace api
