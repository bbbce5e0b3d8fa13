#pragma once
// Diagnostic lines on standard output: the handler's tag, a blank, the failure's text.
#include <string_view>

namespace core {
// Writes "<tag> <text>" and a line end, flushed at once.
void diagnostic(std::string_view tag, std::string_view text);
// Writes a line of its own, such as "오류" when no rule matches the current mode.
void diagnostic(std::string_view line);
} // namespace core
