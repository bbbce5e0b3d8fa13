// The demo server's handling of a connection's bytes: request line, headers, paths and form
// bodies, through the same parser limits and handlers as its sessions. Without a valid session
// token almost everything stops at 401, so the first byte may lend the request a seed store's
// token (by the bits of the byte: which store).
#include "demo_app.h"
#include "wire.h"

#include <boost/asio/buffer.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Every input starts from the same state (seed stores, logged in), so that a finding replays.
struct Harness {
    demo::DemoApp app;
    std::vector<std::string> tokens;
    demo::DemoState pristine = demo::DemoState::seeded(demo::Clock::now());

    Harness() {
        const char* logins[][2] = {{"stamp-tablet", "stamp1234"},
                                   {"stamp-hand", "hand1234"},
                                   {"point-tablet", "point1234"},
                                   {"point-hand", "cash1234"},
                                   {"homepage", "home1234"}};
        for (const auto& [id, password] : logins)
            if (auto token = app.state().login(id, password))
                tokens.push_back("Token " + *token);
        pristine = app.state();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    std::size_t left = size - 1;

    demo::RequestParser parser;
    demo::limit_parser(parser);
    parser.eager(true);
    boost::beast::error_code error;
    while (left > 0 && !parser.is_done()) {
        const std::size_t used = parser.put(boost::asio::buffer(bytes, left), error);
        if (error == boost::beast::http::error::need_more) {
            error = {};
            break;
        }
        if (error) {
            const auto refusal = demo::refusal_for(error);
            if (refusal && refusal->status < 400)
                std::abort();
            return 0;
        }
        if (used == 0)
            break;
        bytes += used;
        left -= used;
    }
    if (!parser.is_done())
        return 0;

    demo::HttpRequest request = demo::to_http_request(parser.get(), (choice & 0x80) != 0);
    if ((choice & 0x40) != 0 && !harness.tokens.empty())
        request.authorization = harness.tokens[choice % harness.tokens.size()];
    harness.app.state() = harness.pristine;
    const demo::HttpResponse response = harness.app.handle(request);
    if (response.status < 100 || response.status > 599)
        std::abort();
    return 0;
}
