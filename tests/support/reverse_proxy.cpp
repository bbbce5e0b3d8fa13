/*
 * Runs nginx as a child process on a loopback port for as long as the owning object needs it.
 * Construction makes a temporary folder; start() writes the configuration there, forks, and polls
 * the port until a connection is accepted. The folder also holds the logs, so they can be read
 * after stop(), until the destructor removes it. The shared state is m_pid, positive while there
 * is a child to reap, and m_options.port, which takes the chosen port once nginx answers.
 */
#include "support/reverse_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so the logs can be asked for before nginx
// has written them.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A port nothing listens on now; nginx binds it a moment later (a start that loses the race to
// another process is tried again on another port).
std::uint16_t free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("ReverseProxy: socket failed");
    // The port stays 0, which makes bind pick an unused one; getsockname then reads back which. No
    // listen follows, so the number is free again once the socket is closed.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    ::close(fd);
    if (!bound)
        throw std::runtime_error("ReverseProxy: no free loopback port");
    return ntohs(addr.sin_port);
}

bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return connected;
}

// As root (CI, or the mapped root of a test's network namespace) nginx would hand its temporary
// folders to "nobody", whom a namespace may not map: it runs as whoever runs the test instead.
std::string user_line() {
    if (::geteuid() != 0)
        return {};
    const passwd* user = ::getpwuid(::geteuid());
    const group* grp = ::getgrgid(::getegid());
    if (!user || !grp)
        return {};
    return std::string("user ") + user->pw_name + " " + grp->gr_name + ";\n";
}

// With daemon and master_process off, the forked pid is the one that serves, so the signals and
// waits in stop() reach it. The temporary paths lie in the folder because the built-in ones may
// not be writable for the user running the test. A read_timeout of 500ms is written as
// "proxy_read_timeout 500ms;".
std::string configuration(const fs::path& dir, std::uint16_t port, const ReverseProxy::Options& options) {
    const std::string d = dir.string();
    std::ostringstream conf;
    conf << user_line() << "daemon off;\n"
         << "master_process off;\n"
         << "pid " << d << "/nginx.pid;\n"
         << "error_log " << d << "/error.log info;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "    log_format served '$status $request_method $request_uri upstream=$upstream_status';\n"
         << "    access_log " << d << "/access.log served;\n"
         << "    client_body_temp_path " << d << "/client_body;\n"
         << "    proxy_temp_path " << d << "/proxy;\n"
         << "    fastcgi_temp_path " << d << "/fastcgi;\n"
         << "    uwsgi_temp_path " << d << "/uwsgi;\n"
         << "    scgi_temp_path " << d << "/scgi;\n"
         << "    server {\n"
         << "        listen 127.0.0.1:" << port << ";\n"
         << "        location / {\n"
         << "            proxy_pass http://127.0.0.1:" << options.upstream_port << ";\n"
         << "            proxy_http_version 1.1;\n"
         << "            proxy_set_header Connection \"\";\n"
         << "            proxy_set_header Host $http_host;\n"
         << "            proxy_connect_timeout 2s;\n"
         << "            proxy_read_timeout " << options.read_timeout.count()
         << "ms;\n"
         // A request the server took is never passed on a second time, whatever failed.
         << "            proxy_next_upstream off;\n"
         << "        }\n"
         << "    }\n"
         << "}\n";
    return conf.str();
}

} // namespace

fs::path ReverseProxy::executable() {
    // These come before PATH, since an ordinary user's PATH often lacks the sbin folders. The
    // first candidate that may be executed wins.
    std::vector<fs::path> candidates{"/usr/sbin/nginx", "/usr/local/sbin/nginx"};
    if (const char* path = std::getenv("PATH")) {
        std::istringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (!dir.empty())
                candidates.push_back(fs::path(dir) / "nginx");
    }
    for (const fs::path& candidate : candidates)
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return {};
}

ReverseProxy::ReverseProxy(Options options)
    : m_options(options) {
    if (executable().empty())
        throw std::runtime_error(
            "ReverseProxy: nginx is not installed (scripts/install-deps.sh installs it)");
    std::string dir = (fs::temp_directory_path() / "quorvel-nginx-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        throw std::runtime_error("ReverseProxy: mkdtemp failed");
    m_dir = dir;
    // A constructor that throws gets no destructor call, so a failed start has to remove its
    // folder here before passing the error on.
    try {
        start();
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
        throw;
    }
}

ReverseProxy::~ReverseProxy() {
    // nginx goes first, as it still writes into the folder; the error_code overload keeps a failed
    // removal from throwing out of the destructor.
    stop();
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
}

void ReverseProxy::start() {
    const bool choose = m_options.port == 0;
    for (int attempt = 0;; ++attempt) {
        const std::uint16_t port = choose ? free_loopback_port() : m_options.port;
        const fs::path conf = m_dir / "nginx.conf";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before nginx reads it.
        std::ofstream(conf) << configuration(m_dir, port, m_options);
        // Built before the fork: the child only calls what is safe in a copy of a threaded process.
        const std::string exe = executable().string();
        const std::string prefix = m_dir.string() + "/";
        const std::string early_log = (m_dir / "error.log").string();
        const std::string out = (m_dir / "nginx.out").string();
        std::vector<std::string> args{exe, "-p", prefix, "-c", conf.string(), "-e", early_log};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("ReverseProxy: fork failed");
        if (pid == 0) {
            // Output is redirected before closefrom(3), which also closes this extra descriptor.
            // If execv fails, _exit ends the child without running the test process's exit
            // handlers or flushing its copied buffers, and the parent sees an early exit.
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            // Not the test's sockets: a connection nginx held open would outlive the fake server's
            // closing it.
            ::closefrom(3);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        m_pid = pid;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // An early exit is reaped here and m_pid cleared, so that stop() below does not signal
            // a pid the system may have given to another process.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            if (accepts(port)) {
                m_options.port = port;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        stop();
        const std::string log = error_log();
        // Only a port chosen here is retried, after attempts 0, 1 and 2, which makes four starts
        // at most. A port the caller asked for gets one try.
        if (choose && attempt < 3 && log.find("Address already in use") != std::string::npos)
            continue;
        throw std::runtime_error("ReverseProxy: nginx did not start:\n" + log);
    }
}

void ReverseProxy::stop() {
    if (m_pid <= 0)
        return;
    // TERM is nginx's fast shutdown: it closes its connections and exits.
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    // waitpid gives 0 while the child runs and its pid once it is reaped. After 5 s SIGKILL
    // follows, which a process cannot ignore, so the blocking wait then ends.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    m_pid = -1;
}

std::uint16_t ReverseProxy::port() const {
    return m_options.port;
}

std::string ReverseProxy::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/api/v1/";
}

std::string ReverseProxy::error_log() const {
    return read_file(m_dir / "error.log") + read_file(m_dir / "nginx.out");
}

std::string ReverseProxy::access_log() const {
    return read_file(m_dir / "access.log");
}

} // namespace testsupport
