#pragma once
// What a request gives back: the answer of any status, or the failure when no status line came.
// Apart from the request code, so that the client library's loader can throw the same failure
// without knowing how requests are made.
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace api {

// Answers of this API are a few KiB; anything near this size is a broken or hostile server, and
// reading on would only grow the program's memory.
inline constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

enum class Server { Primary, Backup };

// An answer from whichever server answered, of any status. A body longer than kMaxAnswerBytes is
// not kept: `body` stays empty, so no reader can take a piece of it for the whole, and
// `body_over_limit` says why. Once a status line has arrived the server has the request: an answer
// whose body then broke off or timed out is still its answer (`body_complete` false, `body` what
// came), and the backup is not asked.
struct Answer {
    long status = 0;
    std::string body;
    bool body_over_limit = false;
    bool body_complete = true;
    Server server = Server::Primary;
    // The primary took the request (a connection was made and the request went out) but no status
    // line came, so the backup was asked: the primary may have acted on it as well. Only a request
    // that changes nothing (Delivery::Repeatable) goes on to the backup that way.
    bool primary_took = false;
    // The server's clock when it answered (its "Date" header), and the local clock when the answer
    // came: a change's look-up reads the server's times through the difference.
    std::optional<std::chrono::system_clock::time_point> server_date;
    std::chrono::system_clock::time_point received_at{};
};

// Whether a request may go out on a connection kept from an earlier answer. No request is ever
// sent twice to one server: when a connection dies before an answer, the backup is asked instead.
// A kept connection can also be closed by the server just as a request leaves, which would send a
// saving, use or cancel to the backup without need; AtMostOnce requests therefore always go out on
// a fresh connection. Repeatable ones (lookups, polls) keep the saved handshake.
enum class Delivery { AtMostOnce, Repeatable };

// No status line came from any server asked; what() is the client's text. Whether a server took
// the request tells staff whether the change was not made or its outcome is unknown.
class RequestFailure : public std::runtime_error {
public:
    explicit RequestFailure(const std::string& what, bool primaryTook = false, bool backupTook = false)
        : std::runtime_error(what)
        , primary_took(primaryTook)
        , backup_took(backupTook) {}
    // No connection could be made to any server asked: nothing reached a server.
    bool not_sent() const { return !primary_took && !backup_took; }
    bool primary_took;
    bool backup_took;
};

} // namespace api
