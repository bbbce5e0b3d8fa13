/*
 * Limits the parser, maps its errors to refusals and copies a parsed message for the handlers.
 * limit_parser has to run before reading starts for its limits to lead to the 413 and 431 answers.
 */
#include "wire.h"

namespace demo {

namespace http = boost::beast::http;

void limit_parser(RequestParser& parser) {
    parser.body_limit(max_body_bytes);
    parser.header_limit(max_header_bytes);
}

HttpResponse body_too_large() {
    return json_error(413, "request body larger than 64 KiB");
}

std::optional<HttpResponse> refusal_for(const boost::beast::error_code& error) {
    if (error == http::error::body_limit)
        return body_too_large();
    if (error == http::error::header_limit)
        return json_error(431, "request header too large");
    // Any value of http::error yields the same category, so this comparison separates parse errors
    // from socket failures, which get no answer.
    if (error.category() == http::make_error_code(http::error::bad_target).category() &&
        error != http::error::end_of_stream && error != http::error::partial_message)
        return json_error(400, "malformed HTTP request");
    return std::nullopt;
}

HttpRequest to_http_request(const WireRequest& message, bool from_loopback) {
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.authorization = std::string(message[http::field::authorization]);
    request.body = message.body();
    request.from_loopback = from_loopback;
    return request;
}

} // namespace demo
