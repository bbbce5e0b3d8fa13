#pragma once
// Diagnostic lines on standard output: the handler's tag, a blank, the failure's text. Much of the
// text comes from servers, so every line is written with its control characters escaped: nothing a
// server sends can end a line early or make one that looks like the program's own.
#include <string>
#include <string_view>

namespace base {
// Writes "<tag> <text>" and a line end, flushed at once, both escaped as by escape_controls.
void diagnostic(std::string_view tag, std::string_view text);
// Writes a line of its own, such as "오류" when no rule matches the current mode, escaped likewise.
void diagnostic(std::string_view line);

// The text with everything that could move a terminal or split a line written visibly, and every
// escape undoable: "\n", "\r", "\t" and "\\" for those four, "\xHH" for other C0 bytes, DEL and
// bytes that are not UTF-8, "\uHHHH" for C1 controls, the Unicode line and paragraph separators,
// the bidirectional-text controls (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and
// U+FEFF. Other UTF-8 text, Korean included, is kept as it is.
// For people rather than a log (the journal's table, a message naming a file), a backslash is kept
// as it is: nothing reads the escapes back there, and a Windows path stays readable.
enum class Backslash { Escaped, Kept };
std::string escape_controls(std::string_view text, Backslash backslash = Backslash::Escaped);
} // namespace base
