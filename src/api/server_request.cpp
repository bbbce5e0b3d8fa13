#include "api/server_request.h"

#include "api/curl_library.h"

#include "base/diagnostics.h"
#include "base/platform.h"
#include "base/settings.h"
#include "base/timing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

namespace api {

namespace {

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl::library().easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl::library().slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

struct CurlMultiDeleter {
    void operator()(CURLM* multi) const { curl::library().multi_cleanup(multi); }
};

// A handle and the error text curl writes through it. curl keeps the buffer's address between
// calls, so the buffer lives exactly as long as the handle.
struct Connection {
    CurlHandle handle;
    char error[CURL_ERROR_SIZE] = {};
};

struct Route {
    ServerOrder order = ServerOrder::PrimaryFirst;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::optional<std::chrono::milliseconds> attempt_limit;
};

struct State {
    std::optional<ServerUrls> urls;
    Route route;
    // One handle per base URL, kept for the process: its connection cache saves a TCP (and TLS)
    // handshake on every request after the first.
    std::map<std::string, std::unique_ptr<Connection>, std::less<>> connections;
    // Every transfer runs on this one, in slices, so that the thread can do the while-waiting work
    // between them. The multi handle holds the connection cache the handles share.
    std::unique_ptr<CURLM, CurlMultiDeleter> multi;
};

State& state() {
    static State s;
    return s;
}

Connection& connection_for(const std::string& base) {
    static const bool initialised = curl::library().global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        throw RequestFailure("curl_global_init failed");
    auto& connections = state().connections;
    auto it = connections.find(base);
    if (it == connections.end()) {
        CURL* raw = curl::library().easy_init();
        if (raw == nullptr)
            throw RequestFailure("curl_easy_init failed");
        auto connection = std::make_unique<Connection>();
        connection->handle.reset(raw);
        it = connections.emplace(base, std::move(connection)).first;
    }
    return *it->second;
}

CURLM* multi_handle() {
    auto& multi = state().multi;
    if (!multi) {
        multi.reset(curl::library().multi_init());
        if (!multi)
            throw RequestFailure("curl_multi_init failed");
    }
    return multi.get();
}

struct Received {
    std::string body;
    bool over_limit = false;
    int sends = 0; // how often curl was about to send the request
    std::optional<std::chrono::system_clock::time_point> date;
};

// curl sends a request again on its own when a kept connection dies before any answer, although the
// server may have read it; a second send is refused here, so each server gets a request at most once
// and the backup is asked instead.
int allow_first_send(void* user, char*, char*, int, int) {
    auto& received = *static_cast<Received*>(user);
    return ++received.sends == 1 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto& received = *static_cast<Received*>(user);
    const size_t n = size * count;
    if (received.body.size() + n > kMaxAnswerBytes) {
        received.over_limit = true;
        return 0; // anything but n makes curl abort the transfer
    }
    received.body.append(data, n);
    return n;
}

size_t collect_header(char* data, size_t size, size_t count, void* user) {
    auto& received = *static_cast<Received*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    constexpr std::string_view name = "date:";
    if (line.size() > name.size()) {
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) == name[i];
        if (same) {
            std::string_view value = line.substr(name.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
                value.remove_suffix(1);
            received.date = parse_http_date(value);
        }
    }
    return n;
}

// What is left of the time budget of the request's scope, capped by the attempt limit and the
// configured time-out; nothing is sent once it is spent.
std::chrono::milliseconds request_limit(std::chrono::milliseconds configured) {
    const Route& route = state().route;
    std::chrono::milliseconds limit = configured;
    if (route.attempt_limit)
        limit = std::min(limit, *route.attempt_limit);
    if (route.deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *route.deadline - std::chrono::steady_clock::now());
        limit = std::min(limit, left);
    }
    return limit;
}

struct Prepared {
    Method method;
    std::string path;
    std::string body;
    bool has_body;
    Delivery delivery;
    CurlList headers;
};

// Sends one prepared request to one base URL. An answer of any status is returned; a request that
// got no complete answer throws RequestFailure with curl's own text.
Answer send(const std::string& base, const Prepared& request) {
    const curl::Library& lib = curl::library();
    Connection& connection = connection_for(base);
    CURL* curl = connection.handle.get();
    lib.easy_reset(curl);

    const std::string url = base + request.path;
    char* const error = connection.error;
    error[0] = '\0';
    Received received;
    // The time-outs of core/timing.h, within the scope's budget.
    const base::Timing& timeouts = base::timing();
    const std::chrono::milliseconds total = request_limit(timeouts.requestTimeout);
    if (total.count() <= 0)
        throw RequestFailure("time budget spent before sending");
    const std::chrono::milliseconds connect = std::min(timeouts.connectTimeout, total);

    lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The server speaks HTTP/1.1 and expects the header names as written; over https curl would
    // otherwise negotiate HTTP/2, which lower-cases them and frames the GET body differently.
    lib.easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    lib.easy_setopt(curl, CURLOPT_HTTPHEADER, request.headers.get());
    lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
    lib.easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    lib.easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect_header);
    lib.easy_setopt(curl, CURLOPT_HEADERDATA, &received);
    lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(curl, CURLOPT_PREREQFUNCTION, &allow_first_send);
    lib.easy_setopt(curl, CURLOPT_PREREQDATA, &received);
    if (request.delivery == Delivery::AtMostOnce) {
        lib.easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        // Closed after its answer: kept, it would only join the lookups' cache as one more idle
        // connection per saving.
        lib.easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    }
    lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    if (request.has_body) {
        // Setting the body makes curl send it with its length; for GET the method name is then
        // overridden, which keeps the body on the wire instead of turning the request into a POST.
        lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        lib.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
        if (request.method == Method::GET)
            lib.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
    } else if (request.method == Method::GET) {
        lib.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = curl::run_transfer(lib, multi_handle(), curl, while_waiting_hook());
    long status = 0;
    lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const auto stamped = [&](Answer answer) {
        answer.server_date = received.date;
        answer.received_at = std::chrono::system_clock::now();
        return answer;
    };
    // The server did answer (and may have acted): an oversized body is the caller's failure to
    // read, not a reason to ask the backup.
    if (received.over_limit) {
        Answer answer;
        answer.status = status;
        answer.body_over_limit = true;
        answer.body_complete = false;
        return stamped(std::move(answer));
    }
    const std::string failure =
        rc == CURLE_OK ? std::string()
                       : (error[0] != '\0' ? std::string(error) : std::string(lib.easy_strerror(rc)));
    // A status line means the server has the request: a body that broke off after it leaves a change
    // made all the same, so it is this server's answer and never a reason to send the change again.
    if (status != 0) {
        Answer answer;
        answer.status = status;
        answer.body = std::move(received.body);
        answer.body_complete = rc == CURLE_OK;
        return stamped(std::move(answer));
    }
    // curl calls the pre-request hook once the connection stands, just before the request leaves:
    // from then on the server may have it.
    throw RequestFailure(failure, received.sends > 0);
}

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

std::string encode_value(const FieldValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return encode_component(*text);
    if (const auto* number = std::get_if<long long>(&value))
        return std::to_string(*number);
    return encode_component(format_local_datetime(std::get<LocalDateTime>(value).when));
}

} // namespace

std::string encode_component(std::string_view utf8) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string format_local_datetime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(when);
    const auto micros = duration_cast<microseconds>(when - seconds).count();
    const std::tm local = base::local_time(system_clock::to_time_t(seconds));
    char text[64];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    if (micros != 0)
        std::snprintf(text + n, sizeof text - n, ".%06lld", static_cast<long long>(micros));
    return text;
}

std::string form_encode(const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        body += encode_component(name);
        body += '=';
        body += encode_value(value);
    }
    return body;
}

void set_server_urls(ServerUrls urls) {
    state().urls = std::move(urls);
}

ServerUrls server_urls() {
    if (state().urls)
        return *state().urls;
    return ServerUrls{base::settings().api_url, base::settings().api_url_bk};
}

Answer serverRequest(Method method, std::string_view path, const Fields& fields,
                     const std::optional<std::string>& token, const std::optional<std::string>& tag,
                     bool backup_allowed, Delivery delivery) {
    // The token comes from a server answer; a line break in it would smuggle in headers of its own.
    if (token && token->find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument("session token contains a line break");

    Prepared request{
        method, std::string(path), form_encode(fields), !fields.empty() || method == Method::POST, delivery,
        nullptr};
    const curl::Library& lib = curl::library();
    curl_slist* headers =
        lib.slist_append(nullptr, "Content-type: application/x-www-form-urlencoded; charset=UTF-8");
    if (token)
        headers = lib.slist_append(headers, ("Authorization: Token " + *token).c_str());
    // Bodies are small and the server answers at once; waiting for a 100 reply would only add a
    // round trip (and a second one of delay with servers that do not send it).
    headers = lib.slist_append(headers, "Expect:");
    request.headers.reset(headers);

    // The hook of a waiting request runs window messages, and a handler among them may ask for a
    // request of its own: it is refused before anything is sent, as no connection was made.
    if (transfer_waiting())
        throw RequestFailure("another request is waiting on this thread");
    const ServerUrls urls = server_urls();
    const WaitSpan wait;
    const ServerOrder order = state().route.order;
    const bool backup_first = order != ServerOrder::PrimaryFirst;
    const std::string& first = backup_first ? urls.backup : urls.primary;
    const Server first_server = backup_first ? Server::Backup : Server::Primary;
    bool firstTook = false;
    try {
        Answer answer = send(first, request);
        answer.server = first_server;
        return answer;
    } catch (const RequestFailure& failure) {
        if (tag)
            base::diagnostic(*tag, failure.what());
        // A change a server took is looked up before it goes anywhere else.
        const bool taken_change = delivery == Delivery::AtMostOnce && failure.primary_took;
        if (!backup_allowed || order == ServerOrder::BackupOnly || taken_change) {
            if (backup_first)
                throw RequestFailure(failure.what(), false, failure.primary_took);
            throw RequestFailure(failure.what(), failure.primary_took, false);
        }
        firstTook = failure.primary_took;
    }
    const std::string& second = backup_first ? urls.primary : urls.backup;
    try {
        Answer answer = send(second, request);
        answer.server = backup_first ? Server::Primary : Server::Backup;
        answer.primary_took = !backup_first && firstTook;
        return answer;
    } catch (const RequestFailure& failure) {
        if (backup_first)
            throw RequestFailure(failure.what(), failure.primary_took, firstTook);
        throw RequestFailure(failure.what(), firstTook, failure.primary_took);
    }
}

struct RouteScope::Saved {
    Route route;
};

RouteScope::RouteScope(ServerOrder order, std::optional<std::chrono::steady_clock::time_point> deadline,
                       std::optional<std::chrono::milliseconds> attempt_limit)
    : m_saved(std::make_unique<Saved>(Saved{state().route})) {
    Route& route = state().route;
    route.order = order;
    // An inner scope never lends more time than the outer one has.
    if (deadline && (!route.deadline || *deadline < *route.deadline))
        route.deadline = deadline;
    if (attempt_limit)
        route.attempt_limit = attempt_limit;
}

RouteScope::~RouteScope() {
    state().route = m_saved->route;
}

namespace {
// IMF-fixdate without its weekday: "06 Nov 1994 08:49:37 GMT".
std::string imf_fixdate_tail(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const sys_days day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<seconds>(when - day)};
    char text[40];
    std::snprintf(text, sizeof text, "%02u %s %04d %02d:%02d:%02d GMT", static_cast<unsigned>(date.day()),
                  months[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}
} // namespace

std::optional<std::chrono::system_clock::time_point> parse_http_date(std::string_view text) {
    // libcurl reads the three forms HTTP allows (IMF-fixdate, RFC 850, asctime). Without it there is
    // no answer to read a date from either.
    const curl::Library* lib = curl::library_if_loadable();
    if (!lib || text.empty() || text.size() > 64)
        return std::nullopt;
    const std::string copy(text); // curl_getdate wants a terminated string
    const std::time_t when = lib->getdate(copy.c_str(), nullptr);
    if (when == -1)
        return std::nullopt;
    const auto time = std::chrono::system_clock::from_time_t(when);
    // curl rolls a day past the month's end over ("30 Feb" is 1 Mar); the form servers send must
    // write back as it came, weekday aside, or it named no real day.
    constexpr std::string_view gmt = " GMT";
    if (text.size() == 29 && text.substr(25) == gmt && imf_fixdate_tail(time) != text.substr(5))
        return std::nullopt;
    return time;
}

} // namespace api
