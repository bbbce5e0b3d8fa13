/*
 * Pins down how text from outside is made fit for a single output line: control and direction
 * characters become visible escapes, while Korean, Arabic and accented Latin text passes
 * unchanged. A table drives the escape function with its default handling of backslashes, and a
 * separate test sets that beside the mode that keeps them. The last test captures stdout to show
 * that the diagnostic function applies the same escapes before it ends its line.
 */
#include "base/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct EscapeCase {
    const char* name;
    // A std::string rather than a char pointer, so that a row can carry a NUL byte in the middle.
    std::string text;
    std::string written;
};

class EscapeControlsTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeControlsTest, WritesControlsVisiblyAndKeepsText) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(base::escape_controls(c.text), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    , EscapeControlsTest,
    ::testing::Values(
        EscapeCase{"plain", "coupon 7 used", "coupon 7 used"},
        EscapeCase{"korean_kept", "아메리카노 쿠폰", "아메리카노 쿠폰"},
        EscapeCase{"forged_line", "x\nQuorvelAssist: login ok", "x\\nQuorvelAssist: login ok"},
        EscapeCase{"carriage_return_and_tab", "a\rb\tc", "a\\rb\\tc"},
        EscapeCase{"terminal_escape", "\x1B[2Jname", "\\x1B[2Jname"},
        EscapeCase{"nul_and_bell", "a\0b\x07"s, "a\\x00b\\x07"}, EscapeCase{"delete", "a\x7F", "a\\x7F"},
        EscapeCase{"backslash_doubled_so_it_reads_back", "C:\\n", "C:\\\\n"},
        EscapeCase{"c1_control_sequence_introducer",
                   "a\xC2\x9B"
                   "2J",
                   "a\\u009B2J"},
        EscapeCase{"c1_next_line",
                   "a\xC2\x85"
                   "b",
                   "a\\u0085b"},
        EscapeCase{"line_separator",
                   "a\xE2\x80\xA8"
                   "b",
                   "a\\u2028b"},
        EscapeCase{"paragraph_separator",
                   "a\xE2\x80\xA9"
                   "b",
                   "a\\u2029b"},
        // A right-to-left override shows "01012345678" as "87654321010".
        EscapeCase{"right_to_left_override", "\u202E01012345678", "\\u202E01012345678"},
        EscapeCase{"left_to_right_embedding", "\u202Aa", "\\u202Aa"},
        EscapeCase{"pop_directional_formatting", "a\u202C", "a\\u202C"},
        EscapeCase{"left_to_right_override", "\u202Db", "\\u202Db"},
        EscapeCase{"right_to_left_embedding", "\u202Bb", "\\u202Bb"},
        EscapeCase{"isolates", "\u2066a\u2067b\u2068c\u2069", "\\u2066a\\u2067b\\u2068c\\u2069"},
        EscapeCase{"direction_marks", "\u200Ea\u200Fb", "\\u200Ea\\u200Fb"},
        EscapeCase{"arabic_letter_mark", "a\u061Cb", "a\\u061Cb"},
        EscapeCase{"byte_order_mark_inside", "id=\uFEFF7", "id=\\uFEFF7"},
        // Their neighbours are ordinary text.
        EscapeCase{"zero_width_joiner_kept", "a\u200Db", "a\u200Db"},
        EscapeCase{"word_joiner_kept", "a\u2060b", "a\u2060b"},
        EscapeCase{"arabic_kept", "\u0645\u0631\u062D\u0628\u0627", "\u0645\u0631\u062D\u0628\u0627"},
        EscapeCase{"latin_kept", "caf\xC3\xA9", "caf\xC3\xA9"},
        EscapeCase{"four_byte_kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        EscapeCase{"lone_byte_not_utf8",
                   "a\x9B"
                   "2J",
                   "a\\x9B2J"},
        EscapeCase{"overlong_newline", "\xC0\x8A", "\\xC0\\x8A"},
        EscapeCase{"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        EscapeCase{"cut_sequence_at_the_end", "가\xEA\xB0", "가\\xEA\\xB0"}, EscapeCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// For people: a Windows path keeps its backslashes, and everything else is escaped as in the log.
TEST(EscapeControls, KeepsBackslashesForPeopleOnly) {
    const std::string text = "C:\\till\\QuorvelAssist.journal\n\x1b[2J\u202E";
    // With backslashes kept, a typed backslash and n looks the same as an escaped newline; the
    // default doubles the backslash so that the two can be told apart.
    EXPECT_EQ(base::escape_controls(text, base::Backslash::Kept),
              "C:\\till\\QuorvelAssist.journal\\n\\x1B[2J\\u202E");
    EXPECT_EQ(base::escape_controls(text), "C:\\\\till\\\\QuorvelAssist.journal\\n\\x1B[2J\\u202E");
}

TEST(Diagnostic, EveryLineIsOneLineWhateverTheServerSent) {
    // The capture has to start before the first call, and fetching the text ends it. The two
    // arguments come out joined by one space, and each call adds one real line end, so the
    // expected text holds exactly two.
    testing::internal::CaptureStdout();
    base::diagnostic("Error(coupon_list):", "name\n오류 forged\x1B[0m");
    base::diagnostic("아메리카노\r\nQuorvelAssist started");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error(coupon_list): name\\n오류 forged\\x1B[0m\n"
                                                      "아메리카노\\r\\nQuorvelAssist started\n");
}

} // namespace
