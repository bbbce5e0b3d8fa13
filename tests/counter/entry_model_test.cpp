// The keypad's rules with no window, no loop and no server: each row starts a fresh model with a
// store's rules, presses keys (and reports the outcomes the window would report), and looks at the
// last decision and the state it leaves.
#include "counter/entry_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using counter::Decision;
using counter::EntryModel;
using counter::Request;
using counter::StoreRules;

// Filled by position, so a change in the order of StoreRules' fields has to be carried into these
// four sets. Judged by the rows below, the first field picks the tablet flows over the hand ones,
// the second is 0 for stamps and 1 for points, and the last two are the smallest and largest
// points of one use, both included.
const StoreRules HAND_STAMPS{false, 0, false, 100, 5000};
const StoreRules HAND_POINTS{false, 1, false, 100, 5000};
const StoreRules TABLET_STAMPS{true, 0, false, 100, 5000};
// Even in a tablet store a point use is typed by hand: under these rules "use 1" extends the phone
// to 0101, while "save 7" would be an amount.
const StoreRules TABLET_POINTS{true, 1, true, 100, 5000};

// The refusal texts are compared whole, line break included, so a change of wording in the model
// has to be made here too.
const char* const MAX_STAMPS = "최대100개에요\n다시 입력하세요.";
const char* const MAX_AMOUNT = "최대매출 9,999,999까지\n다시 입력하세요.";
const char* const CHECK_PHONE = "입력전화번호를 확인해주세요";

// Words: "save", "use", "send", "clear", "del", "cancel", a run of digits (one key each), and the
// outcomes the window reports: "saved" (a hand saving ended), "used" (a point use ended),
// "found:<phone>" (the look-up named the customer; "found:<phone>:<balance>" with their balance),
// "spent" (the last tablet request's entry).
Decision press(EntryModel& model, const std::string& keys) {
    // Only the decision of the last key comes back. Those before it are dropped, but what they did
    // to the model stays, so a caller can press several strings one after another on one model and
    // carry on the same entry.
    Decision last;
    // Starts again at 0 with each call, so "spent" has to stand in the same string as the "send"
    // it answers.
    std::uint64_t lastTablet = 0;
    std::istringstream words(keys);
    for (std::string w; words >> w;) {
        // Named words are tried first, and whatever is left is taken as digits with no check. A
        // new word therefore needs its own branch ahead of that last one, or its letters would be
        // passed to digit() as numbers.
        if (w == "save")
            last = model.save();
        else if (w == "use")
            last = model.use();
        else if (w == "send") {
            last = model.send();
            // Only a tablet saving's id is remembered, so keys typed afterwards don't disturb it:
            // in "save 5000 send 7 spent" the outcome still names the entry of 5000, although 7
            // has begun another.
            if (last.request == Request::TabletStampSaving || last.request == Request::TabletPointSaving)
                lastTablet = last.entryId;
        } else if (w == "clear")
            last = model.clear();
        else if (w == "del")
            last = model.del();
        else if (w == "cancel")
            last = model.cancel();
        else if (w == "saved")
            last = model.handSavingEnded();
        else if (w == "used")
            last = model.pointUseEnded();
        else if (w == "spent")
            last = model.tabletEntrySpent(lastTablet);
        else if (w.rfind("found:", 0) == 0) {
            // found:<phone> or found:<phone>:<balance>
            const std::string found = w.substr(6);
            // Without a second colon `cut` is npos, so substr() yields the whole phone and the
            // balance is nullopt. "01099998888:1200" is cut at 11 into the phone and 1200. A
            // balance of 0 is a value of its own, not the same as none: with 0 a use of 100 is
            // refused, with none the model leaves the balance to the server.
            const auto cut = found.find(':');
            last = model.customerFound(
                QString::fromStdString(found.substr(0, cut)),
                cut == std::string::npos ? std::nullopt : std::optional(std::stoll(found.substr(cut + 1))));
        } else
            for (const char c : w)
                last = model.digit(c - '0');
    }
    // For a run of digits this is the decision of its last key: "35" returns what the 5 decided,
    // which is why that row expects no status although the 3 before it set one.
    return last;
}

// Rows are filled by position. Phase, count and phone are read from the model after the last key;
// the fields after them are compared with the decision that key returned.
struct KeyCase {
    const char* name;
    StoreRules rules;
    const char* keys;
    // What the model holds afterwards.
    const char* phase;
    // As wide as the model's count, because the hand point amount is tried up to the largest long
    // long.
    long long count;
    const char* phone;
    // What the last key decided; null: left as it was.
    const char* entry;
    // An empty string and null are different expectations here: "" means the key emptied the line,
    // null that it decided nothing about it.
    const char* status;
    // The defaults are checked as well: a row that stops at the status asserts that its last key
    // sent nothing.
    Request request = Request::None;
    // Held apart from `count` because the two can differ: with no stamps typed the request carries
    // 1 while the model still holds 0, and a second tablet tap sends 0 while the model still shows
    // 5.
    long long requestCount = 0;
    // Stays empty for the tablet savings and the cancels, whose requests carry no phone even
    // though the model holds "010".
    const char* requestPhone = "";
};

// Keeps null apart from "": null becomes an empty optional, "" an optional holding an empty
// string. Folding the two together would let a key that wrongly clears a line pass as one that
// leaves it alone.
std::optional<QString> text(const char* s) {
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, DecideWhatIsShownAndSent) {
    const KeyCase& c = GetParam();
    // A model for each row, so no count, phone or balance leaks from one row into the next.
    EntryModel model(c.rules);
    const Decision d = press(model, c.keys);
    EXPECT_EQ(model.PP_MODE().toStdString(), c.phase);
    EXPECT_EQ(model.STAMP_CNT(), c.count);
    EXPECT_EQ(model.PHONE_NUMBER().toStdString(), c.phone);
    // Entry and status come from the last decision alone; what earlier keys showed has to be
    // tested in a row that ends there.
    EXPECT_EQ(d.entry, text(c.entry));
    EXPECT_EQ(d.status, text(c.status));
    EXPECT_EQ(d.request, c.request);
    EXPECT_EQ(d.count, c.requestCount);
    EXPECT_EQ(d.phone.toStdString(), c.requestPhone);
    // Holds for every row, since each reaches its state by keys. The state with no route is set up
    // by restore() in the last test.
    EXPECT_FALSE(d.unknownRoute);
}

// The hand amount has no bound but the type. After 9223372036854775807 one more 0 would overflow,
// so that row expects the digit to be dropped with the amount, entry and status as they were.
const long long MAX = std::numeric_limits<long long>::max();

// The name of a row becomes part of its test's name, so it must be unique and hold only letters,
// digits and underscores. A phone starts as "010", so eight keys make the usual eleven digits; the
// tenth key after "save" would be the thirteenth digit and leaves "0105". A refused count goes
// back to 0 and typing goes on from there: "1004" runs 1, 10, 100 refused, then 4.
INSTANTIATE_TEST_SUITE_P(
    , Keys,
    ::testing::Values(
        // Tablet stamps and amounts: bounded counts, the phone is never typed.
        KeyCase{"tablet_stamps_leading_zero", TABLET_STAMPS, "save 07", "PHONE", 7, "010", "7", ""},
        KeyCase{"tablet_stamps_99", TABLET_STAMPS, "save 99", "PHONE", 99, "010", "99", ""},
        KeyCase{"tablet_stamps_100_refused", TABLET_STAMPS, "save 100", "PHONE", 0, "010", "", MAX_STAMPS},
        KeyCase{"tablet_stamps_third_digit_refused", TABLET_STAMPS, "save 991", "PHONE", 0, "010", "",
                MAX_STAMPS},
        KeyCase{"tablet_stamps_typed_again_after_refusal", TABLET_STAMPS, "save 1004", "PHONE", 4, "010", "4",
                ""},
        KeyCase{"tablet_amount_9999998", TABLET_POINTS, "save 9999998", "PHONE", 9999998, "010", "9999998",
                ""},
        KeyCase{"tablet_amount_9999999_refused", TABLET_POINTS, "save 9999999", "PHONE", 0, "010", "",
                MAX_AMOUNT},
        // Phone numbers by hand: shown with dashes, a thirteenth digit starts over.
        KeyCase{"phone_11_digits", HAND_STAMPS, "save 12345678", "PHONE", 0, "01012345678", "010-1234-5678",
                ""},
        KeyCase{"phone_12_digits", HAND_POINTS, "save 123456789", "PHONE", 0, "010123456789",
                "0101-2345-6789", ""},
        KeyCase{"phone_13th_digit_restarts", HAND_STAMPS, "save 1234567895", "PHONE", 0, "0105", "010-5", ""},
        KeyCase{"phone_after_clear_bare", HAND_STAMPS, "save clear 12", "PHONE", 0, "12", "12", ""},
        KeyCase{"phone_point_use_in_tablet_store", TABLET_POINTS, "use 1", "PHONE", 0, "0101", "010-1", ""},
        // Coupons: the twelfth digit starts over.
        KeyCase{"coupon_11_digits", TABLET_STAMPS, "use 12345678", "PHONE", 0, "01012345678", "010-1234-5678",
                ""},
        KeyCase{"coupon_12th_digit_restarts", HAND_STAMPS, "use 123456789", "PHONE", 0, "0109", "010-9", ""},
        // Counts by hand.
        KeyCase{"hand_stamps_first_digit_on_status", HAND_STAMPS, "save 12345678 send 3", "STAMP", 3,
                "01012345678", "3", "키 입력 중 : 3"},
        KeyCase{"hand_stamps_second_digit", HAND_STAMPS, "save 12345678 send 35", "STAMP", 35, "01012345678",
                "35", nullptr},
        KeyCase{"hand_stamps_100_refused", HAND_STAMPS, "save 12345678 send 100", "STAMP", 0, "01012345678",
                "", MAX_STAMPS},
        KeyCase{"hand_points_unbounded", HAND_POINTS, "save 12345678 send 123456789012", "POINT",
                123456789012LL, "01012345678", "123456789012", nullptr},
        KeyCase{"hand_points_largest_count", HAND_POINTS, "save 12345678 send 9223372036854775807", "POINT",
                MAX, "01012345678", "9223372036854775807", nullptr},
        KeyCase{"hand_points_overflowing_digit_refused", HAND_POINTS,
                "save 12345678 send 9223372036854775807 0", "POINT", MAX, "01012345678", nullptr, nullptr},
        // Clear and delete.
        KeyCase{"clear_empties_the_status", TABLET_STAMPS, "save 5 clear", "PHONE", 0, "", "", ""},
        KeyCase{"clear_in_point_use_keeps_the_status", HAND_POINTS, "use 1 clear", "PHONE", 0, "", "",
                nullptr},
        // Typing a count, the customer is chosen: the clear key clears the count and nothing else.
        KeyCase{"clear_in_hand_stamp_count_keeps_the_phone", HAND_STAMPS, "save 12345678 send 2 clear",
                "STAMP", 0, "01012345678", "", nullptr},
        KeyCase{"clear_in_hand_point_amount_keeps_the_phone", HAND_POINTS, "save 12345678 send 900 clear",
                "POINT", 0, "01012345678", "", nullptr},
        KeyCase{"clear_in_point_use_points_keeps_the_customer", HAND_POINTS,
                "use 12345678 send found:0311234567 50 clear", "POINT", 0, "0311234567", "", nullptr},
        KeyCase{"clear_then_count_goes_to_the_customer", HAND_STAMPS, "save 12345678 send 2 clear 3 send",
                "STAMP", 3, "01012345678", nullptr, nullptr, Request::StampSaving, 3, "01012345678"},
        // The default of one goes with the request and is not left in the entry.
        KeyCase{"default_one_then_a_digit_is_that_digit", HAND_POINTS, "save 12345678 send send 3", "POINT",
                3, "01012345678", "3", nullptr},
        KeyCase{"del_count_only_digit_shows_0", TABLET_STAMPS, "save 7 del", "PHONE", 0, "010", "0", nullptr},
        KeyCase{"del_hand_stamps", HAND_STAMPS, "save 12345678 send 35 del", "STAMP", 3, "01012345678", "3",
                nullptr},
        KeyCase{"del_phone_010_leaves_01", HAND_STAMPS, "save del", "PHONE", 0, "01", "01", nullptr},
        KeyCase{"del_phone_only_digit", HAND_POINTS, "save clear 5 del", "PHONE", 0, "", "", nullptr},
        KeyCase{"del_coupon_phone", HAND_STAMPS, "use 12345678 del", "PHONE", 0, "0101234567", "010-1234-567",
                nullptr},
        // The send key of the hand flows.
        KeyCase{"hand_stamps_short_phone_refused", HAND_STAMPS, "save 1234 send", "PHONE", 0, "0101234",
                nullptr, CHECK_PHONE},
        KeyCase{"hand_stamps_12_digits_refused", HAND_STAMPS, "save 123456789 send", "PHONE", 0,
                "010123456789", nullptr, CHECK_PHONE},
        KeyCase{"hand_stamps_phone_accepted", HAND_STAMPS, "save 12345678 send", "STAMP", 0, "01012345678",
                nullptr, "적립 전화번호 : 01012345678"},
        KeyCase{"hand_points_12_digits_accepted", HAND_POINTS, "save 123456789 send", "POINT", 0,
                "010123456789", nullptr, "적립 전화번호 : 010123456789"},
        KeyCase{"hand_stamps_sent", HAND_STAMPS, "save 12345678 send 12 send", "STAMP", 12, "01012345678",
                nullptr, nullptr, Request::StampSaving, 12, "01012345678"},
        // The default goes with the request and is not left in the entry.
        KeyCase{"hand_stamps_none_typed_sends_1", HAND_STAMPS, "save 12345678 send send", "STAMP", 0,
                "01012345678", nullptr, nullptr, Request::StampSaving, 1, "01012345678"},
        KeyCase{"hand_points_sent", HAND_POINTS, "save 12345678 send 5000 send", "POINT", 5000, "01012345678",
                nullptr, nullptr, Request::PointSaving, 5000, "01012345678"},
        KeyCase{"hand_saving_ended_back_to_phone", HAND_STAMPS, "save 12345678 send 12 send saved", "PHONE",
                0, "010", nullptr, nullptr},
        // Point use: look-up, bounds (both included), then the use.
        KeyCase{"point_use_lookup", HAND_POINTS, "use 12345678 send", "POINT", 0, "01012345678", nullptr,
                "사용 전화번호 : 01012345678", Request::PointInfo, 0, "01012345678"},
        KeyCase{"point_use_below_minimum", HAND_POINTS, "use 12345678 send found:01099998888 99 send",
                "POINT", 0, "01099998888", "", nullptr},
        KeyCase{"point_use_minimum", HAND_POINTS, "use 12345678 send found:01099998888 100 send", "POINT",
                100, "01099998888", nullptr, nullptr, Request::PointUsing, 100, "01099998888"},
        KeyCase{"point_use_maximum", TABLET_POINTS, "use 12345678 send 5000 send", "POINT", 5000,
                "01012345678", nullptr, nullptr, Request::PointUsing, 5000, "01012345678"},
        // The balance the look-up gave is a bound too, included; without one the server decides.
        KeyCase{"point_use_above_balance_refused", HAND_POINTS,
                "use 12345678 send found:01099998888:1200 1201 send", "POINT", 0, "01099998888", "", nullptr},
        KeyCase{"point_use_whole_balance", HAND_POINTS, "use 12345678 send found:01099998888:1200 1200 send",
                "POINT", 1200, "01099998888", nullptr, nullptr, Request::PointUsing, 1200, "01099998888"},
        KeyCase{"point_use_no_balance_read", HAND_POINTS, "use 12345678 send found:01099998888 4000 send",
                "POINT", 4000, "01099998888", nullptr, nullptr, Request::PointUsing, 4000, "01099998888"},
        KeyCase{"point_use_zero_balance_refuses_all", HAND_POINTS,
                "use 12345678 send found:01099998888:0 100 send", "POINT", 0, "01099998888", "", nullptr},
        KeyCase{"point_use_refused_then_within_balance", HAND_POINTS,
                "use 12345678 send found:01099998888:1200 3000 send 800 send", "POINT", 800, "01099998888",
                nullptr, nullptr, Request::PointUsing, 800, "01099998888"},
        // The balance belongs to that customer only: once the entry starts over it no longer holds.
        KeyCase{"point_use_balance_forgotten_after_use", HAND_POINTS,
                "use 12345678 send found:01099998888:200 150 send used 12345678 send 3000 send", "POINT",
                3000, "01012345678", nullptr, nullptr, Request::PointUsing, 3000, "01012345678"},
        KeyCase{"point_use_balance_forgotten_after_minimising", HAND_POINTS,
                "use 12345678 send found:01099998888:200 save use 12345678 send 3000 send", "POINT", 3000,
                "01012345678", nullptr, nullptr, Request::PointUsing, 3000, "01012345678"},
        KeyCase{"point_use_ended_number_typed_again", HAND_POINTS, "use 12345678 send 150 send used", "PHONE",
                0, "010", nullptr, nullptr},
        // Tablet savings: the count goes with the tap; keys after it begin the next entry.
        KeyCase{"tablet_stamps_sent", TABLET_STAMPS, "save 5 send", "PHONE", 5, "010", nullptr, nullptr,
                Request::TabletStampSaving, 5},
        KeyCase{"tablet_second_tap_asks_default", TABLET_STAMPS, "save 5 send send", "PHONE", 5, "010",
                nullptr, nullptr, Request::TabletStampSaving, 0},
        KeyCase{"tablet_keys_after_tap_are_next_entry", TABLET_STAMPS, "save 5 send 3 send", "PHONE", 3,
                "010", nullptr, nullptr, Request::TabletStampSaving, 3},
        KeyCase{"tablet_spent_entry_empties", TABLET_POINTS, "save 5000 send spent", "PHONE", 0, "010", "",
                nullptr},
        KeyCase{"tablet_spent_after_new_keys_keeps_them", TABLET_POINTS, "save 5000 send 7 spent", "PHONE", 7,
                "010", nullptr, nullptr},
        KeyCase{"points_to_use_never_sent_as_saving", TABLET_POINTS, "use 12345678 send 20000000 save send",
                "PHONE", 0, "010", nullptr, nullptr, Request::TabletPointSaving, 0},
        // Coupons and the cancel key.
        KeyCase{"coupons_as_typed", HAND_STAMPS, "use 1234 send", "PHONE", 0, "0101234", nullptr, nullptr,
                Request::Coupons, 0, "0101234"},
        KeyCase{"cancel_stamp_request", TABLET_STAMPS, "save 5 cancel", "PHONE", 5, "010", nullptr,
                "적립요청취소전송 중", Request::CancelStampRequest, 5},
        KeyCase{"cancel_point_request", TABLET_POINTS, "save cancel", "PHONE", 0, "010", nullptr,
                "적립요청취소전송 중", Request::CancelPointRequest, 0},
        KeyCase{"cancel_outside_saving_does_nothing", TABLET_STAMPS, "use cancel", "PHONE", 0, "010", nullptr,
                nullptr},
        // Either top button starts the entry over.
        KeyCase{"save_button_restarts", HAND_STAMPS, "save 12 save", "PHONE", 0, "010", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// P_MODE is what the top buttons choose, PP_MODE the phase within it; this test follows the first,
// the rows above the second.
TEST(TopButtons, CaptionsOfEachModeAndTheResetLine) {
    EntryModel stamps(HAND_STAMPS);
    Decision d = stamps.save();
    // Stops the test here if there are no captions, because the lines below dereference them.
    ASSERT_TRUE(d.captions);
    EXPECT_EQ(stamps.P_MODE(), "STAMP_SAVE");
    // The dash belongs to the caption only: the phone held after "save" is "010", and the coupon
    // caption shows it without a dash.
    EXPECT_EQ(d.captions->stamp_count, "010-");
    EXPECT_EQ(d.captions->sendButton, "전화번호 입력");
    // Pressed on the same model with the saving still open, so this also covers going from one
    // mode straight to the other.
    d = stamps.use();
    EXPECT_EQ(stamps.P_MODE(), "COUPON_USE");
    EXPECT_EQ(d.captions->stamp_count, "010");
    EXPECT_EQ(d.captions->sendButton, "쿠폰조회");

    EntryModel tablet(TABLET_POINTS);
    d = tablet.save();
    EXPECT_EQ(tablet.P_MODE(), "POINT_SAVE");
    EXPECT_EQ(d.captions->label, "적립할포인트 : ");
    // The cancel key has to stay visible in a tablet saving, as it is what sends the cancel of the
    // request.
    EXPECT_FALSE(d.captions->hideCancel);

    // 7 is neither stamps nor points, and both bounds are left empty.
    EntryModel other({false, 7, false, {}, {}});
    other.use();
    EXPECT_EQ(other.P_MODE(), "STAMP_SAVE"); // no mode of its own: the start mode stays
}

TEST(PointUse, CustomerFoundShowsThePointsCaption) {
    EntryModel model(HAND_POINTS);
    press(model, "use 12345678 send");
    // The look-up may name another number than the one typed. From here the model holds that one
    // in place of 01012345678, and the use is sent for it.
    const Decision d = model.customerFound("01099998888");
    EXPECT_EQ(d.label, QStringLiteral("사용할 포인트 : "));
    EXPECT_EQ(d.label_2, QString());
    EXPECT_EQ(model.PHONE_NUMBER(), "01099998888");
}

// Both presses work on one model: a refusal empties the points but keeps the phase and the
// customer, so 5001 is typed afresh with no second look-up.
TEST(PointUse, BoundsAreShownUnderTheCaption) {
    EntryModel model(HAND_POINTS);
    EXPECT_EQ(press(model, "use 12345678 send 99 send").label_2, QStringLiteral("최소사용포인트 : 100"));
    EXPECT_EQ(press(model, "5001 send").label_2, QStringLiteral("최대사용포인트 : 5000"));
}

// The store's bounds come first: a use above both the maximum and the balance names the maximum,
// one below the minimum the minimum, whatever the balance.
TEST(PointUse, ABalanceShortOfThePointsIsShownUnderTheCaption) {
    EntryModel model(HAND_POINTS);
    press(model, "use 12345678 send found:01099998888:1200");
    // 2000 lies within the store's 100 to 5000, so only the balance of 1200 can refuse it.
    const Decision d = press(model, "2000 send");
    EXPECT_EQ(d.label_2, QStringLiteral("보유 포인트가 부족합니다 : 1200"));
    EXPECT_EQ(d.request, Request::None);
    // Above both 5000 and 1200; the order of the checks decides which text is shown.
    EXPECT_EQ(press(model, "6000 send").label_2, QStringLiteral("최대사용포인트 : 5000"));
    EXPECT_EQ(press(model, "50 send").label_2, QStringLiteral("최소사용포인트 : 100"));

    // With a balance of 40, under the minimum of 100, no amount can pass. 50 fails on the minimum
    // first, while 100 meets the store's bounds and so reaches the balance.
    EntryModel poor(HAND_POINTS);
    press(poor, "use 12345678 send found:01099998888:40");
    EXPECT_EQ(press(poor, "50 send").label_2, QStringLiteral("최소사용포인트 : 100"));
    EXPECT_EQ(press(poor, "100 send").label_2, QStringLiteral("보유 포인트가 부족합니다 : 40"));
}

TEST(PointUse, AStoreWithoutBoundsEndsTheHandlerWithNothingSent) {
    // Only the maximum is absent. The 300 typed below meets the minimum, so the missing bound is
    // what ends the send.
    EntryModel model({false, 1, false, 100, std::nullopt});
    press(model, "use 12345678 send 300");
    EXPECT_THROW(model.send(), std::runtime_error);
    // The throw must leave the entry as it stood: still in the points phase, with 300 typed.
    EXPECT_EQ(model.PP_MODE(), "POINT");
    EXPECT_EQ(model.STAMP_CNT(), 300);
}

// Sending the cancel leaves the 5 in the entry; it is the successful answer that empties it.
TEST(Cancel, AnswerEmptiesTheLineOrNamesTheSupportNumber) {
    EntryModel model(TABLET_STAMPS);
    press(model, "save 5 cancel");
    Decision d = model.cancelAnswered(true);
    EXPECT_EQ(d.status, QStringLiteral("적립요청취소전송 완료"));
    EXPECT_EQ(d.entry, QString());
    EXPECT_EQ(model.STAMP_CNT(), 0);
    // The model takes an answer without a new cancel before it, so one model serves for both
    // outcomes.
    d = model.cancelAnswered(false);
    EXPECT_EQ(d.status,
              QStringLiteral("서버 문제로 적립요청취소 실패입니다.\n지속 발생시 1588-0000 문의해주세요"));
}

// A sent count is spent by its tap: a second tap would send 0. Reporting the entry unsent gives
// the count back, so the next tap carries 5 again.
TEST(Tablet, AnUnsentEntryIsSentAgainByTheNextTap) {
    EntryModel model(TABLET_STAMPS);
    const Decision first = press(model, "save 5 send");
    model.tabletEntryUnsent(first.entryId);
    EXPECT_EQ(model.send().count, 5);
    // Once a key began another entry, the failure of the old one changes nothing.
    const Decision again = press(model, "7 send");
    // The 8 begins a new entry because 7 has been sent, so the count is 8 and not 78. The report
    // below names the id of the 7, which is no longer the current entry, and must not bring the 7
    // back.
    press(model, "8");
    model.tabletEntryUnsent(again.entryId);
    EXPECT_EQ(model.send().count, 8);
}

// Restoring takes the mode, phase, count and phone as given, even a pair the keys never reach: a
// stamp saving goes through PHONE and STAMP, not POINT.
TEST(Restore, ByTheNamesAndAPhaseNoFlowHas) {
    EntryModel model(HAND_STAMPS);
    model.restore("STAMP_SAVE", "POINT", 4, "010");
    EXPECT_EQ(model.route(), counter::Route::None);
    // The digit is reported as having no route and is not taken: the count stays 4 and doesn't
    // become 45.
    EXPECT_TRUE(model.digit(5).unknownRoute);
    EXPECT_EQ(model.STAMP_CNT(), 4);
    EXPECT_TRUE(model.send().unknownRoute);
    // Even starting over does nothing without a route, so the phone and count checked below are
    // still the restored ones.
    EXPECT_TRUE(model.restart().unknownRoute);
    EXPECT_EQ(model.PHONE_NUMBER(), "010");
    EXPECT_EQ(model.STAMP_CNT(), 4);
}

} // namespace
