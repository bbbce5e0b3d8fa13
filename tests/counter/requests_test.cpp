// The requests a key names and what their answers show, with no window: the fake server's bytes and
// the texts staff read, letter for letter.
#include "api/server_request.h"
#include "base/timing.h"
#include "counter/requests.h"
#include "counter/tablet_saving.h"
#include "journal/journal.h"
#include "loop/loop.h"
#include "support/fake_server.h"
#include "support/stream_capture.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// Texts as staff read them in a failure's message.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;
using counter::Decision;
using counter::Request;
using testsupport::FakeServer;
using testsupport::ScriptedAnswer;

// The primary and the backup, both on this machine, with short waits.
class ServersTest : public ::testing::Test {
protected:
    // The fixture's two servers exist before SetUp runs, so their base URLs can be read here. The
    // primary goes first in the list and the backup second. Setting the URLs before each test also
    // undoes the refused addresses that some tests put in their place. The 1 ms poll interval
    // keeps the tablet tests from waiting in real time.
    void SetUp() override {
        api::set_server_urls({primary.base_url(), backup.base_url()});
        base::set_timing({.connectTimeout = 2000ms, .requestTimeout = 10000ms, .pollInterval = 1ms});
    }
    // The timing is set through a free function and outlives the fixture, so the default values go
    // back in after each test. Without this, a small pollAnswerLimit from one test would carry
    // into the next.
    void TearDown() override { base::set_timing({}); }

    // Each request the primary saw as "path body".
    std::vector<std::string> seen() const {
        // Lists the primary's requests in the order they came, with the leading "/api/v1/" cut off
        // by its length of 8. A target "/api/v1/saving/" with body "count=3" becomes "saving/
        // count=3". The prefix is not compared, and a target shorter than 8 characters would make
        // substr throw. The backup's requests are not in the list, so tests that care about them
        // ask the backup itself.
        std::vector<std::string> out;
        for (const auto& r : primary.requests())
            out.push_back(r.target.substr(std::string("/api/v1/").size()) + " " + r.body);
        return out;
    }

    // GoogleTest builds a new fixture object for each test, so scripted answers and recorded
    // requests do not carry over from one test to another.
    FakeServer primary;
    FakeServer backup;
};

// Builds the decision a key press would give. The phone is read as UTF-8, and "" stands for a key
// pressed without a number, as the cancel tests use it. Fields not set here keep the defaults of
// Decision.
Decision decided(Request request, long long count, const char* phone) {
    Decision d;
    d.request = request;
    d.count = count;
    d.phone = QString::fromUtf8(phone);
    return d;
}

// One row of the table: what is decided, what the primary answers, the exact body that must go out
// and the text that must come back. The path is written without "/api/v1/", which is the form
// seen() gives it back in.
struct HandCase {
    const char* name;
    const char* path;
    ScriptedAnswer answer;
    std::function<counter::Shown(const Decision&)> make;
    Decision decision;
    const char* sent;
    const char* status;  // nullptr: none
    const char* failure; // nullptr: no failure box
};

class HandRequests : public ServersTest, public ::testing::WithParamInterface<HandCase> {};

// Scripts the answer first, since the call under test sends its request at once and returns when
// the answer is in. The list compared with seen() has one element, so a second request to the
// primary would fail the test as well as a wrong body.
TEST_P(HandRequests, SendTheDecisionAndShowTheAnswer) {
    const HandCase& c = GetParam();
    primary.on("POST", c.path, c.answer);
    const counter::Shown shown = c.make(c.decision);
    EXPECT_EQ(seen(), std::vector<std::string>{std::string(c.path) + " " + c.sent});
    // A nullptr in the table turns into nullopt, so a row without a status text demands that none
    // was set. An empty text would not pass for it.
    EXPECT_EQ(shown.status, c.status ? std::optional<QString>(QString::fromUtf8(c.status)) : std::nullopt);
    EXPECT_EQ(shown.failureTitle,
              c.failure ? std::optional<QString>(QString::fromUtf8(c.failure)) : std::nullopt);
}

// These wrappers give the calls one signature, so that one table can hold them all. The last
// argument of point_saving tells what the typed figure means: false for a sales amount, true for
// points. The request body is the same either way, but an answer that cannot be read is worded
// differently.
const auto stamps = [](const Decision& d) { return counter::stamp_saving("t", d); };
const auto amount = [](const Decision& d) { return counter::point_saving("t", d, false); };
const auto typedPoints = [](const Decision& d) { return counter::point_saving("t", d, true); };
const auto use = [](const Decision& d) { return counter::point_using("t", d, std::nullopt); };

// Figures are taken from the answer when they read as whole numbers, whether they come as the
// string "150" or as 1150.0. A deal_point of 1.5 does not, so the text shows the 150 that was
// typed. An amount of 15000 is no count of points, so that case shows no figure when the answer is
// unreadable. Case names become test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    , HandRequests,
    ::testing::Values(HandCase{"StampsSaved",
                               "saving/",
                               {200, "{}"},
                               stamps,
                               decided(Request::StampSaving, 3, "01012345678"),
                               "count=3&phone_number=01012345678",
                               "3개 스탬프 적립 완료 : 01012345678",
                               nullptr},
                      HandCase{"StampsRefused",
                               "saving/",
                               {400, "{}"},
                               stamps,
                               decided(Request::StampSaving, 3, "01012345678"),
                               "count=3&phone_number=01012345678",
                               nullptr,
                               "스탬프 적립 요청 오류"},
                      HandCase{"AmountSaved",
                               "point_saving/",
                               {200, R"({"deal":[{"deal_point":"150","deal_af_point":1150.0}]})"},
                               amount,
                               decided(Request::PointSaving, 15000, "01012345678"),
                               "sales_amt=15000&phone_number=01012345678&req_channel=pos",
                               "150점 포인트 적립 완료 : 01012345678\n거래후잔여:1150",
                               nullptr},
                      // Saved whatever the answer holds: the typed points stand in where points were typed...
                      HandCase{"TypedPointsUnreadAnswer",
                               "point_saving/",
                               {200, "not json"},
                               typedPoints,
                               decided(Request::PointSaving, 300, "01012345678"),
                               "sales_amt=300&phone_number=01012345678&req_channel=pos",
                               "300점 포인트 적립 완료 : 01012345678",
                               nullptr},
                      // ...and no figure shows where an amount was typed.
                      HandCase{"AmountUnreadAnswer",
                               "point_saving/",
                               {200, "not json"},
                               amount,
                               decided(Request::PointSaving, 15000, "01012345678"),
                               "sales_amt=15000&phone_number=01012345678&req_channel=pos",
                               "포인트 적립 완료 : 01012345678",
                               nullptr},
                      HandCase{"PointsRefused",
                               "point_saving/",
                               {400, "{}"},
                               amount,
                               decided(Request::PointSaving, 15000, "01012345678"),
                               "sales_amt=15000&phone_number=01012345678&req_channel=pos",
                               nullptr,
                               "포인트 적립 요청 오류"},
                      HandCase{"PointsUsed",
                               "point_using/",
                               {200, R"({"deal":[{"deal_point":150}]})"},
                               use,
                               decided(Request::PointUsing, 150, "01012345678"),
                               "use_point=150&phone_number=01012345678&pos_yn=y",
                               "전화번호 : 01012345678\n150 정상 사용되었습니다.",
                               nullptr},
                      HandCase{"PointsUsedUnreadAnswer",
                               "point_using/",
                               {200, R"({"deal":[{"deal_point":1.5}]})"},
                               use,
                               decided(Request::PointUsing, 150, "01012345678"),
                               "use_point=150&phone_number=01012345678&pos_yn=y",
                               "전화번호 : 01012345678\n150 정상 사용되었습니다.",
                               nullptr},
                      HandCase{"UseRefused",
                               "point_using/",
                               {400, "{}"},
                               use,
                               decided(Request::PointUsing, 150, "01012345678"),
                               "use_point=150&phone_number=01012345678&pos_yn=y",
                               nullptr,
                               "포인트 사용 요청 오류"}),
    [](const auto& info) { return std::string(info.param.name); });

// An address on this machine where the connection is refused, so a request fails before any of it
// is sent. It ends in "/api/v1/", the path the requests in seen() start with.
std::string refused_url() {
    return "http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/api/v1/";
}

// The connection is made and the request is read, then it closes without a status line. The sender
// cannot tell from this whether the change was carried out, unlike with refused_url(), where it
// surely was not.
ScriptedAnswer lost_after_reading() {
    ScriptedAnswer a;
    a.drop = true;
    return a;
}

// A request that got no status line: staff read whether the change was not made (no connection to
// either server) or its outcome is unknown (a server took it), worded for the flow.
struct NoAnswerCase {
    // The calls take no arguments because each one already holds its decision. That lets savings,
    // uses and look-ups, which return different types, share one table through their Shown part.
    const char* name;
    std::function<counter::Shown()> call;
    const char* path;
    bool primaryTakes; // the primary reads the request and closes; else neither server can be reached
    const char* status;
    counter::Reach reach;
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it, the test
// listing would show the raw bytes of the struct.
void PrintTo(const NoAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class NoAnswer : public ServersTest, public ::testing::WithParamInterface<NoAnswerCase> {};

// Runs each call against one of two set-ups: a primary that takes the request and goes silent, or
// two addresses that refuse the connection. The first must give Reach::NoAnswer and the second
// Reach::NotSent, each with its own text.
TEST_P(NoAnswer, SaysWhatBecameOfTheChange) {
    const NoAnswerCase& c = GetParam();
    if (c.primaryTakes) {
        // The table does not say which method a call uses. Savings and uses send POST while the
        // list look-ups send GET, so the silent answer is scripted for both.
        primary.on("POST", c.path, lost_after_reading());
        primary.on("GET", c.path, lost_after_reading());
        // The backup refuses connections here, so it cannot answer in the primary's place and turn
        // the case into an ordinary success or refusal.
        api::set_server_urls({primary.base_url(), refused_url()});
    } else {
        api::set_server_urls({refused_url(), refused_url()});
    }
    testsupport::CoutCapture out;
    // Each CaptureStderr needs its GetCapturedStderr before another capture may start. The pair
    // encloses the call, and the check after it asks only that something was logged, whatever the
    // wording.
    testing::internal::CaptureStderr();
    const counter::Shown shown = c.call();
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    // The status is an optional compared with a plain text, so a status that was not set fails
    // here too.
    EXPECT_EQ(shown.status, QString::fromUtf8(c.status));
    EXPECT_TRUE(shown.repaint);
    // A missing answer is told in the status text with a repaint. The failure box is kept for
    // requests a server did answer and turned down.
    EXPECT_EQ(shown.failureTitle, std::nullopt);
    // The enum values are compared as int so that a failed check prints readable numbers.
    EXPECT_EQ(static_cast<int>(shown.reach), static_cast<int>(c.reach));
}

// The decisions are built when the lambda is called, inside the test. The figures of 2 stamps,
// 5000 won of sales and 100 points do not show in the expected texts, since nothing is known to
// have been saved or used.
const auto stampSaving = [] {
    return counter::stamp_saving("t", decided(Request::StampSaving, 2, "01012345678"));
};
const auto pointSaving = [] {
    return counter::point_saving("t", decided(Request::PointSaving, 5000, "01012345678"), false);
};
const auto pointUsing = [] {
    return counter::point_using("t", decided(Request::PointUsing, 100, "01012345678"), std::nullopt);
};
// The look-ups return more than a Shown, such as a customer or a list. Only the shown part is
// compared here; the other parts are checked in the look-up tests further down.
const auto pointInfo = [] {
    return counter::point_use_lookup("t", decided(Request::PointInfo, 0, "01012345678")).shown;
};
const auto coupons = [] {
    return counter::look_up(counter::ListLookup::Coupons, "t", QStringLiteral("01012345678")).shown;
};
const auto stampHistory = [] {
    return counter::look_up(counter::ListLookup::Stamps, "t", QStringLiteral("01012345678")).shown;
};

// A saving whose outcome is unknown points staff to the history window, and a use whose outcome is
// unknown warns them not to use the points again before checking. A look-up changes nothing, so
// both of its texts just say that it failed. Look-up paths hold the phone number, as the GET
// target does.
INSTANTIATE_TEST_SUITE_P(
    , NoAnswer,
    ::testing::Values(
        NoAnswerCase{"StampsNotSent", stampSaving, "saving/", false,
                     "서버에 연결하지 못했습니다.\n적립되지 않았습니다.", counter::Reach::NotSent},
        NoAnswerCase{"StampsUnknown", stampSaving, "saving/", true,
                     "서버 응답이 없어 적립 여부를\n아직 알 수 없습니다.\n적립내역 창에서 볼 수 있습니다.",
                     counter::Reach::NoAnswer},
        NoAnswerCase{"PointsNotSent", pointSaving, "point_saving/", false,
                     "서버에 연결하지 못했습니다.\n적립되지 않았습니다.", counter::Reach::NotSent},
        NoAnswerCase{"PointsUnknown", pointSaving, "point_saving/", true,
                     "서버 응답이 없어 적립 여부를\n아직 알 수 없습니다.\n적립내역 창에서 볼 수 있습니다.",
                     counter::Reach::NoAnswer},
        NoAnswerCase{"UseNotSent", pointUsing, "point_using/", false,
                     "서버에 연결하지 못했습니다.\n포인트가 사용되지 않았습니다.", counter::Reach::NotSent},
        NoAnswerCase{
            "UseUnknown", pointUsing, "point_using/", true,
            "서버 응답이 없어 포인트 사용이\n확인되지 않았습니다.\n확인 전에는 다시 사용하지 마세요.",
            counter::Reach::NoAnswer},
        NoAnswerCase{"PointLookUpNotSent", pointInfo, "point_info/", false,
                     "서버에 연결하지 못했습니다.\n조회하지 못했습니다.", counter::Reach::NotSent},
        NoAnswerCase{"CouponsNotSent", coupons, "coupons/01012345678", false,
                     "서버에 연결하지 못했습니다.\n조회하지 못했습니다.", counter::Reach::NotSent},
        NoAnswerCase{"CouponsUnanswered", coupons, "coupons/01012345678", true,
                     "서버 응답이 없습니다.\n조회하지 못했습니다.", counter::Reach::NoAnswer},
        NoAnswerCase{"HistoryNotSent", stampHistory, "pos_stamp/01012345678", false,
                     "서버에 연결하지 못했습니다.\n조회하지 못했습니다.", counter::Reach::NotSent}),
    [](const auto& info) { return std::string(info.param.name); });

// Once the status line came, the server has the change: a body that breaks off is no reason to ask
// the backup, and a 200 shows as done with the typed figure.
TEST_F(ServersTest, ASavingBrokenAfterItsStatusLineIsDoneAndNotSentAgain) {
    ScriptedAnswer broken{200, R"({"deal":[{"deal_point":500,"deal_af_point":1500}]})"};
    broken.break_after_body_bytes = 4;
    primary.on("POST", "point_saving/", broken);
    testsupport::CoutCapture out;
    // The true marks the 500 as typed points, which is why the text can still name a figure. The
    // balance line is missing from the expected text, because 1500 stood in the part that was
    // lost.
    const counter::Shown shown =
        counter::point_saving("t", decided(Request::PointSaving, 500, "01012345678"), true);
    EXPECT_EQ(shown.status, QStringLiteral("500점 포인트 적립 완료 : 01012345678"));
    EXPECT_EQ(static_cast<int>(shown.reach), static_cast<int>(counter::Reach::Answered));
    // Both counts are needed: one request at the primary rules out a repeat there, and none at the
    // backup rules out a second saving through the other server.
    EXPECT_EQ(primary.requests().size(), 1u);
    EXPECT_TRUE(backup.requests().empty());
}

// With both addresses refusing, the cancel cannot have reached a server, so the result must say
// that nothing was cancelled. The captured stderr is read only to end the capture and keep the log
// out of the test output.
TEST_F(ServersTest, CancelKeyWithNoServerSaysSo) {
    api::set_server_urls({refused_url(), refused_url()});
    testing::internal::CaptureStderr();
    const auto result = counter::cancel_tablet_request("t", decided(Request::CancelStampRequest, 0, ""));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.done);
    EXPECT_EQ(static_cast<int>(result.reach), static_cast<int>(counter::Reach::NotSent));
    EXPECT_EQ(result.noAnswer, QStringLiteral("서버에 연결하지 못했습니다.\n취소되지 않았습니다."));
}

// The three answers are scripted for one path and are used in turn, so the order of the three
// calls below matters: a customer found, no customer waiting, then a refusal.
TEST_F(ServersTest, PointLookUpNamesTheCustomer) {
    primary.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":"2500"})"});
    primary.on("POST", "point_info/", {200, R"({"phone_number":"","rem_point":0})"});
    primary.on("POST", "point_info/", {503, "{}"});
    const Decision d = decided(Request::PointInfo, 0, "01012345678");

    // The rem_point comes as the string "2500" and must end up as the number 2500. The customer
    // keeps the plain digits, while the status text shows the same number with hyphens.
    const auto found = counter::point_use_lookup("t", d);
    EXPECT_EQ(found.customer, QStringLiteral("01012345678"));
    EXPECT_EQ(found.shown.status, QStringLiteral("전화번호 : 010-1234-5678\n잔여포인트 : 2500"));
    EXPECT_EQ(found.balance, 2500); // a bound for the use that follows
    EXPECT_TRUE(found.shown.repaint);

    // An empty phone_number means that no customer has typed one yet. The balance must then be
    // absent, not 0, even though the answer does hold a rem_point of 0.
    const auto none = counter::point_use_lookup("t", d);
    EXPECT_EQ(none.customer, std::nullopt);
    EXPECT_EQ(none.balance, std::nullopt);
    EXPECT_EQ(none.shown.status,
              QStringLiteral("사용요청 전화번호가 없습니다.\n고객 전화번호 입력 요청해주세요"));

    // A 503 with a JSON body counts as an answer, so it gives the failure box and not a no-answer
    // text. The title is the same one a refused stamp saving shows.
    const auto failed = counter::point_use_lookup("t", d);
    EXPECT_EQ(failed.shown.failureTitle, QStringLiteral("스탬프 적립 요청 오류"));
    EXPECT_EQ(failed.customer, std::nullopt);
    // The round brackets matter: they build a list of three equal entries. All three look-ups must
    // have sent the same body.
    EXPECT_EQ(seen(), std::vector<std::string>(3, "point_info/ phone_number=01012345678"));
}

// Here the path leaves out the phone number, which the test adds. In entries, -1 is kept apart
// from 0, so a row can tell "no list at all" from "an empty list".
struct LookupCase {
    const char* name;
    counter::ListLookup kind;
    const char* path;
    ScriptedAnswer answer;
    const char* status;
    const char* failure;
    int entries; // -1: no window opens
    bool keptOnTop;
};

class ListLookups : public ServersTest, public ::testing::WithParamInterface<LookupCase> {};

// Checks the request first and then each part of the result. The count of requests is an ASSERT
// because the next line reads element 0, which would not exist if nothing had been sent.
TEST_P(ListLookups, ShowWhatTheAnswerHolds) {
    const LookupCase& c = GetParam();
    // The look-ups carry the phone number in the path too.
    primary.on("GET", std::string(c.path) + "01012345678", c.answer);
    testsupport::CoutCapture out;
    const auto found = counter::look_up(c.kind, "t", QStringLiteral("01012345678"));
    ASSERT_EQ(primary.requests().size(), 1u);
    EXPECT_EQ(primary.requests()[0].body, "phone_number=01012345678");
    EXPECT_EQ(found.shown.status,
              c.status ? std::optional<QString>(QString::fromUtf8(c.status)) : std::nullopt);
    EXPECT_EQ(found.shown.failureTitle,
              c.failure ? std::optional<QString>(QString::fromUtf8(c.failure)) : std::nullopt);
    // A missing list becomes -1, so one comparison covers both whether a window opens and how many
    // entries it gets.
    EXPECT_EQ(found.results ? int(found.results->size()) : -1, c.entries);
    EXPECT_EQ(found.keptOnTop, c.keptOnTop);
}

// The count agrees with the length of the list in both answers. Rows where the two do not fit
// together write out their own JSON.
const char* const TWO = R"({"count":2,"results":[{"id":1},{"id":2}]})";
const char* const NONE = R"({"count":0,"results":[]})";

// An answer with count 0 gives a text but no list, so entries is -1 and not 0. An answer without a
// count gives neither a text nor a failure box, even with status 200. The coupon rows expect
// keptOnTop to be true whatever the answer was, and the two histories expect false, so it goes
// with the kind of look-up.
INSTANTIATE_TEST_SUITE_P(
    , ListLookups,
    ::testing::Values(LookupCase{"CouponsFound",
                                 counter::ListLookup::Coupons,
                                 "coupons/",
                                 {200, TWO},
                                 "쿠폰조회 전화번호 : 01012345678",
                                 nullptr,
                                 2,
                                 true},
                      LookupCase{"NoCoupons",
                                 counter::ListLookup::Coupons,
                                 "coupons/",
                                 {200, NONE},
                                 "전화번호 : 01012345678 보유 쿠폰이 없습니다.",
                                 nullptr,
                                 -1,
                                 true},
                      LookupCase{"CouponsRefused",
                                 counter::ListLookup::Coupons,
                                 "coupons/",
                                 {500, "{}"},
                                 nullptr,
                                 "쿠폰 조회 요청 오류",
                                 -1,
                                 true},
                      LookupCase{"StampsFound",
                                 counter::ListLookup::Stamps,
                                 "pos_stamp/",
                                 {200, TWO},
                                 "적립내역조회",
                                 nullptr,
                                 2,
                                 false},
                      LookupCase{"NoStamps",
                                 counter::ListLookup::Stamps,
                                 "pos_stamp/",
                                 {200, NONE},
                                 "스탬프 적립내역이 없습니다.",
                                 nullptr,
                                 -1,
                                 false},
                      LookupCase{"NoPoints",
                                 counter::ListLookup::Points,
                                 "pos_point/",
                                 {200, NONE},
                                 "포인트 적립내역이 없습니다.",
                                 nullptr,
                                 -1,
                                 false},
                      // The point history shares the stamp history's failure title.
                      LookupCase{"PointsRefused",
                                 counter::ListLookup::Points,
                                 "pos_point/",
                                 {404, "{}"},
                                 nullptr,
                                 "스탬프 적립 요청 오류",
                                 -1,
                                 false},
                      LookupCase{"NoCount",
                                 counter::ListLookup::Stamps,
                                 "pos_stamp/",
                                 {200, R"({"results":[]})"},
                                 nullptr,
                                 nullptr,
                                 -1,
                                 false},
                      // Found, but the entries cannot be listed: the found text stands and no window opens.
                      LookupCase{"ResultsNotAList",
                                 counter::ListLookup::Stamps,
                                 "pos_stamp/",
                                 {200, R"({"count":1,"results":{}})"},
                                 "적립내역조회",
                                 nullptr,
                                 -1,
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each kind of cancel has its own path, and the count of the decision goes out as it is, 0
// included. No journal is passed here, so the cancel must work without one. A 500 with a JSON body
// leaves done false.
TEST_F(ServersTest, CancelKeyWithdrawsThePendingRequest) {
    primary.on("POST", "pos_cancel_saving/", {200, "{}"});
    primary.on("POST", "req_point_saving_cancel/", {500, "{}"});
    EXPECT_TRUE(counter::cancel_tablet_request("t", decided(Request::CancelStampRequest, 4, "")).done);
    EXPECT_FALSE(counter::cancel_tablet_request("t", decided(Request::CancelPointRequest, 0, "")).done);
    EXPECT_EQ(seen(),
              (std::vector<std::string>{"pos_cancel_saving/ count=4", "req_point_saving_cancel/ count=0"}));
}

// The request the key withdraws carries no id: the server takes back the store's latest pending
// request, so only the newest row of its kind still waiting closes, and only when the server took
// the cancel (a 2xx). A refusal keeps the server's reason; a status with no usable answer is not
// sent again.
TEST_F(ServersTest, ACancelTheServerTookClosesTheNewestWaitingRowOfItsKindAsWithdrawn) {
    // The directory is declared before the journal, so the journal is destroyed first and its file
    // is no longer in use when the directory is removed.
    QTemporaryDir dir;
    journal::Journal journal((dir.path() + "/QuorvelAssist.journal").toStdString());
    // Every later check reads rows from this journal, so the test stops here with the journal's
    // own reason if it could not be opened.
    ASSERT_TRUE(journal.available()) << journal.reason();
    // Makes a row in the state a tablet request has while the customer has not yet confirmed:
    // begun, answered with 200, and finished with the outcome Waiting. The id is returned so that
    // the row can be read again after each cancel.
    const auto waiting = [&](journal::Kind kind) {
        const auto id = journal.begin(kind, "", 1);
        journal.finish(id,
                       {journal::Server::Primary, 200, "", "", "", journal::Outcome::Waiting, std::nullopt});
        return id;
    };
    // The order is the point of the set-up. The second stamp row is the newest of its kind, and
    // the point row is newer still but of another kind. A cancel that took the newest row overall,
    // or the first one found, would close the wrong one.
    const auto older = waiting(journal::Kind::TabletStamp);
    const auto stamp = waiting(journal::Kind::TabletStamp);
    const auto point = waiting(journal::Kind::TabletPoint);
    // A 503 with an HTML page gives Reach::NoAnswer, unlike the 500 with a JSON body in the test
    // above. The point row must stay Waiting, since the request may still be open on the server.
    primary.on("POST", "req_point_saving_cancel/", {503, "<html>503</html>", 0ms, false, "text/html"});
    const auto unanswered =
        counter::cancel_tablet_request("t", decided(Request::CancelPointRequest, 0, ""), &journal);
    EXPECT_FALSE(unanswered.done);
    EXPECT_EQ(unanswered.reach, counter::Reach::NoAnswer);
    EXPECT_EQ(journal.row(point)->outcome, journal::Outcome::Waiting);
    // Two answers wait for the stamp cancel: first a 409 whose detail is the reason to keep, then
    // a 204 with an empty body. The second shows that success does not depend on a status of
    // exactly 200 or on a body.
    primary.on("POST", "pos_cancel_saving/", {409, R"({"detail":"취소할 요청이 없습니다."})"});
    primary.on("POST", "pos_cancel_saving/", {204, ""});
    const auto refused =
        counter::cancel_tablet_request("t", decided(Request::CancelStampRequest, 0, ""), &journal);
    EXPECT_FALSE(refused.done);
    EXPECT_EQ(refused.refusal, std::optional<std::string>("취소할 요청이 없습니다."));
    EXPECT_EQ(journal.row(stamp)->outcome, journal::Outcome::Waiting);
    EXPECT_TRUE(
        counter::cancel_tablet_request("t", decided(Request::CancelStampRequest, 0, ""), &journal).done);
    // After the 204 the newer stamp row is Withdrawn, while the older stamp row and the point row
    // still wait. One cancel closes one row.
    EXPECT_EQ(journal.row(stamp)->outcome, journal::Outcome::Withdrawn);
    EXPECT_EQ(journal.row(older)->outcome, journal::Outcome::Waiting);
    EXPECT_EQ(journal.row(point)->outcome, journal::Outcome::Waiting);
    // Three calls gave three requests, so neither the 503 nor the 409 led to a repeat.
    EXPECT_EQ(seen(), (std::vector<std::string>{"req_point_saving_cancel/ count=0",
                                                "pos_cancel_saving/ count=0", "pos_cancel_saving/ count=0"}));
}

// A screen that writes down what the task shows.
class Screen final : public counter::TabletScreen {
public:
    // Questions are counted only when goneAfter is 0 or more. With goneAfter = 1 the first
    // question compares 0 >= 1 and gets "still there", and the second compares 1 >= 1 and gets
    // "gone". From then on the answer stays "gone". The counter is mutable because the method is
    // const.
    bool gone() const override { return goneAfter >= 0 && asked++ >= goneAfter; }
    void status(const QString& text, bool repaint) override {
        // The mark after "status" records the repaint flag, so one string comparison checks the
        // text, the flag and the order of calls together.
        shown.push_back((repaint ? "status! " : "status ") + text.toStdString());
    }
    void statusRed() override { shown.push_back("red"); }
    void info(const QString& title, const QString& text) override {
        shown.push_back("info " + title.toStdString() + ": " + text.toStdString());
    }
    void entrySpent() override { shown.push_back("spent"); }
    void entryUnsent() override { shown.push_back("unsent"); }

    int goneAfter = -1; // gone from that question on (-1: never)
    // Counts the calls of gone() that were answered by comparison; it stays 0 while goneAfter is
    // -1.
    mutable int asked = 0;
    std::vector<std::string> shown;
};

class TabletSavingTest : public ServersTest {
protected:
    // Runs one whole tablet saving on a loop of its own and returns when the task has ended, so
    // callers can read the screen without waiting. The clock is fixed at one hour after the epoch,
    // which keeps the run independent of the real time. An exception from the task leaves this
    // method before the screen is returned.
    std::shared_ptr<Screen> run(counter::TabletKind kind, long long count, int goneAfter = -1) {
        auto screen = std::make_shared<Screen>();
        screen->goneAfter = goneAfter;
        asio::io_context loop;
        loop::run_until_complete(
            loop, counter::tablet_saving(
                      {kind, count, "t",
                       [] { return std::chrono::system_clock::time_point(std::chrono::hours(1)); }},
                      screen));
        return screen;
    }
};

// The phone is put into the JSON as it stands, so the caller passes null or a string with its own
// quotes, such as "\"01012345678\"". The use value gets its quotes here. The stamp_cnt is null, so
// a count shown after such an answer comes from what was typed.
std::string stamp_poll(const char* phone, const char* use) {
    return std::string(R"({"phone_number":)") + phone + R"(,"use_yn":")" + use +
           R"(","stamp_cnt":null,"modified":"2026-03-05T07:08:15.5"})";
}

// The whole course of a stamp saving: request, a poll still pending, a poll with "y". The id 77
// from the first answer must come back in each poll.
TEST_F(TabletSavingTest, StampsAreRequestedPolledAndConfirmed) {
    primary.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:09","id":77})"});
    primary.on("POST", "pos_saving/", {200, stamp_poll("null", "n")});
    primary.on(
        "POST", "pos_saving/",
        {200,
         R"({"phone_number":"01012345678","use_yn":"y","stamp_cnt":2,"modified":"2026-03-05T07:08:15.5"})"});
    const auto screen = run(counter::TabletKind::Stamps, 2);
    EXPECT_EQ(seen(), (std::vector<std::string>{"pos_req_saving/ count=2", "pos_saving/ id=77",
                                                "pos_saving/ id=77"}));
    // The entry is spent once the request is answered, before the text that confirms it. The
    // colour changes just before the final text. The half second in "07:08:15.5" is dropped, and
    // the middle of the phone number is hidden.
    EXPECT_EQ(screen->shown,
              (std::vector<std::string>{"status 적립요청전송 중", "spent",
                                        "status! 스탬프 2개 적립요청 완료 \n2026-03-05 07:08:09", "red",
                                        "status 적립완료 2026-03-05 07:08:15\n010-****-5678 2개"}));
}

// A count of 0 means one stamp, so "count=1" is sent. For points, 0 would be a sale of nothing, so
// staff get a message and no request goes out. The 400 ends the first run right after the request
// and still leaves the entry spent.
TEST_F(TabletSavingTest, NothingTypedSendsOneStampButNoAmount) {
    primary.on("POST", "pos_req_saving/", {400, "{}"});
    EXPECT_EQ(run(counter::TabletKind::Stamps, 0)->shown,
              (std::vector<std::string>{"status 적립요청전송 중", "spent", "status! 적립요청 실패"}));
    EXPECT_EQ(seen(), std::vector<std::string>{"pos_req_saving/ count=1"});

    // Forgets the stamp request, so that the check for no requests below speaks of the points run
    // alone.
    primary.clear_requests();
    EXPECT_EQ(run(counter::TabletKind::Points, 0)->shown,
              std::vector<std::string>{"info 매출금액 입력 오류: 적립대상 매출금액을 입력해주세요."});
    EXPECT_TRUE(primary.requests().empty());
}

// A gateway's 5xx to a tablet request: the server may have put it on the tablet. It is not sent
// again, and staff read that the customer may still confirm it there.
TEST_F(TabletSavingTest, AServerFaultToTheRequestIsNotARefusal) {
    primary.on("POST", "pos_req_saving/", {504, "<html>504</html>", 0ms, false, "text/html"});
    // The backup stands ready with a good answer. If the request were sent again, it would show up
    // both in the backup's list and as a completed request on the screen.
    backup.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:09","id":77})"});
    EXPECT_EQ(run(counter::TabletKind::Stamps, 2)->shown,
              (std::vector<std::string>{
                  "status 적립요청전송 중", "spent",
                  "status! 서버 응답이 없습니다.\n태블릿에 요청이 보이면\n고객이 확인할 수 있습니다."}));
    EXPECT_TRUE(backup.requests().empty());
}

// The two cases differ in what becomes of the typed entry. It is kept as unsent when no server
// could be reached, so staff can press again, and it is spent when a server took the request,
// since a second press could put it on the tablet twice.
TEST_F(TabletSavingTest, UnansweredRequestSaysWhetherItWasSent) {
    struct Case {
        bool primaryTakes;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {false,
         {"status 적립요청전송 중", "unsent",
          "status! 서버에 연결하지 못했습니다.\n적립요청이 전송되지 않았습니다."}},
        {true,
         {"status 적립요청전송 중", "spent",
          "status! 서버 응답이 없습니다.\n태블릿에 요청이 보이면\n고객이 확인할 수 있습니다."}},
    };
    for (const Case& c : cases) {
        primary.on("POST", "pos_req_saving/", lost_after_reading());
        // The second address refuses in both cases, so only the first decides whether the request
        // was taken.
        api::set_server_urls({c.primaryTakes ? primary.base_url() : refused_url(), refused_url()});
        // The screen is made here and not through run(), because the task ends by throwing. What
        // it showed must still be readable afterwards.
        auto screen = std::make_shared<Screen>();
        asio::io_context loop;
        testsupport::CoutCapture out;
        // The failure is passed on to the caller after the texts were shown, so the test expects
        // both. No clock is given; a stamp request carries its count alone.
        EXPECT_THROW(loop::run_until_complete(
                         loop, counter::tablet_saving({counter::TabletKind::Stamps, 3, "t", {}}, screen)),
                     api::RequestFailure);
        EXPECT_EQ(screen->shown, c.shown);
    }
}

// What a poll answer ends the wait with. Only "y" is a confirmation; it shows as done whatever else
// does not read, with stand-ins.
struct PollCase {
    // The limit becomes pollAnswerLimit. The tail holds just the end of what was shown, since the
    // start is the same for each case. The request count tells a wait that ended by itself from
    // one that had to be cancelled.
    const char* name;
    std::vector<std::string> polls; // the answers in turn; the last one repeats
    int limit;
    std::vector<std::string> tail; // the last things shown
    int requests;                  // polls and the cancel, after the request
};

// Prints the case by name in the test listing, where the default would be the bytes of the struct.
void PrintTo(const PollCase& c, std::ostream* os) {
    *os << c.name;
}

class TabletPolls : public TabletSavingTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(TabletPolls, EndTheWaitAsTheyShould) {
    const PollCase& c = GetParam();
    // Replaces the timing from SetUp with the case's own limit, before the run starts. The other
    // values are repeated because the whole struct is replaced.
    base::set_timing({.connectTimeout = 2000ms,
                      .requestTimeout = 10000ms,
                      .pollInterval = 1ms,
                      .pollAnswerLimit = c.limit});
    primary.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:09","id":77})"});
    for (const auto& poll : c.polls)
        primary.on("POST", "pos_saving/", {200, poll});
    // Scripted for each case, though only a time-out uses it. A cancel sent where none belongs
    // would succeed and then show in the request count.
    primary.on("POST", "pos_cancel_saving/", {200, "{}"});
    testsupport::CoutCapture out;
    const auto screen = run(counter::TabletKind::Stamps, 2);
    // Guards the next line, which steps back from the end by the length of the tail and would
    // leave the list if fewer things had been shown.
    ASSERT_GE(screen->shown.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(screen->shown.end() - c.tail.size(), screen->shown.end()), c.tail);
    // One is taken off for the request that opens the saving. For a time-out at limit 3, 5
    // requests were seen and 4 remain: three polls and the cancel.
    EXPECT_EQ(int(seen().size()) - 1, c.requests);
}

// Three confirmations with one field each that does not read: a null time, a time with a space
// where the "T" belongs, and a phone number sent as a JSON number.
const char* const Y_NULL_MODIFIED =
    R"({"phone_number":"01012345678","use_yn":"y","stamp_cnt":2,"modified":null})";
const char* const Y_SPACED_MODIFIED =
    R"({"phone_number":"01012345678","use_yn":"y","stamp_cnt":2,"modified":"2026-03-05 07:08:15"})";
const char* const Y_NUMBER_PHONE =
    R"({"phone_number":1012345678,"use_yn":"y","stamp_cnt":2,"modified":"2026-03-05T07:08:15"})";

// The limit of 30 is well above the polls those cases need, so the answer and not the limit ends
// the wait. An empty phone with "n" is a refusal by the customer and ends after one poll with no
// cancel. A null phone with "n" is still pending. An unread time leaves its place blank, and an
// unread phone shows as not confirmed. The 60 seconds are part of the fixed text, whatever the
// limit is.
INSTANTIATE_TEST_SUITE_P(
    , TabletPolls,
    ::testing::Values(
        PollCase{"PhoneWithoutYAtTheLimitIsATimeOut",
                 {stamp_poll("\"01012345678\"", "n")},
                 3,
                 {"status! 입력시간내(60초)\n고객 미입력"},
                 4},
        PollCase{
            "PhoneWithoutYKeepsWaitingForY",
            {stamp_poll("\"01012345678\"", "n"),
             R"({"phone_number":"01012345678","use_yn":"y","stamp_cnt":2,"modified":"2026-03-05T07:08:15"})"},
            30,
            {"red", "status 적립완료 2026-03-05 07:08:15\n010-****-5678 2개"},
            2},
        PollCase{"DeclinedOnTheTablet",
                 {stamp_poll("\"\"", "n")},
                 30,
                 {"status! 고객이 적립을 거절했습니다.\n적립되지 않았습니다."},
                 1},
        PollCase{"ConfirmedWithNullTime",
                 {Y_NULL_MODIFIED},
                 30,
                 {"red", "status 적립완료 \n010-****-5678 2개"},
                 1},
        PollCase{"ConfirmedWithSpacedTime",
                 {Y_SPACED_MODIFIED},
                 30,
                 {"red", "status 적립완료 \n010-****-5678 2개"},
                 1},
        PollCase{"ConfirmedWithNumberPhone",
                 {Y_NUMBER_PHONE},
                 30,
                 {"red", "status 적립완료 2026-03-05 07:08:15\n고객번호 미확인 2개"},
                 1},
        PollCase{"ConfirmedWithNullPhone",
                 {stamp_poll("null", "y")},
                 30,
                 {"red", "status 적립완료 2026-03-05 07:08:15\n고객번호 미확인 2개"},
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Polls no server answers are lost polls: the customer may still confirm, so the wait goes on to its
// time-out and its cancel, as with polls answered.
TEST_F(TabletSavingTest, PollsNoServerAnswersGoOnToTheTimeOut) {
    base::set_timing(
        {.connectTimeout = 2000ms, .requestTimeout = 10000ms, .pollInterval = 1ms, .pollAnswerLimit = 3});
    primary.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:09","id":77})"});
    primary.on("POST", "pos_saving/", lost_after_reading());
    primary.on("POST", "pos_cancel_saving/", {200, "{}"});
    // The backup refuses connections, so a poll the primary drops cannot be answered by the other
    // server.
    api::set_server_urls({primary.base_url(), refused_url()});
    testsupport::CoutCapture out;
    const auto screen = run(counter::TabletKind::Stamps, 2);
    const auto requests = seen();
    ASSERT_FALSE(requests.empty());
    // The cancel has to be the last request and carry the id, which shows that the polls stopped
    // once it was accepted.
    EXPECT_EQ(requests.back(), "pos_cancel_saving/ id=77");
    // The check asks for at least three polls, to match the limit of 3, and leaves the exact
    // number open.
    EXPECT_GE(std::count(requests.begin(), requests.end(), "pos_saving/ id=77"), 3);
    EXPECT_EQ(screen->shown.back(), "status! 입력시간내(60초)\n고객 미입력");
}

TEST_F(TabletSavingTest, UnansweredCustomerIsCancelledAtThePollLimit) {
    base::set_timing(
        {.connectTimeout = 2000ms, .requestTimeout = 10000ms, .pollInterval = 1ms, .pollAnswerLimit = 3});
    // The id comes as the string "9" here, where the stamp tests have the number 77. Both must go
    // out plain, as id=9 and id=77.
    primary.on("POST", "req_point_saving/", {200, R"({"created":"2026-03-05T07:08:09","id":"9"})"});
    // Pending: the figures are not read yet, null as they may be.
    primary.on("POST", "cnf_point_saving/",
               {200, R"({"phone_number":null,"use_yn":"n","save_point":null,"deal_af_point":null,)"
                     R"("req_sales_amt":15000,"modified":"2026-03-05T07:08:15"})"});
    primary.on("POST", "req_point_saving_cancel/", {200, "{}"});
    const auto screen = run(counter::TabletKind::Points, 15000);
    const auto requests = seen();
    // One request, three polls and one cancel make 5. This is an ASSERT because the lines below
    // index into the list.
    ASSERT_EQ(requests.size(), 5u);
    // The first 36 characters reach as far as "&cr", so the amount and the start of the next field
    // are checked and the rest of the body is left open.
    EXPECT_EQ(requests[0].substr(0, 36), "req_point_saving/ sales_amt=15000&cr");
    EXPECT_EQ(std::vector<std::string>(requests.begin() + 1, requests.end()),
              (std::vector<std::string>{"cnf_point_saving/ id=9", "cnf_point_saving/ id=9",
                                        "cnf_point_saving/ id=9", "req_point_saving_cancel/ id=9"}));
    EXPECT_EQ(screen->shown.back(), "status! 입력시간내(60초)\n고객 미입력");
}

// The time-out cancel fails: the customer may still confirm, so the polls go on; a late "y" is the
// saving done, never the time-out text.
TEST_F(TabletSavingTest, AFailedTimeOutCancelKeepsFollowingTheRequest) {
    base::set_timing(
        {.connectTimeout = 2000ms, .requestTimeout = 10000ms, .pollInterval = 1ms, .pollAnswerLimit = 3});
    primary.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:09","id":77})"});
    // With a limit of 3, the third pending poll brings on the cancel, which the 500 turns down.
    // The fourth poll is still pending and the fifth brings the "y".
    for (int i = 0; i < 4; ++i)
        primary.on("POST", "pos_saving/", {200, stamp_poll("null", "n")});
    primary.on("POST", "pos_saving/", {200, stamp_poll("\"01012345678\"", "y")});
    primary.on("POST", "pos_cancel_saving/", {500, "{}"});
    testsupport::CoutCapture out;
    const auto screen = run(counter::TabletKind::Stamps, 2);
    const auto requests = seen();
    // The fourth poll is past the limit and still pending, yet the cancel is not tried again: one
    // cancel in the whole run.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "pos_cancel_saving/ id=77"), 1);
    // Staff must have been told that the cancel failed and that the customer can still confirm.
    // The search covers all that was shown, since the late confirmation then replaces this text as
    // the last one.
    EXPECT_NE(std::find(screen->shown.begin(), screen->shown.end(),
                        "status! 요청을 취소하지 못했습니다.\n고객이 아직 확인할 수 있습니다."),
              screen->shown.end());
    EXPECT_EQ(std::find(screen->shown.begin(), screen->shown.end(), "status! 입력시간내(60초)\n고객 미입력"),
              screen->shown.end());
    EXPECT_EQ(screen->shown.back(), "status 적립완료 2026-03-05 07:08:15\n010-****-5678 2개");
}

TEST_F(TabletSavingTest, AWindowGoneDuringTheWaitEndsThePolls) {
    primary.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:09","id":77})"});
    primary.on("POST", "pos_saving/", {200, stamp_poll("null", "n")});
    // With goneAfter = 1 the task hears "still there" once and "gone" at the next question. That
    // leaves room for one poll after the request.
    const auto screen = run(counter::TabletKind::Stamps, 1, /*goneAfter=*/1);
    // No cancel is sent when the window goes, so the request stays open on the tablet. Nothing
    // more is shown either: the last text is still the one from the accepted request.
    EXPECT_EQ(seen(), (std::vector<std::string>{"pos_req_saving/ count=1", "pos_saving/ id=77"}));
    EXPECT_EQ(screen->shown.back(), "status! 스탬프 1개 적립요청 완료 \n2026-03-05 07:08:09");
}

} // namespace
