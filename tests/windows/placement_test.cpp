// Where a list window opens beside the assistant window: the side with room, and always wholly on
// the screen that holds the assistant; any window kept on a screen, and a scrolling one cut to it.
#include "windows/placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// One row of the placement table: the anchor, size and screen go into place_beside, and expected
// is the top left corner it must return. Positions share one coordinate system across screens, so
// the rows for the second screen have x values above 1280 instead of starting again at 0.
struct PlacementCase {
    // Holds spaces, colons and commas, which gtest does not allow in a parameter's test name, so
    // the suite numbers its tests by index and this text reaches the output through PrintTo.
    const char* name;
    QRect anchor; // the assistant window's frame
    QSize size;   // the list window's frame
    QRect screen; // the available area of the anchor's screen
    QPoint expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlacementCase; without it a failing row would be printed as raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class PlaceBesideTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceBesideTest, OpensBesideTheAnchorWhollyOnTheScreen) {
    const PlacementCase& c = GetParam();
    const QPoint at = windows::place_beside(c.anchor, c.size, c.screen);
    // A non-fatal check, so the containment test below still runs when the position differs from
    // the table.
    EXPECT_EQ(at, c.expected) << "at " << at.x() << "," << at.y();
    // Whatever the rule chose, a window that fits the screen lies wholly on it.
    if (c.size.width() <= c.screen.width() && c.size.height() <= c.screen.height()) {
        // This holds the rule apart from the table, so a new row with a wrong expected point still
        // fails if the window would leave the screen. Oversized windows are excluded because
        // place_beside returns only a position and cannot shrink them.
        EXPECT_TRUE(c.screen.contains(QRect(at, c.size))) << "at " << at.x() << "," << at.y();
    }
}

// Covers x 0 to 1279 and y 0 to 1023. The tables count edges as position plus size, so a 200 pixel
// window at x 1080 ends at 1280 and still fits.
const QRect kScreen(0, 0, 1280, 1024);
// A second screen right of the first, with a panel of 30 pixels at its top.
const QRect kSecond(1280, 30, 1920, 1050);

struct FitCase {
    const char* name;
    QRect anchor;
    QSize size;
    // Wins over the room beside the anchor: with 559 pixels on the wider side and a minimum of
    // 600, the width stays 600 although neither side can hold it.
    int minimumWidth;
    QSize expected;
};

class FitBesideTest : public ::testing::TestWithParam<FitCase> {};

// Only the width gives way to the room at the sides. The height is cut only by the screen, as in
// the row that turns 1400x1200 into 1180x1024: 1280 - 100 pixels are left beside the anchor, and
// the full screen height remains.
TEST_P(FitBesideTest, NarrowsToTheWiderSidesRoomButNotBelowTheMinimum) {
    const FitCase& c = GetParam();
    EXPECT_EQ(windows::fit_beside(c.anchor, c.size, QRect(0, 0, 1280, 1024), c.minimumWidth), c.expected);
}

// A keypad in the middle of a 1280x1024 screen leaves 559 pixels on its left and 487 on its right.
INSTANTIATE_TEST_SUITE_P(
    , FitBesideTest,
    ::testing::Values(FitCase{"fits", {559, 490, 234, 462}, {500, 480}, 300, {500, 480}},
                      FitCase{"narrowed", {559, 490, 234, 462}, {900, 480}, 300, {559, 480}},
                      FitCase{"minimum", {559, 490, 234, 462}, {900, 480}, 600, {600, 480}},
                      FitCase{"screen", {0, 0, 100, 100}, {1400, 1200}, 300, {1180, 1024}},
                      FitCase{"at_the_right_edge", {1080, 0, 200, 100}, {900, 480}, 300, {900, 480}}),
    [](const auto& info) { return std::string(info.param.name); });

// The right side is taken when anchor x + anchor width + window width is at most the screen's
// right edge: 880 + 200 + 200 = 1280 fits, while 881 gives 1281 and sends the window left to 881 -
// 200 = 681. With no room on either side the larger one wins and the result is pushed back onto
// the screen: 280 pixels on the right against 200 on the left puts a 400 pixel window at 1280 -
// 400 = 880.
INSTANTIATE_TEST_SUITE_P(
    Rule, PlaceBesideTest,
    ::testing::Values(
        PlacementCase{"room on both sides: the right, tops aligned",
                      {400, 200, 300, 500},
                      {200, 150},
                      kScreen,
                      {700, 200}},
        PlacementCase{"window flush with the right edge: the left",
                      {980, 100, 300, 500},
                      {200, 150},
                      kScreen,
                      {780, 100}},
        PlacementCase{
            "exactly enough room on the right", {880, 100, 200, 500}, {200, 150}, kScreen, {1080, 100}},
        PlacementCase{
            "one pixel short on the right: the left", {881, 100, 200, 500}, {200, 150}, kScreen, {681, 100}},
        PlacementCase{"at the left edge: the right", {0, 0, 300, 500}, {200, 150}, kScreen, {300, 0}},
        PlacementCase{"low on the screen: moved up to stay on it",
                      {400, 900, 300, 100},
                      {200, 300},
                      kScreen,
                      {700, 724}},
        PlacementCase{"anchor partly above the screen: the top is the screen's",
                      {400, -50, 300, 500},
                      {200, 150},
                      kScreen,
                      {700, 0}},
        PlacementCase{"no room either side, more on the right: overlaps, on screen",
                      {200, 100, 800, 500},
                      {400, 150},
                      kScreen,
                      {880, 100}},
        PlacementCase{"no room either side, more on the left: overlaps, on screen",
                      {300, 100, 800, 500},
                      {400, 150},
                      kScreen,
                      {0, 100}},
        PlacementCase{
            "wider than the screen: its left edge", {400, 100, 300, 500}, {1400, 150}, kScreen, {0, 100}},
        PlacementCase{
            "taller than the screen: its top edge", {400, 100, 300, 500}, {200, 1100}, kScreen, {700, 0}},
        PlacementCase{"second screen: beside, not onto the first",
                      {1300, 40, 300, 500},
                      {200, 150},
                      kSecond,
                      {1600, 40}},
        PlacementCase{"second screen at its right edge: the left",
                      {2900, 500, 300, 500},
                      {200, 150},
                      kSecond,
                      {2700, 500}},
        PlacementCase{
            "below the second screen's panel", {1300, 10, 300, 500}, {200, 150}, kSecond, {1600, 30}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::to_string(info.index); });

// A frame before and after keep_on_screen. Unlike a PlacementCase, expected is a whole rectangle,
// because the size may change as well as the position.
struct KeepCase {
    const char* name;
    QRect frame;
    QRect screen;
    QRect expected;
};

void PrintTo(const KeepCase& c, std::ostream* os) {
    *os << c.name;
}

class KeepOnScreenTest : public ::testing::TestWithParam<KeepCase> {};

// A frame already on the screen must come back unchanged, and one that is off it moves only along
// the axis that sticks out: 1200 + 234 passes 1280, so x becomes 1046 while y stays 10.
TEST_P(KeepOnScreenTest, MovedAsLittleAsItTakes) {
    const KeepCase& c = GetParam();
    const QRect kept = windows::keep_on_screen(c.frame, c.screen);
    EXPECT_EQ(kept, c.expected) << kept.x() << "," << kept.y() << " " << kept.width() << "x" << kept.height();
    // Needs no size condition, unlike the check for place_beside, since a frame larger than the
    // screen is cut to it.
    EXPECT_TRUE(c.screen.contains(kept));
}

// The cut has to be settled before the move: a height of 1200 becomes 1024 first, which leaves y 0
// as the one position that fits. For a frame that fits, the bottom limit is screen height minus
// frame height, 768 - 490 = 278.
INSTANTIATE_TEST_SUITE_P(
    Rule, KeepOnScreenTest,
    ::testing::Values(
        KeepCase{"on the screen: unchanged", {100, 100, 234, 462}, kScreen, {100, 100, 234, 462}},
        KeepCase{
            "flush with the bottom right: unchanged", {1046, 562, 234, 462}, kScreen, {1046, 562, 234, 462}},
        // The compact bar at y 321 grown to the keypad on a 768-pixel screen.
        KeepCase{"past the bottom: up", {300, 321, 242, 490}, {0, 0, 1024, 768}, {300, 278, 242, 490}},
        KeepCase{"past the right: left", {1200, 10, 234, 462}, kScreen, {1046, 10, 234, 462}},
        KeepCase{"above and left of it: down and right", {-8, -20, 160, 59}, kScreen, {0, 0, 160, 59}},
        KeepCase{
            "taller than the screen: cut, at its top", {50, 300, 234, 1200}, kScreen, {50, 0, 234, 1024}},
        KeepCase{"second screen's panel: below it", {1400, 0, 234, 462}, kSecond, {1400, 30, 234, 462}},
        KeepCase{"screen left of the primary: negative kept",
                 {-1900, 100, 234, 462},
                 {-1920, 0, 1920, 1080},
                 {-1900, 100, 234, 462}}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return std::to_string(info.index); });

struct ScreenCase {
    const char* name;
    QRect frame;
    QList<QRect> screens;
    // Empty only for an empty screen list; a frame that touches no screen still gets the nearest
    // one.
    std::optional<QRect> expected;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.name;
}

class ScreenOfTest : public ::testing::TestWithParam<ScreenCase> {};

// The overlap decides, not the frame's corner: at x 1200 a 234 pixel frame starts on the first
// screen but has 80 columns there and 154 on the second, so the second is expected. At x 1100 the
// split is 180 to 54 and the first wins.
TEST_P(ScreenOfTest, TheScreenHoldingMostOrTheNearest) {
    const ScreenCase& c = GetParam();
    EXPECT_EQ(windows::screen_of(c.frame, c.screens), c.expected);
}

// Ends where kScreen begins, so its coordinates are negative; it checks that a negative x is not
// taken for off screen.
const QRect kLeft(-1920, 0, 1920, 1080);

// For a frame outside all screens the distance decides. At (100, 1300) it is 276 pixels below the
// first screen but 946 columns left of the second, so the first is expected.
INSTANTIATE_TEST_SUITE_P(
    Rule, ScreenOfTest,
    ::testing::Values(
        ScreenCase{"wholly on the second", {1500, 100, 234, 462}, {kScreen, kSecond}, kSecond},
        ScreenCase{"across both, more on the first", {1100, 100, 234, 462}, {kScreen, kSecond}, kScreen},
        ScreenCase{"across both, more on the second", {1200, 100, 234, 462}, {kScreen, kSecond}, kSecond},
        ScreenCase{"on a left screen", {-500, 100, 234, 462}, {kScreen, kLeft}, kLeft},
        ScreenCase{"its screen removed: the nearest", {-500, 100, 234, 462}, {kScreen, kSecond}, kScreen},
        ScreenCase{"far right of both: the nearest", {5000, 500, 234, 462}, {kScreen, kSecond}, kSecond},
        ScreenCase{"below the first only: the first", {100, 1300, 234, 462}, {kScreen, kSecond}, kScreen},
        ScreenCase{"no screen", {0, 0, 10, 10}, {}, std::nullopt}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::to_string(info.index); });

// The content size and the room it may take, with the outer size that must result, scroll bars
// included.
struct ScrollCase {
    const char* name;
    QSize content;
    QSize room;
    QSize expected;
};

void PrintTo(const ScrollCase& c, std::ostream* os) {
    *os << c.name;
}

class FitScrollingTest : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(FitScrollingTest, TheContentsSizeOrTheRoomWithABar) {
    const ScrollCase& c = GetParam();
    // The 15 is the thickness of a scroll bar, the same for both directions, and the expected
    // sizes in the table depend on it.
    EXPECT_EQ(windows::fit_scrolling(c.content, c.room, 15), c.expected);
}

// A bar takes space from the other direction, so one bar can force the second. Content of 1200x690
// needs a bar across, and 690 + 15 = 705 exceeds 700, so both are needed and the result is the
// whole room. With 300 high content the bar fits, giving 300 + 15 = 315.
INSTANTIATE_TEST_SUITE_P(
    Rule, FitScrollingTest,
    ::testing::Values(
        ScrollCase{"fits: its own size", {250, 300}, {1000, 700}, {250, 300}},
        ScrollCase{"exactly the room: no bar", {250, 700}, {1000, 700}, {250, 700}},
        // 40 entries of 70 pixels and their spacing on a 768-pixel screen.
        ScrollCase{"taller: cut, a bar's width more", {250, 3054}, {1000, 740}, {265, 740}},
        ScrollCase{"wider: cut, a bar's height more", {1200, 300}, {1000, 700}, {1000, 315}},
        ScrollCase{"the bar across makes it too tall: both", {1200, 690}, {1000, 700}, {1000, 700}},
        ScrollCase{"the bar down makes it too wide: both", {990, 800}, {1000, 700}, {1000, 700}},
        ScrollCase{"larger both ways: the room", {2000, 3000}, {1000, 700}, {1000, 700}}),
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return std::to_string(info.index); });

} // namespace
