#include "page_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace demotest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
tcp::endpoint loopback(std::uint16_t port) {
    return {asio::ip::address_v4::loopback(), port};
}
} // namespace

PageAnswer http_exchange(std::uint16_t port, std::string_view method, std::string_view target,
                         std::string_view form_body) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(loopback(port));
    http::request<http::string_body> request(http::string_to_verb({method.data(), method.size()}),
                                             {target.data(), target.size()}, 11);
    request.set(http::field::host, "127.0.0.1");
    // A POST names the form type even with an empty body; a GET without a body sends no content
    // type.
    if (!form_body.empty() || method == "POST") {
        request.set(http::field::content_type, "application/x-www-form-urlencoded");
        request.body() = std::string(form_body);
    }
    // Derives Content-Length from the body, so it has to come after the body is set.
    request.prepare_payload();
    http::write(socket, request);

    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return {static_cast<int>(response.result_int()), response.body(),
            std::string(response[http::field::location]), std::string(response[http::field::content_type])};
}

std::string raw_exchange(std::uint16_t port, std::string_view bytes) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(loopback(port));
    asio::write(socket, asio::buffer(bytes.data(), bytes.size()));
    std::string answer;
    boost::system::error_code error;
    // The read ends only with an error, normally end of file when the server closes. The error is
    // dropped so that the bytes received so far are still returned; the overload without it would
    // throw.
    asio::read(socket, asio::dynamic_buffer(answer), error);
    return answer;
}

bool accepts_connections(std::uint16_t port) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect(loopback(port), error);
    return !error;
}

} // namespace demotest
