// The demo server as the program meets it: every API call goes through the program's own requests.
#include "demo_app.h"
#include "demo_server.h"
#include "demo_state.h"
#include "page_client.h"

#include "api_answers.h"
#include "base/timing.h"
#include "support/fake_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using demotest::base_url;
using demotest::body_of;
using demotest::http_exchange;
using nlohmann::json;

const api::Tag kTag = "Unexpected error:";

// The page key goes in as it is, without escaping: 57 and "customers:customer_list" give
// "/manage/stores/me/login/57?&url=customers:customer_list". The "?&" leaves an empty first
// parameter that the server has to skip.
std::string manage_target(long long account, std::string_view page) {
    return "/manage/stores/me/login/" + std::to_string(account) + "?&url=" + std::string(page);
}

// One demo server per test on a free port; the backup URL refuses connections unless a test says
// otherwise.
class DemoServerTest : public ::testing::Test {
protected:
    void SetUp() override { start_server({}); }

    // Tests that need other options call this again after SetUp, which replaces the running
    // server. The port is read after start(), and the program's URLs are then pointed at it; a
    // request sent before that would still go to the earlier address. The second URL refuses
    // connections, so a failed primary cannot be covered up by a backup.
    void start_server(demo::ServerOptions options) {
        server = std::make_unique<demo::DemoServer>(std::move(options));
        server->start();
        api::set_server_urls({base_url(server->port()), base_url(testsupport::refused_port())});
        base::set_timing({.connectTimeout = 2000ms, .requestTimeout = 10000ms});
    }

    // The timing is shared by the whole process, so the shortened limits are taken back here and
    // do not reach tests that run later.
    void TearDown() override { base::set_timing({}); }

    // ASSERT macros need a void function, so a failed login is recorded with EXPECT and gives an
    // empty token. The body is read only on 200, since an error answer holds no token to read.
    std::string login(std::string_view id, std::string_view password) {
        const api::Answer answer = api::token_auth(id, password, kTag);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.status == 200 ? api::read_token(answer.body) : std::string();
    }

    // Goes straight to the fixture's server without the program's request code, so neither the
    // configured URLs nor failover play a part. It serves the tablet, management and control
    // pages.
    demotest::PageAnswer page(std::string_view method, const std::string& target,
                              std::string_view form = "") {
        return http_exchange(server->port(), method, target, form);
    }

    std::unique_ptr<demo::DemoServer> server;
};

// --- login and the store record of each kind of seed store -------------------------------------

// The seed data keeps only salted hashes: the passwords are in docs/demo.md.
struct SeedStore {
    const char* login;
    const char* password;
};

// DemoServerTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class SeedStores : public DemoServerTest, public ::testing::WithParamInterface<SeedStore> {};

TEST_P(SeedStores, LogInAndReadTheStoreRecord) {
    const SeedStore& s = GetParam();
    const auto seeded = demo::DemoState::seeded(demo::Clock::now()); // outlives the reference below
    // The expected values are taken from a fresh seed instead of being written out, so a change of
    // the seed data needs no change here. at() throws if a login in the table below is not seeded.
    const demo::Store& seed = seeded.stores().at(s.login);
    const std::string token = login(s.login, s.password);
    // A token is 40 lower-case hexadecimal digits. ASSERT stops the test here, because each later
    // step depends on a usable token.
    ASSERT_EQ(token.size(), 40u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

    const api::Answer answer = api::stores_me(token, 0, kTag);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const json record = body_of(answer);
    // The program compares these by JSON type: a number where a string is expected is a fault.
    EXPECT_EQ(record.at("pos_use"), json(seed.pos_use));
    // nlohmann::json treats 1 and 1.0 as equal, so the comparison that follows would let a
    // floating-point number through. The type is therefore checked apart from the value, as it is
    // for min_use_point and account.
    EXPECT_TRUE(record.at("saving_method").is_number_integer());
    EXPECT_EQ(record.at("saving_method"), seed.saving_method);
    EXPECT_EQ(record.at("saving_way"), json(seed.saving_way));
    EXPECT_TRUE(record.at("min_use_point").is_number_integer());
    EXPECT_EQ(record.at("min_use_point"), seed.min_use_point);
    EXPECT_EQ(record.at("max_use_point"), seed.max_use_point);
    EXPECT_EQ(record.at("home_button_use"), json(seed.home_button_use));
    EXPECT_EQ(record.at("tablet_division"), json(seed.tablet_division));
    EXPECT_EQ(record.at("status"), json(seed.status));
    EXPECT_TRUE(record.at("account").is_number_integer());
    EXPECT_EQ(record.at("account"), seed.account);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SeedStores,
    ::testing::Values(SeedStore{"stamp-tablet", "stamp1234"}, SeedStore{"stamp-hand", "hand1234"},
                      SeedStore{"point-tablet", "point1234"}, SeedStore{"point-hand", "cash1234"},
                      SeedStore{"homepage", "home1234"}, SeedStore{"other-division", "other1234"},
                      SeedStore{"suspended", "pause1234"}),
    [](const auto& info) {
        std::string name = info.param.login;
        // GoogleTest allows letters, digits and underscores in a parameter name, so "stamp-tablet"
        // has to become "stamp_tablet".
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(DemoServerTest, WrongLoginsGetNoToken) {
    // The pairs are a right password with one digit too many, an empty password, an unknown login
    // with another store's password, and nothing at all. All of them get the same 400, so the
    // status does not tell which half was wrong.
    for (const auto& [id, password] : std::vector<std::pair<std::string, std::string>>{
             {"stamp-hand", "hand12345"}, {"stamp-hand", ""}, {"nobody", "hand1234"}, {"", ""}}) {
        const api::Answer answer = api::token_auth(id, password, kTag);
        EXPECT_EQ(answer.status, 400) << id << "/" << password;
        EXPECT_FALSE(body_of(answer).contains("token"));
    }
}

TEST_F(DemoServerTest, RequestsWithoutAValidTokenGet401) {
    const std::string good = login("stamp-hand", "hand1234");
    std::string forged = good;
    // Changing the last digit keeps the length and the alphabet, so the token is refused for its
    // value and not for its form: one ending in "a" now ends in "0", one ending in "0" ends in
    // "1".
    forged.back() = forged.back() == '0' ? '1' : '0';
    for (const std::string& token : {forged, std::string("nope"), std::string()}) {
        EXPECT_EQ(api::stores_me(token, 0, kTag).status, 401) << token;
        EXPECT_EQ(api::saving(token, 1, "01012345678", kTag).status, 401) << token;
        EXPECT_EQ(api::coupon_use(token, 1009, kTag).status, 401) << token;
    }
    // Without the header at all.
    EXPECT_EQ(api::serverRequest(api::Method::GET, "stores/me/", {}, std::nullopt, kTag).status, 401);
    // The refusals above must not have cost the real token its validity.
    EXPECT_EQ(api::stores_me(good, 0, kTag).status, 200);
}

// --- savings typed by hand ----------------------------------------------------------------------

// The window sends whatever the keypad holds, often only "010": a history look-up lists the savings
// whose number starts with it, newest first, at most twenty.
TEST_F(DemoServerTest, HistoryMatchesANumberPrefixNewestFirst) {
    // Three savings in a known order. The last begins with 011, so it lies outside both the
    // "0107777" and the "010" look-ups although it is the newest of the store.
    const std::string stamps = login("stamp-hand", "hand1234");
    ASSERT_EQ(api::saving(stamps, 1, "01077771111", kTag).status, 200);
    ASSERT_EQ(api::saving(stamps, 2, "01077772222", kTag).status, 200);
    ASSERT_EQ(api::saving(stamps, 3, "01188880000", kTag).status, 200);

    const json prefix = body_of(api::pos_stamp(stamps, "0107777", kTag));
    ASSERT_EQ(prefix.at("count"), 2);
    EXPECT_EQ(prefix.at("results").at(0).at("customer").at("phone_number"), "01077772222");
    EXPECT_EQ(prefix.at("results").at(1).at("customer").at("phone_number"), "01077771111");
    EXPECT_EQ(body_of(api::pos_stamp(stamps, "01077771111", kTag)).at("count"), 1)
        << "a full number still matches";
    EXPECT_EQ(body_of(api::pos_stamp(stamps, "010777711110", kTag)).at("count"), 0)
        << "longer than any number";
    const json from010 = body_of(api::pos_stamp(stamps, "010", kTag));
    // The newest match comes first, not the newest saving: 01188880000 was saved later but does
    // not start with 010.
    EXPECT_EQ(from010.at("results").at(0).at("customer").at("phone_number"), "01077772222");
    for (const json& entry : from010.at("results"))
        EXPECT_EQ(entry.at("customer").at("phone_number").get<std::string>().rfind("010", 0), 0u);

    const std::string points = login("point-hand", "cash1234");
    // Amounts run from 1000 to 1024 and the numbers from 01099991000 to 01099991024. With 25
    // matches and a limit of 20, the oldest five drop out and the amount 1024 leads.
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(api::point_saving(points, 1000 + i, "0109999" + std::to_string(1000 + i), kTag).status,
                  200);
    const json many = body_of(api::pos_point(points, "0109999", kTag));
    // count is the number of entries listed, not the 25 that match, so it agrees with the size of
    // results.
    ASSERT_EQ(many.at("count"), 20);
    EXPECT_EQ(many.at("results").size(), 20u);
    EXPECT_EQ(many.at("results").at(0).at("sales_amt"), 1024) << "newest first";
    EXPECT_EQ(body_of(api::pos_point(points, "", kTag)).at("count"), 20)
        << "the empty number lists all, limited";
}

// A longer history on request: a list window longer than the screen is tried out with it.
TEST_F(DemoServerTest, HistoryLengthIsAnOption) {
    demo::ServerOptions options;
    options.history_length = 40;
    start_server(options);
    const std::string stamps = login("stamp-hand", "hand1234");
    // Five savings more than the limit of 40. The last one has i = 44, which makes its number end
    // in 1044, and that one must head the list.
    for (int i = 0; i < 45; ++i)
        ASSERT_EQ(api::saving(stamps, 1, "0106666" + std::to_string(1000 + i), kTag).status, 200);
    const json many = body_of(api::pos_stamp(stamps, "0106666", kTag));
    EXPECT_EQ(many.at("count"), 40);
    EXPECT_EQ(many.at("results").size(), 40u);
    EXPECT_EQ(many.at("results").at(0).at("customer").at("phone_number"), "01066661044") << "newest first";
}

TEST_F(DemoServerTest, HandStampSavingShowsInHistoryAndCanBeCancelledOnce) {
    const std::string token = login("stamp-hand", "hand1234");
    const std::string phone = "01055554444";
    ASSERT_EQ(api::saving(token, 3, phone, kTag).status, 200);

    json history = body_of(api::pos_stamp(token, phone, kTag));
    ASSERT_EQ(history.at("count"), 1);
    const json entry = history.at("results").at(0);
    EXPECT_EQ(entry.at("save_stamp"), 3);
    EXPECT_EQ(entry.at("customer").at("phone_number"), phone);
    // The time must be in a form the program itself can display, so it goes through the program's
    // own reader instead of being compared with a pattern.
    EXPECT_NO_THROW(api::server_time_display(entry.at("created").get<std::string>()));
    const long long id = api::read_id(entry.at("id"));

    // The store-wide history (empty phone) starts with the newest saving.
    const json all = body_of(api::pos_stamp(token, "", kTag));
    // The seed data already has savings for this store, so the store-wide list holds more than the
    // one made here.
    EXPECT_GT(all.at("count").get<int>(), 1);
    EXPECT_EQ(all.at("results").at(0).at("id"), id);

    ASSERT_EQ(api::pos_stamp_cancel(token, id, kTag).status, 200);
    EXPECT_EQ(body_of(api::pos_stamp(token, phone, kTag)).at("count"), 0);
    // The id is still known after the cancel, so the second try is a conflict (409) and not an
    // unknown id. Without this the stamps could be taken off the customer twice.
    EXPECT_EQ(api::pos_stamp_cancel(token, id, kTag).status, 409);
    // Cancelling takes the 3 stamps back but keeps the customer: the management list of account
    // 5702, this store, still has the row, now with 0 stamps.
    EXPECT_NE(
        page("GET", manage_target(5702, "customers:customer_list")).body.find(phone + "</td><td>0</td>"),
        std::string::npos);
}

TEST_F(DemoServerTest, HandSavingsOutsideTheirBoundsAreRefused) {
    const std::string stamps = login("stamp-hand", "hand1234");
    const std::string points = login("point-hand", "cash1234");
    // The requests are sent while the array is being filled, and the answers are checked
    // afterwards in the loop. Each case breaks one rule and keeps the others, so a 400 points at
    // the rule in its name.
    const struct {
        const char* name;
        api::Answer answer;
    } cases[] = {
        {"no stamps", api::saving(stamps, 0, "01012345678", kTag)},
        {"100 stamps", api::saving(stamps, 100, "01012345678", kTag)},
        {"9-digit phone", api::saving(stamps, 1, "010123456", kTag)},
        {"12-digit phone for stamps", api::saving(stamps, 1, "010123456789", kTag)},
        {"empty phone", api::saving(stamps, 1, "", kTag)},
        {"points in a stamp store", api::point_saving(stamps, 1000, "01012345678", kTag)},
        {"stamps in a point store", api::saving(points, 1, "01012345678", kTag)},
        {"13-digit phone for points", api::point_saving(points, 1000, "0101234567890", kTag)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.answer.status, 400) << c.name;
        EXPECT_TRUE(body_of(c.answer).at("detail").is_string()) << c.name;
    }
}

TEST_F(DemoServerTest, PointSavingFromSalesAndPointUseWithinBoundsAndBalance) {
    // point-hand: 5 % of the sales amount, points used 500 to 30000 at a time.
    const std::string token = login("point-hand", "cash1234");
    const std::string phone = "01066665555";
    // A number without any points is no error: the answer is 200 with an empty phone_number and a
    // balance of 0. The whole object is compared, so an extra field would fail too.
    EXPECT_EQ(body_of(api::point_info(token, phone, kTag)), json({{"phone_number", ""}, {"rem_point", 0}}));

    const json saved = body_of(api::point_saving(token, 20000, phone, kTag));
    // 5 % of 20000 is 1000. deal_point is what this saving added and deal_af_point the balance
    // after it; they are equal because the customer started at 0.
    EXPECT_EQ(saved.at("deal").at(0), json({{"deal_point", 1000}, {"deal_af_point", 1000}}));
    EXPECT_EQ(body_of(api::point_info(token, phone, kTag)),
              json({{"phone_number", phone}, {"rem_point", 1000}}));

    // 499 is covered by the balance of 1000, so it is the lower bound of 500 that refuses it.
    // 30001 is one above the upper bound. Neither changes the balance, or the 600 used next would
    // not leave 400.
    EXPECT_EQ(api::point_using(token, 499, phone, kTag).status, 400);
    EXPECT_EQ(api::point_using(token, 30001, phone, kTag).status, 400);
    EXPECT_EQ(body_of(api::point_using(token, 600, phone, kTag)).at("deal").at(0).at("deal_point"), 600);
    EXPECT_EQ(api::point_using(token, 600, phone, kTag).status, 400) << "more than the 400 left";

    const json history = body_of(api::pos_point(token, phone, kTag));
    ASSERT_EQ(history.at("count"), 1) << "uses are not savings";
    EXPECT_EQ(history.at("results").at(0).at("sales_amt"), 20000);
    EXPECT_EQ(history.at("results").at(0).at("deal_point"), 1000);
    // Taking back 1000 points from a balance of 400 would leave the customer below zero.
    EXPECT_EQ(api::pos_point_cancel(token, api::read_id(history.at("results").at(0).at("id")), kTag).status,
              409);
}

// --- savings confirmed on the tablet ------------------------------------------------------------

long long request_id(const api::Answer& answer) {
    EXPECT_EQ(answer.status, 200) << answer.body;
    const json body = body_of(answer);
    EXPECT_NO_THROW(api::server_time_display(body.at("created").get<std::string>()));
    return api::read_id(body.at("id"));
}

TEST_F(DemoServerTest, TabletStampRequestConfirmedOnTheTabletPage) {
    const std::string token = login("stamp-tablet", "stamp1234");
    const long long id = request_id(api::pos_req_saving(token, 4, kTag));

    json poll = body_of(api::pos_saving(token, id, kTag));
    // A null phone_number means that the customer has not answered yet. It differs from the empty
    // string of a declined request, which ends the wait.
    EXPECT_TRUE(poll.at("phone_number").is_null());
    EXPECT_EQ(poll.at("use_yn"), "n");
    EXPECT_EQ(poll.at("stamp_cnt"), 4);
    EXPECT_TRUE(poll.at("modified").is_string());

    const auto tablet = page("GET", "/tablet/stamp-tablet");
    EXPECT_EQ(tablet.status, 200);
    EXPECT_NE(tablet.body.find("스탬프 4개 적립 요청"), std::string::npos);
    // The page carries the request's id as a form value, which is how the confirm and decline
    // posts say which request they answer.
    EXPECT_NE(tablet.body.find("value=\"" + std::to_string(id) + "\""), std::string::npos);

    // Typed with dashes on purpose: the server strips them, so the poll and the history below show
    // 01077778888.
    const std::string form = "id=" + std::to_string(id) + "&phone_number=010-7777-8888";
    const auto confirmed = page("POST", "/tablet/stamp-tablet/confirm", form);
    // 303 makes a browser fetch the tablet page with GET, so reloading it does not send the
    // confirmation again.
    EXPECT_EQ(confirmed.status, 303);
    EXPECT_EQ(confirmed.location, "/tablet/stamp-tablet");

    poll = body_of(api::pos_saving(token, id, kTag));
    EXPECT_EQ(poll.at("phone_number"), "01077778888");
    EXPECT_EQ(poll.at("use_yn"), "y");
    EXPECT_EQ(poll.at("stamp_cnt"), 4);
    // Confirming does more than mark the request as used: it also makes a saving, which appears in
    // the history like one typed by hand.
    EXPECT_EQ(body_of(api::pos_stamp(token, "01077778888", kTag)).at("results").at(0).at("save_stamp"), 4);

    EXPECT_EQ(page("POST", "/tablet/stamp-tablet/confirm", form).status, 409) << "answered twice";
}

TEST_F(DemoServerTest, TabletPointRequestDeclinedThenConfirmed) {
    // point-tablet saves the typed number as points.
    const std::string token = login("point-tablet", "point1234");
    const long long declined =
        request_id(api::req_point_saving(token, 1500, std::chrono::system_clock::now(), kTag));
    EXPECT_EQ(page("POST", "/tablet/point-tablet/decline", "id=" + std::to_string(declined)).status, 303);
    const json no = body_of(api::cnf_point_saving(token, declined, kTag));
    EXPECT_EQ(no.at("phone_number"), "") << "an empty number ends the program's wait";
    EXPECT_EQ(no.at("use_yn"), "n");

    const long long id =
        request_id(api::req_point_saving(token, 1500, std::chrono::system_clock::now(), kTag));
    const auto wrong =
        page("POST", "/tablet/point-tablet/confirm", "id=" + std::to_string(id) + "&phone_number=010");
    // A refused number leaves the request open: the same id is confirmed with a full number right
    // after this and answers 303.
    EXPECT_EQ(wrong.status, 400);
    EXPECT_NE(wrong.body.find("전화번호를 확인해주세요."), std::string::npos);
    EXPECT_EQ(
        page("POST", "/tablet/point-tablet/confirm", "id=" + std::to_string(id) + "&phone_number=01012345678")
            .status,
        303);
    const json yes = body_of(api::cnf_point_saving(token, id, kTag));
    EXPECT_EQ(yes.at("use_yn"), "y");
    EXPECT_EQ(yes.at("save_point"), 1500);
    EXPECT_EQ(yes.at("req_sales_amt"), 1500);
    // deal_af_point is the customer's whole balance after the saving, so it is compared with what
    // point_info reports and not with the 1500 just added.
    EXPECT_EQ(yes.at("deal_af_point"), body_of(api::point_info(token, "01012345678", kTag)).at("rem_point"));
}

TEST_F(DemoServerTest, PointRequestNeedsItsLocalTimeInTheProgramsForm) {
    const std::string token = login("point-tablet", "point1234");
    // Builds the request by hand, because api::req_point_saving takes a time point and would write
    // the text itself. nullopt leaves the field out, which is a different case from sending it
    // empty.
    const auto send = [&](std::optional<std::string> created) {
        api::Fields fields{{"sales_amt", 1500LL}};
        if (created)
            fields.emplace_back("created", *created);
        return api::serverRequest(api::Method::POST, "req_point_saving/", fields, token, kTag).status;
    };
    // Accepted are whole seconds, or a fraction of exactly six digits that is not all zeros. The
    // refused forms differ from these by one thing each: no field, a "T" for the space, a zero
    // fraction, a one-digit fraction, an empty value.
    EXPECT_EQ(send("2026-03-05 07:08:09"), 200);
    EXPECT_EQ(send("2026-03-05 07:08:09.123456"), 200);
    for (const auto& bad :
         {std::optional<std::string>(), std::optional<std::string>("2026-03-05T07:08:09"),
          std::optional<std::string>("2026-03-05 07:08:09.000000"),
          std::optional<std::string>("2026-03-05 07:08:09.5"), std::optional<std::string>("")})
        EXPECT_EQ(send(bad), 400) << bad.value_or("(absent)");
}

TEST_F(DemoServerTest, CancelKeyWithdrawsTheLatestWaitingRequestAndTimeOutCancelItsOwn) {
    const std::string token = login("stamp-tablet", "stamp1234");
    const long long first = request_id(api::pos_req_saving(token, 1, kTag));
    const long long second = request_id(api::pos_req_saving(token, 2, kTag));

    // The count of 0 is not matched against the waiting requests, which ask for 1 and 2 stamps.
    // The call withdraws the newest one, so the second request goes and the first keeps waiting
    // with a null number.
    EXPECT_EQ(api::pos_cancel_saving_count(token, 0, kTag).status, 200);
    EXPECT_EQ(api::pos_saving(token, second, kTag).status, 410)
        << "a poll of a withdrawn request ends the wait";
    EXPECT_TRUE(body_of(api::pos_saving(token, first, kTag)).at("phone_number").is_null());

    EXPECT_EQ(api::pos_cancel_saving_id(token, first, kTag).status, 200);
    EXPECT_EQ(api::pos_cancel_saving_count(token, 0, kTag).status, 404) << "nothing left to withdraw";
    // An id that was never given out is 404, while a withdrawn one is 410, so the two can be told
    // apart by a poll.
    EXPECT_EQ(api::pos_saving(token, 999999, kTag).status, 404);
}

TEST_F(DemoServerTest, AutoConfirmAnswersEveryRequest) {
    demo::ServerOptions options;
    options.auto_confirm_phone = "01033334444";
    // With no delay the answer is due at once, but a poll may still come before it, which is why
    // the loop below retries.
    options.auto_confirm_after = 0ms;
    start_server(options);
    const std::string token = login("stamp-tablet", "stamp1234");
    const long long id = request_id(api::pos_req_saving(token, 2, kTag));

    json poll;
    // Up to 200 polls with 10 ms between them, so about two seconds before giving up. poll is
    // declared outside the loop so that the checks afterwards see the last answer, whether it was
    // confirmed or not.
    for (int i = 0; i < 200; ++i) {
        poll = body_of(api::pos_saving(token, id, kTag));
        if (poll.at("use_yn") == "y")
            break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(poll.at("use_yn"), "y");
    EXPECT_EQ(poll.at("phone_number"), "01033334444");
}

// --- coupons and the management site -----------------------------------------------------------

TEST_F(DemoServerTest, CouponIssuedOnTheManagementPageIsUsedOnce) {
    const std::string token = login("stamp-hand", "hand1234");
    const std::string phone = "01012121212";
    const std::string target = manage_target(5702, "stores:store_me_give_coupon");
    // The name is percent-encoded UTF-8 and must come back as 생일. valid_days=7 gives the coupon an
    // end time, while the empty valid_days of the next post gives one without a limit, whose
    // available_time is null.
    ASSERT_EQ(page("POST", target, "phone_number=" + phone + "&name=%EC%83%9D%EC%9D%BC&valid_days=7").status,
              200);
    ASSERT_EQ(page("POST", target, "phone_number=" + phone + "&name=free+coffee&valid_days=").status, 200);

    const json found = body_of(api::coupons(token, phone, kTag));
    ASSERT_EQ(found.at("count"), 2);
    const json limited = found.at("results").at(0);
    EXPECT_EQ(limited.at("name"), "생일");
    EXPECT_NO_THROW(api::server_time_display(limited.at("available_time").get<std::string>()));
    EXPECT_TRUE(found.at("results").at(1).at("available_time").is_null());

    const long long id = api::read_id(limited.at("id"));
    const api::Answer used = api::coupon_use(token, id, kTag);
    ASSERT_EQ(used.status, 200);
    EXPECT_EQ(body_of(used), json({{"state", "u"}}));
    EXPECT_EQ(api::coupon_use(token, id, kTag).status, 409);
    // A used coupon leaves the list, so of the two only the one without a limit remains.
    EXPECT_EQ(body_of(api::coupons(token, phone, kTag)).at("count"), 1);

    // Another store's coupon is not this store's to use.
    const std::string other = login("homepage", "home1234");
    // This coupon is still unused, so the refusal comes from the store alone. 404 instead of 409
    // keeps the answer the same as for an id that does not exist.
    EXPECT_EQ(api::coupon_use(other, api::read_id(found.at("results").at(1).at("id")), kTag).status, 404);
}

TEST_F(DemoServerTest, CouponPageEscapesWhatWasTyped) {
    // Decoded, the name is <script>alert("x")</script> & 'y', which holds all five characters that
    // HTML escapes. The "&" must be replaced first or only once per character, or the other
    // entities would be escaped again and the expected text would not be found.
    const auto answer =
        page("POST", manage_target(57, "stores:store_me_give_coupon"),
             "phone_number=01012345678&name=%3Cscript%3Ealert(%22x%22)%3C%2Fscript%3E+%26+'y'");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.find("<script>"), std::string::npos);
    EXPECT_NE(answer.body.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;y&#39;"),
              std::string::npos);
}

TEST_F(DemoServerTest, ManagementPagesByAccountAndPageKey) {
    // The 404 rows each break another part of the address: the page key, the account, the missing
    // url parameter and the tablet's login. These answers are HTML pages as well, so the content
    // type is checked for every row.
    const struct {
        std::string target;
        int status;
        const char* shows;
    } cases[] = {
        {manage_target(57, "customers:customer_list"), 200, "01012345678"},
        {manage_target(57, "stores:store_me_give_coupon"), 200, "name=\"phone_number\""},
        {manage_target(57, "stores:unknown_page"), 404, "Not found"},
        {manage_target(4242, "customers:customer_list"), 404, "Not found"},
        {"/manage/stores/me/login/57", 404, "Not found"},
        {"/tablet/nobody", 404, "Not found"},
    };
    for (const auto& c : cases) {
        const auto answer = page("GET", c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        EXPECT_NE(answer.body.find(c.shows), std::string::npos) << c.target;
        EXPECT_EQ(answer.content_type, "text/html; charset=utf-8") << c.target;
    }
    // One store's list holds none of another's customers.
    EXPECT_EQ(page("GET", manage_target(5703, "customers:customer_list")).body.find("0212345678"),
              std::string::npos);
}

// --- bad input ----------------------------------------------------------------------------------

TEST_F(DemoServerTest, BadRequestsGetAShortErrorAndTheServerGoesOn) {
    const std::string token = login("stamp-hand", "hand1234");
    const std::string auth = "Authorization: Token " + token + "\r\n";
    // Writes the request as bytes, since the program's own client would not send a broken escape
    // or a wrong method. The head must end its request line with CRLF. The token is valid and the
    // length matches the body, so an error comes from the input named in the case and not from a
    // 401.
    const auto raw = [&](const std::string& head, const std::string& body) {
        return demotest::raw_exchange(server->port(),
                                      head + "Host: x\r\nContent-Length: " + std::to_string(body.size()) +
                                          "\r\n" + auth + "Connection: close\r\n\r\n" + body);
    };
    // Ids are read strictly: "1x" is no id and matches no path (404) instead of counting as 1, and
    // twenty nines exceed the largest 64-bit integer, 9223372036854775807, so they give 400
    // instead of wrapping round to some other id.
    const struct {
        const char* name;
        std::string answer;
        const char* status_line;
    } cases[] = {
        {"malformed escape", raw("POST /api/v1/saving/ HTTP/1.1\r\n", "count=%G1&phone_number=01012345678"),
         "HTTP/1.1 400"},
        {"wrong type", raw("POST /api/v1/saving/ HTTP/1.1\r\n", "count=three&phone_number=01012345678"),
         "HTTP/1.1 400"},
        {"missing field", raw("POST /api/v1/saving/ HTTP/1.1\r\n", "count=3"), "HTTP/1.1 400"},
        {"unknown path", raw("POST /api/v1/stamps/ HTTP/1.1\r\n", ""), "HTTP/1.1 404"},
        {"letters for an id", raw("POST /api/v1/pos_stamp_cancel/1x HTTP/1.1\r\n", ""), "HTTP/1.1 404"},
        {"wrong method", raw("GET /api/v1/saving/ HTTP/1.1\r\n", "count=3&phone_number=01012345678"),
         "HTTP/1.1 405"},
        {"id beyond any integer", raw("POST /api/v1/pos_saving/ HTTP/1.1\r\n", "id=99999999999999999999"),
         "HTTP/1.1 400"},
        {"not HTTP", demotest::raw_exchange(server->port(), "hello\r\n\r\n"), "HTTP/1.1 400"},
    };
    for (const auto& c : cases) {
        // rfind with position 0 tests the beginning of the answer. The text after the status code
        // is left open, but the body must be the JSON error object, even for input that is not
        // HTTP.
        EXPECT_EQ(c.answer.rfind(c.status_line, 0), 0u) << c.name << ": " << c.answer;
        EXPECT_NE(c.answer.find("{\"detail\":"), std::string::npos) << c.name;
    }

    // A body over 64 KiB, sent the way the program sends bodies.
    const api::Answer huge = api::serverRequest(api::Method::POST, "saving/",
                                                {{"phone_number", std::string(70000, '1')}}, token, kTag);
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(api::stores_me(token, 0, kTag).status, 200);
}

// --- failover -----------------------------------------------------------------------------------

class StateFile {
public:
    StateFile() {
        std::random_device random;
        path = std::filesystem::temp_directory_path() / ("demo-state-" + std::to_string(random()) + ".json");
    }
    ~StateFile() {
        std::filesystem::remove(path);
        // The lock file has ".lock" appended to the full name, hence += on a copy; /= would name
        // an entry below the file. Removing a file that was never made is no error.
        std::filesystem::remove(std::filesystem::path(path) += ".lock");
    }
    std::filesystem::path path;
};

// Hands a request directly to the app without a socket, so two instances can be driven from two
// threads with nothing else between them. An empty token leaves the authorization unset, as the
// login needs.
demo::HttpResponse post(demo::DemoApp& app, std::string target, std::string body, std::string token = "") {
    demo::HttpRequest request;
    request.method = "POST";
    request.target = std::move(target);
    request.body = std::move(body);
    if (!token.empty())
        request.authorization = "Token " + token;
    return app.handle(request);
}

// A primary and a backup answering changes of one customer at the same moment: each change is read,
// made and written back whole, so without taking turns one instance's write drops the other's.
TEST(DemoStateFile, TwoInstancesChangingAtOnceLoseNothing) {
    StateFile state;
    demo::DemoApp primary(state.path);
    demo::DemoApp backup(state.path);
    const demo::HttpResponse login =
        post(primary, "/api/v1/token-auth/", "username=stamp-hand&password=hand1234");
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string token = json::parse(login.body).at("token");
    const std::string phone = "01077778888";

    constexpr int kEach = 25;
    // Both threads wait until the other has arrived. Otherwise one could finish its 25 savings
    // before the other begins, and the writes would never overlap.
    std::latch start(2);
    // Each thread appends to a vector of its own, and both are read after join(), so they need no
    // lock. The token comes from the primary and has to be valid on the backup too, through the
    // shared file.
    const auto save_many = [&](demo::DemoApp& app, std::vector<int>& statuses) {
        start.arrive_and_wait();
        for (int i = 0; i < kEach; ++i)
            statuses.push_back(post(app, "/api/v1/saving/", "count=1&phone_number=" + phone, token).status);
    };
    std::vector<int> primary_statuses, backup_statuses;
    std::thread other([&] { save_many(backup, backup_statuses); });
    save_many(primary, primary_statuses);
    other.join();
    EXPECT_EQ(primary_statuses, std::vector<int>(kEach, 200));
    EXPECT_EQ(backup_statuses, std::vector<int>(kEach, 200));

    // What a third instance reads from the file: every saving, each under an id of its own.
    demo::DemoApp reader(state.path);
    const demo::Store* store = reader.state().store_by_login("stamp-hand");
    ASSERT_NE(store, nullptr);
    // 25 savings of one stamp from each instance make 50. A lost write would lower this number
    // although every answer was 200.
    EXPECT_EQ(store->customers.at(phone).stamps, 2 * kEach);
    std::set<long long> ids;
    for (const demo::StampSaving& saving : store->stamp_savings)
        if (saving.phone == phone)
            ids.insert(saving.id);
    // The set drops duplicates, so two savings given the same id would leave fewer than 50.
    EXPECT_EQ(ids.size(), 2u * kEach);
}

TEST_F(DemoServerTest, BackupSharingTheStateFileTakesOverWhenThePrimaryStopsListening) {
    StateFile state;
    demo::ServerOptions options;
    options.state_file = state.path;
    start_server(options);
    // Built from the same options, so it reads and writes the same state file while listening on a
    // port of its own.
    demo::DemoServer backup(options);
    backup.start();
    api::set_server_urls({base_url(server->port()), base_url(backup.port())});

    const std::string token = login("stamp-hand", "hand1234");
    ASSERT_EQ(api::saving(token, 2, "01024242424", kTag).status, 200);
    // Taken before the stop request, which goes to the primary as well and accounts for the one
    // answer more expected below. Any further answer would mean that the look-up had still reached
    // the primary.
    const std::size_t primary_answers = server->requests_answered();
    EXPECT_EQ(backup.requests_answered(), 0u);

    // Sent with page() because it has to reach the primary itself and must not fail over.
    EXPECT_EQ(page("POST", "/demo/stop-listening").status, 200);
    EXPECT_FALSE(demotest::accepts_connections(server->port()));

    // Same token and same data on the backup, although the program's connection to the primary was
    // kept alive.
    const json history = body_of(api::pos_stamp(token, "01024242424", kTag));
    EXPECT_EQ(history.at("count"), 1);
    EXPECT_EQ(server->requests_answered(), primary_answers + 1) << "only the stop request";
    EXPECT_EQ(backup.requests_answered(), 1u);
    backup.stop();
}

// A saving that cannot be written to the state file is answered 500 and leaves nothing behind, so
// the retry that a 500 invites saves once, not twice.
TEST_F(DemoServerTest, AChangeThatCannotBeWrittenIsUndone) {
    StateFile state;
    demo::ServerOptions options;
    options.state_file = state.path;
    start_server(options);
    const std::string token = login("stamp-hand", "hand1234");
    const std::string phone = "01031313131";

    // The file is written aside first; a directory in that place makes the write fail.
    std::filesystem::path blocker = state.path;
    // The blocker must carry exactly the name the server writes to: the state path, ".tmp" and the
    // process id. The server runs inside the test process, so getpid() gives the same id. If that
    // naming changes, the write succeeds and the 500 checks fail.
    blocker += ".tmp" + std::to_string(::getpid());
    std::filesystem::create_directory(blocker);
    EXPECT_EQ(api::saving(token, 2, phone, kTag).status, 500);
    EXPECT_EQ(page("POST", manage_target(5702, "stores:store_me_give_coupon"),
                   "phone_number=" + phone + "&name=gift&days=")
                  .status,
              500);
    // Cleared before the retry, so that the same saving can now be written.
    std::filesystem::remove(blocker);

    // The running server must have dropped the change from memory too, not just failed to write
    // it. Otherwise the retry below would leave two savings and a count of 2.
    EXPECT_EQ(body_of(api::pos_stamp(token, phone, kTag)).at("count"), 0);
    EXPECT_EQ(api::coupons(token, phone, kTag).body.find("gift"), std::string::npos);
    ASSERT_EQ(api::saving(token, 2, phone, kTag).status, 200);
    EXPECT_EQ(body_of(api::pos_stamp(token, phone, kTag)).at("count"), 1);

    // What a second instance reads from the file agrees.
    demo::ServerOptions second = options;
    second.port = 0;
    demo::DemoServer reader(second);
    reader.start();
    // From here the program talks to the second instance, so the count comes from what was written
    // to the file and not from the first server's memory.
    api::set_server_urls({base_url(reader.port()), base_url(testsupport::refused_port())});
    EXPECT_EQ(body_of(api::pos_stamp(token, phone, kTag)).at("count"), 1);
    reader.stop();
}

TEST(DemoStateFile, AnUnreadableFileStopsTheServerFromStarting) {
    // The file is bounded in depth like every answer of the program: a deep one is never walked.
    const std::pair<std::string, std::string> files[] = {
        {"{\"stores\": 3", "parse error"},
        {"{\"next_id\":1,\"stores\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
         "JSON nests deeper than 64 levels"},
    };
    for (const auto& [content, reason] : files) {
        StateFile state;
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the server opens it.
        std::ofstream(state.path) << content;
        demo::ServerOptions options;
        options.state_file = state.path;
        try {
            // The file is read in the constructor, so the exception comes before start(). Reaching
            // the next line means the content was accepted.
            demo::DemoServer server{options};
            ADD_FAILURE() << reason;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}

TEST_F(DemoServerTest, CouponNamesThatAreNotUtf8AreRefusedAndTheStateFileStaysReadable) {
    StateFile state;
    demo::ServerOptions options;
    options.state_file = state.path;
    start_server(options);
    const std::string target = manage_target(5702, "stores:store_me_give_coupon");
    // Four ways to break UTF-8: a byte that never occurs in it, a lead byte without its
    // continuation, an encoded surrogate, and an overlong form. Written to the JSON file, such
    // bytes would keep the next start from reading it.
    for (const char* name : {"%FF", "%C3", "%ED%A0%80", "%E0%80%80"})
        EXPECT_EQ(page("POST", target, std::string("phone_number=01012345678&name=") + name).status, 400)
            << name;
    EXPECT_EQ(page("POST", target, "phone_number=01012345678&name=%C3%A9t%C3%A9").status, 200);

    std::ifstream in(state.path);
    // parse() throws on broken JSON or invalid UTF-8, so reaching the next line shows that the
    // file can still be read. dump() leaves non-ASCII text unescaped by default, which is why the
    // name can be searched for as it is.
    const json saved = json::parse(in);
    EXPECT_NE(saved.dump().find("été"), std::string::npos);
}
} // namespace
