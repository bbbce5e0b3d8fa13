#pragma once
// The demo server reached through the program's own requests: its API's address and the JSON of an
// answer.
#include "api/endpoints.h"
#include "api/readers.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace demotest {

inline std::string base_url(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/api/v1/";
}

inline nlohmann::json body_of(const api::Answer& answer) {
    return api::parse_json_object(answer.body);
}

} // namespace demotest
