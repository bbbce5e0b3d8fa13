#pragma once
// A loyalty server for tests: listens on 127.0.0.1 in a thread of the test process, records every
// request byte for byte and answers as the test scripts it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct RecordedRequest {
    std::string method;                                       // "GET", "POST"
    std::string target;                                       // as sent, e.g. "/api/v1/stores/me/"
    std::vector<std::pair<std::string, std::string>> headers; // in the order received
    std::string body;                                         // raw bytes
    std::size_t connection = 0; // 1 for the first connection accepted, 2 for the next, ...
    std::chrono::steady_clock::time_point received; // when the whole request had been read
    // The server's own clock then (the machine's, moved by set_clock_offset): what it would write
    // in the "created" of a change it made.
    std::chrono::system_clock::time_point server_time;
    // Whether the server made what the request asks: it answered 2xx, or it took the request and
    // only its answer went missing (dropped, reset, broken off), or a gateway answered 5xx after the
    // server had made it. A request answered with another status, or that a gateway turned away
    // before passing it on, changed nothing.
    bool applied = false;
    // The value of the first header of that name (case-insensitive), or "" when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

// A gateway in front of the server, as loyalty services run them: it answers with a 5xx and its
// own HTML page, either after the server behind it took and made the change (its answer was slow or
// failed) or without passing the request on.
struct Gateway {
    int status = 504; // 502, 503 or 504
    bool applied = true;
};

struct ScriptedAnswer {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0}; // wait this long before answering
    bool drop = false;                  // read the request, then close without answering
    std::string content_type = "application/json";
    bool reset = false; // read the request, then reset the connection (RST)
    // When above zero, the answer's bytes go out in `drip_pieces` pieces, this far apart.
    std::chrono::milliseconds drip_interval{0};
    int drip_pieces = 10;
    // When set, the status line, the headers (announcing the whole body) and this many bytes of the
    // body go out, and then the connection is closed: a server that took the request and whose
    // answer broke off.
    std::optional<std::size_t> break_after_body_bytes{};
    // When set, the gateway's answer replaces this one (after `delay`, as a gateway's time-out).
    std::optional<Gateway> gateway{};
};

class FakeServer {
public:
    FakeServer();                            // on a free loopback port
    explicit FakeServer(std::uint16_t port); // on a fixed loopback port (end-to-end tests)
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    std::uint16_t port() const;
    std::string base_url() const; // "http://127.0.0.1:<port>/api/v1/"

    // Scripts the answer for method and path (relative to "/api/v1/", e.g. "stores/me/"). Several
    // answers for the same method and path are given in turn; the last one keeps being given.
    void on(std::string_view method, std::string_view path, ScriptedAnswer answer);
    // The answer for anything not scripted (default: 404 with body {"detail":"Not found."}).
    void set_default(ScriptedAnswer answer);
    // Decides the answer to each request before the scripts do (none: the scripts decide). It runs
    // on the server's own thread, once per request, after the request is recorded.
    using Responder = std::function<std::optional<ScriptedAnswer>(const RecordedRequest&)>;
    void set_responder(Responder responder);

    // A server that has gone away and comes back: stop_listening closes the listening socket and
    // every open connection, so connecting is refused and kept connections are dead; listen_again
    // listens on the same port again. Both return once done.
    void stop_listening();
    void listen_again();

    // The server's clock against the machine's: every answer's "Date" header and each request's
    // server_time follow it (default: the machine's clock).
    void set_clock_offset(std::chrono::seconds offset);
    std::chrono::system_clock::time_point server_clock() const;

    std::vector<RecordedRequest> requests() const;
    // How many of the recorded requests of this method and path (relative to "/api/v1/") the server
    // made.
    std::size_t times_applied(std::string_view method, std::string_view path) const;
    void clear_requests();
    // Blocks until at least n requests were recorded or the timeout passed; returns the count.
    std::size_t wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A loopback port on which nothing listens: connecting is refused.
std::uint16_t refused_port();

// Accepts connections but never reads or answers, for time-out tests.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    std::uint16_t port() const;
    std::string base_url() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace testsupport
