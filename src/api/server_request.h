#pragma once
// The wire: base URLs, headers, form bodies and failover live here and nowhere else.
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace api {

enum class Method { GET, POST };

// A local wall-clock time, encoded as "YYYY-MM-DD HH:MM:SS.ffffff" (without ".ffffff" when the
// microseconds are 0) in the machine's local time zone.
struct LocalDateTime {
    std::chrono::system_clock::time_point when;
};

using FieldValue = std::variant<std::string, long long, LocalDateTime>;
using Fields = std::vector<std::pair<std::string, FieldValue>>;

// Answers of this API are a few KiB; anything near this size is a broken or hostile server, and
// reading on would only grow the program's memory.
inline constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

// An answer from whichever server answered, of any status. A body longer than kMaxAnswerBytes is
// not kept: `body` stays empty, so no reader can take a piece of it for the whole, and
// `body_over_limit` says why.
struct Answer {
    long status = 0;
    std::string body;
    bool body_over_limit = false;
};

// Whether a request may go out on a connection kept from an earlier answer. No request is ever
// sent twice to one server: when a connection dies before an answer, the backup is asked instead.
// A kept connection can also be closed by the server just as a request leaves, which would send a
// saving, use or cancel to the backup without need; AtMostOnce requests therefore always go out on
// a fresh connection. Repeatable ones (lookups, polls) keep the saved handshake.
enum class Delivery { AtMostOnce, Repeatable };

// Neither server could be reached (or the backup was not allowed); what() is the client's text.
class RequestFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// application/x-www-form-urlencoded with the server's exact byte rules.
std::string encode_component(std::string_view utf8);
std::string format_local_datetime(std::chrono::system_clock::time_point when);
std::string form_encode(const Fields& fields);

// Base URLs of the primary and the backup server; by default the build's API_URL and API_URL_BK
// (the executable links quorvel_config or quorvel_config_fixture). Tests point them at a fake server.
struct ServerUrls {
    std::string primary;
    std::string backup;
};
void set_server_urls(ServerUrls urls);
ServerUrls server_urls();

// Sends one request: to the primary, and once to the backup when the primary cannot be reached
// (after writing "<tag> <failure>" to standard output when a tag is given) unless backup_allowed
// is false. Returns the answer of any status; throws RequestFailure when no server answered.
// Each server receives the request at most once. Always HTTP/1.1.
// Single-threaded: the connections are kept between calls. A token holding a line break is refused
// with std::invalid_argument before anything is sent.
Answer serverRequest(Method method, std::string_view path, const Fields& fields,
                     const std::optional<std::string>& token, const std::optional<std::string>& tag,
                     bool backup_allowed = true, Delivery delivery = Delivery::AtMostOnce);

} // namespace api
