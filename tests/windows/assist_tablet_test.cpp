// The tablet-confirmed savings through the running loop against the recording server: the request,
// the polls, the time-out cancel, the red result, every failure, and the cancel key.
#include "assistant_fixture.h"

#include "api/server_request.h"
#include "journal/journal.h"
#include "support/local_clock.h"
#include "tidewheel/tidewheel.h"

#include <QPushButton>

#include <ctime>

using assistant_test::Harness;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using testsupport::whole_second_local;

// Runs tablet-confirmed savings from key press to result, with a FakeServer playing queued answers
// while the event loop carries the tasks. A saving sends one request, takes the id from its answer
// and polls with that id until an answer settles it; when the allowed number of polls brings none,
// it sends a cancel. Cases compare the requests sent, then the label, its colour, the entry line
// and the printed diagnostics. Answers and timing are set before the tap, because the task uses
// them as it runs.
const QString SENDING = QStringLiteral("적립요청전송 중");
const QString STAMPS_DONE = QStringLiteral("스탬프 5개 적립요청 완료 \n2026-03-05 07:08:09");
// The text does not follow the timing: it names 60 seconds even where a case cuts the wait to a
// few polls of 1 ms.
const QString TIMED_OUT = QStringLiteral("입력시간내(60초)\n고객 미입력");
const QString NO_NUMBER = QStringLiteral("적립완료 2026-03-05 07:08:15\n고객번호 미확인 5개");
const QString DECLINED = QStringLiteral("고객이 적립을 거절했습니다.\n적립되지 않았습니다.");
const QString RED = QStringLiteral("Color: #ff0000;");
// The created time shows as "2026-03-05 07:08:09" in STAMPS_DONE, without fraction or offset. The
// id 77 is what the polls and the time-out cancel have to carry.
const std::string REQUESTED = R"({"created":"2026-03-05T07:08:09.123456+09:00","id":77})";

// The method decides which requests a saving uses: 0 leads to pos_req_saving/ and pos_saving/, 1
// to req_point_saving/ and cnf_point_saving/.
json tablet_store(int saving_method) {
    json record = assistant_test::stamp_store();
    record["pos_use"] = true;
    record["saving_method"] = saving_method;
    return record;
}

// The phone is a json value so that null can be told from an empty text. The count is fixed at 5,
// so a result reads 5개 whatever was typed, even after a request with count=1. The half second in
// the modified time is not shown: 07:08:15.5 becomes 07:08:15.
std::string stamp_poll(const json& phone, const char* use_yn) {
    return json{
        {"phone_number", phone}, {"use_yn", use_yn}, {"stamp_cnt", 5}, {"modified", "2026-03-05T07:08:15.5"}}
        .dump();
}

// Gives one text per request, path and body parted by a blank, such as "pos_saving/ id=77". The
// store check made at opening is left out, so an empty list means that nothing has been sent
// since.
QStringList paths(const testsupport::FakeServer& server) {
    return assistant_test::sent_after_store_check(server);
}

// Builds the expected run of equal polls; with n = 0 the list is empty.
QStringList times(const QString& line, int n) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << line;
    return out;
}

struct Tablet;
journal::Row newestRow(Tablet& t);

struct Tablet {
    // Declared before the window because the window is opened through it. Members are destroyed in
    // reverse order, so the window goes while its server still exists.
    Harness h;
    assistant_test::OpenWindow w;
    // The constructor sets the poll interval itself, so a case that wants another one must change
    // it after building its Tablet. pushSave() opens the keypad, which is hidden in a new window.
    explicit Tablet(int saving_method = 0)
        : w(h.open(tablet_store(saving_method))) {
        assistant_test::change_timing([](base::Timing& timing) { timing.pollInterval = 5ms; });
        w->pushSave();
    }
    // Finds each key by its object name, so "5" clicks pushButton_5. findChild() gives null for a
    // name that does not exist, so only characters with such a button may be passed.
    void type(const QString& digits) {
        for (const QChar d : digits)
            w.widget->findChild<QPushButton*>(QStringLiteral("pushButton_") + d)->click();
    }
    // The click only starts the task. Its request goes out when the loop next runs, so a test can
    // look at the window in between.
    void send() { w->sendButton->click(); }
    // Sends a stamp saving that waits for its customer and returns with the task in its first pause,
    // having sent the request and one poll. The pause is long next to the stalls of a loaded machine.
    void sendAndWaitInFirstPause() {
        assistant_test::change_timing([](base::Timing& timing) { timing.pollInterval = 300ms; });
        h.server.on("POST", "pos_req_saving/", {200, REQUESTED});
        h.server.on("POST", "pos_saving/", {200, stamp_poll(nullptr, "n")});
        send();
        QVERIFY(assistant_test::run_loop_until([&] { return paths(h.server).size() >= 2; }, 5000ms));
        QCOMPARE(paths(h.server).size(), 2);
    }
    // Runs the loop until the server has seen n requests after the store check, then a little more.
    void runUntilRequests(std::size_t n) {
        QVERIFY(
            assistant_test::run_loop_until([&] { return std::size_t(paths(h.server).size()) >= n; }, 5000ms));
        // The extra 30 ms let the last answer reach the label. They also give a request too many
        // the time to arrive, where an exact comparison of paths() then catches it.
        assistant_test::run_loop_for(30ms);
    }
};

// The newest row of the window's journal, of the day its clock reads.
journal::Row newestRow(Tablet& t) {
    const std::time_t now = std::chrono::system_clock::to_time_t(base::now(t.w->clock));
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, while the journal takes calendar figures: for
    // March 2026 the fields hold 126 and 2, and 2026 and 3 are passed.
    const auto rows = t.w->dayJournal->day(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // front() must not be called on an empty list, so a day without rows gives a default Row.
    if (rows.empty())
        return {};
    return rows.front();
}

} // namespace

// Each case and each data row builds its own Tablet, so window, server and queued answers start
// fresh. Cases that redirect the server addresses do so after the window has opened, because the
// store check needs a server that answers.
class AssistTabletTest : public QObject {
    Q_OBJECT

private slots:
    void stampSavingConfirmedAtTheThirdPoll() {
        Tablet t;
        t.h.server.on("POST", "pos_req_saving/", {200, REQUESTED});
        // Answers queued for the same path are handed out in order: two without a customer, then
        // the confirmation.
        t.h.server.on("POST", "pos_saving/", {200, stamp_poll(nullptr, "n")});
        t.h.server.on("POST", "pos_saving/", {200, stamp_poll(nullptr, "n")});
        t.h.server.on("POST", "pos_saving/", {200, stamp_poll("01012345678", "y")});
        t.type("5");
        t.send();
        QCOMPARE(paths(t.h.server), QStringList());
        QCOMPARE(t.w->entry.STAMP_CNT(), 5LL); // the task's first step runs at a later turn
        // One request and three polls. The confirmation ends the wait, so a fourth poll would show
        // up in the comparison below.
        t.runUntilRequests(4);
        QCOMPARE(paths(t.h.server), (QStringList{"pos_req_saving/ count=5"} + times("pos_saving/ id=77", 3)));
        QCOMPARE(t.w->status_label->text(),
                 QStringLiteral("적립완료 2026-03-05 07:08:15\n010-****-5678 5개"));
        QCOMPARE(t.w->status_label->styleSheet(), RED);
        QCOMPARE(t.w->stamp_count->text(), QString());
        QCOMPARE(t.w->entry.STAMP_CNT(), 0LL);
        // The red marks a fresh result only: the first digit of the next entry turns the label
        // black again.
        t.type("3");
        QCOMPARE(t.w->status_label->styleSheet(), QStringLiteral("Color: #000000;"));
    }

    void nothingTypedSavesOneStampAndConfirmsAtOnce() {
        Tablet t;
        assistant_test::change_timing([](base::Timing& timing) {
            timing.pollInterval = 10s;
        }); // a pause would show as a missing result
        t.h.server.on("POST", "pos_req_saving/", {200, REQUESTED});
        t.h.server.on("POST", "pos_saving/", {200, stamp_poll("0311234567", "y")});
        t.send();
        // runUntilRequests() gives up after 5 s, well before the 10 s pause is over. Both requests
        // can be seen only if the first poll follows the request without a pause.
        t.runUntilRequests(2);
        QCOMPARE(paths(t.h.server), (QStringList{"pos_req_saving/ count=1", "pos_saving/ id=77"}));
        QCOMPARE(t.w->status_label->text(), QStringLiteral("적립완료 2026-03-05 07:08:15\n031-***-567 5개"));
    }

    // How the wait ends, by the poll answers the customer's tablet leads to.
    void waitEnds_data() {
        // The row's last answer comes after these, so 29 here makes it the 30th, which is also the
        // last poll that the wait allows in this test.
        QTest::addColumn<int>("waiting");       // answers without a phone before the last one
        QTest::addColumn<QString>("phone");     // of the last answer: "null" for null
        QTest::addColumn<QString>("use_yn");    // of the last answer
        QTest::addColumn<QStringList>("after"); // requests after the polls
        QTest::addColumn<int>("polls");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("red");
        const QStringList none;
        const QStringList cancel{"pos_cancel_saving/ id=77"};
        const QString result = QStringLiteral("적립완료 2026-03-05 07:08:15\n010-****-5678 5개");
        // A confirmation at the very last allowed poll still counts: the result is shown and no
        // cancel follows.
        QTest::newRow("confirmed at the 30th answer") << 29 << "01012345678"
                                                      << "y" << none << 30 << result << true;
        QTest::newRow("30 answers without one: time-out cancel") << 29 << "null"
                                                                 << "n" << cancel << 30 << TIMED_OUT << false;
        // Only "y" is a confirmation: a number without it is no saving yet, and the wait goes on.
        QTest::newRow("phone without y keeps waiting, to the time-out")
            << 2 << "01012345678"
            << "n" << cancel << 30 << TIMED_OUT << false;
        QTest::newRow("phone without y as the 30th answer: the time-out stays")
            << 29 << "01012345678"
            << "n" << cancel << 30 << TIMED_OUT << false;
        // Confirmed: done, with a stand-in for the number that cannot be shown.
        QTest::newRow("y with a null phone: done, the number stands in")
            << 0 << "null"
            << "y" << none << 1 << NO_NUMBER << true;
        QTest::newRow("y with an empty phone: done, the number stands in")
            << 1 << ""
            << "y" << none << 2 << NO_NUMBER << true;
        QTest::newRow("12-character phone: done, the number stands in")
            << 0 << "010123456789"
            << "y" << none << 1 << NO_NUMBER << true;
        // An empty phone is a reply, null is none. With null the polls go on, while an empty text
        // without "y" ends the wait at the second poll, and no cancel is sent.
        QTest::newRow("empty phone without y: declined") << 1 << ""
                                                         << "n" << none << 2 << DECLINED << false;
    }

    void waitEnds() {
        QFETCH(int, waiting);
        QFETCH(QString, phone);
        QFETCH(QString, use_yn);
        QFETCH(QStringList, after);
        QFETCH(int, polls);
        QFETCH(QString, shown);
        QFETCH(bool, red);
        Tablet t;
        assistant_test::change_timing([](base::Timing& timing) { timing.pollInterval = 1ms; });
        t.h.server.on("POST", "pos_req_saving/", {200, REQUESTED});
        for (int i = 0; i < waiting; ++i)
            t.h.server.on("POST", "pos_saving/", {200, stamp_poll(nullptr, "n")});
        // The column holds text, so the word "null" is turned into a JSON null here. An empty text
        // has to stay a text, since the two lead to different endings.
        const json last = phone == "null" ? json(nullptr) : json(phone.toStdString());
        // The server repeats the last answer queued for a path. In the row with two waiting
        // answers, the number without "y" is therefore given from the third poll to the 30th.
        t.h.server.on("POST", "pos_saving/", {200, stamp_poll(last, use_yn.toUtf8().constData())});
        t.h.server.on("POST", "pos_cancel_saving/", {200, "{}"});
        t.type("5");
        assistant_test::CoutCapture out;
        t.send();
        // A row that times out expects 1 + 30 + 1 = 32 requests: the saving, its polls and the
        // cancel.
        t.runUntilRequests(std::size_t(1 + polls + after.size()));
        QCOMPARE(paths(t.h.server),
                 QStringList{"pos_req_saving/ count=5"} + times("pos_saving/ id=77", polls) + after);
        QCOMPARE(t.w->status_label->text(), shown);
        // Compared with a bool so that it works both ways: a time-out or a refusal must not be
        // red.
        QCOMPARE(t.w->status_label->styleSheet() == RED, red);
        if (shown != NO_NUMBER) // a number that does not read is written out
            QCOMPARE(out.text(), std::string());
    }

    void requestFailures_data() {
        QTest::addColumn<QString>("primary"); // "refused", "server"
        QTest::addColumn<QString>("backup");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        // What stays on the entry line and the figure behind it have to agree. The 5 is kept only
        // where no server took the request; once a server has answered, even with a refusal, both
        // are cleared.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<long long>("count");
        QTest::addColumn<QString>("printed");
        QTest::newRow("primary silent, the backup answers")
            << "refused"
            << "server" << 200 << QString::fromStdString(REQUESTED) << STAMPS_DONE << "" << 0LL
            << "Unexpected error3: ";
        QTest::newRow("neither answers")
            << "refused"
            << "refused" << 0 << ""
            << QStringLiteral("서버에 연결하지 못했습니다.\n적립요청이 전송되지 않았습니다.") << "5" << 5LL
            << "Unexpected error3: ";
        // A refusal; a 5xx may have put the request on the tablet (requests_test).
        QTest::newRow("status 400") << "server"
                                    << "server" << 400 << "{}" << QStringLiteral("적립요청 실패") << "" << 0LL
                                    << "";
        // The tablet has the request: it shows as sent, so that nobody sends it again.
        QTest::newRow("200 without its time")
            << "server"
            << "server" << 200 << R"({"id":77})" << QStringLiteral("스탬프 5개 적립요청 완료 \n") << "" << 0LL
            << "Unexpected error4: ";
    }

    void requestFailures() {
        QFETCH(QString, primary);
        QFETCH(QString, backup);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, shown);
        QFETCH(QString, entry);
        QFETCH(long long, count);
        QFETCH(QString, printed);
        Tablet t;
        t.h.server.on("POST", "pos_req_saving/", {status, body.toStdString()});
        // A 404 settles nothing, so the task goes on polling. Thirty polls 5 ms apart need at
        // least about 150 ms, so after the 50 ms below the label still shows the outcome of the
        // request itself.
        t.h.server.on("POST", "pos_saving/", {404, "{}"});
        const std::string refused =
            "http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/api/v1/";
        const auto url = [&](const QString& which) {
            return which == "refused" ? refused : t.h.server.base_url();
        };
        // Redirected only now, because opening the window needed the harness server for its store
        // check.
        api::set_server_urls({url(primary), url(backup)});
        t.type("5");
        assistant_test::CoutCapture out;
        t.send();
        assistant_test::run_loop_until([&] { return t.w->status_label->text() != SENDING; }, 500ms);
        assistant_test::run_loop_for(50ms);
        QCOMPARE(t.w->status_label->text(), shown);
        QCOMPARE(t.w->stamp_count->text(), entry);
        QCOMPARE(t.w->entry.STAMP_CNT(), count);
        if (printed.isEmpty())
            QCOMPARE(out.text(), std::string());
        else
            QVERIFY2(QString::fromStdString(out.text()).startsWith(printed), out.text().c_str());
    }

    // A 200 answer to the request is a request made, whatever it holds; the polls need its id.
    void requestAnswerOfOtherForms_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("printed");
        const QStringList polled{"pos_req_saving/ count=5", "pos_saving/ id=77"};
        const QStringList notPolled{"pos_req_saving/ count=5"};
        const QString noTime = QStringLiteral("스탬프 5개 적립요청 완료 \n");
        // The id may come as text or as 77.0 in the next row; both are sent as id=77, and neither
        // leaves a diagnostic line.
        QTest::newRow("id as digits")
            << R"({"created":"2026-03-05T07:08:09","id":"77"})" << STAMPS_DONE << polled << "";
        QTest::newRow("id as a whole float")
            << R"({"created":"2026-03-05T07:08:09","id":77.0})" << STAMPS_DONE << polled << "";
        // February has no 31st, so the time does not read and the second line of the label stays
        // empty. The id is read on its own, so the poll still goes out.
        QTest::newRow("impossible date")
            << R"({"created":"2026-02-31T07:08:09","id":77})" << noTime << polled << "Unexpected error4: ";
        QTest::newRow("no id: nothing to poll")
            << R"({"created":"2026-03-05T07:08:09"})" << STAMPS_DONE << notPolled << "Unexpected error4: ";
        // The text begins with digits but is not a number. It is not put into a request, so no
        // poll is made, though the request itself still shows as done.
        QTest::newRow("id that is a path") << R"({"created":"2026-03-05T07:08:09","id":"77/../x"})"
                                           << STAMPS_DONE << notPolled << "Unexpected error4: ";
        // The time and the id stand before the deep member, yet neither is used: the nesting limit
        // refuses the answer as a whole, which leaves the label without a time and the saving
        // without polls.
        QTest::newRow("100,000-deep answer")
            << QString(R"({"created":"2026-03-05T07:08:09","id":77,"x":)") + QString(100000, '[') +
                   QString(100000, ']') + "}"
            << noTime << notPolled << "Unexpected error4: JSON nests deeper than 64 levels";
    }

    void requestAnswerOfOtherForms() {
        QFETCH(QString, body);
        QFETCH(QString, shown);
        QFETCH(QStringList, requests);
        QFETCH(QString, printed);
        Tablet t;
        // One poll, and the customer has not answered yet: the next one is far off.
        assistant_test::change_timing([](base::Timing& timing) { timing.pollInterval = 10s; });
        t.h.server.on("POST", "pos_req_saving/", {200, body.toStdString()});
        t.h.server.on("POST", "pos_saving/", {200, stamp_poll(nullptr, "n")});
        t.type("5");
        assistant_test::CoutCapture out;
        t.send();
        t.runUntilRequests(std::size_t(requests.size()));
        // For the rows without a usable id, this leaves time for a poll that must not come.
        assistant_test::run_loop_for(50ms);
        QCOMPARE(paths(t.h.server), requests);
        QCOMPARE(t.w->status_label->text(), shown);
        QCOMPARE(t.w->stamp_count->text(), QString());
        QCOMPARE(t.w->entry.STAMP_CNT(), 0LL);
        if (printed.isEmpty())
            QCOMPARE(out.text(), std::string());
        else
            QVERIFY2(QString::fromStdString(out.text()).startsWith(printed), out.text().c_str());
    }

    // While the customer has not answered, the figures may be null: they are read for the result.
    void pendingPollsNeedNoFigures_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("confirmed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("stamps")
            << 0 << R"({"phone_number":null,"use_yn":"n","stamp_cnt":null,"modified":"2026-03-05T07:08:11"})"
            << R"({"phone_number":"01012345678","use_yn":"y","stamp_cnt":"5","modified":"2026-03-05T07:08:15"})"
            << QStringLiteral("적립완료 2026-03-05 07:08:15\n010-****-5678 5개");
        // The figures arrive as 750.0 and as the text "1750" and are shown as 750점 and 1750점, so
        // neither the JSON type nor a zero fraction matters.
        QTest::newRow("points")
            << 1 << R"({"phone_number":null,"use_yn":"n","save_point":null,"deal_af_point":null,
                                      "req_sales_amt":null,"modified":"2026-03-05T07:08:11"})"
            << R"({"phone_number":"0311234567","use_yn":"y","save_point":750.0,"deal_af_point":"1750",
                                      "req_sales_amt":15000,"modified":"2026-03-05T07:08:15"})"
            << QStringLiteral("적립완료 2026-03-05 07:08:15\n031-***-567 750점 거래후 1750점");
    }

    void pendingPollsNeedNoFigures() {
        QFETCH(int, method);
        QFETCH(QString, waiting);
        QFETCH(QString, confirmed);
        QFETCH(QString, shown);
        Tablet t(method);
        assistant_test::change_timing([](base::Timing& timing) { timing.pollInterval = 1ms; });
        const std::string request = method == 0 ? "pos_req_saving/" : "req_point_saving/";
        const std::string poll = method == 0 ? "pos_saving/" : "cnf_point_saving/";
        t.h.server.on("POST", request, {200, REQUESTED});
        t.h.server.on("POST", poll, {200, waiting.toStdString()});
        t.h.server.on("POST", poll, {200, waiting.toStdString()});
        t.h.server.on("POST", poll, {200, confirmed.toStdString()});
        t.type("5");
        assistant_test::CoutCapture out;
        t.send();
        t.runUntilRequests(4);
        QCOMPARE(paths(t.h.server).size(), 4);
        QCOMPARE(t.w->status_label->text(), shown);
        QCOMPARE(t.w->status_label->styleSheet(), RED);
        // The two waiting answers hold null figures. Reading those figures too early would make
        // them unreadable polls, and such polls leave a line, as lostPolls shows.
        QCOMPARE(out.text(), std::string());
    }

    // A poll that brings nothing (another status, no answer, an answer that does not read) is a lost
    // poll: the customer may still confirm on the tablet, so the polls go on to the time-out, whose
    // cancel is sent and read as always; no row is left waiting by a poll.
    void lostPolls_data() {
        QTest::addColumn<QString>("how"); // "status 500", "status 404", "status 524", "unreadable", "silent"
        QTest::addColumn<bool>("confirmedLater");
        for (const char* how : {"status 500", "status 404", "status 524", "unreadable", "silent"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1: to the time-out").arg(how))) << how << false;
            QTest::newRow(qPrintable(QStringLiteral("%1: confirmed later").arg(how))) << how << true;
        }
    }

    void lostPolls() {
        QFETCH(QString, how);
        QFETCH(bool, confirmedLater);
        Tablet t;
        assistant_test::change_timing([](base::Timing& timing) {
            timing.pollInterval = 1ms;
            // Lost polls count towards this limit. Two lost answers and a confirming third just
            // fit into it, while a lost answer repeated three times ends in the time-out.
            timing.pollAnswerLimit = 3;
        });
        t.h.server.on("POST", "pos_req_saving/", {200, REQUESTED});
        testsupport::ScriptedAnswer lost{200, "{}"};
        // "status " is seven characters long, so mid(7) leaves the code: "status 524" gives 524.
        // The unreadable form is valid JSON, but an array where an object is needed.
        if (how.startsWith("status "))
            lost = {how.mid(7).toInt(), "<html>lost</html>", 0ms, false, "text/html"};
        else if (how == "unreadable")
            lost = {200, R"(["phone_number",null])"};
        else
            lost.drop = true;
        t.h.server.on("POST", "pos_saving/", lost);
        if (confirmedLater) {
            t.h.server.on("POST", "pos_saving/", lost);
            t.h.server.on("POST", "pos_saving/", {200, stamp_poll("01012345678", "y")});
        }
        t.h.server.on("POST", "pos_cancel_saving/", {200, "{}"});
        t.type("5");
        assistant_test::CoutCapture out;
        t.send();
        // Waits for either ending and not for a number of requests, because a dropped poll is also
        // asked of the backup and so has no fixed count.
        QVERIFY(assistant_test::run_loop_until(
            [&] {
                const QString shown = t.w->status_label->text();
                return shown == TIMED_OUT || shown.startsWith(QStringLiteral("적립완료"));
            },
            10000ms));
        assistant_test::run_loop_for(50ms);
        const QStringList sent = paths(t.h.server);
        // A confirmed saving must not be cancelled afterwards, and a timed-out one is cancelled
        // once.
        QCOMPARE(sent.filter("pos_cancel_saving/").size(), confirmedLater ? 0 : 1);
        if (confirmedLater) {
            QCOMPARE(t.w->status_label->text(),
                     QStringLiteral("적립완료 2026-03-05 07:08:15\n010-****-5678 5개"));
            QCOMPARE(t.w->status_label->styleSheet(), RED);
        } else {
            QCOMPARE(sent.last(), QStringLiteral("pos_cancel_saving/ id=77"));
            QCOMPARE(t.w->status_label->text(), TIMED_OUT);
        }
        // Three polls (a dropped one is asked of the backup as well, which the fixture does not run).
        QVERIFY2(sent.filter("pos_saving/").size() >= 3, qPrintable(sent.join(", ")));
        QVERIFY2(QString::fromStdString(out.text()).contains("Unexpected error4: "), out.text().c_str());
        const journal::Row row = newestRow(t);
        // The journal row has to be closed by the way the wait ended. The outcomes are compared as
        // int so that a mismatch prints as numbers.
        QCOMPARE(int(row.outcome), int(confirmedLater ? journal::Outcome::Done : journal::Outcome::TimedOut));
    }

    // The time-out cancel goes to the primary only: when it gets no answer the backup sees nothing.
    void timeOutCancelToThePrimaryOnly() {
        Tablet t;
        // A second server of its own, so that a request reaching the backup can be counted apart
        // from those to the primary.
        testsupport::FakeServer backup;
        api::set_server_urls({t.h.server.base_url(), backup.base_url()});
        assistant_test::change_timing([](base::Timing& timing) { timing.pollInterval = 1ms; });
        assistant_test::change_timing([](base::Timing& timing) { timing.pollAnswerLimit = 3; });
        t.h.server.on("POST", "pos_req_saving/", {200, REQUESTED});
        t.h.server.on("POST", "pos_saving/", {200, stamp_poll(nullptr, "n")});
        // The last value makes the server drop this request unanswered, which for other requests
        // would bring in the backup.
        t.h.server.on("POST", "pos_cancel_saving/", {200, "{}", 0ms, true});
        assistant_test::CoutCapture out;
        t.send();
        // One request, three polls under the limit of 3, and the cancel.
        t.runUntilRequests(5);
        assistant_test::run_loop_for(50ms);
        QVERIFY(paths(t.h.server).contains(QStringLiteral("pos_cancel_saving/ id=77")));
        QCOMPARE(backup.requests().size(), std::size_t(0));
        // No answer to the cancel: the customer may still confirm, and staff read so.
        QCOMPARE(t.w->status_label->text(),
                 QStringLiteral("요청을 취소하지 못했습니다.\n고객이 아직 확인할 수 있습니다."));
        QVERIFY2(out.text().rfind("Unexpected error4: ", 0) == 0, out.text().c_str());
    }

    void twoTapsOfFiveThenOne() {
        Tablet t;
        t.h.server.on("POST", "pos_req_saving/", {200, REQUESTED});
        t.h.server.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:10","id":78})"});
        t.h.server.on("POST", "pos_saving/", {200, stamp_poll(nullptr, "n")});
        t.type("5");
        t.send();
        t.send();
        // Waits for the second poll of the later saving. By then both tasks have been through a
        // pause, so the earlier one has polled again too.
        QVERIFY(assistant_test::run_loop_until([&] { return paths(t.h.server).filter("id=78").size() >= 2; },
                                               3000ms));
        const QStringList seen = paths(t.h.server);
        // The first tap takes the 5 and empties the entry, so the second sends the default 1. The
        // first task sends its request and first poll before it pauses; only then does the second
        // get its turn.
        QCOMPARE(seen.mid(0, 3),
                 (QStringList{"pos_req_saving/ count=5", "pos_saving/ id=77", "pos_req_saving/ count=1"}));
        QCOMPARE(seen.value(3), QStringLiteral("pos_saving/ id=78"));
        QVERIFY(seen.contains("pos_saving/ id=77") && seen.filter("id=77").size() >= 2);
    }

    // Keys that reach the window in one dispatch, as they do when typed while a request or a poll
    // held the thread: "s" is the send key, "C" clear, "D" delete. A tap sends what the entry line
    // showed at that moment; keys after it begin the next entry.
    void keysInOneBurst_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("sent"); // the saving requests, by their first field
        QTest::addColumn<QString>("entry");    // once every task has ended
        QTest::addColumn<long long>("count");
        const QStringList none;
        QTest::newRow("5s3s: 5, then 3") << 0 << "5s3s" << QStringList{"count=5", "count=3"} << "" << 0LL;
        QTest::newRow("5ss: 5, then the default 1")
            << 0 << "5ss" << QStringList{"count=5", "count=1"} << "" << 0LL;
        QTest::newRow("53s: one entry") << 0 << "53s" << QStringList{"count=53"} << "" << 0LL;
        QTest::newRow("5s3: the 3 waits on the line") << 0 << "5s3" << QStringList{"count=5"} << "3" << 3LL;
        // If the 5 were still on the line, the second entry would read 599. Each tap takes its
        // digits away, so the later entry is judged by itself.
        QTest::newRow("5s99s: the bound applies to 99 alone")
            << 0 << "5s99s" << QStringList{"count=5", "count=99"} << "" << 0LL;
        QTest::newRow("12sC4s: clear after the tap")
            << 0 << "12sC4s" << QStringList{"count=12", "count=4"} << "" << 0LL;
        QTest::newRow("23sDs: delete after the tap begins an empty entry")
            << 0 << "23sDs" << QStringList{"count=23", "count=1"} << "" << 0LL;
        QTest::newRow("points 15000s3s")
            << 1 << "15000s3s" << QStringList{"sales_amt=15000", "sales_amt=3"} << "" << 0LL;
        // Points have no default amount as stamps do, so the second tap finds an empty line and
        // sends nothing.
        QTest::newRow("points 15000ss: the second asks for an amount")
            << 1 << "15000ss" << QStringList{"sales_amt=15000"} << "" << 0LL;
    }

    void keysInOneBurst() {
        QFETCH(int, method);
        QFETCH(QString, keys);
        QFETCH(QStringList, sent);
        QFETCH(QString, entry);
        QFETCH(long long, count);
        Tablet t(method);
        assistant_test::change_timing([](base::Timing& timing) { timing.pollInterval = 1ms; });
        t.h.server.on("POST", "pos_req_saving/", {200, REQUESTED});
        t.h.server.on("POST", "req_point_saving/", {200, REQUESTED});
        t.h.server.on("POST", "pos_saving/", {200, stamp_poll("01012345678", "y")});
        t.h.server.on(
            "POST", "cnf_point_saving/",
            {200, R"({"phone_number":"01012345678","use_yn":"y","save_point":750,"deal_af_point":1750,
                                "req_sales_amt":15000,"modified":"2026-03-05T07:08:15"})"});
        // The loop does not run between the keys, so every tap is made before the first request
        // goes out. A task that read the entry line only when it started would find the later keys
        // there.
        for (const QChar key : keys) {
            if (key == 's')
                t.send();
            else if (key == 'C')
                t.w->clearButton->click();
            else if (key == 'D')
                t.w->delButton->click();
            else
                t.type(key);
        }
        // Each saving is confirmed by its first poll, so it makes two requests: for "5s3s" the
        // wait is for four.
        t.runUntilRequests(std::size_t(2 * sent.size()));
        assistant_test::run_loop_for(50ms);
        QStringList requests;
        // Both kinds of saving request end in "saving/ ", and so do the polls, which are dropped
        // by their id. The sections then cut out the first field: "req_point_saving/
        // sales_amt=15000&created=..." becomes "sales_amt=15000".
        for (const QString& line : paths(t.h.server).filter("saving/ "))
            if (!line.contains("id="))
                requests << line.section(' ', 1).section('&', 0, 0);
        QCOMPARE(requests, sent);
        QCOMPARE(t.w->stamp_count->text(), entry);
        QCOMPARE(t.w->entry.STAMP_CNT(), count);
        // The row 15000ss leaves the box that asks for an amount open, so it is closed before the
        // window goes.
        assistant_test::close_boxes(t.w.widget.get());
    }

    // A request that no server took has sent nothing: the count stays on the line for the next tap.
    void aRequestNoServerTookLeavesItsCountToSendAgain() {
        Tablet t;
        const std::string refused =
            "http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/api/v1/";
        api::set_server_urls({refused, refused});
        t.type("5");
        assistant_test::CoutCapture out;
        t.send();
        assistant_test::run_loop_for(50ms);
        QCOMPARE(t.w->stamp_count->text(), QStringLiteral("5"));
        // The failed task is reported and forgotten: the keep-on-top task is the owner's only one.
        auto* app = dynamic_cast<tidewheel::TidewheelApp*>(wxApp::GetInstance());
        QVERIFY(app);
        QCOMPARE(app->RunningTasks.at(t.w.window.get()).size(), std::size_t(1));
        api::set_server_urls({t.h.server.base_url(), t.h.server.base_url()});
        t.h.server.on("POST", "pos_req_saving/", {200, REQUESTED});
        t.h.server.on("POST", "pos_saving/", {200, stamp_poll("01012345678", "y")});
        // Nothing is typed again: the 5 in this request comes from the entry that the failed
        // attempt left in place.
        t.send();
        t.runUntilRequests(2);
        QCOMPARE(paths(t.h.server).first(), QStringLiteral("pos_req_saving/ count=5"));
    }

    void pointSavingSendsTheAmountWithItsLocalTime() {
        Tablet t(1);
        const auto whole = whole_second_local();
        // Adds a fraction to a whole second so that all six digits must appear in the request. The
        // base time is captured by value, so the clock can be asked at any later moment. In the
        // form body the blank of the time becomes + and each colon %3A.
        t.w->clock = [whole] { return whole + 123456us; };
        t.h.server.on("POST", "req_point_saving/", {200, REQUESTED});
        t.h.server.on("POST", "cnf_point_saving/",
                      {200, R"({"phone_number":null,"use_yn":"n","save_point":0,"deal_af_point":0,
                                "req_sales_amt":15000,"modified":"2026-03-05T07:08:11"})"});
        t.h.server.on(
            "POST", "cnf_point_saving/",
            {200, R"({"phone_number":"0311234567","use_yn":"y","save_point":750,"deal_af_point":1750,
                                "req_sales_amt":15000,"modified":"2026-03-05T07:08:15"})"});
        t.type("15000");
        t.send();
        t.runUntilRequests(3);
        QCOMPARE(paths(t.h.server),
                 (QStringList{"req_point_saving/ sales_amt=15000&created=2026-03-05+07%3A08%3A09.123456",
                              "cnf_point_saving/ id=77", "cnf_point_saving/ id=77"}));
        QCOMPARE(t.w->status_label->text(),
                 QStringLiteral("적립완료 2026-03-05 07:08:15\n031-***-567 750점 거래후 1750점"));
        QCOMPARE(t.w->status_label->styleSheet(), RED);
    }

    // A request made at a whole second carries no fraction; its time-out cancel goes by id.
    void pointSavingAtAWholeSecondAndItsTimeOut() {
        Tablet t(1);
        const auto whole = whole_second_local();
        t.h.server.on("POST", "req_point_saving/", {200, REQUESTED});
        t.w->clock = [whole] { return whole; };
        // With a limit of 1, the first poll without a customer is also the last. The three
        // requests awaited below are the saving, that poll and the cancel.
        assistant_test::change_timing([](base::Timing& timing) { timing.pollAnswerLimit = 1; });
        t.h.server.on("POST", "cnf_point_saving/", {200, R"({"phone_number":null,"use_yn":"n","save_point":0,
            "deal_af_point":0,"req_sales_amt":1,"modified":"2026-03-05T07:08:11"})"});
        t.h.server.on("POST", "req_point_saving_cancel/", {200, "{}"});
        t.type("7");
        t.send();
        t.runUntilRequests(3);
        QCOMPARE(paths(t.h.server).first(),
                 QStringLiteral("req_point_saving/ sales_amt=7&created=2026-03-05+07%3A08%3A09"));
        QCOMPARE(paths(t.h.server).last(), QStringLiteral("req_point_saving_cancel/ id=77"));
        QCOMPARE(t.w->status_label->text(), TIMED_OUT);
    }

    void pointSavingWithoutAnAmountOnlyAsks() {
        Tablet t(1);
        // A text that the program does not use itself, so that the check below can tell an
        // untouched label from one written again.
        t.w->status_label->setText("before");
        t.send();
        assistant_test::run_loop_for(30ms);
        QCOMPARE(assistant_test::open_boxes(t.w.widget.get()),
                 QStringList{QStringLiteral("매출금액 입력 오류|적립대상 매출금액을 입력해주세요.")});
        assistant_test::close_boxes(t.w.widget.get());
        QCOMPARE(paths(t.h.server), QStringList());
        QCOMPARE(t.w->status_label->text(), QStringLiteral("before"));
        QCOMPARE(t.w->entry.STAMP_CNT(), 0LL);
    }

    void cancelKey_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<long long>("countAfter");
        const QString failed =
            QStringLiteral("서버 문제로 적립요청취소 실패입니다.\n지속 발생시 1588-0000 문의해주세요");
        QTest::newRow("stamps, taken")
            << 0 << 200 << "pos_cancel_saving/ count=0" << QStringLiteral("적립요청취소전송 완료") << 0LL;
        QTest::newRow("points, refused") << 1 << 404 << "req_point_saving_cancel/ count=0" << failed << 0LL;
    }

    // After a request has been sent the count is 0, and the key sends that.
    void cancelKey() {
        QFETCH(int, method);
        QFETCH(int, status);
        QFETCH(QString, request);
        QFETCH(QString, shown);
        QFETCH(long long, countAfter);
        Tablet t(method);
        assistant_test::change_timing([](base::Timing& timing) { timing.pollInterval = 10s; });
        t.w->clock = [] { return std::chrono::system_clock::now(); };
        t.h.server.on("POST", "pos_req_saving/", {200, REQUESTED});
        t.h.server.on("POST", "req_point_saving/", {200, REQUESTED});
        // Answers every path without a queue of its own, here the polls of both methods. The null
        // phone keeps the saving waiting while the cancel key is tried.
        t.h.server.set_default({200, stamp_poll(nullptr, "n")});
        t.h.server.on("POST", "pos_cancel_saving/", {status, "{}"});
        t.h.server.on("POST", "req_point_saving_cancel/", {status, "{}"});
        t.type("5");
        t.send();
        // The request and its first poll. After that the task sits in its 10 s pause and sends
        // nothing that could come between the key and the checks.
        t.runUntilRequests(2);
        // Painted red beforehand, so that the black found after the click must come from the
        // cancel key.
        t.w->status_label->setStyleSheet(RED);
        t.w->cancelButton->click();
        // Read straight after the click, without running the loop: unlike the send key, the cancel
        // key sends its request and shows the outcome before the click returns.
        QCOMPARE(paths(t.h.server).last(), request);
        QCOMPARE(t.w->status_label->text(), shown);
        QCOMPARE(t.w->status_label->styleSheet(), QStringLiteral("Color: #000000;"));
        QCOMPARE(t.w->entry.STAMP_CNT(), countAfter);

        // A count being typed is sent as it stands and kept when the cancel is refused.
        t.type("12");
        t.w->cancelButton->click();
        // replace() changes the fetched text in place. The earlier comparison with count=0 is
        // already done, so the new value serves only this check.
        QCOMPARE(paths(t.h.server).last(), request.replace("count=0", "count=12"));
        QCOMPARE(t.w->entry.STAMP_CNT(), status == 200 ? 0LL : 12LL);
        QCOMPARE(t.w->stamp_count->text(), status == 200 ? QString() : QStringLiteral("12"));
    }

    void closingTheWindowWhileATaskSleepsEndsItQuietly() {
        Tablet t;
        t.sendAndWaitInFirstPause();
        assistant_test::CoutCapture out;
        t.w.widget.reset(); // the window and every label on it are gone
        // Longer than the 300 ms pause, so the sleeping task comes due after its window has gone.
        assistant_test::run_loop_for(450ms);
        // Only the saving task's tag is looked for. The keep-on-top task may leave its own line,
        // "Unexpected error5", when the widget disappears.
        QCOMPARE(out.text().find("Unexpected error4"), std::string::npos);
        QCOMPARE(paths(t.h.server).size(), 2); // no poll after the window went
    }

    void controllerGoneWhileATaskSleepsCancelsIt() {
        Tablet t;
        t.sendAndWaitInFirstPause();
        assistant_test::CoutCapture out;
        t.w.window.reset();
        assistant_test::run_loop_for(450ms);
        // Here the whole output must be empty, because losing the controller cancels every task it
        // owns, the keep-on-top task included. In the test above only the widget went, and the
        // tasks had to notice it themselves.
        QCOMPARE(out.text(), std::string());
        QCOMPARE(paths(t.h.server).size(), 2);
    }
};

QUORVEL_ASSISTANT_TEST_MAIN(AssistTabletTest)
#include "assist_tablet_test.moc"
