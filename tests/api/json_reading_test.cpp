/*
 * Checks that JSON text becomes a tree without changing a number silently, and that a failed
 * reading reports its reason without quoting the text. A table sends number texts through
 * api::parse_bounded_json and then api::lenient_number, so it shows at which of the two steps a
 * number is turned away. The other tests feed broken or oversized input to the readers built on
 * the parser. They separate readers that throw api::ReadFailure from those that return a result
 * with the reason in unread.
 */
#include "api/json_reading.h"
#include "api/list_readers.h"
#include "api/readers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

// A number's text, read as the tree holds it and then by the number rule: exactly, or not at all.
enum class Outcome { Number, NotANumber, Refused };

// The member read counts only for Outcome::Number; rows with another outcome leave it at 0.
struct ExactCase {
    const char* name;
    std::string text;
    Outcome outcome;
    long long read = 0;
};

class ExactNumberTest : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactNumberTest, ReadsTheNumberTheTextSaysOrNone) {
    const ExactCase& c = GetParam();
    // Refused means that the parser itself throws, so the test ends here: parsing again below
    // would throw outside any check. NotANumber means that the text parses and the number rule
    // then yields nothing.
    if (c.outcome == Outcome::Refused) {
        EXPECT_THROW(api::parse_bounded_json(c.text), api::ReadFailure) << c.text;
        return;
    }
    const auto read = api::lenient_number(api::parse_bounded_json(c.text));
    if (c.outcome == Outcome::Number)
        EXPECT_EQ(read, c.read) << c.text;
    else
        EXPECT_EQ(read, std::nullopt) << c.text;
}

constexpr long long most = std::numeric_limits<long long>::max();
// Taken from numeric_limits because the smallest value cannot be written as a literal: the minus
// sign applies to 9223372036854775808, which does not fit a long long.
constexpr long long least = std::numeric_limits<long long>::min();

// A double has 53 bits of mantissa, so 9007199254740993.0 would come back as 9007199254740992 if
// it went through one; the row demands the exact figure. A fraction such as 1.5 stays a fraction
// in a double and parses, but 1.00000000000000000001 would round to 1 and pass for a whole number,
// so the parser refuses it. 1e999 has no finite double and is refused too.
INSTANTIATE_TEST_SUITE_P(
    , ExactNumberTest,
    ::testing::Values(
        ExactCase{"whole_float", "100.0", Outcome::Number, 100},
        ExactCase{"exponent", "1E2", Outcome::Number, 100},
        ExactCase{"fraction_and_exponent", "12.5e1", Outcome::Number, 125},
        ExactCase{"negative_exponent", "1250e-1", Outcome::Number, 125},
        ExactCase{"negative_zero", "-0.0", Outcome::Number, 0},
        ExactCase{"zero_with_a_vast_exponent", "0e99999999999999999999999", Outcome::Number, 0},
        ExactCase{"beyond_a_double_mantissa", "9007199254740993.0", Outcome::Number, 9007199254740993LL},
        ExactCase{"beyond_a_double_mantissa_by_exponent", "90071992547409930e-1", Outcome::Number,
                  9007199254740993LL},
        ExactCase{"largest_as_float", "9223372036854775807.0", Outcome::Number, most},
        ExactCase{"smallest_as_float", "-9223372036854775808.0", Outcome::Number, least},
        ExactCase{"smallest_integer", "-9223372036854775808", Outcome::Number, least},
        ExactCase{"below_the_smallest", "-9223372036854775809", Outcome::NotANumber},
        ExactCase{"far_below_the_smallest", "-92233720368547758090", Outcome::NotANumber},
        ExactCase{"above_the_largest_as_float", "9223372036854775808.0", Outcome::NotANumber},
        ExactCase{"beyond_64_bits", "18446744073709551616", Outcome::NotANumber},
        ExactCase{"beyond_64_bits_by_exponent", "1e19", Outcome::NotANumber},
        ExactCase{"many_digits_shifted_beyond", "123456789012345678901234567890e-10", Outcome::NotANumber},
        ExactCase{"fraction", "1.5", Outcome::NotANumber},
        ExactCase{"fraction_near_the_largest", "9223372036854775807.5", Outcome::NotANumber},
        ExactCase{"fraction_that_rounds_to_zero", "1e-999", Outcome::Refused},
        ExactCase{"fraction_that_rounds_to_one", "1.00000000000000000001", Outcome::Refused},
        ExactCase{"beyond_a_double", "1e999", Outcome::Refused},
        ExactCase{"below_a_double", "-1e999", Outcome::Refused},
        ExactCase{"beyond_a_double_in_an_object", R"({"deal_point":1e999})", Outcome::Refused}),
    [](const auto& info) { return std::string(info.param.name); });

// Whole numbers in a tree keep their exact value through members.
TEST(ParseBoundedJson, AnIdSentBackIsTheIdReceived) {
    // The id arrives as a float and must leave as plain digits without ".0". The array shows that
    // 2.5 and the string "3" are not touched on the way.
    const auto tree = api::parse_bounded_json(R"({"id":9007199254740993.0,"n":[1,2.5,"3"]})");
    EXPECT_EQ(api::read_id(tree.at("id")), 9007199254740993LL);
    EXPECT_EQ(api::number_member(tree, "id"), "9007199254740993");
    EXPECT_EQ(tree.at("n").dump(), R"([1,2.5,"3"])");
}

TEST(ParseBoundedJson, RefusesATextWithANulByte) {
    // The s suffix keeps the NUL inside the string; a plain literal converted to std::string would
    // end at it. The NUL stands between two objects, within a string, alone, and after a complete
    // object.
    for (const std::string& text :
         {R"({"a":1})"s + '\0' + R"({"b":2})", R"({"a":"x)"s + '\0' + R"("})", "\0"s, R"({"a":1})"s + '\0'}) {
        try {
            api::parse_bounded_json(text);
            ADD_FAILURE() << "read a text with a NUL at " << text.find('\0');
        } catch (const api::ReadFailure& e) {
            // Asking for the word NUL makes sure the text failed for this reason and not for
            // trailing content or a bad string.
            EXPECT_NE(std::string(e.what()).find("NUL"), std::string::npos) << e.what();
        }
    }
    // Escaped, a NUL is a character of a string like any other.
    EXPECT_EQ(api::parse_bounded_json(R"({"a":"x\u0000y"})").at("a").get<std::string>(), "x\0y"s);
}

// A failure's text is written to the log; the answer it failed on may be a login with its token.
TEST(ParseBoundedJson, FailuresNameThePositionNotTheBytes) {
    const std::string secret = "Tk0cbac6eb54840afa";
    // Each body breaks at a different place: a control character, a raw line break, an unclosed
    // string, an unclosed object, trailing text, an unknown escape, and a text that starts with
    // the token itself.
    const std::string bodies[] = {
        R"({"token":")" + secret + "\x01\"}",
        R"({"token":")" + secret + "\n\"}",
        R"({"token":")" + secret,
        R"({"token":")" + secret + "\"",
        R"({"token":")" + secret + "\"}" + "trailing",
        R"({"token":")" + secret + "\\q\"}",
        secret + "\"}",
    };
    for (const std::string& body : bodies) {
        // Both the parser and the token reader are tried, since either could put part of the body
        // into its message.
        for (const auto& read : std::initializer_list<std::function<void()>>{
                 [&] { api::parse_bounded_json(body); }, [&] { api::read_token(body); }}) {
            try {
                read();
                ADD_FAILURE() << "read " << body.size() << " bytes that are no token answer";
            } catch (const api::ReadFailure& e) {
                const std::string what = e.what();
                // The first four characters are enough to look for, so a message that quotes only
                // a piece of the token fails as well.
                EXPECT_EQ(what.find(secret.substr(0, 4)), std::string::npos) << what;
                EXPECT_NE(what.find("byte"), std::string::npos) << what;
            }
        }
    }
}

// Every reader fails with the project's own failure type, and the answers to requests that
// changed data never fail at all: a number the parser cannot hold must not lose the change.
TEST(ParseBoundedJson, ANumberBeyondADoubleIsAFailedReadingEverywhere) {
    // The other members are well formed, so 1e999 is what makes the reading fail, even for
    // read_token, which has no use for that figure.
    const std::string body = R"({"deal":[{"deal_point":1e999,"deal_af_point":5}],"token":"t",)"
                             R"("phone_number":"010","rem_point":1e999,"count":1e999,"state":"u"})";
    const std::function<void()> readers[] = {
        [&] { api::parse_json_object(body); }, [&] { api::read_token(body); },
        [&] { api::read_point_info(body); },   [&] { api::read_stamp_poll(body); },
        [&] { api::read_point_poll(body); },   [&] { api::read_coupon_state(body); },
    };
    for (const auto& read : readers)
        EXPECT_THROW(read(), api::ReadFailure);
    // These three return normally. The parser refuses the whole text, so deal_point stays absent
    // and unread holds the reason.
    const auto saving = api::read_point_saving(body);
    EXPECT_EQ(saving.deal_point, std::nullopt);
    EXPECT_NE(saving.unread, "");
    EXPECT_NE(api::read_point_using(body).unread, "");
    EXPECT_NE(api::read_tablet_request(body).unread, "");
}

} // namespace
