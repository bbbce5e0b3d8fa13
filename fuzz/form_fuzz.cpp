// The program's form encoder against the server's decoder: any fields, any bytes, come out as
// they went in. The decoder alone must also take any body without harm.
#include "api/server_request.h"
#include "form.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace {

// Splits the input at NUL bytes into name, value, name, value, ...
api::Fields fields_of(std::string_view input) {
    api::Fields fields;
    std::string pending;
    bool have_name = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i < input.size() && input[i] != '\0')
            continue;
        std::string piece(input.substr(start, i - start));
        start = i + 1;
        if (!have_name) {
            pending = std::move(piece);
            have_name = true;
        } else {
            fields.emplace_back(std::move(pending), std::move(piece));
            have_name = false;
        }
    }
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    demo::parse_form(input);

    const auto decoded = demo::percent_decode(api::encode_component(input));
    if (!decoded || *decoded != input)
        std::abort();

    const api::Fields fields = fields_of(input);
    std::map<std::string, std::string> expected;
    for (const auto& [name, value] : fields)
        expected[name] = std::get<std::string>(value); // a later field of the same name wins
    const auto parsed = demo::parse_form(api::form_encode(fields));
    if (!parsed || *parsed != expected)
        std::abort();
    return 0;
}
