/*
 * Serves DemoApp over HTTP on the loopback address with Asio and Beast. ServerCore owns the
 * io_context, the acceptor, the app and the fault settings; each accepted connection becomes a
 * Session that reads a request, passes it to the app and writes the answer, then either reads the
 * next request or drains and closes. The handlers share ServerCore's state without locks, which
 * relies on a single thread running the io_context. Pending handlers keep a Session alive, while
 * ServerCore holds weak references, used to close idle connections when listening stops.
 * DemoServer wraps this and runs the loop on the caller's thread or on one of its own.
 */
#include "demo_server.h"

#include "demo_app.h"
#include "wire.h"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <list>
#include <thread>

namespace demo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The "Date" header every origin server with a clock sends; the program reads the server's clock
// by it when it looks a change up. Not strftime: its names follow the locale.
std::string http_date() {
    // Indexed by tm_wday, where 0 is Sunday; the months below by tm_mon, where 0 is January.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// Set before a header is awaited and not renewed for the body, so the wait, the header and the
// body share these 60 seconds. Writing the answer gets a fresh 60.
constexpr auto idle_timeout = std::chrono::seconds(60);
constexpr auto drain_timeout = std::chrono::seconds(2);

// The page nginx gives in place of an answer it could not pass on.
HttpResponse gateway_error(int status) {
    // Any status but 502 and 503 gets the 504 title; next_gateway_error() yields only 502 to 504.
    const std::string title = std::to_string(status) + " " +
                              (status == 502   ? "Bad Gateway"
                               : status == 503 ? "Service Temporarily Unavailable"
                                               : "Gateway Time-out");
    return html_response(
        status, "<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>" + title +
                    "</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n");
}
} // namespace

// Picks the requests that change points or coupons, the only ones the lost answers and gateway
// errors apply to. The path must come without its query string, as the endings are compared
// exactly.
bool may_lose_answer(std::string_view method, std::string_view path) {
    constexpr std::string_view api = "/api/v1/";
    if (method != "POST" || path.substr(0, api.size()) != api)
        return false;
    // Must follow the prefix check: removing more characters than the view holds is undefined.
    path.remove_prefix(api.size());
    for (std::string_view change :
         {"saving/", "point_saving/", "point_using/", "pos_req_saving/", "req_point_saving/"})
        if (path == change)
            return true;
    constexpr std::string_view coupons = "coupons/", use = "/use/";
    // The strict size comparison demands something between the two parts: "coupons/7/use/" has 14
    // characters against 8 + 5 and passes, while "coupons//use/" has 13 and fails. It also keeps
    // the slash in "coupons/use/" from counting for both parts.
    return path.size() > coupons.size() + use.size() && path.substr(0, coupons.size()) == coupons &&
           path.substr(path.size() - use.size()) == use;
}

class Session;

struct ServerCore;

// The acceptor, signal set and timers are built on io, so io has to be declared before the members
// that use it.
struct ServerCore {
    ServerOptions options;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    // The requested port until listen() replaces it with the bound one; listening again then
    // reuses the same number.
    std::uint16_t port = 0;
    bool listening = false;
    DemoApp app;
    // Weak, so an ended connection is freed at once; accept() sweeps out the expired entries.
    std::list<std::weak_ptr<Session>> sessions;
    std::optional<asio::signal_set> signals;
    std::thread thread;
    // Atomic because requests_answered() may be called from another thread than the one running
    // io. Lost answers and refused requests are not counted; gateway errors are.
    std::atomic<std::size_t> answered{0};
    // The running shares of lost answers and of gateway errors, so that N% meets N of every 100 in
    // turn: spread evenly rather than drawn at random, so that a demo (and a test) knows which
    // answer goes.
    int lose_share = 0;
    int gateway_share = 0;
    int gateway_errors = 0; // given so far: 502, 503 and 504 in turn

    // Adds the percentage each time and fires on reaching 100, carrying the remainder over. With
    // 30 the total goes 30, 60, 90, 120: the fourth call fires and leaves 20, then the seventh and
    // the tenth fire, and the total is back at 0. 0 never fires and 100 fires every time.
    static bool next_in_share(int& running, int percent) {
        running += percent;
        if (running < 100)
            return false;
        running -= 100;
        return true;
    }
    // Each call moves the running total, so ask only once per answer that really qualifies.
    bool lose_next_answer() { return next_in_share(lose_share, options.lose_answers_percent); }
    std::optional<int> next_gateway_error() {
        if (!next_in_share(gateway_share, options.gateway_errors_percent))
            return std::nullopt;
        return 502 + gateway_errors++ % 3;
    }

    // The port is bound here, so it is known before the loop runs, and a failure to bind throws
    // out of the constructor. The hooks may be set after listen() because no handler runs until
    // the loop does.
    explicit ServerCore(ServerOptions opts)
        : options(std::move(opts))
        , app(options.state_file) {
        port = options.port;
        app.history_length = options.history_length;
        listen();
        app.on_request_created = [this](const std::string& login, long long id) {
            schedule_confirm(login, id);
        };
        app.on_stop_listening = [this] { stop_listening(); };
        app.on_lose_answers = [this](int percent) {
            options.lose_answers_percent = percent;
            // Starting from 0 makes the outcome predictable: after a switch to 50%, the second
            // change is the first to lose its answer.
            lose_share = 0;
            log("loses the answer to " + std::to_string(percent) + "% of change requests");
        };
        app.on_gateway_errors = [this](int percent) {
            options.gateway_errors_percent = percent;
            gateway_share = 0;
            log("answers " + std::to_string(percent) + "% of change requests with a gateway error");
        };
        if (options.handle_signals) {
            // The constructor takes at most three signals, so the fourth is added separately.
            signals.emplace(io, SIGUSR1, SIGUSR2, SIGINT);
            signals->add(SIGTERM);
            wait_for_signal();
        }
    }

    void listen() {
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
        acceptor.open(endpoint.protocol());
        // Allows binding again while connections from before still linger in TIME_WAIT.
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
        // With port 0 the system chooses, so the real number is read back.
        port = acceptor.local_endpoint().port();
        listening = true;
        accept();
    }

    void accept();
    void stop_listening();

    void wait_for_signal() {
        // One wait delivers one signal, hence the renewed wait at the end of the handler.
        signals->async_wait([this](const boost::system::error_code& error, int number) {
            if (error)
                return;
            if (number == SIGUSR1) {
                stop_listening();
            } else if (number == SIGUSR2) {
                if (!listening) {
                    boost::system::error_code ignored;
                    try {
                        listen();
                        log("listening again");
                    } catch (const std::exception& failure) {
                        log(std::string("cannot listen again: ") + failure.what());
                        // The failure may come after open(); closing lets the next SIGUSR2 open
                        // the acceptor afresh.
                        acceptor.close(ignored);
                    }
                }
            } else {
                io.stop();
                return;
            }
            wait_for_signal();
        });
    }

    // Called from within DemoApp::handle(), which still holds the state file lock. Confirming has
    // to wait for the timer's own handler: with a state file, auto_confirm() called directly here
    // would block on that lock for good.
    void schedule_confirm(const std::string& login, long long id) {
        if (!options.auto_confirm_phone)
            return;
        // The handler holds the timer too, since destroying it on return would cancel the wait.
        auto timer = std::make_shared<asio::steady_timer>(io, options.auto_confirm_after);
        timer->async_wait([this, timer, login, id](const boost::system::error_code& error) {
            if (!error && app.auto_confirm(login, id, *options.auto_confirm_phone))
                log("auto-confirmed request " + std::to_string(id) + " of " + login);
        });
    }

    void log(const std::string& line) {
        if (options.log_requests)
            std::cout << "demo-server:" << port << " " << line << std::endl;
    }
};

// One connection, with one asynchronous operation pending at a time. Each handler captures
// shared_from_this(), so the session lives exactly as long as something is pending or being
// handled.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, ServerCore& server)
        : m_stream(std::move(socket))
        , m_server(server) {}

    // Separate from the constructor because shared_from_this() needs an owning shared_ptr to exist
    // already.
    void start() { read_header(); }

    bool idle() const { return m_idle; }

    // Any pending read then completes with an error and comes back through its own handler, so
    // this can run more than once.
    void close() {
        boost::system::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
    }

private:
    void read_header() {
        m_idle = true;
        // A parser serves a single message, so each request gets a new one. m_buffer is kept, as
        // it may already hold the start of the next request.
        m_parser.emplace();
        limit_parser(*m_parser);
        m_stream.expires_after(idle_timeout);
        http::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_header(error); });
    }

    void on_header(beast::error_code error) {
        // From here until the next read_header(), stop_listening() leaves this connection alone.
        m_idle = false;
        if (error)
            return on_failure(error);
        const auto& header = m_parser->get();
        const auto length = m_parser->content_length();
        // Checked before "100 Continue" goes out, so a client waiting for it is refused without
        // sending the body. A chunked body declares no length and passes this check.
        if (length && *length > max_body_bytes)
            return refuse(body_too_large());
        // Such a client holds its body back until told to go on. The interim response is captured
        // by the handler because it must outlive the write.
        if (beast::iequals(header[http::field::expect], "100-continue")) {
            auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            http::async_write(m_stream, *go_on,
                              [self = shared_from_this(), go_on](beast::error_code write_error, std::size_t) {
                                  if (write_error)
                                      return self->close();
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    void read_body() {
        http::async_read(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_body(error); });
    }

    void on_failure(beast::error_code error) {
        if (auto refusal = refusal_for(error))
            return refuse(*refusal);
        close();
    }

    void on_body(beast::error_code error) {
        if (error)
            return on_failure(error);
        const auto& message = m_parser->get();
        boost::system::error_code ignored;
        const HttpRequest request =
            to_http_request(message, m_stream.socket().remote_endpoint(ignored).address().is_loopback());

        HttpResponse answer;
        try {
            // Runs to its end on the loop's thread, so other connections wait meanwhile, also
            // while the state file is locked by another instance. An exception let through would
            // leave io.run().
            answer = m_server.app.handle(request);
        } catch (const std::exception& failure) {
            answer = json_error(500, failure.what());
        }
        const std::string path(target_path(request.target));
        // The order of the conditions matters: only successful changes may advance the share. A
        // lost answer returns before the gateway share is touched.
        if (answer.status < 400 && may_lose_answer(request.method, path) && m_server.lose_next_answer()) {
            // Applied, and the answer lost: the client sees the connection go with no status line.
            m_server.log(request.method + " " + path + " " + std::to_string(answer.status) + " answer lost");
            return close();
        }
        if (answer.status < 400 && may_lose_answer(request.method, path))
            if (const auto status = m_server.next_gateway_error()) {
                // Applied, and the gateway in front gave up on the answer: its own page instead.
                m_server.log(request.method + " " + path + " " + std::to_string(answer.status) +
                             " answered " + std::to_string(*status) + " by the gateway");
                answer = gateway_error(*status);
            }
        ++m_server.answered;
        m_server.log(request.method + " " + path + " " + std::to_string(answer.status));
        // Once the server stops listening, kept-alive connections go too, so clients see it gone.
        send(answer, message.keep_alive() && m_server.listening);
    }

    void send(const HttpResponse& answer, bool keep_alive) {
        auto response =
            std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), 11);
        response->set(http::field::server, "demo-server");
        response->set(http::field::date, http_date());
        if (!answer.content_type.empty() && !answer.body.empty())
            response->set(http::field::content_type, answer.content_type);
        if (!answer.location.empty())
            response->set(http::field::location, answer.location);
        response->body() = answer.body;
        response->keep_alive(keep_alive);
        // Sets Content-Length from the body, so it has to come after the body is filled in.
        response->prepare_payload();
        m_stream.expires_after(idle_timeout);
        http::async_write(
            m_stream, *response,
            [self = shared_from_this(), response, keep_alive](beast::error_code error, std::size_t) {
                if (error)
                    return self->close();
                if (keep_alive)
                    return self->read_header();
                self->drain();
            });
    }

    // Answers an unreadable or oversized request and closes; bytes still arriving are read and
    // dropped for a moment, so the client gets the answer rather than a reset connection.
    void refuse(const HttpResponse& refusal) {
        m_server.log("refused " + std::to_string(refusal.status));
        // The rest of the request may be unread, so the connection cannot carry another one.
        send(refusal, false);
    }

    void drain() {
        boost::system::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once for the whole drain, so a client that keeps sending cannot prolong it.
        m_stream.expires_after(drain_timeout);
        drain_more();
    }

    void drain_more() {
        m_stream.async_read_some(asio::buffer(m_discard),
                                 [self = shared_from_this()](beast::error_code error, std::size_t) {
                                     if (error)
                                         return self->close();
                                     self->drain_more();
                                 });
    }

    beast::tcp_stream m_stream;
    ServerCore& m_server;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::array<char, 4096> m_discard{};
    bool m_idle = false;
};

void ServerCore::accept() {
    acceptor.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
        if (error)
            return; // the acceptor was closed
        auto session = std::make_shared<Session>(std::move(socket), *this);
        // Keeps the list from growing with every connection ever made.
        sessions.remove_if([](const std::weak_ptr<Session>& s) { return s.expired(); });
        sessions.push_back(session);
        session->start();
        accept();
    });
}

void ServerCore::stop_listening() {
    if (!listening)
        return;
    // Cleared at once, so the answer to "POST /demo/stop-listening" itself already goes out
    // without keep-alive.
    listening = false;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    // Idle kept-alive connections would let a client go on reaching this server; connections in the
    // middle of a request get their answer first and are closed after it.
    asio::post(io, [this] {
        for (auto& weak : sessions)
            if (auto session = weak.lock(); session && session->idle())
                session->close();
        sessions.clear();
    });
    log("stopped listening");
}

struct DemoServer::Impl : ServerCore {
    using ServerCore::ServerCore;
};

// On return the port accepts connections, but they wait unanswered until run() or start().
DemoServer::DemoServer(ServerOptions options)
    : m_impl(std::make_unique<Impl>(std::move(options))) {}

DemoServer::~DemoServer() {
    stop();
}

std::uint16_t DemoServer::port() const {
    return m_impl->port;
}

std::size_t DemoServer::requests_answered() const {
    return m_impl->answered;
}

// Blocks until stop(), SIGINT or SIGTERM where signals are handled, or until no work is left, as
// after listening has stopped and the last connection and timer are done.
void DemoServer::run() {
    m_impl->io.run();
}

void DemoServer::start() {
    m_impl->thread = std::thread([this] { m_impl->io.run(); });
}

// The loop is stopped before joining, or the join could wait forever. A second call finds nothing
// to join, so the destructor may follow an explicit stop(). Not for use from a handler on the
// server's own thread, which cannot join itself.
void DemoServer::stop() {
    m_impl->io.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

} // namespace demo
