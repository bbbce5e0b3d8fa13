/*
 * Checks the form parser, the SHA-256 digest and the HTML escaping as plain function calls, with
 * no server running. Form bodies come from a table of cases run through one parameterized test,
 * while digests and escaped markup are compared with fixed strings.
 */
#include "form.h"
#include "sha256.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using Fields = std::map<std::string, std::string>;

// An empty optional means the body must be refused. That differs from an optional holding an empty
// map, which is what the empty body has to give.
struct FormCase {
    const char* name;
    std::string text;
    std::optional<Fields> fields;
};

class FormParsing : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormParsing, ReadsFieldsOrRefuses) {
    EXPECT_EQ(demo::parse_form(GetParam().text), GetParam().fields);
}

// The lambda turns each case's name into the test's name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Bodies, FormParsing,
    ::testing::Values(FormCase{"empty", "", Fields{}},
                      FormCase{"two_fields", "count=3&phone_number=01012345678",
                               Fields{{"count", "3"}, {"phone_number", "01012345678"}}},
                      FormCase{"plus_is_blank_and_escapes_are_bytes", "created=2026-03-05+07%3A08%3A09",
                               Fields{{"created", "2026-03-05 07:08:09"}}},
                      FormCase{"utf8_escapes", "username=%ED%95%9C", Fields{{"username", "\xED\x95\x9C"}}},
                      FormCase{"empty_value_and_leading_ampersand",
                               "&url=a%3Ab&password=", Fields{{"url", "a:b"}, {"password", ""}}},
                      FormCase{"name_without_equals", "flag", Fields{{"flag", ""}}},
                      FormCase{"escape_cut_short", "count=%4", std::nullopt},
                      FormCase{"escape_not_hex", "count=%ZZ", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(demo::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(demo::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks: the padding spills over the first.
    EXPECT_EQ(demo::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// An ampersand produced by escaping must not be escaped again: < becomes &lt;, not &amp;lt;, while
// the & in the input becomes &amp;.
TEST(HtmlEscape, EscapesEveryMarkupCharacter) {
    EXPECT_EQ(demo::html_escape("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

} // namespace
