// The store check with no window: which records build no window, which are served unchecked, which
// end the program, and which are served with a warning.
#include "counter/store_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace {

using nlohmann::json;

// The baseline the table varies: its division and status pass the check made with "sales", so
// whatever a row reports comes from the single member that row removes or replaces.
json full_record() {
    return json::parse(R"({"pos_use":true,"saving_method":1,"saving_way":"2","min_use_point":100,
                          "max_use_point":5000,"home_button_use":true,"tablet_division":"sales","status":"n"})");
}

// One change to the full record and the outcome expected of it. A row with neither drop nor
// replace checks the record as it is.
struct CheckCase {
    const char* name;
    const char* drop;    // a member taken out of the full record, or nullptr
    const char* replace; // "member=json" put in instead, or nullptr
    std::optional<std::string> unreadable;
    std::optional<std::string> unchecked;
    bool otherDivision;
    const char* notice;
};

class StoreCheckTable : public ::testing::TestWithParam<CheckCase> {};

// All four outcomes are compared in each row, so a case also proves that its change sets off none
// of the others.
TEST_P(StoreCheckTable, Decides) {
    const CheckCase& c = GetParam();
    json record = full_record();
    if (c.drop)
        record.erase(c.drop);
    // The text is split at its first equals sign and the right side is parsed as JSON. String
    // values therefore carry their own quotes: status="s" stores a string, while tablet_division=5
    // stores a number. Malformed JSON would throw and fail the case.
    if (c.replace) {
        const std::string r = c.replace;
        record[r.substr(0, r.find('='))] = json::parse(r.substr(r.find('=') + 1));
    }
    // The last argument is the contact number, which comes back at the end of the notice for a
    // suspended store.
    const auto check =
        counter::check_store(api::read_store_record(record), "sales", QStringLiteral("1588-0000"));
    EXPECT_EQ(check.unreadable, c.unreadable);
    EXPECT_EQ(check.unchecked, c.unchecked);
    EXPECT_EQ(check.otherDivision, c.otherDivision);
    EXPECT_EQ(check.notice, c.notice ? std::optional<QString>(QString::fromUtf8(c.notice)) : std::nullopt);
}

// A missing home_button_use or saving_method makes the record unreadable, whereas a missing
// tablet_division or status only leaves it unchecked, with the same wording in a different field.
// A division of the wrong type, the number 5, counts as another division and not as a reading
// error.
INSTANTIATE_TEST_SUITE_P(
    , StoreCheckTable,
    ::testing::Values(CheckCase{"served", nullptr, nullptr, std::nullopt, std::nullopt, false, nullptr},
                      CheckCase{"no_home_button", "home_button_use", nullptr,
                                "answer has no member \"home_button_use\"", std::nullopt, false, nullptr},
                      CheckCase{"no_saving_method", "saving_method", nullptr,
                                "answer has no member \"saving_method\"", std::nullopt, false, nullptr},
                      CheckCase{"no_division", "tablet_division", nullptr, std::nullopt,
                                "answer has no member \"tablet_division\"", false, nullptr},
                      CheckCase{"other_division", nullptr, "tablet_division=\"delivery\"", std::nullopt,
                                std::nullopt, true, nullptr},
                      CheckCase{"division_as_a_number", nullptr, "tablet_division=5", std::nullopt,
                                std::nullopt, true, nullptr},
                      CheckCase{"no_status", "status", nullptr, std::nullopt,
                                "answer has no member \"status\"", false, nullptr},
                      CheckCase{"suspended", nullptr, "status=\"s\"", std::nullopt, std::nullopt, false,
                                "대상 가맹점이 아닙니다. \n가맹점상태 확인필요 문의 1588-0000"}),
    [](const auto& info) { return std::string(info.param.name); });

// The table looks only at the verdicts, so the values carried over from an accepted record are
// checked here. pointsTyped has no member of that name in the record: it is worked out while
// reading.
TEST(StoreCheck, TheKeypadRulesComeFromTheRecord) {
    const auto check = counter::check_store(api::read_store_record(full_record()), "sales", "1588-0000");
    EXPECT_TRUE(check.homeButton);
    EXPECT_TRUE(check.rules.posUse);
    EXPECT_EQ(check.rules.savingMethod, 1);
    EXPECT_TRUE(check.rules.pointsTyped);
    EXPECT_EQ(check.rules.minUsePoint, 100);
    EXPECT_EQ(check.rules.maxUsePoint, 5000);
}

} // namespace
