// A geometry file's bytes, whatever is on disk: parsed or refused; a parsed geometry writes out
// and reads back unchanged.
#include "windows/window_geometry.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = windows::parse_geometry(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed)
        return 0;
    const auto again = windows::parse_geometry(windows::format_geometry(*parsed));
    if (!again || *again != *parsed)
        std::abort();
    return 0;
}
