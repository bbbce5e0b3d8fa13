#pragma once
// A plain HTTP client for what a browser does on the demo server's pages, and for bytes no client
// of the API would send.
#include <cstdint>
#include <string>
#include <string_view>

namespace demotest {

struct PageAnswer {
    int status = 0;
    std::string body;
    std::string location;
    std::string content_type;
};

// One request on a connection of its own.
PageAnswer http_exchange(std::uint16_t port, std::string_view method, std::string_view target,
                         std::string_view form_body = "");

// Sends the bytes as they are and returns everything the server sends back until it closes.
std::string raw_exchange(std::uint16_t port, std::string_view bytes);

bool accepts_connections(std::uint16_t port);

} // namespace demotest
