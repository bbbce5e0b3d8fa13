/*
 * Wraps a Unix-domain stream socket: listen() publishes one under a path, accept() and read()
 * serve the connections made to it, and send() is the other end, a single connect and write. Each
 * LocalSocket owns its descriptor and closes it when destroyed; one made by listen() also owns its
 * name, which is removed with it. The descriptors are non-blocking, so accept() and read() return
 * at once, while send() waits with poll() up to its deadline.
 */
#include "base/local_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <utility>

namespace base {

namespace {

std::string system_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool address_of(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The length must stay below sun_path's size, not equal it: the zeroed address then keeps a
    // terminating null after the copy.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

int stream_socket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Waits for `events` on `fd` until `until`; false when the time ran out or the wait failed.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point until) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // Counts whole milliseconds: with 0.9 ms left the cast gives 0 and the wait ends. Each
        // turn recomputes the rest, so an interrupted poll() does not extend the deadline.
        if (left.count() <= 0)
            return false;
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return (watched.revents & events) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

LocalSocket LocalSocket::listen(const std::string& path, std::string& error) {
    sockaddr_un final{};
    if (!address_of(path, final)) {
        error = path + ": the name is too long for a socket";
        return {};
    }
    // The private folder beside the name: mkdtemp makes it for the owner alone, so that nobody can
    // connect before the socket's own rights are narrowed.
    const std::filesystem::path name(path);
    // For "/run/app/door" the template is "/run/app/door.XXXXXX": a folder in the same directory,
    // since rename() cannot move the socket across file systems.
    std::string folder =
        (name.has_parent_path() ? name.parent_path() / "" : std::filesystem::path()).string() +
        name.filename().string() + ".XXXXXX";
    if (!::mkdtemp(folder.data())) {
        error = system_text(folder.c_str());
        return {};
    }
    const std::string bound = folder + "/s";
    LocalSocket socket(stream_socket());
    sockaddr_un address{};
    if (!socket.valid())
        error = system_text("socket");
    else if (!address_of(bound, address))
        error = bound + ": the name is too long for a socket";
    else if (::bind(socket.m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        error = system_text("bind");
    else if (::chmod(bound.c_str(), S_IRUSR | S_IWUSR) != 0)
        error = system_text("chmod");
    else if (::listen(socket.m_fd, SOMAXCONN) != 0)
        error = system_text("listen");
    else if (::rename(bound.c_str(), path.c_str()) != 0)
        error = system_text("rename");
    // The text decides here whether the chain succeeded, so error must be empty when listen() is
    // called.
    if (!error.empty()) {
        ::unlink(bound.c_str());
        socket.close();
    } else {
        // Set only after the rename, so that closing a socket that failed earlier leaves whatever
        // stands at path alone.
        socket.m_path = path;
    }
    ::rmdir(folder.c_str());
    return socket;
}

bool LocalSocket::send(const std::string& path, std::string_view bytes, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    sockaddr_un address{};
    if (!address_of(path, address))
        return false;
    LocalSocket socket(stream_socket());
    if (!socket.valid())
        return false;
    if (::connect(socket.m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A full backlog: the listener is busy, the connection completes when it accepts.
        if (errno != EAGAIN && errno != EINPROGRESS)
            return false;
        int failure = 0;
        socklen_t size = sizeof failure;
        if (!wait_for(socket.m_fd, POLLOUT, until) ||
            ::getsockopt(socket.m_fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0)
            return false;
    }
    while (!bytes.empty()) {
        const auto sent = ::send(socket.m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0)
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        else if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else if (!bytes.empty() && !wait_for(socket.m_fd, POLLOUT, until))
            return false;
    }
    return true;
}

LocalSocket::LocalSocket(LocalSocket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path)) {}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
    if (this != &other) {
        // Releases the old socket first, its name included. The source is then left with -1, at
        // which close() returns early, so it cannot remove the name it handed over.
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

LocalSocket::~LocalSocket() {
    close();
}

// A failed accept4() gives -1, hence an invalid socket. A connection has no m_path, so closing it
// leaves the listener's name in place.
LocalSocket LocalSocket::accept() const {
    return LocalSocket(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}

LocalSocket::Read LocalSocket::read(std::string& into, std::size_t most) const {
    char bytes[256];
    // One call takes at most 256 bytes, so a longer message needs further calls until Nothing or
    // Ended. The limit passed in must be above 0: receiving no bytes returns 0, which reads as
    // Ended.
    const auto got = ::recv(m_fd, bytes, std::min(most, sizeof bytes), 0);
    if (got > 0) {
        into.append(bytes, static_cast<std::size_t>(got));
        return Read::Some;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return Read::Nothing;
    return Read::Ended;
}

void LocalSocket::close() {
    if (m_fd < 0)
        return;
    ::close(std::exchange(m_fd, -1));
    if (!m_path.empty())
        ::unlink(std::exchange(m_path, {}).c_str());
}

} // namespace base
