/*
 * Tables the display form of a phone number, from no digits to one more than the longest grouped
 * length.
 */
#include "base/phone.h"

#include <gtest/gtest.h>

namespace {

struct PhoneCase {
    const char* name;
    const char* digits;
    const char* shown;
};

class FormatPhone : public ::testing::TestWithParam<PhoneCase> {};

TEST_P(FormatPhone, ShowsTheDisplayForm) {
    EXPECT_EQ(base::format_phone(GetParam().digits), GetParam().shown);
}

// Up to eleven digits the groups are three, four and the rest. A dash follows the third digit at
// once ("010-") but the seventh only when an eighth comes. Twelve digits switch to four-four-four,
// and thirteen get no dashes.
INSTANTIATE_TEST_SUITE_P(
    Lengths, FormatPhone,
    ::testing::Values(PhoneCase{"empty", "", ""}, PhoneCase{"two_digits_bare", "01", "01"},
                      PhoneCase{"three_digits_get_a_dash", "010", "010-"},
                      PhoneCase{"seven_digits", "0101234", "010-1234"},
                      PhoneCase{"eight_digits_three_groups", "01012345", "010-1234-5"},
                      PhoneCase{"eleven_digits", "01012345678", "010-1234-5678"},
                      PhoneCase{"twelve_digits_four_four_four", "010123456789", "0101-2345-6789"},
                      PhoneCase{"thirteen_digits_unchanged", "0101234567890", "0101234567890"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
