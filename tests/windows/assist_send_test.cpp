// The send key: which flow each mode and phase takes, and the hand savings and point use against
// the recording server, exact bytes, each failure and what is left on screen.
#include "assistant_fixture.h"
#include "support/press_keys.h"

#include "api/server_request.h"
#include "windows/message_boxes.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>

using assistant_test::Harness;
using nlohmann::json;

// Needed for the json columns holding a store's minimum and maximum points, which Qt Test stores
// and fetches by meta type.
Q_DECLARE_METATYPE(json)

namespace {

// Taken from the program and not repeated here, so the rows check which box opens while its
// wording can change in one place.
const QString FAILURE_TEXT = counter::server_failure_text();

// The stamp store's record with the two settings that choose a flow: whether savings are confirmed
// on the tablet, and whether the store saves stamps (0) or points (1).
json store(bool pos_use, int saving_method) {
    json record = assistant_test::stamp_store();
    record["pos_use"] = pos_use;
    record["saving_method"] = saving_method;
    return record;
}

// The requests after the store check, as "METHOD path body".
QStringList sent(const testsupport::FakeServer& server) {
    QStringList lines;
    // The store check made on opening is dropped by its full path. The others lose the eight
    // characters of "/api/v1/", so a target "/api/v1/saving/" is listed as "saving/"; a target
    // shorter than that would make substr throw.
    for (const auto& r : server.requests())
        if (r.target != "/api/v1/stores/me/")
            lines << QString::fromStdString(r.method + " " + r.target.substr(8) + " " + r.body);
    return lines;
}

// A step that fails is recorded as a failure of the running test, but the comparison returns from
// this helper alone. The calling test goes on, so later failures may merely follow from this one.
void press(const assistant_test::OpenWindow& w, const QString& keys) {
    QCOMPARE(testsupport::press_keys(w.widget.get(), keys), QString());
}

} // namespace

// Follows the send key from the typed entry to the request and back to the screen. dispatch checks
// which request and phase each state leads to, phoneLengths which numbers are taken, and handFlows
// the answers to savings and point use. The tests after these cover sequences that do not fit one
// row: corrected amounts, odd store records and answers that get lost. Each test has its own
// server and window.
class AssistSendTest : public QObject {
    Q_OBJECT

private slots:
    // The answerer is shared by the whole program, and a failed comparison leaves a test before
    // its own clean-up. Resetting it here keeps the next test from getting its questions answered
    // by a function whose captured variables are gone.
    void cleanup() { windows::set_answerer(std::nullopt); }

    // Each row reaches its mode and phase by the top buttons and the keypad, then taps the send key.
    void dispatch_data() {
        // "firstRequest" is the start of the first request after the final send: empty means that
        // nothing may be sent, and "*" that the row does not look. "phaseAfter" is compared in
        // every row.
        QTest::addColumn<bool>("pos_use");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("keys");         // typed after the mode's top button
        QTest::addColumn<QString>("firstRequest"); // "" none
        QTest::addColumn<QString>("phaseAfter");
        const char* phone = "1 2 3 4 5 6 7 8";
        // The number plus the send that takes it, for rows that test the second phase. What
        // follows it in "keys" is the count, amount or points, and the send under test is still to
        // come.
        const QString phoneSent = QStringLiteral("%1 send").arg(phone);
        QTest::newRow("1 tablet stamps") << true << "STAMP_SAVE"
                                         << "5"
                                         << "POST pos_req_saving/ count=5"
                                         << "PHONE";
        QTest::newRow("2 tablet points") << true << "POINT_SAVE"
                                         << "5"
                                         << "POST req_point_saving/ sales_amt=5"
                                         << "PHONE";
        // Taking the number for a hand saving is a step within the window: the phase moves on and
        // the server is not asked. Using points differs, as its number is looked up at once, which
        // the row for point use by phone expects.
        QTest::newRow("3 hand points, phone") << false << "POINT_SAVE" << phone << ""
                                              << "POINT";
        QTest::newRow("4 hand points, send")
            << false << "POINT_SAVE" << phoneSent + " 5"
            << "POST point_saving/ sales_amt=5&phone_number=01012345678&req_channel=pos"
            << "PHONE";
        QTest::newRow("5 point use, phone (tablet store)")
            << true << "POINT_USE" << phone << "POST point_info/ phone_number=01012345678"
            << "POINT";
        // The points must lie within the store's bounds to be sent at all. 500 is between the
        // minimum of 100 and the maximum of 5000 that the later tests read from this record.
        QTest::newRow("6 point use, send")
            << false << "POINT_USE" << phoneSent + " 5 0 0"
            << "POST point_using/ use_point=500&phone_number=01012345678&pos_yn=y"
            << "PHONE";
        QTest::newRow("7 hand stamps, phone") << false << "STAMP_SAVE" << phone << ""
                                              << "STAMP";
        QTest::newRow("8 hand stamps, send") << false << "STAMP_SAVE" << phoneSent + " 5"
                                             << "POST saving/ count=5&phone_number=01012345678"
                                             << "PHONE";
        // The coupon look-up is its own flow; here only that the send key hands over to it.
        QTest::newRow("9 coupons") << false << "COUPON_USE" << phone << "*"
                                   << "PHONE";
    }

    void dispatch() {
        QFETCH(bool, pos_use);
        QFETCH(QString, mode);
        QFETCH(QString, keys);
        QFETCH(QString, firstRequest);
        QFETCH(QString, phaseAfter);
        Harness h;
        // Whatever is asked gets a failure. The rows can then look at the choice of flow alone,
        // and no answer has to be written for each path.
        h.server.set_default({500, "{}"});
        json record = store(pos_use, mode == "POINT_SAVE" || mode == "POINT_USE" ? 1 : 0);
        auto w = h.open(record);
        mode.endsWith("_USE") ? w->pushUse() : w->pushSave();
        press(w, keys);
        assistant_test::close_boxes(w.widget.get()); // a look-up on the way answered with a failure
        // Forgets the store check and any look-up made while typing, so that the first request
        // left is the one the send key makes.
        h.server.clear_requests();
        assistant_test::CoutCapture out;
        // Calls the handler directly instead of clicking, then runs the loop for a moment, since a
        // tablet saving does not go out within the call.
        w->sendButton1("send");
        assistant_test::run_loop_for(std::chrono::milliseconds(30));
        assistant_test::close_boxes(w.widget.get());
        const QStringList requests = sent(h.server);
        // Only the first request is compared, and only its beginning, because a failed change may
        // be followed by look-ups or another attempt. value(0) yields an empty text when nothing
        // was sent, so such a row fails with a message instead of reading past the list.
        if (firstRequest.isEmpty())
            QCOMPARE(requests, QStringList());
        else if (firstRequest != "*")
            QVERIFY2(requests.value(0).startsWith(firstRequest), qPrintable(requests.join('\n')));
        QCOMPARE(w->entry.PP_MODE(), phaseAfter);
        QCOMPARE(w->entry.P_MODE(), mode);
        // This word is what the window prints when a mode and phase match no row of its texts, so
        // its absence shows that the flow ended in a known state.
        QVERIFY2(out.text().find("오류") == std::string::npos, out.text().c_str());
    }

    // Each phone phase takes its own lengths; a refused number changes nothing but the status.
    void phoneLengths_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("accepted");
        const char* eleven = "01012345678";
        const char* twelve = "010123456789";
        const char* ten = "0311234567";
        const char* nine = "031123456";
        // The same five entries for each mode. Ten and eleven digits are taken everywhere, nine
        // and none nowhere, and twelve only when saving points, so one common length check for the
        // three modes would break a row here.
        for (const char* mode : {"STAMP_SAVE", "POINT_SAVE", "POINT_USE"}) {
            const QString m = QString::fromLatin1(mode);
            QTest::addRow("%s 9 digits", mode) << m << nine << false;
            QTest::addRow("%s 10 digits", mode) << m << ten << true;
            QTest::addRow("%s 11 digits", mode) << m << eleven << true;
            QTest::addRow("%s 12 digits", mode) << m << twelve << (m == "POINT_SAVE");
            QTest::addRow("%s empty", mode) << m << "" << false;
        }
    }

    void phoneLengths() {
        QFETCH(QString, mode);
        QFETCH(QString, phone);
        QFETCH(bool, accepted);
        Harness h;
        // The empty number in this answer does not replace the typed one: the accepted POINT_USE
        // rows still expect their own number in the entry. The other two modes do not ask for it
        // when taking a number.
        h.server.on("POST", "point_info/", {200, R"({"phone_number":"","rem_point":0})"});
        auto w = h.open(store(false, mode == "STAMP_SAVE" ? 0 : 1));
        if (mode == "POINT_USE")
            w->pushUse();
        else
            w->pushSave();
        QCOMPARE(w->entry.P_MODE(), mode);
        // The phone phase starts with "010" already entered. Clearing it first lets a row type a
        // whole number, such as one beginning with 031, and makes the empty row really empty.
        QString typed = QStringLiteral("clear");
        for (const QChar d : phone)
            typed += QLatin1Char(' ') + d;
        press(w, typed);
        // Read before the send so that a refusal can be shown to leave the line as typed, ready to
        // be corrected.
        const QString entry = w->stamp_count->text();
        press(w, "send");
        if (!accepted) {
            QCOMPARE(w->status_label->text(), QStringLiteral("입력전화번호를 확인해주세요"));
            QCOMPARE(w->entry.PP_MODE(), QStringLiteral("PHONE"));
            QCOMPARE(w->stamp_count->text(), entry);
            QCOMPARE(sent(h.server), QStringList());
        } else {
            // The next phase is STAMP or POINT depending on the mode, so it is enough here that
            // the phone phase was left. Which one follows is checked by the dispatch rows.
            QVERIFY(w->entry.PP_MODE() != "PHONE");
            QCOMPARE(w->entry.PHONE_NUMBER(), phone);
        }
    }

    void handStampSavingFromTheKeypad() {
        Harness h;
        h.server.on("POST", "saving/", {200, "{}"});
        auto w = h.open(store(false, 0));
        w->pushSave();
        press(w, "1 2 3 4 5 6 7 8 send");
        QCOMPARE(w->entry.PP_MODE(), QStringLiteral("STAMP"));
        QCOMPARE(w->label->text(), QStringLiteral("입력 스탬프 : "));
        QCOMPARE(w->sendButton->text(), QStringLiteral("스탬프 적립"));
        QCOMPARE(w->status_label->text(), QStringLiteral("적립 전화번호 : 01012345678"));
        press(w, "1 2 send");
        // The complete list of requests: the first send, which took the number, added nothing to
        // it. The count stands before the number in the body, and the whole line is compared, so a
        // changed order fails too.
        QCOMPARE(sent(h.server), QStringList{"POST saving/ count=12&phone_number=01012345678"});
        const auto r = h.server.requests().back();
        QCOMPARE(r.header("Authorization"), std::string("Token tok-1234"));
        QCOMPARE(r.header("Content-type"), std::string("application/x-www-form-urlencoded; charset=UTF-8"));
        QCOMPARE(w->status_label->text(), QStringLiteral("12개 스탬프 적립 완료 : 01012345678"));
        // After a saving everything starts over for the next customer: phase, number, count, line
        // and label. The status line alone still tells what was saved.
        QCOMPARE(w->entry.PP_MODE(), QStringLiteral("PHONE"));
        QCOMPARE(w->entry.PHONE_NUMBER(), QStringLiteral("010"));
        QCOMPARE(w->entry.STAMP_CNT(), 0LL);
        QCOMPARE(w->stamp_count->text(), QStringLiteral("010-"));
        QCOMPARE(w->label->text(), QStringLiteral("입력 전화번호 : "));
    }

    // Hand savings and point use, one row per kind of answer: what was sent, what shows, where the
    // flow is. Each row reaches the send key by the keys staff press after the mode's top button.
    // How each answer reads and what follows it, row by row, is keypad_rules_test's.
    void handFlows_data() {
        // "keys" ends just before the send under test. "request" is the exact body expected,
        // except in the rows with status 0, where no request arrives and the column stays empty.
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status"); // 0: neither server answers
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("statusText"); // "=": unchanged
        QTest::addColumn<QString>("box");        // "title|text" or ""
        QTest::addColumn<QString>("printed");    // prefix of standard output
        QTest::addColumn<QString>("phaseAfter");
        QTest::addColumn<QString>("phoneAfter");
        QTest::addColumn<long long>("countAfter");

        // The first figure is the number of points this saving added and the second the balance
        // after it. They appear as 750 and 1750 in the status, whatever amount was typed.
        const QString deal = R"({"deal":[{"deal_point":750,"deal_af_point":1750}]})";
        const QString p = "01012345678";
        const QString typed = "12345678";      // after the "010" the phone phase starts with
        const QString taken = typed + " send"; // and the number taken: the count or points are next
        // Stamps by hand.
        QTest::newRow("stamps: nothing typed saves 1")
            << 0 << "STAMP_SAVE" << taken << "saving/" << 200 << "{}"
            << "count=1&phone_number=01012345678" << QStringLiteral("1개 스탬프 적립 완료 : 01012345678")
            << ""
            << ""
            << "PHONE"
            << "010" << 0LL;
        // A refusal; a 5xx is a change the server may have made, looked up first (change_test).
        QTest::newRow("stamps: status 400")
            << 0 << "STAMP_SAVE" << taken + " 3"
            << "saving/" << 400 << "{}"
            << "count=3&phone_number=01012345678"
            << "=" << QStringLiteral("스탬프 적립 요청 오류|") + FAILURE_TEXT << ""
            << "PHONE"
            << "010" << 0LL;
        // Not made: the entry stays for the same send, without the default of one in it.
        QTest::newRow("stamps: no server answers")
            << 0 << "STAMP_SAVE" << taken << "saving/" << 0 << ""
            << "" << QStringLiteral("서버에 연결하지 못했습니다.\n적립되지 않았습니다.") << ""
            << "Unexpected error7: "
            << "STAMP" << p << 0LL;
        // Points by hand.
        QTest::newRow("points: 12-digit number")
            << 1 << "POINT_SAVE"
            << "123456789 send 15000"
            << "point_saving/" << 200 << deal << "sales_amt=15000&phone_number=010123456789&req_channel=pos"
            << QStringLiteral("750점 포인트 적립 완료 : 010123456789\n거래후잔여:1750") << ""
            << ""
            << "PHONE"
            << "010" << 0LL;
        // With no amount typed, 1 is sent for points as it is for stamps. This is a hand saving;
        // the tablet points in the modes test send nothing in the same case.
        QTest::newRow("points: nothing typed sends 1")
            << 1 << "POINT_SAVE" << taken << "point_saving/" << 200 << deal
            << "sales_amt=1&phone_number=01012345678&req_channel=pos"
            << QStringLiteral("750점 포인트 적립 완료 : 01012345678\n거래후잔여:1750") << ""
            << ""
            << "PHONE"
            << "010" << 0LL;
        // A refused saving ends the entry just as a successful one does: the phase is PHONE again
        // and the typed 9 is gone. The box tells of the failure and the status line is not
        // written.
        QTest::newRow("points: status 404")
            << 1 << "POINT_SAVE" << taken + " 9"
            << "point_saving/" << 404 << "{}"
            << "sales_amt=9&phone_number=01012345678&req_channel=pos"
            << "=" << QStringLiteral("포인트 적립 요청 오류|") + FAILURE_TEXT << ""
            << "PHONE"
            << "010" << 0LL;
        // Here nothing reached a server, so the phase, the number and the 9 all stay and the same
        // send can be tried again without typing.
        QTest::newRow("points: no server answers")
            << 1 << "POINT_SAVE" << taken + " 9"
            << "point_saving/" << 0 << ""
            << "" << QStringLiteral("서버에 연결하지 못했습니다.\n적립되지 않았습니다.") << ""
            << "Unexpected error7: "
            << "POINT" << p << 9LL;
        // Point use: the look-up.
        QTest::newRow("look-up: found") << 1 << "POINT_USE" << typed << "point_info/" << 200
                                        << R"({"phone_number":"0311234567","rem_point":3000})"
                                        << "phone_number=01012345678"
                                        << QStringLiteral("전화번호 : 031-1234-567\n잔여포인트 : 3000") << ""
                                        << ""
                                        << "POINT"
                                        << "0311234567" << 0LL;
        // The flow moves on to the points even though the look-up failed. With no number in the
        // answer, the typed one is kept for the use that follows.
        QTest::newRow("look-up: status 500")
            << 1 << "POINT_USE" << typed << "point_info/" << 500 << "{}"
            << "phone_number=01012345678" << QStringLiteral("사용 전화번호 : 01012345678")
            << QStringLiteral("스탬프 적립 요청 오류|") + FAILURE_TEXT << ""
            << "POINT" << p << 0LL;
        // An unreachable server does not hold the flow back either: the phase becomes POINT with
        // the typed number, and the status tells that nothing was looked up.
        QTest::newRow("look-up: no server answers")
            << 1 << "POINT_USE" << typed << "point_info/" << 0 << ""
            << "" << QStringLiteral("서버에 연결하지 못했습니다.\n조회하지 못했습니다.") << ""
            << "Unexpected error 포인트 조회1: "
            << "POINT" << p << 0LL;
        // Point use: the points. The server's own no to a use reads as a refusal, not as a server fault.
        QTest::newRow("use: status 400")
            << 1 << "POINT_USE" << taken + " 300"
            << "point_using/" << 400 << "{}"
            << "use_point=300&phone_number=01012345678&pos_yn=y"
            << "="
            << QStringLiteral(
                   "포인트 사용 요청 오류|서버가 포인트 사용을 거절했습니다.\n포인트가 사용되지 않았습니다.")
            << ""
            << "PHONE"
            << "010" << 0LL;
        // Status 200 settles that the points were used; the body would only add figures. An answer
        // nested beyond the limit of 64 levels is reported on standard output, and the status is
        // built from the typed 300 instead. The depth is far beyond the limit, so a reader that
        // followed it all the way down would risk running out of stack.
        QTest::newRow("use: 100,000-deep answer")
            << 1 << "POINT_USE" << taken + " 300"
            << "point_using/" << 200
            << QString(R"({"deal":)") + QString(100000, '[') + QString(100000, ']') + "}"
            << "use_point=300&phone_number=01012345678&pos_yn=y"
            << QStringLiteral("전화번호 : 01012345678\n300 정상 사용되었습니다.") << ""
            << "Unexpectedee error8: JSON nests deeper than 64 levels"
            << "PHONE"
            << "010" << 0LL;
        // The 300 stays in the entry together with the phase and the number. Compare the refusal
        // above, where a server did answer and the entry starts over.
        QTest::newRow("use: no server answers")
            << 1 << "POINT_USE" << taken + " 300"
            << "point_using/" << 0 << ""
            << "" << QStringLiteral("서버에 연결하지 못했습니다.\n포인트가 사용되지 않았습니다.") << ""
            << "Unexpected error7: "
            << "POINT" << p << 300LL;
    }

    void handFlows() {
        QFETCH(int, method);
        QFETCH(QString, mode);
        QFETCH(QString, keys);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, request);
        QFETCH(QString, statusText);
        QFETCH(QString, box);
        QFETCH(QString, printed);
        QFETCH(QString, phaseAfter);
        QFETCH(QString, phoneAfter);
        QFETCH(long long, countAfter);

        Harness h;
        if (path != "point_info/") // the look-up on the way to the points finds the number typed, with
                                   // enough points for the store's maximum
            h.server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":5000})"});
        h.server.on("POST", path.toStdString(), {status, body.toStdString()});
        auto w = h.open(store(false, method));
        // Prefixes the top button that leads to the mode. All keys but the last send are pressed
        // while the fake server still answers, because the way to the points includes a look-up.
        press(w, (mode == "POINT_USE" ? "use " : "save ") + keys);
        QCOMPARE(w->entry.P_MODE(), mode);
        h.server.clear_requests();
        // A known text, so that "=" in a row can mean that the send did not write the status line
        // at all.
        w->status_label->setText("before");
        const std::string refused =
            "http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/api/v1/";
        // Both addresses are replaced, as a request that fails at the first server may go to the
        // second. Doing this any earlier would also cut off the look-up that some rows need on
        // their way.
        if (status == 0)
            api::set_server_urls({refused, refused});

        assistant_test::CoutCapture out;
        press(w, "send");
        // The boxes are listed before they are closed, and closed before any comparison can end
        // the test with one of them still open.
        const QStringList boxes = assistant_test::open_boxes(w.widget.get());
        assistant_test::close_boxes(w.widget.get());

        QCOMPARE(sent(h.server), status == 0 ? QStringList() : QStringList{"POST " + path + " " + request});
        QCOMPARE(w->status_label->text(), statusText == "=" ? QStringLiteral("before") : statusText);
        QCOMPARE(boxes, box.isEmpty() ? QStringList() : QStringList{box});
        // An empty column demands silence on standard output and is compared in full. Otherwise
        // the start is enough, since the rest is an error text that may differ between systems.
        if (printed.isEmpty())
            QCOMPARE(QString::fromStdString(out.text()), QString());
        else
            QVERIFY2(QString::fromStdString(out.text()).startsWith(printed), out.text().c_str());
        QCOMPARE(w->entry.PP_MODE(), phaseAfter);
        QCOMPARE(w->entry.PHONE_NUMBER(), phoneAfter);
        QCOMPARE(w->entry.STAMP_CNT(), countAfter);
        if (phaseAfter == "PHONE" && status != 0)
            QCOMPARE(w->stamp_count->text(), QStringLiteral("010-"));
    }

    // The default of one goes with its request only: after a send no server took, a typed 3 is 3.
    void defaultCountIsNotLeftInTheEntry() {
        Harness h;
        h.server.on("POST", "saving/", {200, "{}"});
        auto w = h.open(store(false, 0));
        press(w, "save 12345678 send");
        const std::string refused =
            "http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/api/v1/";
        api::set_server_urls({refused, refused});
        {
            // Keeps the report of the failed send out of the test's own output; it is not compared
            // here.
            assistant_test::CoutCapture out;
            press(w, "send");
        }
        QCOMPARE(w->status_label->text(),
                 QStringLiteral("서버에 연결하지 못했습니다.\n적립되지 않았습니다."));
        // Back to the server that answers, with the same window and entry. Only the addresses
        // change, so what follows shows what the failed send left behind.
        api::set_server_urls({h.server.base_url(), h.server.base_url()});
        h.server.clear_requests();
        // A default of one left in the entry would be continued by this digit and give 13. The
        // line and the request both have to say 3.
        press(w, "3");
        QCOMPARE(w->stamp_count->text(), QStringLiteral("3"));
        press(w, "send");
        QCOMPARE(sent(h.server), QStringList{"POST saving/ count=3&phone_number=01012345678"});
    }

    void pointUseRefusedBelowTheMinimumThenSent() {
        Harness h;
        h.server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":3000})"});
        h.server.on("POST", "point_using/", {200, R"({"deal":[{"deal_point":150}]})"});
        // This store confirms its savings on the tablet, while the other point use tests have that
        // setting off. Using points takes the same two steps in both.
        auto w = h.open(store(true, 1));
        w->pushUse();
        press(w, "1 2 3 4 5 6 7 8 send");
        QCOMPARE(w->label->text(), QStringLiteral("사용할 포인트 : "));
        QCOMPARE(w->label_2->text(), QString());
        QCOMPARE(w->sendButton->text(), QStringLiteral("포인트사용"));
        // 99 is one below the minimum. The refusal names the bound in the second label and empties
        // the entry but keeps the phase, so the next digits form a new figure and do not follow
        // the 99.
        press(w, "9 9 send");
        QCOMPARE(w->label_2->text(), QStringLiteral("최소사용포인트 : 100"));
        QCOMPARE(w->stamp_count->text(), QString());
        QCOMPARE(w->entry.STAMP_CNT(), 0LL);
        QCOMPARE(w->entry.PP_MODE(), QStringLiteral("POINT"));
        // 5001 is one above the maximum, so the two refusals mark both ends of the range. The 150
        // typed afterwards lies inside it.
        press(w, "5 0 0 1 send");
        QCOMPARE(w->label_2->text(), QStringLiteral("최대사용포인트 : 5000"));
        press(w, "1 5 0 send");
        // The look-up and one use are all the server saw. The two refused figures were stopped in
        // the window.
        QCOMPARE(sent(h.server),
                 (QStringList{"POST point_info/ phone_number=01012345678",
                              "POST point_using/ use_point=150&phone_number=01012345678&pos_yn=y"}));
        QCOMPARE(w->status_label->text(), QStringLiteral("전화번호 : 01012345678\n150 정상 사용되었습니다."));
        QCOMPARE(w->entry.PP_MODE(), QStringLiteral("PHONE"));
        QCOMPARE(w->stamp_count->text(), QStringLiteral("010-"));
    }

    // A store's bounds as a whole float or as digits are bounds: the point use goes on.
    void pointUseWithBoundsOfOtherForms_data() {
        // The bounds of a store record may arrive as whole floats or as digits in a string. Both
        // rows run the sequence of the test above and must show "100" and "5000" without a decimal
        // point or quotes.
        QTest::addColumn<json>("minimum");
        QTest::addColumn<json>("maximum");
        QTest::newRow("whole floats") << json(100.0) << json(5000.0);
        QTest::newRow("digit strings") << json("100") << json("5000");
    }

    void pointUseWithBoundsOfOtherForms() {
        QFETCH(json, minimum);
        QFETCH(json, maximum);
        Harness h;
        h.server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":3000})"});
        h.server.on("POST", "point_using/", {200, R"({"deal":[{"deal_point":150}]})"});
        json record = store(false, 1);
        record["min_use_point"] = minimum;
        record["max_use_point"] = maximum;
        auto w = h.open(record);
        press(w, "use 12345678 send");
        h.server.clear_requests();
        press(w, "9 9 send");
        QCOMPARE(w->label_2->text(), QStringLiteral("최소사용포인트 : 100"));
        press(w, "5 0 0 1 send");
        QCOMPARE(w->label_2->text(), QStringLiteral("최대사용포인트 : 5000"));
        press(w, "1 5 0 send");
        QCOMPARE(sent(h.server),
                 QStringList{"POST point_using/ use_point=150&phone_number=01012345678&pos_yn=y"});
        QCOMPARE(w->status_label->text(), QStringLiteral("전화번호 : 01012345678\n150 정상 사용되었습니다."));
    }

    // A store that types sales amounts has no typed figure for the points: an unreadable answer shows
    // the saving done without them.
    void pointSavingOfAnAmountLeavesOutWhatDoesNotRead() {
        Harness h;
        h.server.on("POST", "point_saving/",
                    {200, R"({"deal":[{"deal_point":null,"deal_af_point":"1750"}]})"});
        json record = store(false, 1);
        // Way "3" makes the typed figure a sales amount, 15000 here, so it cannot stand in for the
        // points saved.
        record["saving_way"] = "3";
        auto w = h.open(record);
        press(w, "save 12345678 send 15000");
        assistant_test::CoutCapture out;
        press(w, "send");
        QCOMPARE(assistant_test::open_boxes(w.widget.get()), QStringList());
        // The null points are left out of the first line, while the balance, sent as the text
        // "1750", is still read. One unreadable value does not take the other with it, and the
        // saving is reported as done without a box.
        QCOMPARE(w->status_label->text(), QStringLiteral("포인트 적립 완료 : 01012345678\n거래후잔여:1750"));
        QVERIFY2(out.text().starts_with("Unexpecteddd error8: "), out.text().c_str());
        QCOMPARE(w->entry.PP_MODE(), QStringLiteral("PHONE"));
    }

    void pointUseWithoutBoundsEndsTheHandler() {
        Harness h;
        h.server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":3000})"});
        json record = store(false, 1);
        // The record has a minimum but no maximum. The send then stops before any request, and the
        // 300, the phase and the number are left as they were.
        record.erase("max_use_point");
        auto w = h.open(record);
        press(w, "use 12345678 send 300");
        h.server.clear_requests();
        assistant_test::CoutCapture out;
        press(w, "send");
        QCOMPARE(sent(h.server), QStringList());
        QCOMPARE(w->entry.PP_MODE(), QStringLiteral("POINT"));
        QCOMPARE(w->entry.STAMP_CNT(), 300LL);
    }

    // The primary takes the saving and holds its copy; the look-up finds nothing, the backup makes
    // it. Applied late, the held copy shows in the history at a later look-up: it cannot be told
    // from another till's saving, so staff are told what the history holds in a notice that does
    // not take the keyboard, no question is asked and nothing is cancelled.
    void aLateCopyIsToldWithoutTakingTheKeyboard() {
        Harness h;
        // Shortens the wait before the later look-up, which the notice depends on, so that it
        // comes well within the five seconds allowed below.
        assistant_test::change_timing(
            [](base::Timing& t) { t.settleInterval = std::chrono::milliseconds(100); });
        testsupport::ScriptedAnswer held;
        held.drop = true;
        // The answers for one path are used in the order they are added: the first saving gets no
        // answer, as if its copy were held, and the second succeeds. Swapping the two would leave
        // nothing in doubt.
        h.server.on("POST", "saving/", held);
        h.server.on("POST", "saving/", {200, "{}"});
        // Answers the history look-up from what has been sent so far and leaves the other paths to
        // the answers set above by returning nothing.
        h.server.set_responder(
            [&h](const testsupport::RecordedRequest& r) -> std::optional<testsupport::ScriptedAnswer> {
                if (r.target != "/api/v1/pos_stamp/01012345678")
                    return std::nullopt;
                // Fewer than two savings means that the second copy has not been sent, and the
                // history is empty. From the second on it lists two entries with the same number
                // and count, as it would once the held copy was applied late.
                int savings = 0;
                for (const auto& seen : h.server.requests())
                    savings += seen.target == "/api/v1/saving/";
                // Stamped with the present time, so that the entries count as savings made during
                // this test and not as older ones.
                const std::string now = QDateTime::currentDateTimeUtc()
                                            .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
                                            .toStdString();
                json results = json::array();
                // Before the backup's copy the look-up finds nothing; later both copies are there.
                if (savings >= 2)
                    for (const int id : {1046, 1047})
                        results.push_back({{"id", id},
                                           {"created", now},
                                           {"customer", {{"phone_number", "01012345678"}}},
                                           {"save_stamp", 2}});
                return testsupport::ScriptedAnswer{
                    200, json{{"count", results.size()}, {"results", results}}.dump()};
            });
        QStringList asked;
        // Notes each question and would answer yes. A cancelling flow would therefore go ahead and
        // be caught twice, by the noted question and by its request.
        windows::set_answerer([&](const QString& title, const QString& text) {
            asked << title + "|" + text;
            return QMessageBox::Yes;
        });
        auto w = h.open(store(false, 0));
        w->pushSave();
        press(w, "1 2 3 4 5 6 7 8 send 2 send");
        QCOMPARE(w->status_label->text(), QStringLiteral("2개 스탬프 적립 완료 : 01012345678"));
        // Finds the notice by the beginning of its text among the visible boxes, so another box
        // does not count. The cast gives both returns of the lambda the same pointer type.
        const auto notice = [&] {
            for (auto* box : w.widget->findChildren<QMessageBox*>())
                if (box->isVisible() && box->text().startsWith(QStringLiteral("적립내역에 같은 적립이")))
                    return box;
            return static_cast<QMessageBox*>(nullptr);
        };
        QVERIFY(assistant_test::run_loop_until([&] { return notice() != nullptr; }, std::chrono::seconds(5)));
        QMessageBox* box = notice();
        QVERIFY2(box->text().contains(QStringLiteral("010-****-5678")), qPrintable(box->text()));
        QVERIFY2(box->text().contains(QStringLiteral("다른 계산대의 적립일 수도")), qPrintable(box->text()));
        // Three sides of not disturbing the keypad: the box asks not to be activated when shown,
        // it blocks no other window, and it is not the active window now.
        QVERIFY(box->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(box->windowModality(), Qt::NonModal);
        QVERIFY(QApplication::activeWindow() != box);
        QVERIFY(asked.isEmpty());
        for (const auto& r : h.server.requests())
            QVERIFY2(r.target.find("cancel") == std::string::npos, r.target.c_str());
        // The answerer refers to the local list of questions, so it is removed while that list
        // still exists and before closing the boxes.
        windows::set_answerer(std::nullopt);
        assistant_test::close_boxes(w.widget.get());
    }

    // A use whose answer is lost is found by the balance read before it, and never sent twice.
    void aLostUseIsFoundByTheBalance() {
        Harness h;
        // Two balances in the order they are read, the first by the look-up before the use and the
        // second after its answer was lost. 12150 less 11450 is 700, exactly the points typed
        // below, which shows that the use was made.
        h.server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":12150})"});
        h.server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":11450})"});
        testsupport::ScriptedAnswer lost;
        lost.drop = true;
        h.server.on("POST", "point_using/", lost);
        json record = store(false, 1);
        // Bounds set here so that 700 is allowed, whatever the shared record contains.
        record["min_use_point"] = 100;
        record["max_use_point"] = 30000;
        auto w = h.open(record);
        w->pushUse();
        press(w, "1 2 3 4 5 6 7 8 send 7 0 0 send");
        int uses = 0;
        for (const auto& r : h.server.requests())
            uses += r.target == "/api/v1/point_using/";
        // A use sent again could take the points twice, so one attempt is all that is allowed even
        // though it got no answer. The hand saving in the test above does get a second one.
        QCOMPARE(uses, 1);
        QCOMPARE(w->status_label->text().contains(QStringLiteral("700")), true);
        QVERIFY2(w->status_label->text().contains(QStringLiteral("사용")),
                 qPrintable(w->status_label->text()));
    }
};

QUORVEL_ASSISTANT_TEST_MAIN(AssistSendTest)
#include "assist_send_test.moc"
