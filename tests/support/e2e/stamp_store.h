#pragma once
// The login and the store record of a hand-typed stamp store, as the end-to-end tests' servers
// answer them: one place, so that the tests of each flow script only what their flow needs.
#include "support/fake_server.h"

#include <nlohmann/json.hpp>

namespace e2e {

inline void script_stamp_store(testsupport::FakeServer& server) {
    server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
    server.on("GET", "stores/me/",
              {200, nlohmann::json{{"pos_use", false},
                                   {"saving_method", 0},
                                   {"saving_way", "3"},
                                   {"min_use_point", 100},
                                   {"max_use_point", 5000},
                                   {"home_button_use", false},
                                   {"tablet_division", "sales"},
                                   {"status", "n"},
                                   {"account", 57}}
                        .dump()});
}

} // namespace e2e
