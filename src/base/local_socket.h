#pragma once
// A stream socket of the user's own at a path (POSIX only; Windows has named pipes): what one
// program listens on for later starts in its folder, with no toolkit's network library behind it,
// which would be loaded before the login window for this one socket.
#include <chrono>
#include <string>
#include <string_view>

namespace base {

class LocalSocket {
public:
    // Listens at `path`, read and write for the owner alone from the moment the name exists: bound in a
    // private folder beside it, restricted, then moved to the name, replacing whatever socket a crashed
    // run left there. Never blocks in accept(). On failure the socket is invalid and `error` says why.
    static LocalSocket listen(const std::string& path, std::string& error);

    // Connects to `path` and writes all of `bytes` before `timeout`; false when that could not be done.
    static bool send(const std::string& path, std::string_view bytes, std::chrono::milliseconds timeout);

    LocalSocket() = default;
    LocalSocket(LocalSocket&& other) noexcept;
    LocalSocket& operator=(LocalSocket&& other) noexcept;
    ~LocalSocket();
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    bool valid() const { return m_fd >= 0; }
    // For an event loop's read notifier.
    int descriptor() const { return m_fd; }

    // A listening socket's next waiting connection (non-blocking), or an invalid one when none waits.
    LocalSocket accept() const;

    enum class Read { Some, Nothing, Ended };
    // Appends what has arrived, at most `most` bytes, without waiting: Ended when the peer closed or
    // the connection failed.
    Read read(std::string& into, std::size_t most) const;

    void close();

private:
    explicit LocalSocket(int fd)
        : m_fd(fd) {}
    int m_fd = -1;
    std::string m_path; // a listening socket's name, removed when it closes
};

} // namespace base
