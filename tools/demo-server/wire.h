#pragma once
// From the bytes of a connection to the request the handlers see: the parser's limits, the
// refusals for what cannot be read, and the fields taken over. Shared by the server's sessions
// and by anything that feeds the server bytes without a socket.
#include "http_types.h"

#include <boost/beast/http.hpp>

#include <optional>

namespace demo {

inline constexpr std::size_t max_body_bytes = 64 * 1024;
inline constexpr std::size_t max_header_bytes = 16 * 1024;

using WireRequest = boost::beast::http::request<boost::beast::http::string_body>;
using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

void limit_parser(RequestParser& parser);

// The answer to a request that failed to parse, or nothing when the connection is simply closed
// (the client went away, or stopped in the middle of a request).
std::optional<HttpResponse> refusal_for(const boost::beast::error_code& error);
// The answer to a header announcing a body over the limit, before any of the body is read.
HttpResponse body_too_large();

HttpRequest to_http_request(const WireRequest& message, bool from_loopback);

} // namespace demo
