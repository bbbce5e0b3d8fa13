// Every answer reader on bytes of any shape: a reader may refuse (ReadFailure), never crash, hang
// or throw anything else. A new reader is one more line in the table.
#include "api/list_readers.h"
#include "api/readers.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace {

using BodyReader = std::function<void(std::string_view)>;
using ValueReader = std::function<void(const nlohmann::json&)>;

const BodyReader kBodyReaders[] = {
    [](std::string_view body) { api::parse_json_object(body); },
    [](std::string_view body) { api::parse_bounded_json(body).dump(); },
    [](std::string_view body) { api::read_token(body); },
    [](std::string_view text) { api::server_time_display(text); },
    [](std::string_view body) { api::read_point_saving(body); },
    [](std::string_view body) { api::read_point_using(body); },
    [](std::string_view body) { api::read_point_info(body); },
    [](std::string_view body) { api::read_tablet_request(body); },
    [](std::string_view body) { api::read_stamp_poll(body); },
    [](std::string_view body) { api::read_point_poll(body); },
    [](std::string_view body) { api::read_coupon_state(body); },
};

// Readers of one member: given every member of the parsed object, and the whole value.
const ValueReader kValueReaders[] = {
    [](const nlohmann::json& value) { api::read_id(value); },
    [](const nlohmann::json& value) { api::lenient_number(value); },
    [](const nlohmann::json& value) {
        if (value.is_string())
            api::server_time_display(value.get_ref<const std::string&>());
    },
    [](const nlohmann::json& value) { api::read_store_record(value); },
    [](const nlohmann::json& value) { api::lookup_count(value); },
    [](const nlohmann::json& value) { api::lookup_results(value); },
    [](const nlohmann::json& value) { api::read_coupon_entry(value); },
    [](const nlohmann::json& value) { api::read_visit_entry(value); },
    [](const nlohmann::json& value) { api::read_deal_entry(value); },
};

template <typename Reader, typename Input> void run(const Reader& reader, const Input& input) {
    try {
        reader(input);
    } catch (const api::ReadFailure&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (const auto& reader : kBodyReaders)
        run(reader, body);

    // The readers of one member only ever see trees of this parse, bounded in depth.
    nlohmann::json value;
    try {
        value = api::parse_bounded_json(body);
    } catch (const api::ReadFailure&) {
        return 0;
    }
    for (const auto& reader : kValueReaders) {
        run(reader, value);
        if (value.is_structured())
            for (const auto& member : value)
                run(reader, member);
    }
    return 0;
}
