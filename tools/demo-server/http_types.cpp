/*
 * Builds JSON and HTML answers and takes targets and numbers apart. json_error goes through
 * json_response and so shares its handling of invalid UTF-8. target_path and target_query return
 * views into the caller's text, which must outlive them.
 */
#include "http_types.h"

#include <charconv>

namespace demo {

HttpResponse json_response(int status, const nlohmann::json& body) {
    HttpResponse response;
    response.status = status;
    // Invalid UTF-8 typed into a form must not end the server; it is replaced, not echoed.
    response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return response;
}

HttpResponse json_error(int status, std::string_view detail) {
    return json_response(status, {{"detail", detail}});
}

HttpResponse html_response(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.content_type = "text/html; charset=utf-8";
    response.body = std::move(body);
    return response;
}

std::string_view target_path(std::string_view target) {
    return target.substr(0, target.find('?'));
}

std::string_view target_query(std::string_view target) {
    const std::size_t mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

std::optional<long long> parse_integer(std::string_view text) {
    long long value = 0;
    if (text.empty())
        return std::nullopt;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Reading has to reach the end: "12x" is refused although 12 was read. A number too large for
    // long long sets the error, and a leading "+" or blank is not accepted.
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

} // namespace demo
