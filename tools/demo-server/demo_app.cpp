#include "demo_app.h"

#include "api.h"
#include "form.h"
#include "pages.h"

#include "api/json_reading.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace demo {

namespace {

// Held by one instance from reading the state file to writing it back. A primary and a backup share
// the file; without it, two changes answered at the same moment each start from the same file and
// the second one written takes the first one's change away. A file of its own beside the state, as
// the state file is replaced whole by every write.
class StateFileLock {
public:
    explicit StateFileLock(const std::optional<std::filesystem::path>& state_file) {
        if (!state_file)
            return;
        std::filesystem::path path = *state_file;
        path += ".lock";
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(m_fd);
            throw std::system_error(error, std::generic_category(), "cannot lock " + path.string());
        }
    }
    ~StateFileLock() {
        if (m_fd >= 0)
            ::close(m_fd); // lets go of the lock
    }
    StateFileLock(const StateFileLock&) = delete;
    StateFileLock& operator=(const StateFileLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace

DemoApp::DemoApp(std::optional<std::filesystem::path> state_file)
    : m_state(DemoState::seeded(Clock::now()))
    , m_state_file(std::move(state_file)) {
    if (!m_state_file)
        return;
    // Two instances started together: one seeds the file, the other reads it.
    const StateFileLock lock(m_state_file);
    if (std::filesystem::exists(*m_state_file))
        load();
    else
        save();
}

void DemoApp::load() {
    if (!m_state_file || !std::filesystem::exists(*m_state_file))
        return;
    // Read whole every time: the other instance may have written it within the file system's clock
    // tick, with the same size, so neither its time nor its size tells a change.
    std::ifstream in(*m_state_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Bounded like every answer the program reads: the file is shared with another instance.
    m_state = DemoState::from_json(api::parse_bounded_json(text.str()));
}

void DemoApp::save() {
    if (!m_state_file)
        return;
    // Written aside and renamed, so the other instance never reads half a file.
    std::filesystem::path temporary = *m_state_file;
    temporary += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.is_open())
            throw std::runtime_error("cannot create " + temporary.string());
        out << m_state.to_json().dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, *m_state_file);
}

namespace {

// A demo switch set while running: "percent=N" from this machine, 0 to 100.
HttpResponse share_switch(const HttpRequest& request, const std::function<void(int)>& apply,
                          const char* name) {
    if (request.method != "POST")
        return json_error(405, "Method \"" + request.method + "\" not allowed.");
    if (!request.from_loopback)
        return json_error(403, "only from this machine");
    const auto form = parse_form(request.body);
    int share = -1;
    if (form) {
        const auto percent = form->find("percent");
        if (percent != form->end() && !percent->second.empty() && percent->second.size() <= 3 &&
            percent->second.find_first_not_of("0123456789") == std::string::npos)
            share = std::stoi(percent->second);
    }
    if (share < 0 || share > 100)
        return json_error(400, "percent must be a whole number from 0 to 100");
    if (apply)
        apply(share);
    return json_response(200, {{name, share}});
}

} // namespace

HttpResponse DemoApp::handle(const HttpRequest& request) {
    std::optional<StateFileLock> lock;
    try {
        lock.emplace(m_state_file);
        load();
    } catch (const std::exception& error) {
        return json_error(500, std::string("state file unreadable: ") + error.what());
    }

    // A change counts only once it is in the state file: when writing fails, the change is undone
    // and the client is told of a failure that really left nothing behind (so a retry saves once).
    std::optional<DemoState> before;
    if (request.method == "POST" && m_state_file)
        before = m_state;

    const std::string_view path = target_path(request.target);
    const std::string_view api_prefix = "/api/v1/";
    HttpResponse response;
    if (path.substr(0, api_prefix.size()) == api_prefix) {
        ApiContext context{m_state, Clock::now(), on_request_created, history_length};
        response = handle_api(context, request, path.substr(api_prefix.size()));
    } else if (path == "/demo/stop-listening") {
        if (request.method != "POST")
            return json_error(405, "Method \"" + request.method + "\" not allowed.");
        if (!request.from_loopback)
            return json_error(403, "only from this machine");
        if (on_stop_listening)
            on_stop_listening();
        return json_response(200, {{"listening", false}});
    } else if (path == "/demo/lose-answers") {
        return share_switch(request, on_lose_answers, "lose_answers_percent");
    } else if (path == "/demo/gateway-errors") {
        return share_switch(request, on_gateway_errors, "gateway_errors_percent");
    } else if (auto page = handle_page(m_state, request, Clock::now())) {
        response = std::move(*page);
    } else {
        return json_error(404, "Not found.");
    }

    if (request.method == "POST" && response.status < 400) {
        try {
            save();
        } catch (const std::exception& error) {
            if (before)
                m_state = std::move(*before);
            return json_error(500, std::string("state file not written: ") + error.what());
        }
    }
    return response;
}

bool DemoApp::auto_confirm(const std::string& login, long long id, const std::string& phone) {
    try {
        const StateFileLock lock(m_state_file);
        load();
        Store* store = m_state.store_by_login(login);
        if (!store)
            return false;
        DemoState before = m_state;
        m_state.confirm_request(*store, id, phone, Clock::now());
        try {
            save();
        } catch (const std::exception&) {
            m_state = std::move(before);
            throw;
        }
        return true;
    } catch (const std::exception&) {
        // Answered, cancelled or declined in the meantime: nothing left to confirm.
        return false;
    }
}

} // namespace demo
