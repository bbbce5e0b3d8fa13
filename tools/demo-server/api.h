#pragma once
// The loyalty API under "/api/v1/": one JSON answer per request, errors as {"detail": ...}.
#include "demo_state.h"
#include "http_types.h"

#include <functional>
#include <string_view>

namespace demo {

struct ApiContext {
    DemoState& state;
    Clock::time_point now;
    // Told of every new tablet saving request (store login ID, request id).
    std::function<void(const std::string&, long long)> request_created;
    std::size_t history_length = 20; // savings listed by a history look-up at most
};

// `path` is what follows "/api/v1/", without the query string.
HttpResponse handle_api(ApiContext& context, const HttpRequest& request, std::string_view path);

} // namespace demo
