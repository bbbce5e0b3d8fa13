/*
 * Checks that page texts reach a stream in the order their places were reserved, whatever order
 * they come back in. Each test reserves places, fills or abandons them, then compares the whole
 * stream, so an extra, missing or early block fails.
 */
#include "homepage/html_output.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(HtmlOutput, WritesEachBlockWithALineEndInTheOrderTheLoadsFinished) {
    std::ostringstream out;
    homepage::HtmlOutput output(out);
    const auto first = output.reserve();
    const auto second = output.reserve();
    const auto third = output.reserve();

    output.fill(third, "<html>3</html>");
    output.fill(second, "<html>2</html>");
    EXPECT_EQ(out.str(), "") << "the first load's HTML has not come back yet";
    // The first place alone held the others back: filled as 3, 2, 1, the blocks come out as 1, 2,
    // 3.
    output.fill(first, "<html>1</html>");
    EXPECT_EQ(out.str(), "<html>1</html>\n<html>2</html>\n<html>3</html>\n");
}

TEST(HtmlOutput, AbandonedPlaceHoldsNothingUp) {
    std::ostringstream out;
    homepage::HtmlOutput output(out);
    const auto gone = output.reserve();
    const auto kept = output.reserve();
    output.fill(kept, "<html>kept</html>");
    // The kept text waits behind the open place; giving that up writes nothing for it, not even an
    // empty line.
    output.abandon(gone);
    EXPECT_EQ(out.str(), "<html>kept</html>\n");
}

TEST(HtmlOutput, EmptyPageStillGivesItsBlockAndUtf8PassesThrough) {
    std::ostringstream out;
    homepage::HtmlOutput output(out);
    output.fill(output.reserve(), "");
    output.fill(output.reserve(), "<p>고객 목록</p>");
    EXPECT_EQ(out.str(), "\n<p>고객 목록</p>\n");
}

// A page is the site's text: each is one line, so none can end early or forge the program's lines.
TEST(HtmlOutput, EachPageIsOneLineWithItsControlsEscaped) {
    std::ostringstream out;
    homepage::HtmlOutput output(out);
    output.fill(output.reserve(), "<html>\n<p>쿠폰\r\n\x1B[2J</p>\n</html>");
    EXPECT_EQ(out.str(), "<html>\\n<p>쿠폰\\r\\n\\x1B[2J</p>\\n</html>\n");
}

TEST(HtmlOutput, SecondAnswerForAPlaceOrAPlaceNeverHandedOutIsIgnored) {
    std::ostringstream out;
    homepage::HtmlOutput output(out);
    const auto only = output.reserve();
    output.fill(only, "a");
    output.fill(only, "again");
    output.abandon(only);
    // One place has been handed out so far, so 7 names none, and "b" must still follow "a"
    // directly.
    output.fill(7, "never reserved");
    output.fill(output.reserve(), "b");
    EXPECT_EQ(out.str(), "a\nb\n");
}

} // namespace
