#pragma once
// The demo loyalty server on 127.0.0.1: one thread, keep-alive connections, bodies capped.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace demo {

struct ServerOptions {
    std::uint16_t port = 0; // 0: any free port
    std::optional<std::filesystem::path> state_file;
    // Confirms every tablet request with this phone number after `auto_confirm_after`.
    std::optional<std::string> auto_confirm_phone;
    std::chrono::milliseconds auto_confirm_after{3000};
    // SIGUSR1 stops listening, SIGUSR2 listens again, SIGINT and SIGTERM end run().
    bool handle_signals = false;
    bool log_requests = false; // one line per request on standard output, never a header or a body
    // The share (0-100) of change requests (savings, uses, tablet requests) that are applied and then
    // left unanswered: the connection closes with no status line, as when an answer is lost on the
    // way. "POST /demo/lose-answers" with "percent=N" changes it while running.
    int lose_answers_percent = 0;
    // The share (0-100) of change requests that are applied and then answered by a gateway's 502,
    // 503 and 504 in turn (its HTML page), as when the gateway in front of a server gives up on the
    // server's answer. "POST /demo/gateway-errors" with "percent=N" changes it while running.
    int gateway_errors_percent = 0;
    // How many savings a history look-up lists at most, newest first.
    std::size_t history_length = 20;
};

// Whether an API path names a change whose answer the lose-answers switch may drop. Look-ups, polls
// and cancels are always answered, so that a double can be found and cancelled.
bool may_lose_answer(std::string_view method, std::string_view path);

class DemoServer {
public:
    // Binds at once, so that port() is known; throws std::exception when the port is taken.
    explicit DemoServer(ServerOptions options);
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    std::uint16_t port() const;
    // Requests answered so far, so that a test can tell which of two instances answered.
    std::size_t requests_answered() const;

    void run();   // serves on the calling thread until stop()
    void start(); // serves on a thread of its own
    void stop();  // from any thread; joins the thread of start()

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace demo
