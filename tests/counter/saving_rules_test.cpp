// The pure decisions of the send key and the tablet saving: which flow a mode is in, which phone
// lengths each phone phase takes, the point-use bounds, the masked phone, the result texts and
// what the second top button does in each mode.
#include "counter/mode_route.h"
#include "counter/mode_texts.h"
#include "counter/saving_texts.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace {

using counter::Route;

// One row of the routing table: the store's pos_use flag, the mode and phase strings, and the
// route expected for them. The name becomes the end of the generated test's name, so it has to be
// unique in the table and keep to letters, digits and underscores.
struct RouteCase {
    const char* name;
    bool pos_use;
    const char* mode;
    const char* phase;
    Route route;
};

class RouteOf : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteOf, ClassifiesTheModeAndPhase) {
    const RouteCase& c = GetParam();
    EXPECT_EQ(counter::route_of(c.pos_use, c.mode, c.phase), c.route);
}

// With pos_use set, the two saving modes are routed whatever the phase: STAMP_SAVE gives
// TabletStamp in both POINT and PHONE. Without it the phase has to suit the mode, so STAMP_SAVE in
// POINT and POINT_SAVE in STAMP fall to None. POINT_USE follows its phase in both kinds of store
// and has no route in STAMP, while COUPON_USE ignores flag and phase alike. An unknown mode gives
// None.
INSTANTIATE_TEST_SUITE_P(
    , RouteOf,
    ::testing::Values(
        RouteCase{"tablet_stamps_any_phase", true, "STAMP_SAVE", "POINT", Route::TabletStamp},
        RouteCase{"tablet_stamps_phone", true, "STAMP_SAVE", "PHONE", Route::TabletStamp},
        RouteCase{"tablet_points_any_phase", true, "POINT_SAVE", "STAMP", Route::TabletPoint},
        RouteCase{"hand_points_phone", false, "POINT_SAVE", "PHONE", Route::HandPointPhone},
        RouteCase{"hand_points_amount", false, "POINT_SAVE", "POINT", Route::HandPointAmount},
        RouteCase{"point_use_phone_hand_store", false, "POINT_USE", "PHONE", Route::PointUsePhone},
        RouteCase{"point_use_phone_tablet_store", true, "POINT_USE", "PHONE", Route::PointUsePhone},
        RouteCase{"point_use_points", true, "POINT_USE", "POINT", Route::PointUsePoints},
        RouteCase{"hand_stamps_phone", false, "STAMP_SAVE", "PHONE", Route::HandStampPhone},
        RouteCase{"hand_stamps_count", false, "STAMP_SAVE", "STAMP", Route::HandStampCount},
        RouteCase{"coupons_any_store_any_phase", true, "COUPON_USE", "STAMP", Route::Coupon},
        RouteCase{"coupons_hand_store", false, "COUPON_USE", "PHONE", Route::Coupon},
        RouteCase{"hand_stamps_in_points_phase", false, "STAMP_SAVE", "POINT", Route::None},
        RouteCase{"hand_points_in_stamps_phase", false, "POINT_SAVE", "STAMP", Route::None},
        RouteCase{"point_use_in_stamps_phase", false, "POINT_USE", "STAMP", Route::None},
        RouteCase{"unknown_mode", true, "OTHER", "PHONE", Route::None}),
    [](const auto& info) { return std::string(info.param.name); });

// Ten and eleven digits pass in each of the three phone phases; twelve passes for HandPointPhone
// alone, and thirteen for none of them.
TEST(PhoneLengthAccepted, TwelveDigitsOnlyForAHandPointSaving) {
    // Lengths 0, 3, 9, 10, 11, 12, 13 for each phone phase.
    const qsizetype lengths[] = {0, 3, 9, 10, 11, 12, 13};
    // Each bool belongs to the length at the same index, so index 5 is length 12. A new length
    // needs a wider array and a value in each row: one left out of an initializer would silently
    // become false.
    const std::pair<Route, std::array<bool, 7>> rows[] = {
        {Route::HandStampPhone, {false, false, false, true, true, false, false}},
        {Route::HandPointPhone, {false, false, false, true, true, true, false}},
        {Route::PointUsePhone, {false, false, false, true, true, false, false}},
    };
    // The loop runs to the size of the bool array, not of lengths, so a length added without
    // widening the arrays would go untested. The message carries the route as a number because one
    // test body covers all the rows.
    for (const auto& [route, accepted] : rows)
        for (std::size_t i = 0; i < accepted.size(); ++i)
            EXPECT_EQ(counter::phone_length_accepted(route, lengths[i]), accepted[i])
                << "route " << int(route) << ", length " << lengths[i];
}

// The arguments are the points asked for, the store's minimum and its maximum. With the fourth
// argument left out, no balance takes part in the decision.
TEST(CheckUsePoints, BothBoundsInclusiveMinimumFirst) {
    using counter::UsePointsCheck;
    // The values sit on each side of both limits: 99 and 100 around the minimum, 5000 and 5001
    // around the maximum. Turning either comparison from strict to inclusive would fail one of
    // these lines.
    EXPECT_EQ(counter::check_use_points(99, 100, 5000), UsePointsCheck::BelowMinimum);
    EXPECT_EQ(counter::check_use_points(100, 100, 5000), UsePointsCheck::Accepted);
    EXPECT_EQ(counter::check_use_points(5000, 100, 5000), UsePointsCheck::Accepted);
    EXPECT_EQ(counter::check_use_points(5001, 100, 5000), UsePointsCheck::AboveMaximum);
    // Zero points are not refused as such; with a minimum of 0 they are within the bounds.
    EXPECT_EQ(counter::check_use_points(0, 0, 5000), UsePointsCheck::Accepted);
    // A store whose bounds cross: the minimum is reported.
    EXPECT_EQ(counter::check_use_points(50, 100, 10), UsePointsCheck::BelowMinimum);
}

// The fourth argument is the customer's balance, which is looked at only after the store's own
// limits have passed.
TEST(CheckUsePoints, TheBalanceIncludedAndAfterTheStoresBounds) {
    using counter::UsePointsCheck;
    EXPECT_EQ(counter::check_use_points(1200, 100, 5000, 1200), UsePointsCheck::Accepted);
    // 1201 lies within 100 to 5000, so only the balance of 1200 can refuse it, by a single point.
    EXPECT_EQ(counter::check_use_points(1201, 100, 5000, 1200), UsePointsCheck::AboveBalance);
    // 6000 breaks both the maximum and the balance, and 99 on the next line breaks both the
    // minimum and a balance of 0. The store's limit is the one reported each time, which fixes the
    // order of the checks.
    EXPECT_EQ(counter::check_use_points(6000, 100, 5000, 1200), UsePointsCheck::AboveMaximum);
    EXPECT_EQ(counter::check_use_points(99, 100, 5000, 0), UsePointsCheck::BelowMinimum);
    EXPECT_EQ(counter::check_use_points(100, 100, 5000, 0), UsePointsCheck::AboveBalance);
    // A negative balance is an ordinary figure that any accepted amount exceeds here; it does not
    // mean that the balance is unknown.
    EXPECT_EQ(counter::check_use_points(100, 100, 5000, -50), UsePointsCheck::AboveBalance);
    // An absent balance skips that check, unlike a balance of 0, which refuses even the minimum of
    // 100.
    EXPECT_EQ(counter::check_use_points(4000, 100, 5000, std::nullopt), UsePointsCheck::Accepted);
    // For this outcome the text quotes the balance, not the bounds also passed in, and writes
    // 12300 without a thousands separator.
    EXPECT_EQ(counter::use_points_refusal(UsePointsCheck::AboveBalance, 100, 5000, 12300),
              QStringLiteral("보유 포인트가 부족합니다 : 12300"));
}

// One phone number and its expected masked form, both in UTF-8.
struct MaskCase {
    const char* name;
    const char* phone;
    const char* masked; // nullptr: no masked form
};

class MaskedPhone : public ::testing::TestWithParam<MaskCase> {};

// The first three characters and those from the eighth on stay readable. Only ten and eleven
// characters have a masked form; other lengths give an empty optional, not a partly masked number.
TEST_P(MaskedPhone, HidesCharactersFourToSeven) {
    // Decoding first makes the length count characters: the Hangul row has ten characters but
    // sixteen bytes, and counting bytes would refuse it.
    const auto masked = counter::masked_phone(QString::fromUtf8(GetParam().phone));
    // The fallback text turns a missing result into a readable mismatch, where dereferencing an
    // empty optional would be undefined behaviour.
    if (GetParam().masked)
        EXPECT_EQ(masked.value_or("(none)").toStdString(), GetParam().masked);
    else
        EXPECT_FALSE(masked) << masked->toStdString();
}

// In the ten-character row the hidden part is 1234, four characters shown as three asterisks, and
// 567 remains. The eleven-character row hides the same 1234 behind four asterisks and leaves 5678.
INSTANTIATE_TEST_SUITE_P(, MaskedPhone,
                         ::testing::Values(MaskCase{"ten", "0311234567", "031-***-567"},
                                           MaskCase{"eleven", "01012345678", "010-****-5678"},
                                           MaskCase{"nine", "031123456", nullptr},
                                           MaskCase{"twelve", "010123456789", nullptr},
                                           MaskCase{"empty", "", nullptr},
                                           // Characters, not bytes: a number the tablet sends is text.
                                           MaskCase{"hangul", "가나다4567890", "가나다-***-890"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResultTexts, ReadAsStaffSeeThem) {
    // Each text is built while the table is initialised and paired with its exact wording, spaces
    // included: the two request texts have a space before the line break, and an empty phone
    // leaves the colon and its space in place. A looked-up phone is shown with hyphens, while the
    // saved and used texts show the digits as given.
    const std::pair<QString, const char*> cases[] = {
        {counter::stamp_request_done(1, "2026-03-05 07:08:09"),
         "스탬프 1개 적립요청 완료 \n2026-03-05 07:08:09"},
        {counter::amount_request_done(15000, "2026-03-05 07:08:09"),
         "매출금액 15000원 적립요청 완료 \n2026-03-05 07:08:09"},
        {counter::stamp_confirmed("2026-03-05 07:08:15", "010-****-5678", "5"),
         "적립완료 2026-03-05 07:08:15\n010-****-5678 5개"},
        {counter::points_confirmed("2026-03-05 07:08:15", "031-***-567", QString("750"), QString("1750")),
         "적립완료 2026-03-05 07:08:15\n031-***-567 750점 거래후 1750점"},
        {counter::points_confirmed("2026-03-05 07:08:15", "031-***-567", std::nullopt, QString("1750")),
         "적립완료 2026-03-05 07:08:15\n031-***-567 거래후 1750점"},
        {counter::points_confirmed("2026-03-05 07:08:15", "031-***-567", QString("750"), std::nullopt),
         "적립완료 2026-03-05 07:08:15\n031-***-567 750점"},
        {counter::stamps_saved(3, "01012345678"), "3개 스탬프 적립 완료 : 01012345678"},
        {counter::stamps_saved(1, ""), "1개 스탬프 적립 완료 : "},
        {counter::points_saved(QString("750"), "010123456789", QString("1750")),
         "750점 포인트 적립 완료 : 010123456789\n거래후잔여:1750"},
        // A figure the answer did not give is left out with its words.
        {counter::points_saved(QString("750"), "01012345678", std::nullopt),
         "750점 포인트 적립 완료 : 01012345678"},
        {counter::points_saved(std::nullopt, "01012345678", QString("1750")),
         "포인트 적립 완료 : 01012345678\n거래후잔여:1750"},
        {counter::points_saved(std::nullopt, "01012345678", std::nullopt), "포인트 적립 완료 : 01012345678"},
        {counter::points_looked_up("01012345678", "3000"), "전화번호 : 010-1234-5678\n잔여포인트 : 3000"},
        {counter::points_used("01012345678", "100"), "전화번호 : 01012345678\n100 정상 사용되었습니다."},
    };
    for (const auto& [shown, expected] : cases)
        EXPECT_EQ(shown.toStdString(), expected);
}

} // namespace

// The expanded window's second top button in each mode, with and without the store's homepage.
TEST(TopRightButton, ManagementPagesWhereTheStoreHasThemElseTheHistory) {
    using counter::Mode;
    using enum counter::TopRightAction;
    // Caption, visibility and action are expected separately, since a button can be given a
    // caption and still be hidden, as CouponUse without a homepage is.
    struct Row {
        Mode mode;
        bool homepage;
        const char* caption; // nullptr: the button keeps its text
        bool shown;
        counter::TopRightAction action;
    };
    // The homepage flag picks the action for StampSave: CustomerPage with it, StampHistory
    // without. For CouponUse it also decides whether the button shows at all. PointUse hides the
    // button either way and leaves its caption alone.
    const Row rows[] = {
        {Mode::StampSave, true, "적립내역", true, CustomerPage},
        {Mode::StampSave, false, "적립내역", true, StampHistory},
        {Mode::PointSave, true, "적립내역", true, None},
        {Mode::PointSave, false, "적립내역", true, PointHistory},
        {Mode::CouponUse, true, "쿠폰발급", true, CouponPage},
        {Mode::CouponUse, false, "쿠폰발급", false, None},
        {Mode::PointUse, true, nullptr, false, None},
        {Mode::PointUse, false, nullptr, false, None},
    };
    for (const Row& row : rows) {
        const auto button = counter::top_right_button(row.mode, row.homepage);
        // The loop has no test name per row, so each failure names the mode by number and says
        // whether the homepage was set.
        const auto where = "mode " + std::to_string(int(row.mode)) + (row.homepage ? ", homepage" : "");
        // A null caption is compared as an empty optional, which is distinct from a caption of no
        // characters: the first leaves the button's text alone, the second would blank it.
        EXPECT_EQ(button.caption, row.caption ? std::optional(QString::fromUtf8(row.caption)) : std::nullopt)
            << where;
        EXPECT_EQ(button.shown, row.shown) << where;
        EXPECT_EQ(button.action, row.action) << where;
    }
}
