#pragma once
// The wire: base URLs, headers, form bodies and failover live here and nowhere else.
#include "api/answer.h"
#include "api/waiting.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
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

// Sends one request: to the primary, and once to the backup when no status line came from the
// primary (after writing "<tag> <failure>" to standard output when a tag is given) unless
// backup_allowed is false. Returns the answer of any status; throws RequestFailure when no server answered.
// Each server receives the request at most once. Always HTTP/1.1.
// A change (Delivery::AtMostOnce) goes to the second server only when the first was not reached:
// once a server has taken it, sending it elsewhere blind could make it twice, so the failure is
// thrown for the caller to look the change up first.
// Each request is a wait of its own unless a WaitSpan is open (waiting.h); while it waits for the
// network the thread runs the while-waiting hook, and a request asked for from within that hook is
// refused as not sent.
// Single-threaded: the connections are kept between calls. A token holding a line break is refused
// with std::invalid_argument before anything is sent.
Answer serverRequest(Method method, std::string_view path, const Fields& fields,
                     const std::optional<std::string>& token, const std::optional<std::string>& tag,
                     bool backup_allowed = true, Delivery delivery = Delivery::AtMostOnce);

// Which servers a request goes to, and by when it must be done, for the requests made while a
// RouteScope lives (one thread: the scopes nest like the calls). A change's look-up asks the server
// that did not just fail first; the one send after a look-up goes to the backup alone; a change with
// its look-ups and its backup send keeps to one time budget.
enum class ServerOrder { PrimaryFirst, BackupFirst, BackupOnly };
class RouteScope {
public:
    RouteScope(ServerOrder order,
               std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
               std::optional<std::chrono::milliseconds> attempt_limit = std::nullopt);
    ~RouteScope();
    RouteScope(const RouteScope&) = delete;
    RouteScope& operator=(const RouteScope&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

// Reads an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT", or the RFC 850 and asctime forms) through
// libcurl; nullopt for anything else, or when libcurl cannot be loaded.
std::optional<std::chrono::system_clock::time_point> parse_http_date(std::string_view text);

} // namespace api
