#pragma once
// The HTML side of the demo: the customer tablet of each store, the store management pages the
// program opens in its web window, and an index of both.
#include "demo_state.h"
#include "http_types.h"

#include <string_view>

namespace demo {

// Answers "/", "/tablet/..." and "/manage/..."; nothing for any other path.
std::optional<HttpResponse> handle_page(DemoState& state, const HttpRequest& request, Clock::time_point now);

} // namespace demo
