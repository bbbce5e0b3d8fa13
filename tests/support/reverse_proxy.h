#pragma once
// Debian's nginx as the gateway in front of a test's server, as loyalty services run one: an
// unprivileged process of the test's own (its prefix, configuration, pid and logs in a temporary
// folder), listening on loopback and passing every request once to the server behind it. Its read
// time-out is set shorter than a slow answer a test scripts, so that it answers 504 after the server
// took the change.
//
//   testsupport::FakeServer server;
//   server.on("POST", "saving/", {200, "{}", 3s});
//   testsupport::ReverseProxy gateway({.upstream_port = server.port(), .read_timeout = 1s});
//   // requests to gateway.base_url(): a 504 from nginx after 1 s, the saving made once behind it
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

class ReverseProxy {
public:
    struct Options {
        std::uint16_t upstream_port = 0; // the server behind, on 127.0.0.1
        std::chrono::milliseconds read_timeout{1000};
        std::uint16_t port = 0; // where it listens on 127.0.0.1; 0: a free port
    };

    // Starts nginx and returns once it accepts connections; throws std::runtime_error with nginx's
    // error log when it does not start within 10 s.
    explicit ReverseProxy(Options options);
    ~ReverseProxy(); // stops it
    ReverseProxy(const ReverseProxy&) = delete;
    ReverseProxy& operator=(const ReverseProxy&) = delete;

    std::uint16_t port() const;
    std::string base_url() const; // "http://127.0.0.1:<port>/api/v1/"
    // Ends nginx and waits for it; nothing listens on the port afterwards. Called by the destructor.
    void stop();
    // nginx's own log of the run (its errors and the upstream time-outs) and the requests it served
    // (one line each: status, method and target).
    std::string error_log() const;
    std::string access_log() const;

    // Where nginx is installed ("/usr/sbin/nginx"), or empty when it is not.
    static std::filesystem::path executable();

private:
    void start();

    Options m_options;
    std::filesystem::path m_dir;
    int m_pid = -1;
};

} // namespace testsupport
