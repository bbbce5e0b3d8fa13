#include "support/fake_server.h"

#include <fcntl.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

// Both ends are passed to std::equal, so names of different length compare unequal instead of
// being read past the end. The casts are needed because std::tolower is undefined for a negative
// char.
bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

constexpr std::string_view kApiPrefix = "/api/v1/";

// Turns "/api/v1/saving/" into "saving/", the form in which scripts are keyed. A target without
// the prefix comes back whole, and a query string stays part of the path, so a script has to name
// it too.
std::string api_path(const std::string& target) {
    return target.compare(0, kApiPrefix.size(), kApiPrefix) == 0 ? target.substr(kApiPrefix.size()) : target;
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), its names in English whatever the locale.
std::string http_date(std::chrono::system_clock::time_point when) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    // gmtime_r fills the caller's own struct; gmtime's shared one could be overwritten by another
    // thread.
    gmtime_r(&t, &utc);
    // A date with a four-digit year takes 29 characters and the terminating null.
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// The error page a gateway (nginx) gives in place of the server's answer.
std::string gateway_page(int status) {
    // Any status but these three is still served, with "Error" as its reason.
    const char* reason = status == 502   ? "Bad Gateway"
                         : status == 503 ? "Service Temporarily Unavailable"
                         : status == 504 ? "Gateway Time-out"
                                         : "Error";
    const std::string title = std::to_string(status) + " " + reason;
    return "<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>" + title +
           "</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
}

// What the server did with a request, from the answer it was scripted to give.
bool applies(const ScriptedAnswer& answer) {
    // The gateway's own flag is asked first, because the status the client sees then says nothing
    // about what the server behind it did.
    if (answer.gateway)
        return answer.gateway->applied;
    // A lost or truncated reply counts as applied whatever its scripted status: the work was done
    // and only the news of it failed to arrive. This is the case in which a client's retry could
    // make the same change twice.
    if (answer.drop || answer.reset || answer.break_after_body_bytes)
        return true;
    return answer.status >= 200 && answer.status < 300;
}

// Both fixtures run their own io_context on a thread of their own, so the test thread can make
// blocking client calls against them.
class LoopThread {
public:
    // The work guard keeps run() from returning while nothing is pending, for instance between
    // stop_listening and listen_again, when there may be no accept and no connection left.
    explicit LoopThread(net::io_context& io)
        : m_io(io)
        , m_guard(net::make_work_guard(io)) {}
    void start() {
        m_thread = std::thread([this] { m_io.run(); });
    }
    void stop() {
        // stop() makes run() return without waiting for suspended coroutines; their frames live on
        // until the io_context is destroyed. After the join no handler runs, so the owner's
        // members can be destroyed without a race.
        m_guard.reset();
        m_io.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    // Held by reference, so the io_context must be declared before the LoopThread in its owner.
    net::io_context& m_io;
    net::executor_work_guard<net::io_context::executor_type> m_guard;
    std::thread m_thread;
};

} // namespace

// The first of several equal names wins. An absent header and one with an empty value both give an
// empty string; has_header tells them apart.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name))
            return v;
    return {};
}

bool RecordedRequest::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

struct FakeServer::Impl {
    // Touched only on the server's thread; declared before the io_context, whose destruction ends
    // the connections' frames, which take their sockets out of it.
    std::set<tcp::socket*> open_sockets;
    net::io_context io;
    tcp::acceptor acceptor{io};
    std::uint16_t port = 0;
    LoopThread loop{io};

    // Guards the members below it, except connections, which only the accept loop changes. It is
    // not recursive, so nothing that locks it may be called while it is held.
    mutable std::mutex mutex;
    mutable std::condition_variable recorded;
    std::vector<RecordedRequest> requests;
    // Numbers connections from 1 and goes on counting across stop_listening and listen_again, so a
    // request's connection number is not reused.
    std::size_t connections = 0;
    // Keyed by method and path without the API prefix; each queue holds the answers still to be
    // given, in order.
    std::map<std::pair<std::string, std::string>, std::deque<ScriptedAnswer>> scripts;
    ScriptedAnswer fallback{404, R"({"detail":"Not found."})"};
    Responder responder;
    std::chrono::seconds clock_offset{0};

    // Takes the mutex itself, so callers such as record() have to read the clock before they lock.
    std::chrono::system_clock::time_point server_clock() const {
        std::lock_guard lock(mutex);
        return std::chrono::system_clock::now() + clock_offset;
    }

    explicit Impl(std::uint16_t wanted_port) {
        // Listening comes before the thread starts, so a port that cannot be bound throws out of
        // the constructor with no thread running. The port is then read back, since a wanted port
        // of 0 lets the system choose one.
        listen_on(wanted_port);
        this->port = acceptor.local_endpoint().port();
        loop.start();
    }

    ~Impl() { loop.stop(); }

    void listen_on(std::uint16_t wanted_port) {
        tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), wanted_port);
        acceptor.open(endpoint.protocol());
        // Lets listen_again bind the same port while connections from before the stop still linger
        // in TIME_WAIT.
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
        // Programs a test starts afterwards must not inherit the listening socket: they would keep
        // the port listening after stop_listening, and connections would wait there unanswered.
        ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
        // Each call needs a new accept loop, because the previous one ended when its acceptor was
        // closed.
        net::co_spawn(io, accept_loop(), net::detached);
    }

    // Runs work on the server's thread and waits for it there.
    void on_server_thread(std::function<void()> work) {
        // The work is captured by reference, which holds because this call does not return before
        // it has run. It must come from another thread: on the server's own thread, as in a
        // responder, it would wait for itself.
        std::promise<void> done;
        net::post(io, [&] {
            work();
            done.set_value();
        });
        done.get_future().get();
    }

    // Closing the acceptor ends accept_loop, and closing the sockets fails the reads and writes
    // pending in serve. Those coroutines resume later from the event loop, not inside close(), so
    // none erases its socket from the set while this loop walks it.
    void go_away() {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        for (tcp::socket* socket : open_sockets) {
            socket->shutdown(tcp::socket::shutdown_both, ignored);
            socket->close(ignored);
        }
    }

    // The responder is copied under the lock and called outside it, so it may itself use the
    // server's locking methods, such as on() or requests(). When it returns nothing, the scripts
    // decide.
    ScriptedAnswer answer_for(const RecordedRequest& request) {
        Responder decide;
        {
            std::lock_guard lock(mutex);
            decide = responder;
        }
        if (decide)
            if (std::optional<ScriptedAnswer> answer = decide(request))
                return *answer;
        return take_answer(request.method, request.target);
    }

    ScriptedAnswer take_answer(const std::string& method, const std::string& target) {
        std::lock_guard lock(mutex);
        auto it = scripts.find({method, api_path(target)});
        if (it == scripts.end() || it->second.empty())
            return fallback;
        // The last answer of a queue is kept and repeated: with A and B scripted, three requests
        // get A, B and B. The fallback therefore serves only endpoints that were never scripted.
        ScriptedAnswer answer = it->second.front();
        if (it->second.size() > 1)
            it->second.pop_front();
        return answer;
    }

    // Returns the request and its place in the record.
    std::pair<RecordedRequest, std::size_t> record(const http::request<http::string_body>& req,
                                                   std::size_t connection) {
        // Two clocks are noted: the steady one for measuring intervals, and the server's, which
        // includes the test's offset.
        RecordedRequest r;
        r.connection = connection;
        r.received = std::chrono::steady_clock::now();
        r.server_time = server_clock();
        r.method = std::string(req.method_string());
        r.target = std::string(req.target());
        for (const auto& field : req)
            r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        r.body = req.body();
        std::size_t at = 0;
        {
            std::lock_guard lock(mutex);
            at = requests.size();
            requests.push_back(r);
        }
        // Notified before the answer is chosen or any delay begins, so a test can wait for a
        // request to arrive and act while its reply is still outstanding.
        recorded.notify_all();
        return {r, at};
    }

    // Once the answer is decided: the record says whether the server made the request's change.
    void mark_applied(const RecordedRequest& r, std::size_t at, const ScriptedAnswer& answer) {
        // The index alone is not proof: after a clear, a later request may occupy the same place.
        // Receive time and connection number confirm that it is still this one.
        std::lock_guard lock(mutex);
        // The test may have cleared the record meanwhile.
        if (at < requests.size() && requests[at].received == r.received &&
            requests[at].connection == r.connection)
            requests[at].applied = applies(answer);
    }

    net::awaitable<void> accept_loop() {
        try {
            for (;;) {
                tcp::socket socket = co_await acceptor.async_accept(net::use_awaitable);
                // Every connection gets a coroutine of its own, so a delayed answer on one does
                // not hold up the others.
                net::co_spawn(io, serve(std::move(socket), ++connections), net::detached);
            }
        } catch (const boost::system::system_error&) {
            // The acceptor was closed: the server went away or is shutting down.
        }
    }

    net::awaitable<void> drip(tcp::socket& socket, const http::response<http::string_body>& res,
                              const ScriptedAnswer& answer) {
        std::ostringstream wire;
        wire << res;
        const std::string bytes = wire.str();
        // At least one piece, which also keeps the division below from dividing by zero.
        const std::size_t pieces = static_cast<std::size_t>(std::max(answer.drip_pieces, 1));
        // Rounded up so that no remainder is left over: 250 bytes in 4 pieces give a step of 63,
        // sent as 63, 63, 63 and 61. With more pieces than bytes the step is 1 and fewer pieces
        // are sent.
        const std::size_t step = (bytes.size() + pieces - 1) / pieces;
        for (std::size_t at = 0; at < bytes.size(); at += step) {
            // The pause lies between pieces, so the first leaves at once and 4 pieces take 3
            // intervals.
            if (at > 0) {
                net::steady_timer timer(io, answer.drip_interval);
                co_await timer.async_wait(net::use_awaitable);
            }
            co_await net::async_write(socket,
                                      net::buffer(bytes.data() + at, std::min(step, bytes.size() - at)),
                                      net::use_awaitable);
        }
    }

    net::awaitable<void> break_off(tcp::socket& socket, const http::response<http::string_body>& res,
                                   std::size_t body_bytes) {
        std::ostringstream wire;
        wire << res;
        const std::string bytes = wire.str();
        // The headers are sent whole, with the Content-Length of the full body. For a body of 100
        // bytes cut after 10, the client is promised 100 and sees the connection end after 10. A
        // cut beyond the body's end is capped to its length.
        const std::size_t head = bytes.find("\r\n\r\n") + 4;
        const std::size_t end = std::min(bytes.size(), head + std::min(body_bytes, res.body().size()));
        co_await net::async_write(socket, net::buffer(bytes.data(), end), net::use_awaitable);
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    net::awaitable<void> serve(tcp::socket socket, std::size_t connection) {
        // The socket is a by-value parameter and so lives in the coroutine's frame, which keeps
        // this address valid until the coroutine ends.
        open_sockets.insert(&socket);
        // Takes the socket out of the set on every way out: a return, an exception, or the frame's
        // destruction along with the io_context.
        struct Forget {
            std::set<tcp::socket*>& sockets;
            tcp::socket* socket;
            ~Forget() { sockets.erase(socket); }
        } forget{open_sockets, &socket};
        try {
            // Outlives the single request, because a read may already have taken in the start of
            // the next one on the same connection.
            boost::beast::flat_buffer buffer;
            for (;;) {
                // A parser handles one message, so each request needs a new one.
                http::request_parser<http::string_body> parser;
                // A larger body makes the read throw, which ends the connection without a record
                // or an answer.
                parser.body_limit(16 * 1024 * 1024);
                co_await http::async_read(socket, buffer, parser, net::use_awaitable);
                http::request<http::string_body> req = parser.release();
                const auto [recorded_request, at] = record(req, connection);
                ScriptedAnswer answer = answer_for(recorded_request);
                // Marked before the delay, so a request whose client gives up waiting still counts
                // as applied.
                mark_applied(recorded_request, at, answer);
                // The delay comes before every kind of outcome, so a reset, a drop or a gateway
                // page can be late as well.
                if (answer.delay.count() > 0) {
                    net::steady_timer timer(io, answer.delay);
                    co_await timer.async_wait(net::use_awaitable);
                }
                if (answer.reset) {
                    boost::system::error_code ignored;
                    // With a linger time of zero, close() sends a TCP reset, which the client sees
                    // as a connection error and not as an orderly end.
                    socket.set_option(net::socket_base::linger(true, 0), ignored);
                    socket.close(ignored);
                    co_return;
                }
                if (answer.drop) {
                    boost::system::error_code ignored;
                    // An orderly close: the client reads the end of the stream where it expected a
                    // status line.
                    socket.shutdown(tcp::socket::shutdown_both, ignored);
                    socket.close(ignored);
                    co_return;
                }
                // Replaces the scripted status, body and type; delay, dripping and breaking off
                // still apply to the page.
                if (answer.gateway) {
                    answer.status = answer.gateway->status;
                    answer.body = gateway_page(answer.status);
                    answer.content_type = "text/html";
                }
                http::response<http::string_body> res{static_cast<http::status>(answer.status),
                                                      req.version()};
                res.set(http::field::server, answer.gateway ? "nginx" : "fake-loyalty");
                // Read when the reply is built, so after a delay it is later than the server_time
                // in the record.
                res.set(http::field::date, http_date(server_clock()));
                res.set(http::field::content_type, answer.content_type);
                res.keep_alive(req.keep_alive());
                res.body() = answer.body;
                // Derives Content-Length from the body, so it has to follow the assignment of the
                // body.
                res.prepare_payload();
                if (answer.break_after_body_bytes) {
                    co_await break_off(socket, res, *answer.break_after_body_bytes);
                    co_return;
                }
                if (answer.drip_interval.count() > 0) {
                    co_await drip(socket, res, answer);
                } else {
                    co_await http::async_write(socket, res, net::use_awaitable);
                }
                // Returning destroys the socket and thereby closes it; otherwise the loop reads
                // the connection's next request.
                if (!res.keep_alive())
                    co_return;
            }
        } catch (const boost::system::system_error&) {
            // The client closed the connection, or the server is shutting down.
        }
    }
};

FakeServer::FakeServer()
    : FakeServer(0) {}

FakeServer::FakeServer(std::uint16_t port)
    : m_impl(std::make_unique<Impl>(port)) {}

FakeServer::~FakeServer() = default;

std::uint16_t FakeServer::port() const {
    return m_impl->port;
}

std::string FakeServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/api/v1/";
}

// Adds to the endpoint's queue and replaces nothing. The path is given without the API prefix, as
// in "saving/"; with it, no request would match.
void FakeServer::on(std::string_view method, std::string_view path, ScriptedAnswer answer) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->scripts[{std::string(method), std::string(path)}].push_back(std::move(answer));
}

void FakeServer::set_default(ScriptedAnswer answer) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->fallback = std::move(answer);
}

// Holds from the next request to be answered; one already being decided keeps the copy it took.
void FakeServer::set_responder(Responder responder) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->responder = std::move(responder);
}

void FakeServer::set_clock_offset(std::chrono::seconds offset) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->clock_offset = offset;
}

std::chrono::system_clock::time_point FakeServer::server_clock() const {
    return m_impl->server_clock();
}

// Counts requests whose change was made, which may exceed the successes the client saw, since lost
// replies are included.
std::size_t FakeServer::times_applied(std::string_view method, std::string_view path) const {
    std::lock_guard lock(m_impl->mutex);
    return std::size_t(std::count_if(m_impl->requests.begin(), m_impl->requests.end(), [&](const auto& r) {
        return r.applied && r.method == method && api_path(r.target) == path;
    }));
}

// Returns once the port is closed and the open connections are cut, so a connection attempt made
// afterwards is refused.
void FakeServer::stop_listening() {
    m_impl->on_server_thread([this] { m_impl->go_away(); });
}

// Takes the port noted at construction, so a base_url handed out earlier stays good even if the
// system chose it. Call it only after stop_listening: an acceptor that is still open cannot be
// opened again.
void FakeServer::listen_again() {
    m_impl->on_server_thread([this] { m_impl->listen_on(m_impl->port); });
}

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

void FakeServer::clear_requests() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->requests.clear();
}

// Requests that arrived before the call count too. The result is below n if the time ran out, and
// may be above it.
std::size_t FakeServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    m_impl->recorded.wait_for(lock, timeout, [&] { return m_impl->requests.size() >= n; });
    return m_impl->requests.size();
}

std::uint16_t refused_port() {
    // A socket bound but never listening holds the port for the process's life, so connecting to it
    // is refused and no other program can take it over between tests.
    static const std::uint16_t port = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            throw std::runtime_error("refused_port: socket failed");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        // Binding to port 0 lets the system choose; getsockname then tells which port it was, in
        // network byte order.
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("refused_port: bind failed");
        return ntohs(addr.sin_port);
    }();
    return port;
}

struct SilentServer::Impl {
    net::io_context io;
    tcp::acceptor acceptor{io, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0)};
    std::uint16_t port = acceptor.local_endpoint().port();
    // Keeps accepted sockets open and unread, so a client connects and then waits for an answer
    // until its own timeout. Touched only by the server's thread until that has been joined.
    std::vector<tcp::socket> held;
    LoopThread loop{io};

    Impl() {
        net::co_spawn(io, accept_loop(), net::detached);
        loop.start();
    }
    // The thread is joined first, so that no accept adds to held while the members are being
    // destroyed.
    ~Impl() { loop.stop(); }

    net::awaitable<void> accept_loop() {
        for (;;)
            held.push_back(co_await acceptor.async_accept(net::use_awaitable));
    }
};

SilentServer::SilentServer()
    : m_impl(std::make_unique<Impl>()) {}

SilentServer::~SilentServer() = default;

std::uint16_t SilentServer::port() const {
    return m_impl->port;
}

std::string SilentServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/api/v1/";
}

} // namespace testsupport
