// The keys by their names and what follows each answer, with no window: the steps a screen is told
// in their order, the follow-ups the window is left, the entry afterwards, the journal's rows and
// the fake server's bytes.
#include "api/endpoints.h"
#include "api/server_request.h"
#include "base/timing.h"
#include "counter/keypad_rules.h"
#include "journal/journal.h"
#include "support/fake_server.h"
#include "support/stream_capture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using counter::Followup;
using counter::KeypadRules;
using testsupport::FakeServer;
using testsupport::ScriptedAnswer;
using Steps = std::vector<std::string>;

// Writes down what the window would paint, in order; the journal's open rows are counted as each
// answer is shown.
class Screen final : public counter::KeypadScreen {
public:
    void paint(const counter::Decision& d) override {
        if (d.captions)
            steps.push_back("captions " + d.captions->stamp_count.toStdString());
        if (d.entry)
            steps.push_back("entry " + d.entry->toStdString());
        if (d.status)
            steps.push_back((d.repaint ? "status! " : "status ") + d.status->toStdString());
    }
    void showSending(const QString& text) override { steps.push_back("sending " + text.toStdString()); }
    void showAnswer(const counter::Shown& shown) override {
        if (shown.failureTitle)
            steps.push_back("box " + shown.failureTitle->toStdString() + "|" +
                            shown.failureText.value_or(QString()).toStdString());
        if (shown.status)
            steps.push_back("answer " + shown.status->toStdString());
        if (journal)
            openRowsAtAnswer.push_back(journal->open_rows().size());
    }

    Steps steps;
    const journal::Journal* journal = nullptr;
    std::vector<std::size_t> openRowsAtAnswer;
};

class KeypadRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        api::set_server_urls({primary.base_url(), backup.base_url()});
        base::set_timing({.connectTimeout = 2000ms, .requestTimeout = 10000ms, .pollInterval = 1ms});
        rules.token = QStringLiteral("tok");
    }
    void TearDown() override { base::set_timing({}); }

    void store(int savingMethod, bool posUse = false) {
        rules.entry = counter::EntryModel({posUse, savingMethod, true, 100, 5000});
    }
    void keepJournal() {
        rules.journal = std::make_shared<journal::Journal>(dir.filePath("day.journal").toStdString());
        screen.journal = rules.journal.get();
    }

    // Presses the keys as staff name them: "save" and "use" are the top buttons, a run of digits
    // is one key per digit. Returns the last key's follow-ups.
    Followup type(const std::string& keys) {
        Followup last;
        for (const QString& word : QString::fromStdString(keys).split(' ', Qt::SkipEmptyParts)) {
            if (word == "save")
                screen.paint(rules.entry.save());
            else if (word == "use")
                screen.paint(rules.entry.use());
            else if (word.front().isDigit())
                for (const QChar digit : word)
                    last = rules.press(digit, screen);
            else
                last = rules.press(word, screen);
        }
        return last;
    }

    // Both servers answer the customer's point look-up with `balance` as it is at each request.
    void answerBalance(const long long& balance) {
        const auto info = [&balance](const testsupport::RecordedRequest& r) -> std::optional<ScriptedAnswer> {
            if (r.target != "/api/v1/point_info/")
                return std::nullopt;
            return ScriptedAnswer{200, R"({"phone_number":"01012345678","rem_point":)" +
                                           std::to_string(balance) + "}"};
        };
        primary.set_responder(info);
        backup.set_responder(info);
    }

    // Each request the primary saw as "path body".
    Steps seen() const {
        Steps out;
        for (const auto& r : primary.requests())
            out.push_back(r.target.substr(std::string("/api/v1/").size()) + " " + r.body);
        return out;
    }

    FakeServer primary;
    FakeServer backup;
    QTemporaryDir dir;
    KeypadRules rules;
    Screen screen;
};

// The send key of a hand saving goes down once: the "sending" text is painted before the request,
// the answer before the row is closed, the entry begun again after it; the window is left to drop
// queued input and refresh the journal window.
TEST_F(KeypadRulesTest, AHandStampSavingIsOneCallWithItsStepsInOrder) {
    primary.on("POST", "saving/", {200, "{}"});
    store(0);
    keepJournal();
    type("save 12345678 send 3");
    screen.steps.clear();
    const Followup next = rules.press(QStringLiteral("send"), screen);
    EXPECT_EQ(seen(), Steps{"saving/ count=3&phone_number=01012345678"});
    EXPECT_EQ(primary.requests().front().header("Authorization"), "Token tok");
    EXPECT_EQ(screen.steps, (Steps{"sending 적립 요청 중입니다.", "answer 3개 스탬프 적립 완료 : 01012345678",
                                   "captions 010-"}));
    EXPECT_EQ(screen.openRowsAtAnswer, std::vector<std::size_t>{1}); // closed only after it was shown
    EXPECT_TRUE(rules.journal->open_rows().empty());
    EXPECT_TRUE(next.dropInput);
    EXPECT_EQ(next.start, Followup::Start::None);
    EXPECT_FALSE(next.question);
    EXPECT_FALSE(next.watch);
    EXPECT_EQ(rules.entry.PP_MODE(), QStringLiteral("PHONE"));
}

// Keys by name: each name reaches its operation; a name of no key decides and sends nothing.
struct KeyNameCase {
    const char* name;
    const char* key;
    Steps steps;
    long long countAfter;
};

void PrintTo(const KeyNameCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyNames : public KeypadRulesTest, public ::testing::WithParamInterface<KeyNameCase> {};

TEST_P(KeyNames, ReachTheirOperation) {
    const KeyNameCase& c = GetParam();
    store(0);
    type("save 12345678 send 4");
    screen.steps.clear();
    const Followup next = rules.press(QString::fromUtf8(c.key), screen);
    EXPECT_EQ(screen.steps, c.steps);
    EXPECT_EQ(rules.entry.STAMP_CNT(), c.countAfter);
    EXPECT_EQ(rules.entry.PP_MODE(), QStringLiteral("STAMP"));
    EXPECT_EQ(seen(), Steps{});
    EXPECT_FALSE(next.dropInput);
}

INSTANTIATE_TEST_SUITE_P(, KeyNames,
                         ::testing::Values(KeyNameCase{"Digit", "7", {"entry 47"}, 47},
                                           KeyNameCase{"Delete", "del", {"entry 0"}, 0},
                                           KeyNameCase{"ClearKeepsTheCustomer", "clear", {"entry "}, 0},
                                           KeyNameCase{"Empty", "", {}, 4},
                                           KeyNameCase{"TwoDigits", "12", {}, 4},
                                           KeyNameCase{"NotAsciiDigit", "٣", {}, 4},
                                           KeyNameCase{"OtherCase", "Send", {}, 4},
                                           KeyNameCase{"TopButton", "save", {}, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// What follows each answer of the hand flows: the entry kept for the same send where the change was
// not made, begun again otherwise, and the texts and boxes staff read.
struct AnswerCase {
    const char* name;
    int method;       // the store's saving method: 0 stamps, 1 points
    const char* keys; // after the mode's top button
    const char* path;
    int status; // 0: neither server can be reached
    const char* body;
    const char* sent;
    Steps shown; // what the screen is told after the key was painted
    const char* printed;
    const char* phaseAfter;
    const char* phoneAfter;
    long long countAfter;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class Answers : public KeypadRulesTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, DecideWhatFollows) {
    const AnswerCase& c = GetParam();
    store(c.method);
    if (std::string(c.path) != "point_info/") // the look-up on the way finds the number typed
        primary.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":5000})"});
    primary.on("POST", c.path, {c.status, c.body});
    type(c.keys);
    primary.clear_requests();
    screen.steps.clear();
    if (c.status == 0) {
        const std::string refused =
            "http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/api/v1/";
        api::set_server_urls({refused, refused});
    }
    testsupport::CoutCapture out;
    testsupport::CerrCapture err;
    const Followup next = rules.press(QStringLiteral("send"), screen);
    EXPECT_EQ(seen(), c.status == 0 ? Steps{} : Steps{std::string(c.path) + " " + c.sent});
    EXPECT_EQ(screen.steps, c.shown);
    EXPECT_TRUE(out.text().starts_with(c.printed)) << out.text();
    if (!*c.printed) {
        EXPECT_EQ(out.text(), "");
    }
    EXPECT_EQ(rules.entry.PP_MODE(), QString::fromUtf8(c.phaseAfter));
    EXPECT_EQ(rules.entry.PHONE_NUMBER(), QString::fromUtf8(c.phoneAfter));
    EXPECT_EQ(rules.entry.STAMP_CNT(), c.countAfter);
    EXPECT_TRUE(next.dropInput);
    EXPECT_FALSE(next.question);
}

const char* const SAVING = "sending 적립 요청 중입니다.";
const char* const USING = "sending 포인트 사용 요청 중입니다.";
const char* const BEGUN_AGAIN = "captions 010-";

INSTANTIATE_TEST_SUITE_P(
    , Answers,
    ::testing::Values(
        // Typing the count, the customer is chosen: the clear key clears the count only.
        AnswerCase{"StampsClearInTheCountKeepsTheNumber",
                   0,
                   "save 12345678 send 2 clear 3",
                   "saving/",
                   200,
                   "{}",
                   "count=3&phone_number=01012345678",
                   {SAVING, "answer 3개 스탬프 적립 완료 : 01012345678", BEGUN_AGAIN},
                   "",
                   "PHONE",
                   "010",
                   0},
        // A refusal begins the entry again; its box says it all.
        AnswerCase{"StampsRefused",
                   0,
                   "save 12345678 send 3",
                   "saving/",
                   400,
                   "{}",
                   "count=3&phone_number=01012345678",
                   {SAVING, "box 스탬프 적립 요청 오류|", BEGUN_AGAIN},
                   "",
                   "PHONE",
                   "010",
                   0},
        // Not made: the entry stays for the same send, without the default of one in it.
        AnswerCase{"StampsNotSentKeepTheEntry",
                   0,
                   "save 12345678 send",
                   "saving/",
                   0,
                   "",
                   "",
                   {SAVING, "answer 서버에 연결하지 못했습니다.\n적립되지 않았습니다."},
                   "Unexpected error7: ",
                   "STAMP",
                   "01012345678",
                   0},
        AnswerCase{"PointsAsTextAndAsAWholeFloat",
                   1,
                   "save 12345678 send 750",
                   "point_saving/",
                   200,
                   R"({"deal":[{"deal_point":"750","deal_af_point":1750.0}]})",
                   "sales_amt=750&phone_number=01012345678&req_channel=pos",
                   {SAVING, "answer 750점 포인트 적립 완료 : 01012345678\n거래후잔여:1750", BEGUN_AGAIN},
                   "",
                   "PHONE",
                   "010",
                   0},
        // Saved all the same: the typed points (this store types points) and no balance.
        AnswerCase{"PointsUnreadableShowTheTypedPoints",
                   1,
                   "save 12345678 send 9",
                   "point_saving/",
                   200,
                   R"({"deal":[]})",
                   "sales_amt=9&phone_number=01012345678&req_channel=pos",
                   {SAVING, "answer 9점 포인트 적립 완료 : 01012345678", BEGUN_AGAIN},
                   "Unexpecteddd error8: ",
                   "PHONE",
                   "010",
                   0},
        AnswerCase{"PointsNullBalanceIsLeftOut",
                   1,
                   "save 12345678 send 750",
                   "point_saving/",
                   200,
                   R"({"deal":[{"deal_point":750,"deal_af_point":null}]})",
                   "sales_amt=750&phone_number=01012345678&req_channel=pos",
                   {SAVING, "answer 750점 포인트 적립 완료 : 01012345678", BEGUN_AGAIN},
                   "Unexpecteddd error8: ",
                   "PHONE",
                   "010",
                   0},
        AnswerCase{"PointsNotSentKeepTheEntry",
                   1,
                   "save 12345678 send 9",
                   "point_saving/",
                   0,
                   "",
                   "",
                   {SAVING, "answer 서버에 연결하지 못했습니다.\n적립되지 않았습니다."},
                   "Unexpected error7: ",
                   "POINT",
                   "01012345678",
                   9},
        // The look-up: no number found, and an answer that does not read, leave the typed number.
        AnswerCase{"LookUpNoNumber",
                   1,
                   "use 12345678",
                   "point_info/",
                   200,
                   R"({"phone_number":"","rem_point":0})",
                   "phone_number=01012345678",
                   {"captions ", "status 사용 전화번호 : 01012345678",
                    "answer 사용요청 전화번호가 없습니다.\n고객 전화번호 입력 요청해주세요"},
                   "",
                   "POINT",
                   "01012345678",
                   0},
        AnswerCase{"LookUpUnreadable",
                   1,
                   "use 12345678",
                   "point_info/",
                   200,
                   R"({"phone_number":"01012345678"})",
                   "phone_number=01012345678",
                   {"captions ", "status 사용 전화번호 : 01012345678"},
                   "Unexpected error9 홈페이지미사용2: ",
                   "POINT",
                   "01012345678",
                   0},
        // Point use, store bounds 100 to 5000: both bounds are sent; a use is never offered again.
        AnswerCase{"UseTheMinimum",
                   1,
                   "use 12345678 send 100",
                   "point_using/",
                   200,
                   R"({"deal":[{"deal_point":100}]})",
                   "use_point=100&phone_number=01012345678&pos_yn=y",
                   {USING, "answer 전화번호 : 01012345678\n100 정상 사용되었습니다.", BEGUN_AGAIN},
                   "",
                   "PHONE",
                   "010",
                   0},
        AnswerCase{"UseTheMaximum",
                   1,
                   "use 12345678 send 5000",
                   "point_using/",
                   200,
                   R"({"deal":[{"deal_point":5000}]})",
                   "use_point=5000&phone_number=01012345678&pos_yn=y",
                   {USING, "answer 전화번호 : 01012345678\n5000 정상 사용되었습니다.", BEGUN_AGAIN},
                   "",
                   "PHONE",
                   "010",
                   0},
        // The points are spent: shown as done, never the failure box that has staff spend them again.
        AnswerCase{"UsePointsAsText",
                   1,
                   "use 12345678 send 150",
                   "point_using/",
                   200,
                   R"({"deal":[{"deal_point":"150"}]})",
                   "use_point=150&phone_number=01012345678&pos_yn=y",
                   {USING, "answer 전화번호 : 01012345678\n150 정상 사용되었습니다.", BEGUN_AGAIN},
                   "",
                   "PHONE",
                   "010",
                   0},
        AnswerCase{"UsePointsAsAWholeFloat",
                   1,
                   "use 12345678 send 150",
                   "point_using/",
                   200,
                   R"({"deal":[{"deal_point":150.0}]})",
                   "use_point=150&phone_number=01012345678&pos_yn=y",
                   {USING, "answer 전화번호 : 01012345678\n150 정상 사용되었습니다.", BEGUN_AGAIN},
                   "",
                   "PHONE",
                   "010",
                   0},
        AnswerCase{"UseUnreadableShowsTheTypedPoints",
                   1,
                   "use 12345678 send 300",
                   "point_using/",
                   200,
                   "[]",
                   "use_point=300&phone_number=01012345678&pos_yn=y",
                   {USING, "answer 전화번호 : 01012345678\n300 정상 사용되었습니다.", BEGUN_AGAIN},
                   "Unexpectedee error8: ",
                   "PHONE",
                   "010",
                   0},
        AnswerCase{
            "UseRefusedIsNotOfferedAgain",
            1,
            "use 12345678 send 300",
            "point_using/",
            400,
            "{}",
            "use_point=300&phone_number=01012345678&pos_yn=y",
            {USING,
             "box 포인트 사용 요청 오류|서버가 포인트 사용을 거절했습니다.\n포인트가 사용되지 않았습니다.",
             BEGUN_AGAIN},
            "",
            "PHONE",
            "010",
            0},
        AnswerCase{"UseNotSentKeepsTheEntry",
                   1,
                   "use 12345678 send 300",
                   "point_using/",
                   0,
                   "",
                   "",
                   {USING, "answer 서버에 연결하지 못했습니다.\n포인트가 사용되지 않았습니다."},
                   "Unexpected error7: ",
                   "POINT",
                   "01012345678",
                   300}),
    [](const auto& info) { return std::string(info.param.name); });

// The tablet savings and the coupon list are the window's to start: the key only hands them over,
// with the count the tap took.
TEST_F(KeypadRulesTest, TabletSavingsAndCouponsAreHandedToTheWindow) {
    store(0, true);
    Followup next = type("save 5 send");
    EXPECT_EQ(next.start, Followup::Start::TabletStamps);
    EXPECT_EQ(next.taken.count, 5);
    EXPECT_FALSE(next.dropInput);
    screen.paint(rules.entry.use());
    next = type("12345678 send");
    EXPECT_EQ(next.start, Followup::Start::Coupons);
    EXPECT_TRUE(next.dropInput);
    EXPECT_EQ(seen(), Steps{});
}

// The cancel key withdraws the store's pending tablet request and closes its waiting rows.
TEST_F(KeypadRulesTest, TheCancelKeyWithdrawsThePendingRequest) {
    primary.on("POST", "pos_cancel_saving/", {200, "{}"});
    store(0, true);
    keepJournal();
    const auto waiting = rules.journal->begin(journal::Kind::TabletStamp, "", 4);
    rules.journal->finish(waiting,
                          {journal::Server::Primary, 200, "", "", "", journal::Outcome::Waiting, {}});
    type("save 4");
    screen.steps.clear();
    const Followup next = rules.press(QStringLiteral("cancel"), screen);
    EXPECT_EQ(seen(), Steps{"pos_cancel_saving/ count=4"});
    EXPECT_EQ(screen.steps,
              (Steps{"status! 적립요청취소전송 중", "entry ", "status! 적립요청취소전송 완료"}));
    EXPECT_EQ(rules.journal->row(waiting)->outcome, journal::Outcome::Withdrawn);
    EXPECT_TRUE(next.dropInput);
}

// Staff's answer to a double: only their Yes sends the cancel; the row says what became of it and
// the status line what the cancel did.
struct DoubleCase {
    const char* name;
    bool yes;
    int cancelStatus; // 0: no cancel expected
    std::optional<std::string> shown;
    journal::Outcome outcome;
    const char* detail;
};

void PrintTo(const DoubleCase& c, std::ostream* os) {
    *os << c.name;
}

class Doubles : public KeypadRulesTest, public ::testing::WithParamInterface<DoubleCase> {};

TEST_P(Doubles, AreSettledByStaff) {
    const DoubleCase& c = GetParam();
    keepJournal();
    if (c.cancelStatus)
        primary.on("POST", "pos_stamp_cancel/1047", {c.cancelStatus, "{}"});
    counter::DoubleFound found;
    found.row = rules.journal->begin(journal::Kind::StampSaving, "01012345678", 2);
    found.kind = journal::Kind::StampSaving;
    found.extras.push_back({1047, {}, 2, std::nullopt, "01012345678"});
    testsupport::CoutCapture out;
    const auto shown = rules.answerDouble(found, c.yes);
    EXPECT_EQ(shown ? std::optional(shown->toStdString()) : std::nullopt, c.shown);
    EXPECT_EQ(seen(), c.cancelStatus ? Steps{"pos_stamp_cancel/1047 "} : Steps{});
    EXPECT_EQ(rules.journal->row(found.row)->outcome, c.outcome);
    EXPECT_EQ(rules.journal->row(found.row)->detail, c.detail);
}

INSTANTIATE_TEST_SUITE_P(
    , Doubles,
    ::testing::Values(
        DoubleCase{"No", false, 0, std::nullopt, journal::Outcome::Double, "직원이 취소하지 않음"},
        DoubleCase{"YesCancelled", true, 200, "중복 적립을 취소했습니다.", journal::Outcome::DoubleCancelled,
                   "중복 적립 취소함 id=1047"},
        DoubleCase{"YesRefused", true, 409, "중복 적립을 취소하지 못했습니다.\n적립내역에서 확인해 주세요.",
                   journal::Outcome::Double, "중복 적립 취소 실패 id=1047"},
        DoubleCase{"YesCancelFailed", true, 500,
                   "중복 적립을 취소하지 못했습니다.\n적립내역에서 확인해 주세요.", journal::Outcome::Double,
                   "중복 적립 취소 실패 id=1047"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cancel behind a double's Yes is made as every change is: its own row is written before the
// request (naming the extra copy by its id alone, so the double's saving keeps its count), and a
// lost answer is looked up rather than read as failed or sent again.
TEST_F(KeypadRulesTest, ADoublesCancelIsMadeAsEveryChangeIs) {
    keepJournal();
    ScriptedAnswer lost;
    lost.drop = true;
    primary.on("POST", "pos_stamp_cancel/1047", lost);
    backup.on("POST", "pos_stamp_cancel/1047", {200, "{}"});
    // The extra copy is gone from the customer's history: the cancel was made.
    backup.on("GET", "pos_stamp/01012345678",
              {200, R"({"count":1,"results":[{"id":1046,"created":"2026-03-05T07:08:09",)"
                    R"("customer":{"phone_number":"01012345678"},"save_stamp":2}]})"});
    counter::DoubleFound found;
    found.row = rules.journal->begin(journal::Kind::StampSaving, "01012345678", 2);
    found.kind = journal::Kind::StampSaving;
    found.extras.push_back({1047, {}, 2, std::nullopt, "01012345678"});
    testsupport::CoutCapture out;
    const auto shown = rules.answerDouble(found, true);
    EXPECT_EQ(shown, std::optional<QString>(QStringLiteral("중복 적립을 취소했습니다.")));
    EXPECT_EQ(seen(), Steps{"pos_stamp_cancel/1047 "});
    std::size_t sentToBackup = 0;
    for (const auto& r : backup.requests())
        sentToBackup += r.target == "/api/v1/pos_stamp_cancel/1047";
    EXPECT_EQ(sentToBackup, 0u);
    EXPECT_EQ(rules.journal->row(found.row)->outcome, journal::Outcome::DoubleCancelled);
    const auto cancel = rules.journal->row(found.row + 1);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->kind, journal::Kind::StampCancel);
    EXPECT_EQ(cancel->outcome, journal::Outcome::Done);
    EXPECT_EQ(cancel->server_ids, "id=1047");
    EXPECT_EQ(cancel->phone_masked, "010-****-5678");
    EXPECT_EQ(journal::totals({*cancel, *rules.journal->row(found.row)}).stamps_saved, 2);
}

// "created" as a server with its zone writes it, `later` after now.
std::string zoned_now(std::chrono::seconds later = 0s) {
    return QDateTime::currentDateTimeUtc()
        .addSecs(later.count())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
        .toStdString();
}

// A history answer with one entry per (id, created) for the customer, of `figure` stamps.
ScriptedAnswer stamp_history(const std::vector<std::pair<int, std::string>>& entries, int figure = 2) {
    nlohmann::json results = nlohmann::json::array();
    for (const auto& [id, created] : entries)
        results.push_back({{"id", id},
                           {"created", created},
                           {"customer", {{"phone_number", "01012345678"}}},
                           {"save_stamp", figure}});
    return {200, nlohmann::json{{"count", results.size()}, {"results", results}}.dump()};
}

// The primary holds its copy without answering, the look-up finds nothing and the backup makes the
// saving. The primary's copy is applied later: it cannot be told from another till's saving of the
// same figure, so staff are told what the history holds and nothing is proposed for cancel; the
// watch waits for the primary to answer a later request before it says so.
TEST_F(KeypadRulesTest, ACopyAppliedLaterIsToldNeverProposedForCancel) {
    ScriptedAnswer held;
    held.drop = true;
    primary.on("POST", "saving/", held);
    backup.on("POST", "saving/", {200, "{}"});
    std::vector<std::pair<int, std::string>> history;
    const auto answer = [&](const testsupport::RecordedRequest& r) -> std::optional<ScriptedAnswer> {
        if (r.target != "/api/v1/pos_stamp/01012345678")
            return std::nullopt;
        return stamp_history(history);
    };
    primary.set_responder(answer);
    backup.set_responder(answer);
    store(0);
    keepJournal();
    testsupport::CoutCapture out;
    testsupport::CerrCapture err;
    const Followup next = type("save 12345678 send 2 send");
    ASSERT_TRUE(next.watch);
    EXPECT_FALSE(next.question);
    EXPECT_EQ(next.watch->phone, "01012345678");
    EXPECT_EQ(next.watch->figure, 2);
    EXPECT_TRUE(next.watch->primaryTook);
    EXPECT_EQ(next.watch->ours, 1);
    EXPECT_EQ(screen.steps.back(), "captions 010-");
    counter::Watch watch = *next.watch;
    history = {{1046, zoned_now()}};
    // The primary answers this look-up: only the one after it may settle.
    EXPECT_FALSE(rules.lookAgain(watch).over);
    EXPECT_TRUE(watch.primaryAnswered);
    history.push_back({1047, zoned_now()});
    const counter::WatchStep step = rules.lookAgain(watch);
    EXPECT_TRUE(step.over);
    ASSERT_TRUE(step.notice);
    EXPECT_TRUE(step.notice->startsWith(QStringLiteral("적립내역에 같은 적립이")));
    EXPECT_TRUE(step.notice->contains(QStringLiteral("010-****-5678")));
    EXPECT_TRUE(step.notice->contains(QStringLiteral("다른 계산대의 적립일 수도")));
    const auto row = rules.journal->row(watch.row);
    EXPECT_EQ(row->outcome, journal::Outcome::Done);
    for (const auto* server : {&primary, &backup})
        for (const auto& r : server->requests())
            EXPECT_EQ(r.target.find("cancel"), std::string::npos) << r.target;
}

// Nothing was made at once and nothing could be told: the row stays unknown, and the later
// look-ups settle it, either way, once the server that took it has answered since.
struct SettleCase {
    const char* name;
    bool applied; // the held copy shows in the history after a while
    journal::Outcome outcome;
    const char* notice;
};

class SettlesLater : public KeypadRulesTest, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(SettlesLater, AnUnknownSaving) {
    ScriptedAnswer held;
    held.drop = true;
    primary.on("POST", "saving/", held);
    std::vector<std::pair<int, std::string>> history;
    int lookUps = 0;
    const auto answer = [&](const testsupport::RecordedRequest& r) -> std::optional<ScriptedAnswer> {
        if (r.target != "/api/v1/pos_stamp/01012345678")
            return std::nullopt;
        ++lookUps;
        return lookUps == 1 ? ScriptedAnswer{503, "{}"} : stamp_history(history);
    };
    primary.set_responder(answer);
    backup.set_responder(answer);
    store(0);
    keepJournal();
    testsupport::CoutCapture out;
    testsupport::CerrCapture err;
    const Followup next = type("save 12345678 send 2 send");
    ASSERT_TRUE(next.watch);
    EXPECT_EQ(rules.journal->row(next.watch->row)->outcome, journal::Outcome::Unknown);
    counter::Watch watch = *next.watch;
    // A minute on: the held copy, if applied, was applied just now.
    for (auto& sent : watch.sends)
        sent -= 60s;
    if (GetParam().applied)
        history = {{1050, zoned_now()}};
    EXPECT_FALSE(rules.lookAgain(watch).over);
    const counter::WatchStep step = rules.lookAgain(watch);
    // Told as made late, it is over; not there yet, it is looked at again, less often, for the day.
    EXPECT_EQ(step.over, GetParam().applied);
    EXPECT_EQ(watch.quietLooks, GetParam().applied ? 0 : 1);
    ASSERT_TRUE(step.notice);
    EXPECT_TRUE(step.notice->startsWith(QString::fromUtf8(GetParam().notice))) << step.notice->toStdString();
    EXPECT_EQ(rules.journal->row(watch.row)->outcome, GetParam().outcome);
    if (!GetParam().applied) {
        EXPECT_EQ(counter::next_look_in(watch),
                  2 * std::chrono::duration_cast<std::chrono::milliseconds>(base::timing().settleInterval));
        // A quiet look that still finds nothing tells nothing again.
        const counter::WatchStep quiet = rules.lookAgain(watch);
        EXPECT_FALSE(quiet.over);
        EXPECT_FALSE(quiet.notice);
        // The copy the server held, applied minutes later: the row becomes done, told as made late.
        history = {{1051, zoned_now()}};
        const counter::WatchStep late = rules.lookAgain(watch);
        EXPECT_TRUE(late.over);
        ASSERT_TRUE(late.notice);
        EXPECT_TRUE(late.notice->startsWith(QStringLiteral("응답이 없던 적립을 적립된 것으로 처리했습니다")))
            << late.notice->toStdString();
        EXPECT_EQ(rules.journal->row(watch.row)->outcome, journal::Outcome::Done);
    }
    int sends = 0;
    for (const auto* server : {&primary, &backup})
        for (const auto& r : server->requests())
            sends += r.target == "/api/v1/saving/";
    EXPECT_EQ(sends, 1);
}

INSTANTIATE_TEST_SUITE_P(, SettlesLater,
                         ::testing::Values(SettleCase{"NotMade", false, journal::Outcome::NotDone,
                                                      "응답이 없던 적립은 되지 않았습니다."},
                                           SettleCase{"AppliedLate", true, journal::Outcome::Done,
                                                      "응답이 없던 적립을 적립된 것으로 처리했습니다"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A use the primary took without answering is never sent to the backup: staff are told not to
// repeat it, and the balance settles it once the primary answers again.
TEST_F(KeypadRulesTest, AHeldUseIsNotSentElsewhereAndTheBalanceSettlesIt) {
    long long balance = 3000;
    answerBalance(balance);
    ScriptedAnswer held;
    held.drop = true;
    primary.on("POST", "point_using/", held);
    backup.on("POST", "point_using/", {200, R"({"deal":[{"deal_point":500}]})"});
    store(1);
    rules.entry = counter::EntryModel({false, 1, true, 100, 30000});
    keepJournal();
    testsupport::CoutCapture out;
    testsupport::CerrCapture err;
    const Followup next = type("use 12345678 send 500 send");
    EXPECT_NE(std::find(screen.steps.begin(), screen.steps.end(),
                        "answer 서버 응답이 없어 포인트 사용이\n확인되지 않았습니다.\n확인 전에는 다시 "
                        "사용하지 마세요."),
              screen.steps.end());
    int uses = 0;
    for (const auto* server : {&primary, &backup})
        for (const auto& r : server->requests())
            uses += r.target == "/api/v1/point_using/";
    EXPECT_EQ(uses, 1);
    ASSERT_TRUE(next.watch);
    EXPECT_EQ(next.watch->balanceBefore, 3000);
    const auto row = rules.journal->row(next.watch->row);
    EXPECT_EQ(row->outcome, journal::Outcome::Unknown);
    EXPECT_EQ(row->server_figures, "rem_point_before=3000");

    // A restart finds the open row and watches it the same way, with the balance it kept.
    const auto again = rules.openWatches();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front().balanceBefore, 3000);
    EXPECT_EQ(again.front().phone, "01012345678");

    counter::Watch watch = *next.watch;
    EXPECT_FALSE(rules.lookAgain(watch).over);
    balance = 2500; // the primary applied its held copy
    const counter::WatchStep step = rules.lookAgain(watch);
    EXPECT_TRUE(step.over);
    ASSERT_TRUE(step.notice);
    EXPECT_TRUE(step.notice->startsWith(QStringLiteral("응답이 없던 포인트 사용이 확인되었습니다.")));
    EXPECT_EQ(rules.journal->row(watch.row)->outcome, journal::Outcome::Done);
}

// A use settled as not made is still looked at, across a restart: a server that answers other
// requests may apply the copy it held minutes later, and the row then becomes done, told as late.
// Once it is over the row keeps no full number.
TEST_F(KeypadRulesTest, AUseSettledAsNotMadeIsWatchedForALateCopy) {
    long long balance = 3000;
    answerBalance(balance);
    ScriptedAnswer held;
    held.drop = true;
    primary.on("POST", "point_using/", held);
    store(1);
    rules.entry = counter::EntryModel({false, 1, true, 100, 30000});
    keepJournal();
    testsupport::CoutCapture out;
    testsupport::CerrCapture err;
    const Followup next = type("use 12345678 send 500 send");
    ASSERT_TRUE(next.watch);
    counter::Watch watch = *next.watch;
    EXPECT_FALSE(rules.lookAgain(watch).over); // the primary answers: the next look settles
    const counter::WatchStep settled = rules.lookAgain(watch);
    EXPECT_FALSE(settled.over);
    ASSERT_TRUE(settled.notice);
    EXPECT_TRUE(settled.notice->startsWith(QStringLiteral("응답이 없던 포인트 사용은 되지 않았습니다.")));
    EXPECT_TRUE(settled.notice->contains(QStringLiteral("서버가 늦게 처리하면 다시 알려 드립니다.")));
    auto row = rules.journal->row(watch.row);
    EXPECT_EQ(row->outcome, journal::Outcome::NotDone);
    EXPECT_EQ(row->phone_full, "01012345678");

    // The program started again picks the settled row up, with the balance read before the use.
    const auto again = rules.openWatches();
    ASSERT_EQ(again.size(), 1u);
    counter::Watch restarted = again.front();
    EXPECT_EQ(restarted.row, watch.row);
    EXPECT_EQ(restarted.balanceBefore, 3000);
    const counter::WatchStep quiet = rules.lookAgain(restarted);
    EXPECT_FALSE(quiet.over);
    EXPECT_FALSE(quiet.notice);

    balance = 2500; // the held copy applied
    const counter::WatchStep late = rules.lookAgain(restarted);
    EXPECT_TRUE(late.over);
    ASSERT_TRUE(late.notice);
    EXPECT_TRUE(
        late.notice->startsWith(QStringLiteral("되지 않은 것으로 보였던 포인트 사용이 늦게 처리되었습니다.")))
        << late.notice->toStdString();
    row = rules.journal->row(watch.row);
    EXPECT_EQ(row->outcome, journal::Outcome::Done);
    EXPECT_EQ(row->detail, "늦게 처리됨");
    EXPECT_FALSE(row->phone_full);
    EXPECT_TRUE(rules.openWatches().empty());
    int uses = 0;
    for (const auto* server : {&primary, &backup})
        for (const auto& r : server->requests())
            uses += r.target == "/api/v1/point_using/";
    EXPECT_EQ(uses, 1);
}

// A journal that cannot be kept holds no row to say the use was settled: staff are still told once,
// and the late copy is still told as late.
TEST_F(KeypadRulesTest, WithoutAJournalAUseSettledAsNotMadeIsToldOnce) {
    long long balance = 3000;
    answerBalance(balance);
    ScriptedAnswer held;
    held.drop = true;
    primary.on("POST", "point_using/", held);
    store(1);
    rules.entry = counter::EntryModel({false, 1, true, 100, 30000});
    testsupport::CoutCapture out;
    testsupport::CerrCapture err;
    const Followup next = type("use 12345678 send 500 send");
    ASSERT_TRUE(next.watch);
    counter::Watch watch = *next.watch;
    EXPECT_FALSE(rules.lookAgain(watch).notice);
    const counter::WatchStep settled = rules.lookAgain(watch);
    ASSERT_TRUE(settled.notice);
    EXPECT_TRUE(settled.notice->startsWith(QStringLiteral("응답이 없던 포인트 사용은 되지 않았습니다.")));
    const counter::WatchStep quiet = rules.lookAgain(watch);
    EXPECT_FALSE(quiet.notice);
    EXPECT_FALSE(quiet.over);
    balance = 2500;
    const counter::WatchStep late = rules.lookAgain(watch);
    EXPECT_TRUE(late.over);
    ASSERT_TRUE(late.notice);
    EXPECT_TRUE(late.notice->startsWith(
        QStringLiteral("되지 않은 것으로 보였던 포인트 사용이 늦게 처리되었습니다.")));
}

// The backup made the saving while the primary held a copy: the done row is watched, and a program
// started again goes on watching it, so the copy applied minutes later is reported.
TEST_F(KeypadRulesTest, ADoneSavingIsStillWatchedAfterARestart) {
    ScriptedAnswer held;
    held.drop = true;
    primary.on("POST", "saving/", held);
    backup.on("POST", "saving/", {200, "{}"});
    std::vector<std::pair<int, std::string>> history;
    const auto answer = [&](const testsupport::RecordedRequest& r) -> std::optional<ScriptedAnswer> {
        if (r.target != "/api/v1/pos_stamp/01012345678")
            return std::nullopt;
        return stamp_history(history);
    };
    primary.set_responder(answer);
    backup.set_responder(answer);
    store(0);
    keepJournal();
    testsupport::CoutCapture out;
    testsupport::CerrCapture err;
    const Followup next = type("save 12345678 send 2 send");
    ASSERT_TRUE(next.watch);
    auto row = rules.journal->row(next.watch->row);
    EXPECT_EQ(row->outcome, journal::Outcome::Done);
    EXPECT_EQ(row->phone_full, "01012345678"); // kept while a copy may come

    const auto again = rules.openWatches();
    ASSERT_EQ(again.size(), 1u);
    counter::Watch watch = again.front();
    EXPECT_EQ(watch.ours, 1);
    history = {{1046, zoned_now()}};
    const counter::WatchStep quiet = rules.lookAgain(watch);
    EXPECT_FALSE(quiet.over);
    EXPECT_FALSE(quiet.notice);
    // The copy comes after that look; its time reads 20 minutes before the send (the server's clock
    // was set back meanwhile), so only its coming after the look tells it.
    history.push_back({1047, zoned_now(-1200s)});
    const counter::WatchStep step = rules.lookAgain(watch);
    EXPECT_TRUE(step.over);
    ASSERT_TRUE(step.notice);
    EXPECT_TRUE(step.notice->startsWith(QStringLiteral("적립내역에 같은 적립이")));
    row = rules.journal->row(watch.row);
    EXPECT_EQ(row->outcome, journal::Outcome::Done);
    EXPECT_FALSE(row->phone_full);
    for (const auto* server : {&primary, &backup})
        for (const auto& r : server->requests())
            EXPECT_EQ(r.target.find("cancel"), std::string::npos) << r.target;
}

// A row a stop left mid-request: whether its request left is not known, so another till's saving
// made within seconds of its time is no proof. The row settles only once both servers have answered
// since, and then as made late, with what the history holds told to staff.
TEST_F(KeypadRulesTest, ARowAStopLeftOpenIsNotProvenByASavingNearItsTime) {
    keepJournal();
    const auto row = rules.journal->begin(journal::Kind::StampSaving, "01012345678", 1);
    std::vector<std::pair<int, std::string>> entries = {{1028, zoned_now()}};
    const auto answer = [&](const testsupport::RecordedRequest& r) -> std::optional<ScriptedAnswer> {
        if (r.target != "/api/v1/pos_stamp/01012345678")
            return std::nullopt;
        return stamp_history(entries, 1);
    };
    primary.set_responder(answer);
    backup.set_responder(answer);
    auto watches = rules.openWatches();
    ASSERT_EQ(watches.size(), 1u);
    counter::Watch& watch = watches.front();
    EXPECT_EQ(watch.row, row);
    EXPECT_FALSE(watch.provable);
    EXPECT_TRUE(watch.primaryTook && watch.backupTook);
    testsupport::CerrCapture err;
    testsupport::CoutCapture out;
    EXPECT_FALSE(rules.lookAgain(watch).notice); // the primary answers
    watch.sends.front() -= 60s;                  // a minute on
    EXPECT_FALSE(rules.lookAgain(watch).notice); // the backup answers
    EXPECT_EQ(rules.journal->row(row)->outcome, journal::Outcome::Unknown);
    const counter::WatchStep step = rules.lookAgain(watch);
    ASSERT_TRUE(step.notice);
    EXPECT_TRUE(step.notice->startsWith(QStringLiteral("응답이 없던 적립을 적립된 것으로 처리했습니다")));
    EXPECT_EQ(rules.journal->row(row)->detail, "늦게 처리됨");
}

// A coupon use or a saving's cancel from a list window, held by the primary without an answer and
// first looked up by a server that cannot say: the row stays unknown, and the later look-ups settle
// it by whether the entry has left the customer's look-up, once the primary has answered since.
struct EntrySettleCase {
    const char* name;
    journal::Kind kind;
    const char* send;   // the change's own path
    const char* lookUp; // the look-up that lists the entry
    bool goneLater;     // the held copy is applied after the first later look-up
    bool usedByAnotherRow;
    journal::Outcome outcome;
    const char* notice;
};

class EntrySettlesLater : public KeypadRulesTest, public ::testing::WithParamInterface<EntrySettleCase> {};

TEST_P(EntrySettlesLater, AnUnknownCouponUseOrCancel) {
    const EntrySettleCase& c = GetParam();
    constexpr long long entry = 77;
    ScriptedAnswer held;
    held.drop = true;
    primary.on("POST", c.send, held);
    std::atomic<int> lookUps = 0;
    std::atomic<bool> gone = false;
    const std::string lookUp = std::string("/api/v1/") + c.lookUp + "01012345678";
    const auto answer = [&](const testsupport::RecordedRequest& r) -> std::optional<ScriptedAnswer> {
        if (r.target != lookUp)
            return std::nullopt;
        if (++lookUps == 1)
            return ScriptedAnswer{503, "{}"};
        nlohmann::json results = nlohmann::json::array({{{"id", 5}}});
        if (!gone)
            results.push_back({{"id", entry}});
        return ScriptedAnswer{200, nlohmann::json{{"count", results.size()}, {"results", results}}.dump()};
    };
    primary.set_responder(answer);
    backup.set_responder(answer);
    keepJournal();
    if (c.usedByAnotherRow) {
        // Staff pressed the same coupon again and the server answered it: that use is the one.
        const auto other = rules.journal->begin(c.kind, "01012345678", 1);
        journal::Ending done;
        done.server = journal::Server::Backup;
        done.status = 200;
        done.server_ids = "id=" + std::to_string(entry);
        done.outcome = journal::Outcome::Done;
        rules.journal->finish(other, done);
    }
    testsupport::CoutCapture out;
    testsupport::CerrCapture err;
    // Made as the list window makes it.
    change::Intent intent;
    intent.kind = c.kind;
    intent.token = "tok";
    intent.phone = "01012345678";
    intent.entry_id = entry;
    intent.figure = 1;
    intent.send = [&] {
        return c.kind == journal::Kind::CouponUse ? api::coupon_use("tok", entry, std::nullopt)
                                                  : api::pos_stamp_cancel("tok", entry, std::nullopt);
    };
    change::Outcome outcome = change::make(intent, rules.journal.get());
    outcome.ending.server_ids = "id=" + std::to_string(entry);
    outcome.record();
    ASSERT_EQ(outcome.result, change::Result::Unknown);
    const auto watch0 = counter::watch_of_entry(outcome, c.kind, intent.phone, entry);
    ASSERT_TRUE(watch0);
    EXPECT_TRUE(watch0->primaryTook);
    // A restart would pick the open row up the same way.
    const auto again = rules.openWatches();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front().entry, entry);
    EXPECT_EQ(again.front().phone, "01012345678");

    counter::Watch watch = *watch0;
    // The primary answers this look-up with the entry still there: nothing is settled yet.
    const counter::WatchStep first = rules.lookAgain(watch);
    EXPECT_FALSE(first.over);
    EXPECT_FALSE(first.notice);
    EXPECT_TRUE(watch.primaryAnswered);
    EXPECT_EQ(rules.journal->row(watch.row)->outcome, journal::Outcome::Unknown);
    gone = c.goneLater;
    const counter::WatchStep step = rules.lookAgain(watch);
    EXPECT_TRUE(step.over);
    ASSERT_TRUE(step.notice);
    EXPECT_TRUE(step.notice->startsWith(QString::fromUtf8(c.notice))) << step.notice->toStdString();
    EXPECT_TRUE(step.notice->contains(QStringLiteral("010-****-5678")));
    const auto row = rules.journal->row(watch.row);
    EXPECT_EQ(row->outcome, c.outcome);
    EXPECT_EQ(row->server_ids, "id=77"); // what the totals read stays
    int sends = 0;
    for (const auto* server : {&primary, &backup})
        for (const auto& r : server->requests())
            sends += r.method == "POST";
    EXPECT_EQ(sends, 1); // never sent again
}

INSTANTIATE_TEST_SUITE_P(
    , EntrySettlesLater,
    ::testing::Values(
        EntrySettleCase{"CouponUsedLate", journal::Kind::CouponUse, "coupons/77/use/", "coupons/", true,
                        false, journal::Outcome::Done, "응답이 없던 쿠폰 사용이 확인되었습니다."},
        EntrySettleCase{"CouponUsedByAnotherRow", journal::Kind::CouponUse, "coupons/77/use/", "coupons/",
                        true, true, journal::Outcome::NotDone, "응답이 없던 쿠폰 사용은 되지 않았습니다."},
        EntrySettleCase{"CancelNotMade", journal::Kind::StampCancel, "pos_stamp_cancel/77", "pos_stamp/",
                        false, false, journal::Outcome::NotDone, "응답이 없던 적립 취소는 되지 않았습니다."}),
    [](const auto& info) { return std::string(info.param.name); });

// What the look-up that left a saving unknown found loosely (8 s after its send) is kept with the
// open row: a start after a stop still counts it as what could be the saving, whatever the server's
// clock reads then, and the settled look-up tells staff what the history holds.
TEST_F(KeypadRulesTest, ALooseFitIsKeptWithTheOpenRowAndSettledAsMadeLate) {
    ScriptedAnswer held;
    held.drop = true;
    primary.on("POST", "saving/", held);
    std::vector<std::pair<int, std::string>> history = {{1060, zoned_now(8s)}};
    const auto answer = [&](const testsupport::RecordedRequest& r) -> std::optional<ScriptedAnswer> {
        if (r.target != "/api/v1/pos_stamp/01012345678")
            return std::nullopt;
        return stamp_history(history);
    };
    primary.set_responder(answer);
    backup.set_responder(answer);
    store(0);
    keepJournal();
    testsupport::CoutCapture out;
    testsupport::CerrCapture err;
    const Followup next = type("save 12345678 send 2 send");
    ASSERT_TRUE(next.watch);
    EXPECT_EQ(rules.journal->row(next.watch->row)->outcome, journal::Outcome::Unknown);
    EXPECT_EQ(rules.journal->row(next.watch->row)->server_figures, "could_be=1060");
    const auto again = rules.openWatches();
    ASSERT_EQ(again.size(), 1u);
    counter::Watch watch = again.front();
    EXPECT_EQ(watch.candidates, std::set<long long>{1060});
    // The server's clock is set back 20 minutes before the later looks: the entry now reads long
    // before the send, and still could be it.
    history = {{1060, zoned_now(-1200s)}};
    EXPECT_FALSE(rules.lookAgain(watch).notice); // the primary that took it answers
    const counter::WatchStep step = rules.lookAgain(watch);
    ASSERT_TRUE(step.notice);
    EXPECT_TRUE(step.notice->startsWith(QStringLiteral("응답이 없던 적립을 적립된 것으로 처리했습니다")))
        << step.notice->toStdString();
    EXPECT_TRUE(step.notice->contains(QStringLiteral("다른 계산대의 같은 적립도 이렇게 보입니다.")));
    EXPECT_EQ(rules.journal->row(watch.row)->outcome, journal::Outcome::Done);
}

// A use whose answer is lost is found by the balance the look-up read before it, and never sent twice.
TEST_F(KeypadRulesTest, ALostUseIsFoundByTheBalanceReadBeforeIt) {
    primary.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":12150})"});
    backup.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":11450})"});
    primary.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":11450})"});
    ScriptedAnswer lost;
    lost.drop = true;
    primary.on("POST", "point_using/", lost);
    store(1);
    rules.entry = counter::EntryModel({false, 1, true, 100, 30000});
    testsupport::CoutCapture out;
    testsupport::CerrCapture err;
    type("use 12345678 send 700 send");
    int uses = 0;
    for (const auto* server : {&primary, &backup})
        for (const auto& r : server->requests())
            uses += r.target == "/api/v1/point_using/";
    EXPECT_EQ(uses, 1);
    EXPECT_NE(std::find(screen.steps.begin(), screen.steps.end(),
                        "answer 전화번호 : 01012345678\n700 정상 사용되었습니다."),
              screen.steps.end());
}

} // namespace
