#pragma once
// Everything the demo server answers, without the network: the API, the HTML pages, the demo's own
// controls, and the optional state file that a primary and a backup instance share.
#include "demo_state.h"
#include "http_types.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace demo {

class DemoApp {
public:
    // With a state file, the state is read from it (seeded and written when the file is missing)
    // and written back after every change, under a lock that instances sharing the file take in
    // turn ("<file>.lock"); throws std::exception when the file cannot be read.
    explicit DemoApp(std::optional<std::filesystem::path> state_file = std::nullopt);

    HttpResponse handle(const HttpRequest& request);

    // Confirms a tablet request for the given phone number if it is still waiting; reports whether
    // it did.
    bool auto_confirm(const std::string& login, long long id, const std::string& phone);

    // Told of every new tablet saving request (store login ID, request id).
    std::function<void(const std::string&, long long)> on_request_created;
    // Asked to stop accepting connections, by "POST /demo/stop-listening".
    std::function<void()> on_stop_listening;
    // Told the share of change requests whose answer is to be lost, by "POST /demo/lose-answers".
    std::function<void(int)> on_lose_answers;
    // Told the share of change requests to answer with a gateway's error, by "POST /demo/gateway-errors".
    std::function<void(int)> on_gateway_errors;

    DemoState& state() { return m_state; }
    std::size_t history_length = 20; // savings listed by a history look-up at most

private:
    void load();
    void save();

    DemoState m_state;
    std::optional<std::filesystem::path> m_state_file;
};

} // namespace demo
