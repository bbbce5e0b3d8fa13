/*
 * Checks how a window's geometry survives between runs and is made usable again: a rectangle is
 * written as one line of four numbers joined by equals signs, read back, and then fitted to the
 * screens present. Text that does not parse and files that cannot be read must give an empty
 * optional, and a failed write must give false. The placing tests work on client areas but judge
 * the frame around them, so the margins are part of each expected value. The keypad's font size,
 * derived from a height, is tested here too.
 */
#include "windows/window_geometry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <iterator>

namespace {

// Fields are x, y, width and height in that order. An empty geometry means the text must be
// refused as a whole, with no partly filled rectangle.
struct ParseCase {
    const char* name;
    std::string text;
    std::optional<QRect> geometry;
};

class ParseGeometry : public ::testing::TestWithParam<ParseCase> {};

// Guards the arithmetic as well as the syntax. A position of 2147483647 with width 1 is refused
// because the sum exceeds int, though both numbers fit by themselves; 2147483547 + 100 is exactly
// the int maximum and is accepted.
TEST_P(ParseGeometry, ReadsFourFieldsOrNothing) {
    EXPECT_EQ(windows::parse_geometry(GetParam().text), GetParam().geometry);
}

// The names become part of the test names, so they may hold only letters, digits and underscores
// and must be unique. The binary row passes its length explicitly, as the string would otherwise
// end at the zero byte.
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

// Binary mode keeps line ends as they are on disk, so a stray one would show in the comparison. A
// file that cannot be opened gives an empty string.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The second line is shorter on purpose: 7 characters over 14 would leave the old tail behind if
// the file were not truncated.
TEST(GeometryFile, WritesOneLineWithoutLineEndAndReadsItBack) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("geometry1").toStdString();
    ASSERT_TRUE(windows::write_geometry_file(path, QRect(-8, 120, 234, 462)));
    EXPECT_EQ(file_bytes(path), "-8=120=234=462");
    ASSERT_TRUE(windows::write_geometry_file(path, QRect(5, 6, 7, 8)));
    EXPECT_EQ(file_bytes(path), "5=6=7=8") << "a write replaces the whole file";
    EXPECT_EQ(windows::read_geometry_file(path), QRect(5, 6, 7, 8));
}

TEST(GeometryFile, MissingOrUnwritableIsReportedNotThrown) {
    QTemporaryDir dir;
    EXPECT_EQ(windows::read_geometry_file(dir.filePath("none").toStdString()), std::nullopt);
    // The path exists here, so a check for existence alone would not be enough to give nullopt.
    EXPECT_EQ(windows::read_geometry_file(dir.path().toStdString()), std::nullopt) << "a directory";
    // The writer is not expected to create missing parent directories.
    EXPECT_FALSE(
        windows::write_geometry_file(dir.filePath("no/such/dir/geometry2").toStdString(), QRect(1, 2, 3, 4)));
}

struct FontCase {
    int height;
    int points;
};

class KeypadFont : public ::testing::TestWithParam<FontCase> {};

// The division rounds down: 462 / 35 is 13.2 and gives 13. Up to 315 the floor of 9 holds, and 350
// is the first multiple of 35 above it.
TEST_P(KeypadFont, OnePointPer35PixelsFloor9) {
    EXPECT_EQ(windows::keypad_font_points(GetParam().height), GetParam().points);
}

// Test names are built from the height, so a height may appear only once.
INSTANTIATE_TEST_SUITE_P(Heights, KeypadFont,
                         ::testing::Values(FontCase{59, 9}, FontCase{315, 9}, FontCase{350, 10},
                                           FontCase{462, 13}, FontCase{472, 13}, FontCase{700, 20},
                                           FontCase{0, 9}),
                         [](const auto& info) { return "height_" + std::to_string(info.param.height); });

// The client rectangle excludes the frame, whose margins are given separately; empty margins stand
// for a window whose frame is not known yet.
struct OnScreenCase {
    const char* name;
    QRect client;
    QMargins frame;
    QList<QRect> screens;
    QRect expected;
};

class OnScreen : public ::testing::TestWithParam<OnScreenCase> {};

// The frame, title bar included, ends wholly on the screen the window is on; the client area is
// what comes back, as the window's geometry is set.
TEST_P(OnScreen, TheWholeFrameOnItsScreen) {
    const OnScreenCase& c = GetParam();
    const QRect placed = windows::on_screen(c.client, c.frame, c.screens);
    EXPECT_EQ(placed, c.expected) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                  << placed.height();
}

// The order is left, top, right, bottom, so the frame is 8 pixels wider and 30 higher than the
// client area.
const QMargins kFrame(4, 26, 4, 4); // a title bar and thin borders
const QRect k1024(0, 0, 1024, 768);
const QRect kLeftScreen(-1280, 0, 1280, 1024);

// Worked for the grown keypad: client y 321 puts the frame at 295 with height 462 + 30 = 492, the
// lowest frame position is 768 - 492 = 276, and adding the top margin gives 302. A client 900 high
// is cut to 768 - 30 = 738. With no screens there is nothing to fit to, so the client comes back
// as given.
INSTANTIATE_TEST_SUITE_P(
    Windows, OnScreen,
    ::testing::Values(
        OnScreenCase{"on_screen_unchanged", {100, 100, 234, 462}, kFrame, {k1024}, {100, 100, 234, 462}},
        // The first expansion of a compact bar the window manager had put at y 321.
        OnScreenCase{
            "keypad_grown_past_the_bottom", {395, 321, 234, 462}, kFrame, {k1024}, {395, 302, 234, 462}},
        OnScreenCase{"remembered_past_the_right", {900, 50, 234, 462}, kFrame, {k1024}, {786, 50, 234, 462}},
        OnScreenCase{
            "remembered_taller_than_the_screen", {10, 10, 300, 900}, kFrame, {k1024}, {10, 26, 300, 738}},
        OnScreenCase{"no_frame_known_yet", {-8, -20, 160, 59}, QMargins(), {k1024}, {0, 0, 160, 59}},
        OnScreenCase{"left_screen_keeps_negative_position",
                     {-900, 120, 234, 462},
                     kFrame,
                     {k1024, kLeftScreen},
                     {-900, 120, 234, 462}},
        OnScreenCase{"its_screen_removed_onto_the_nearest",
                     {-900, 120, 234, 462},
                     kFrame,
                     {k1024},
                     {4, 120, 234, 462}},
        OnScreenCase{"no_screen_unchanged", {-900, 120, 234, 462}, kFrame, {}, {-900, 120, 234, 462}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
