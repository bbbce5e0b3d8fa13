// Saving and using points as staff do: the expanded window opened with a click on the top bar,
// then only the keyboard (digits and Return). What counts is what the server receives.
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QTest>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json record(bool pos_use, int saving_method) {
    return {{"pos_use", pos_use},
            {"saving_method", saving_method},
            {"saving_way", "3"},
            {"min_use_point", 100},
            {"max_use_point", 5000},
            {"home_button_use", false},
            {"tablet_division", "sales"},
            {"status", "n"},
            {"account", 57}};
}

// The login's token and the store record the program reads next.
void logInAs(testsupport::FakeServer& server, const json& store) {
    server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
    server.on("GET", "stores/me/", {200, store.dump()});
}

// The requests after the login and the store check, as "path body".
QStringList sent(const testsupport::FakeServer& server) {
    QStringList lines;
    for (const auto& r : server.requests())
        if (r.target != "/api/v1/token-auth/" && r.target != "/api/v1/stores/me/")
            lines << QString::fromStdString(r.target.substr(8) + " " + r.body);
    return lines;
}

} // namespace

class SavingE2eTest : public QObject {
    Q_OBJECT

private slots:
    void handStampSavingTypedFromTheKeyboard() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        logInAs(server, record(false, 0));
        server.on("POST", "saving/", {200, "{}"});
        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program, true);
        QVERIFY2(window, program.output());

        e2e::enter(desktop, QStringLiteral("12345678")); // after the "010" the number starts with
        e2e::enter(desktop, QStringLiteral("12"));
        if (!e2e::pump_until([&] { return !sent(server).isEmpty(); }, 5s))
            desktop.screenshot(desktop.filePath("hand-stamp-failure.png"));
        QVERIFY2(!sent(server).isEmpty(), qPrintable(desktop.filePath("hand-stamp-failure.png")));
        QCOMPARE(sent(server), QStringList{"saving/ count=12&phone_number=01012345678"});
        QCOMPARE(server.requests().back().header("Authorization"), std::string("Token e2e-token"));
        e2e::closeAndExpectStatus0(desktop, program, *window);
    }

    // A POS keyboard at full speed: every digit lands in its own entry, in order, and the keypad's
    // Enter sends. What comes on in the same burst while the first saving's request holds the keypad
    // is dropped whole (never a number without its first digits, for another customer); the second
    // saving typed after a pause goes as typed.
    void handStampSavingsTypedWithoutPauses() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        logInAs(server, record(false, 0));
        // The first saving's answer takes longer than the rest of the burst takes to type, so that
        // the rest surely comes while its request holds the keypad, however busy the machine.
        testsupport::ScriptedAnswer slow{200, "{}"};
        slow.delay = 400ms;
        server.on("POST", "saving/", slow);
        server.on("POST", "saving/", {200, "{}"});
        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program, true);
        QVERIFY2(window, program.output());

        desktop.key(QStringLiteral("1 2 3 4 5 6 7 8 Return 1 1 Return 8 7 6 5 4 3 2 1 Return 3 KP_Enter"),
                    12ms);
        QVERIFY2(e2e::pump_until([&] { return sent(server).size() >= 1; }, 5s),
                 qPrintable(sent(server).join('\n')));
        e2e::pump_until([] { return false; }, 800ms); // the rest of the burst would be sent by now
        QCOMPARE(sent(server), QStringList{"saving/ count=11&phone_number=01012345678"});
        desktop.key(QStringLiteral("8 7 6 5 4 3 2 1 Return 3 KP_Enter"), 12ms);
        QVERIFY2(e2e::pump_until([&] { return sent(server).size() >= 2; }, 5s),
                 qPrintable(sent(server).join('\n')));
        e2e::pump_until([] { return false; }, 300ms); // a late click would come now
        QCOMPARE(sent(server), (QStringList{"saving/ count=11&phone_number=01012345678",
                                            "saving/ count=3&phone_number=01087654321"}));
        e2e::closeAndExpectStatus0(desktop, program, *window);
    }

    void pointUseRefusedBelowTheMinimumThenSent() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        logInAs(server, record(false, 1));
        server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":3000})"});
        server.on("POST", "point_using/", {200, R"({"deal":[{"deal_point":150}]})"});
        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program, false);
        QVERIFY2(window, program.output());

        e2e::enter(desktop, QStringLiteral("12345678"));
        QVERIFY2(e2e::pump_until([&] { return sent(server).size() == 1; }), program.output());
        // 50 is below the store's minimum of 100: refused and cleared, so the next digits start anew
        // (were it kept, 50150 would be refused as above the maximum).
        e2e::enter(desktop, QStringLiteral("50"));
        e2e::enter(desktop, QStringLiteral("150"));
        QVERIFY2(e2e::pump_until([&] { return sent(server).size() == 2; }), program.output());
        e2e::pump_until([] { return false; }, 300ms);
        QCOMPARE(sent(server), (QStringList{"point_info/ phone_number=01012345678",
                                            "point_using/ use_point=150&phone_number=01012345678&pos_yn=y"}));
        e2e::closeAndExpectStatus0(desktop, program, *window);
    }

    // The look-up shows a balance of 1200: 2000 points are refused in the window and never sent;
    // 1200 are.
    void pointUseAboveTheBalanceRefusedBeforeItIsSent() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        logInAs(server, record(false, 1));
        server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":1200})"});
        server.on("POST", "point_using/", {200, R"({"deal":[{"deal_point":1200}]})"});
        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program, false);
        QVERIFY2(window, program.output());

        e2e::enter(desktop, QStringLiteral("12345678"));
        QVERIFY2(e2e::pump_until([&] { return sent(server).size() == 1; }), program.output());
        e2e::enter(desktop, QStringLiteral("2000"));
        e2e::pump_until([] { return false; }, 500ms);
        if (const QString dir = qEnvironmentVariable("QUORVEL_E2E_SHOTS"); !dir.isEmpty())
            desktop.grab(*window).save(dir + QStringLiteral("/point-use-above-balance.png"));
        QCOMPARE(sent(server), QStringList{"point_info/ phone_number=01012345678"});
        // Refused and cleared: the next digits start anew.
        e2e::enter(desktop, QStringLiteral("1200"));
        QVERIFY2(e2e::pump_until([&] { return sent(server).size() == 2; }), program.output());
        QCOMPARE(sent(server).at(1),
                 QStringLiteral("point_using/ use_point=1200&phone_number=01012345678&pos_yn=y"));
        e2e::closeAndExpectStatus0(desktop, program, *window);
    }

    // Points typed to use, then "최소화" and "적립": the entry line shows "0", and that is what the send
    // key goes by. The points once typed are never sent as a sales amount.
    void hiddenPointsAreNeverSent() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        logInAs(server, record(true, 1));
        server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":3000})"});
        server.on("POST", "req_point_saving/", {200, R"({"created":"2026-03-05T07:08:09.5","id":77})"});
        server.on("POST", "cnf_point_saving/",
                  {200, R"({"phone_number":"01012345678","use_yn":"y","save_point":5,"deal_af_point":3005,
                            "req_sales_amt":5,"modified":"2026-03-05T07:08:15"})"});
        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program, false);
        QVERIFY2(window, program.output());

        e2e::enter(desktop, QStringLiteral("12345678"));
        QVERIFY2(e2e::pump_until([&] { return sent(server).size() == 1; }), program.output());
        desktop.type(QStringLiteral("20000000"));
        e2e::pump_until([] { return false; }, 300ms);
        desktop.click(*window, desktop.geometry(*window).width() / 4, 28); // "최소화"
        QVERIFY(e2e::pump_until([&] { return desktop.geometry(*window).height() < 100; }));
        const QRect bar = desktop.geometry(*window);
        desktop.click(*window, bar.width() / 4, bar.height() / 2); // "적립"
        QVERIFY(e2e::pump_until([&] { return desktop.geometry(*window).height() >= 400; }));
        e2e::pump_until([] { return false; }, 300ms);
        desktop.key(QStringLiteral("Return"));

        // Nothing typed in this mode: the amount is asked for, and nothing goes out.
        const auto box = desktop.waitForWindow(program, QStringLiteral("매출금액 입력 오류"), 5s);
        e2e::pump_until([] { return false; }, 500ms);
        QCOMPARE(sent(server), QStringList{"point_info/ phone_number=01012345678"});
        QVERIFY2(box, program.output());
        desktop.close(*box);
        QVERIFY(desktop.waitForWindowGone(*box));

        // What is typed now is what is sent.
        desktop.activate(*window);
        e2e::pump_until([] { return false; }, 300ms);
        e2e::enter(desktop, QStringLiteral("5"));
        QVERIFY2(e2e::pump_until([&] { return sent(server).size() >= 2; }, 5s), program.output());
        QVERIFY2(sent(server).at(1).startsWith("req_point_saving/ sales_amt=5&created="),
                 qPrintable(sent(server).join('\n')));
        e2e::closeAndExpectStatus0(desktop, program, *window);
    }

    // "5⏎3⏎" typed in one burst while an earlier request holds the thread: the keys wait in the queue
    // and arrive together, and each tap still sends the count typed before it.
    void tabletCountsTypedInOneBurstAreSentOneByOne() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        logInAs(server, record(true, 0));
        server.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:09.5","id":76})", 1500ms});
        server.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:10.5","id":77})"});
        server.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:11.5","id":78})"});
        server.on(
            "POST", "pos_saving/",
            {200, R"({"phone_number":null,"use_yn":"n","stamp_cnt":0,"modified":"2026-03-05T07:08:09"})"});
        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program, true);
        QVERIFY2(window, program.output());

        desktop.key(QStringLiteral("1 Return"));
        QVERIFY2(e2e::pump_until([&] { return !sent(server).isEmpty(); }, 5s), program.output());
        desktop.key(QStringLiteral("5 Return 3 Return"), 12ms);
        const auto requests = [&] { return sent(server).filter("pos_req_saving/"); };
        QVERIFY2(e2e::pump_until([&] { return requests().size() >= 3; }, 10s),
                 qPrintable(sent(server).join('\n')));
        e2e::pump_until([] { return false; }, 500ms); // a fourth request would come now
        QCOMPARE(requests(), (QStringList{"pos_req_saving/ count=1", "pos_req_saving/ count=5",
                                          "pos_req_saving/ count=3"}));
        e2e::closeAndExpectStatus0(desktop, program, *window);
    }

    void tabletStampSavingConfirmedAtTheThirdPoll() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        logInAs(server, record(true, 0));
        server.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:09.5","id":77})"});
        const std::string waiting =
            R"({"phone_number":null,"use_yn":"n","stamp_cnt":5,"modified":"2026-03-05T07:08:09"})";
        server.on("POST", "pos_saving/", {200, waiting});
        server.on("POST", "pos_saving/", {200, waiting});
        server.on("POST", "pos_saving/", {200, R"({"phone_number":"01012345678","use_yn":"y","stamp_cnt":5,
                                                   "modified":"2026-03-05T07:08:15"})"});
        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program, true);
        QVERIFY2(window, program.output());

        e2e::enter(desktop, QStringLiteral("5"));
        QVERIFY2(e2e::pump_until([&] { return sent(server).size() >= 4; }, 15s), program.output());
        e2e::pump_until([] { return false; }, 2500ms); // a fourth poll would come now
        QCOMPARE(sent(server), (QStringList{"pos_req_saving/ count=5", "pos_saving/ id=77",
                                            "pos_saving/ id=77", "pos_saving/ id=77"}));

        std::vector<std::chrono::steady_clock::time_point> at;
        for (const auto& r : server.requests())
            if (r.target == "/api/v1/pos_req_saving/" || r.target == "/api/v1/pos_saving/")
                at.push_back(r.received);
        const auto ms = [](auto d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        QVERIFY2(ms(at[1] - at[0]) < 500, "the first poll follows the request at once");
        for (int i : {2, 3})
            QVERIFY2(ms(at[i] - at[i - 1]) >= 1950 && ms(at[i] - at[i - 1]) < 3000,
                     qPrintable(QStringLiteral("poll %1 came %2 ms after the one before")
                                    .arg(i)
                                    .arg(ms(at[i] - at[i - 1]))));
        e2e::closeAndExpectStatus0(desktop, program, *window);
    }
};

QTEST_GUILESS_MAIN(SavingE2eTest)
#include "saving_e2e_test.moc"
