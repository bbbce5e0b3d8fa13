/*
 * Checks how a store's login address is put together from a site address, an account held as JSON
 * and a page key. A table pins the exact address for accounts that are accepted, and a second test
 * lists accounts that must throw std::invalid_argument instead of giving an address.
 */
#include "homepage/store_site.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

using nlohmann::json;

struct AddressCase {
    const char* name;
    const char* site;
    // The JSON type is part of the case: 57, 57.0 and "57" must all put 57 into the path.
    json account;
    const char* page;
    const char* address;
};

class StoreSiteAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(StoreSiteAddress, IsTheSitePathAccountAndPageKeyUnescaped) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(homepage::store_login_address(c.site, c.account, c.page), c.address);
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through one would change
// the last digit. "0057" keeps its zeros because a text is not turned into a number. Every site
// here ends in a slash, and its own path stays in front. The names become test names, so they must
// be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreSiteAddress,
    ::testing::Values(
        AddressCase{"number_customer_list", "https://manage.example/", 57, "customers:customer_list",
                    "https://manage.example/manage/stores/me/login/57?&url=customers:customer_list"},
        AddressCase{"number_coupon_page", "https://manage.example/", 57, "stores:store_me_give_coupon",
                    "https://manage.example/manage/stores/me/login/57?&url=stores:store_me_give_coupon"},
        AddressCase{"text_customer_list", "https://manage.example/", "57", "customers:customer_list",
                    "https://manage.example/manage/stores/me/login/57?&url=customers:customer_list"},
        AddressCase{"text_coupon_page", "https://manage.example/", "57", "stores:store_me_give_coupon",
                    "https://manage.example/manage/stores/me/login/57?&url=stores:store_me_give_coupon"},
        AddressCase{"site_with_path", "http://127.0.0.1:8731/site/v2/", 57, "customers:customer_list",
                    "http://127.0.0.1:8731/site/v2/manage/stores/me/login/57?&url=customers:customer_list"},
        AddressCase{
            "site_with_path_coupon", "http://127.0.0.1:8731/site/v2/", "57", "stores:store_me_give_coupon",
            "http://127.0.0.1:8731/site/v2/manage/stores/me/login/57?&url=stores:store_me_give_coupon"},
        AddressCase{"large_account", "https://m.example/", 9007199254740993LL, "customers:customer_list",
                    "https://m.example/manage/stores/me/login/9007199254740993?&url=customers:customer_list"},
        AddressCase{"whole_double_account", "https://m.example/", 57.0, "customers:customer_list",
                    "https://m.example/manage/stores/me/login/57?&url=customers:customer_list"},
        AddressCase{"text_kept_as_sent", "https://m.example/", "0057", "customers:customer_list",
                    "https://m.example/manage/stores/me/login/0057?&url=customers:customer_list"}),
    [](const auto& info) { return std::string(info.param.name); });

// 57.5 is refused although 57.0 passes in the table, as only a whole number can name an account.
// The fullwidth digits are digits to Unicode but not ASCII ones.
TEST(StoreSiteAddressRefused, AccountThatNamesNoStore) {
    // A text goes into the path: only digits may, or it could name another page of the site.
    for (const json& account : {json(nullptr), json(true), json(57.5), json::array({57}), json::object(),
                                json("../../admin"), json("57/../../x"), json("57?url=x"), json("57#x"),
                                json(" 57"), json(""), json("-57"), json("５７"), json(-57), json(-57.0)})
        EXPECT_THROW(homepage::store_login_address("https://m.example/", account, "customers:customer_list"),
                     std::invalid_argument)
            << account.dump();
}

} // namespace
