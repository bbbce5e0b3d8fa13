// The remembered-login file's bytes, whatever is on disk: parsed or refused, and what is parsed
// is a line of text that writing it back reproduces.
#include "credentials/remembered_login.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto parsed = credentials::parse_remembered_line(bytes);
    if (!parsed)
        return 0;
    if (parsed->id.contains(QLatin1Char('\n')) || parsed->id.contains(QLatin1Char('=')))
        std::abort();
    // What the program would write for this ID reads back as the same ID and no password.
    const auto again = credentials::parse_remembered_line(parsed->id.toUtf8() + '=');
    if (!again || again->id != parsed->id || !again->legacyPassword.isEmpty())
        std::abort();
    return 0;
}
