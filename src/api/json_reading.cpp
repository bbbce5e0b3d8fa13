#include "api/json_reading.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace api {

namespace {

constexpr double two_to_63 = 9223372036854775808.0;

using nlohmann::json;

// The value of a JSON number's text, exactly: sign, significant digits without leading or trailing
// zeros, and the power of ten they are multiplied by.
struct ExactNumber {
    bool negative = false;
    std::string digits; // empty for zero
    long long exponent = 0;
};

ExactNumber exact_number(std::string_view text) {
    ExactNumber n;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        n.negative = true;
        ++i;
    }
    long long fraction_digits = 0;
    bool in_fraction = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            in_fraction = true;
            continue;
        }
        if (!(n.digits.empty() && text[i] == '0'))
            n.digits += text[i];
        if (in_fraction)
            ++fraction_digits;
    }
    long long exponent = 0;
    if (i < text.size()) {
        ++i;
        bool negative_exponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative_exponent = text[i++] == '-';
        // Far beyond any length a text can have: a larger exponent means the same here.
        constexpr long long cap = 1'000'000'000'000'000LL;
        for (; i < text.size(); ++i)
            exponent = std::min(cap, exponent * 10 + (text[i] - '0'));
        if (negative_exponent)
            exponent = -exponent;
    }
    n.exponent = exponent - fraction_digits;
    while (!n.digits.empty() && n.digits.back() == '0') {
        n.digits.pop_back();
        ++n.exponent;
    }
    return n;
}

// The number of a float's text as the tree holds it: a whole number within 64 bits as an integer,
// whatever its double would be (9007199254740993.0 stays ...993); a fraction or a number beyond 64
// bits as its double, which lenient_number takes for no number. A fraction whose double is whole
// and within 64 bits (1e-999 is 0, 1.00000000000000000001 is 1) cannot be held without reading as
// that integer: nullopt.
std::optional<json> float_value(double value, std::string_view text) {
    const ExactNumber n = exact_number(text);
    if (n.digits.empty())
        return json(0);
    if (n.exponent >= 0 && static_cast<long long>(n.digits.size()) + n.exponent <= 20) {
        unsigned long long magnitude = 0;
        bool fits = true;
        const std::string whole = n.digits + std::string(static_cast<std::size_t>(n.exponent), '0');
        for (const char c : whole) {
            const unsigned digit = static_cast<unsigned>(c - '0');
            if (magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / 10) {
                fits = false;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        constexpr unsigned long long lowest = 9223372036854775808ULL; // the magnitude of INT64_MIN
        if (fits && !n.negative)
            return json(magnitude);
        if (fits && magnitude < lowest)
            return json(-static_cast<long long>(magnitude));
        if (fits && magnitude == lowest)
            return json(std::numeric_limits<long long>::min());
    }
    if (n.exponent < 0 && std::isfinite(value) && value == std::trunc(value) && value > -two_to_63 &&
        value < two_to_63)
        return std::nullopt;
    return json(value);
}

// Builds the tree as the parser reports it, so that a container deeper than max_json_depth is never
// opened and each number is held as its text says. Errors name a byte position, never the bytes:
// the text may be a login answer with its token.
class BoundedBuilder {
public:
    explicit BoundedBuilder(json& root)
        : m_root(root) {}

    bool null() { return put(json(nullptr)); }
    bool boolean(bool value) { return put(json(value)); }
    bool number_integer(json::number_integer_t value) { return put(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return put(json(value)); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        std::optional<json> held = float_value(value, text);
        if (!held)
            throw ReadFailure("a number " + where() + "is a fraction that a double would make whole");
        return put(std::move(*held));
    }
    bool string(json::string_t& value) { return put(json(std::move(value))); }
    bool binary(json::binary_t& value) { return put(json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(json::object()); }
    bool key(json::string_t& name) {
        m_key = &(*m_stack.back())[name];
        m_last_key = name;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string&, const json::exception& error) {
        // 406: a number the lexer read beyond the range of a double.
        if (error.id == 406)
            throw ReadFailure("not JSON: a number beyond the range of a double ending at byte " +
                              std::to_string(position));
        throw ReadFailure("not JSON: parse error at byte " + std::to_string(position));
    }

private:
    // The member a number belongs to helps whoever reads the line; the key is the server's, but not
    // a secret, and is cut short.
    std::string where() const {
        if (m_stack.empty() || !m_stack.back()->is_object())
            return "";
        return "of \"" + m_last_key.substr(0, 40) + "\" ";
    }

    json* place(json&& value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        if (m_stack.back()->is_array()) {
            m_stack.back()->push_back(std::move(value));
            return &m_stack.back()->back();
        }
        *m_key = std::move(value);
        return m_key;
    }
    bool put(json&& value) {
        place(std::move(value));
        return true;
    }
    bool open(json&& container) {
        if (static_cast<int>(m_stack.size()) >= max_json_depth)
            throw ReadFailure("JSON nests deeper than " + std::to_string(max_json_depth) + " levels");
        m_stack.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        m_stack.pop_back();
        return true;
    }

    json& m_root;
    std::vector<json*> m_stack;
    json* m_key = nullptr;
    std::string m_last_key;
};

} // namespace

// Short enough for a diagnostic line whatever the server sent.
std::string excerpt(const nlohmann::json& value) {
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > 80)
        text = text.substr(0, 77) + "...";
    return text;
}

nlohmann::json parse_bounded_json(std::string_view text) {
    // The parser takes a NUL for the end of the text: what follows would go unread.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        throw ReadFailure("not JSON: a NUL byte at byte " + std::to_string(nul));
    json root;
    BoundedBuilder builder(root);
    json::sax_parse(text, &builder);
    return root;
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
        // Every whole double strictly between -2^63 and 2^63 is exact; -2^63 itself is also what
        // a number below the range rounds to.
        if (std::isfinite(d) && d == std::trunc(d) && d > -two_to_63 && d < two_to_63)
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
