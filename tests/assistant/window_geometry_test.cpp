/*
 * Checks the text form of a window's place and size, and the keypad font derived from a height.
 * The text is x, y, width and height joined by '='; a table feeds strings to the parser and
 * expects a whole rectangle or none. The file tests then write and read that same format in a
 * temporary folder and expect failures as return values. The font table shares nothing with the
 * others.
 */
#include "assistant/window_geometry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <iterator>

namespace {

struct ParseCase {
    const char* name;
    std::string text;
    // No value means the whole text is refused; there is no partly filled result.
    std::optional<QRect> geometry;
};

class ParseGeometry : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseGeometry, ReadsFourFieldsOrNothing) {
    EXPECT_EQ(assistant::parse_geometry(GetParam().text), GetParam().geometry);
}

// The int limits are tested on sums, not just on single fields. 2147483547 + 100 is exactly
// 2147483647 and is accepted, while 2147483647 + 1 is refused even though the last pixel column, x
// + width - 1, would still fit. The last row passes its length because the string would otherwise
// end before the NUL byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseGeometry,
    ::testing::Values(ParseCase{"as_written", "10=20=234=462", QRect(10, 20, 234, 462)},
                      ParseCase{"negative_position", "-8=-1200=234=462", QRect(-8, -1200, 234, 462)},
                      ParseCase{"blanks_and_line_end", " 10 =20= 234\t=462\r\n", QRect(10, 20, 234, 462)},
                      ParseCase{"further_fields_ignored", "1=2=3=4=5=x", QRect(1, 2, 3, 4)},
                      ParseCase{"only_first_line", "1=2=3=4\n9=9=9=9", QRect(1, 2, 3, 4)},
                      ParseCase{"three_fields", "1=2=3", std::nullopt},
                      ParseCase{"fourth_field_on_next_line", "1=2=3\n4", std::nullopt},
                      ParseCase{"empty", "", std::nullopt}, ParseCase{"words", "a=b=c=d", std::nullopt},
                      ParseCase{"trailing_garbage", "1=2=3=4px", std::nullopt},
                      ParseCase{"fraction", "1.5=2=3=4", std::nullopt},
                      ParseCase{"empty_field", "1==3=4", std::nullopt},
                      ParseCase{"beyond_int", "99999999999=2=3=4", std::nullopt},
                      ParseCase{"right_edge_beyond_int", "2147483647=0=2147483647=1", std::nullopt},
                      ParseCase{"bottom_edge_below_int", "0=-2147483648=1=0", std::nullopt},
                      ParseCase{"position_plus_size_beyond_int", "2147483647=0=1=1", std::nullopt},
                      ParseCase{"width_at_int_min", "0=0=-2147483648=1", std::nullopt},
                      ParseCase{"right_edge_below_int_max", "2147483547=0=100=1",
                                QRect(2147483547, 0, 100, 1)},
                      ParseCase{"binary", std::string("\x01\xff=\x00", 4), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

std::string file_bytes(const std::string& path) {
    // Binary mode keeps line ends as stored, so a stray one would show; a file that cannot be
    // opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GeometryFile, WritesOneLineWithoutLineEndAndReadsItBack) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("geometry1").toStdString();
    ASSERT_TRUE(assistant::write_geometry_file(path, QRect(-8, 120, 234, 462)));
    EXPECT_EQ(file_bytes(path), "-8=120=234=462");
    // Seven characters after fourteen: without truncation the tail of the first write would
    // remain.
    ASSERT_TRUE(assistant::write_geometry_file(path, QRect(5, 6, 7, 8)));
    EXPECT_EQ(file_bytes(path), "5=6=7=8") << "a write replaces the whole file";
    EXPECT_EQ(assistant::read_geometry_file(path), QRect(5, 6, 7, 8));
}

TEST(GeometryFile, MissingOrUnwritableIsReportedNotThrown) {
    QTemporaryDir dir;
    EXPECT_EQ(assistant::read_geometry_file(dir.filePath("none").toStdString()), std::nullopt);
    EXPECT_EQ(assistant::read_geometry_file(dir.path().toStdString()), std::nullopt) << "a directory";
    EXPECT_FALSE(assistant::write_geometry_file(dir.filePath("no/such/dir/geometry2").toStdString(),
                                                QRect(1, 2, 3, 4)));
}

struct FontCase {
    int height;
    int points;
};

class KeypadFont : public ::testing::TestWithParam<FontCase> {};

// 462 / 35 is 13.2 and gives 13; 315 / 35 is exactly 9, and smaller heights stay at 9, down to 0.
TEST_P(KeypadFont, OnePointPer35PixelsFloor9) {
    EXPECT_EQ(assistant::keypad_font_points(GetParam().height), GetParam().points);
}

INSTANTIATE_TEST_SUITE_P(Heights, KeypadFont,
                         ::testing::Values(FontCase{59, 9}, FontCase{315, 9}, FontCase{350, 10},
                                           FontCase{462, 13}, FontCase{472, 13}, FontCase{700, 20},
                                           FontCase{0, 9}),
                         [](const auto& info) { return "height_" + std::to_string(info.param.height); });

} // namespace
