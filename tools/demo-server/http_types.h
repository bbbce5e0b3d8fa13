#pragma once
// One request and its answer as the demo server's handlers see them, free of the HTTP library.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace demo {

struct HttpRequest {
    std::string method; // "GET", "POST", ...
    std::string target; // path and query, as sent
    std::string authorization;
    std::string body;
    bool from_loopback = true;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::string location; // for redirects
};

HttpResponse json_response(int status, const nlohmann::json& body);
// {"detail": "..."}, the shape of every error answer of the API.
HttpResponse json_error(int status, std::string_view detail);
HttpResponse html_response(int status, std::string body);

// The target without its query string, and the query string alone.
std::string_view target_path(std::string_view target);
std::string_view target_query(std::string_view target);

// A whole decimal number, optionally negative, that fits a long long; nothing otherwise.
std::optional<long long> parse_integer(std::string_view text);

} // namespace demo
