// The list windows as staff use them, by keyboard and mouse only: a stamp history opened from the
// top-right button with one saving cancelled, and a coupon found from the keypad and used.
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QTest>

namespace {

const QString kAssistant = QStringLiteral("QuorvelAssist");

constexpr const char* kStampStore =
    R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":0,"max_use_point":10000,)"
    R"("home_button_use":false,"tablet_division":"sales","status":"n","account":57})";

// Logs in with the older remembered-login file (both fields prefilled) and a click on the login
// button; returns the assistant window in its compact layout.
std::optional<e2e::WindowId> log_in(e2e::Desktop& desktop, e2e::Program& program,
                                    testsupport::FakeServer& server) {
    server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
    server.on("GET", "stores/me/", {200, kStampStore});
    const auto login = desktop.waitForWindow(program, kAssistant);
    if (!login)
        return std::nullopt;
    desktop.click(*login, QRect(80, 80, 75, 23)); // "login_button"
    if (!desktop.waitForWindowGone(*login))
        return std::nullopt;
    return desktop.waitForWindow(program, kAssistant);
}

bool received(const testsupport::FakeServer& server, const std::string& method, const std::string& target) {
    for (const auto& r : server.requests())
        if (r.method == method && r.target == target)
            return true;
    return false;
}

// The compact bar holds two buttons side by side; the expanded window's top row holds two as well.
QPoint left_of_bar(const QRect& window) {
    return {window.width() / 4, window.height() / 2};
}
QPoint right_of_bar(const QRect& window) {
    return {window.width() * 3 / 4, window.height() / 2};
}
QPoint top_right(const QRect& window) {
    return {window.width() * 3 / 4, 25};
}

// "사용" opens coupon use with "010" on the entry line; the rest of 010-1234-5678 is typed and sent.
// Returns the coupon list window that opens.
std::optional<e2e::WindowId> look_up_coupons(e2e::Desktop& desktop, e2e::Program& program,
                                             e2e::WindowId assistant) {
    const QPoint use = right_of_bar(desktop.geometry(assistant));
    desktop.click(assistant, use.x(), use.y());
    if (!e2e::pump_until([&] { return desktop.geometry(assistant).height() > 200; }))
        return std::nullopt;
    desktop.type(QStringLiteral("12345678"));
    desktop.key(QStringLiteral("Return"));
    return desktop.waitForWindow(program, QStringLiteral("Coupon List"));
}

// What every test here starts with: a fresh desktop and keyring (the login stores its password
// without a prompt), the fake server on the primary port, and the program logged in with the older
// remembered-login file. Script the server's answers, then call logIn().
struct Session {
    e2e::Desktop desktop;
    testsupport::FakeServer server{e2e::kPrimaryPort};
    std::optional<e2e::Program> program;
    std::optional<e2e::WindowId> assistant;

    // The program's output, for failure messages.
    const char* output() { return program ? program->output() : "(the desktop did not start)"; }
    bool logIn() {
        if (!desktop.error().isEmpty()) {
            qWarning("%s", qPrintable(desktop.error()));
            return false;
        }
        desktop.writeFile(QStringLiteral("QuorvelAssistconf"), "store01=secret");
        program.emplace(desktop.start());
        assistant = log_in(desktop, *program, server);
        return assistant.has_value();
    }
    // Closing the assistant window ends the program with status 0.
    bool closeEnds() {
        desktop.close(*assistant);
        return program->waitForExit() && program->exitCode() == 0;
    }
};

} // namespace

class ListsE2eTest : public QObject {
    Q_OBJECT

private slots:
    void a_stamp_saving_is_cancelled_from_the_history_window() {
        Session session;
        auto& [desktop, server, program, assistant] = session;
        server.on("GET", "pos_stamp/010",
                  {200, R"({"count":1,"results":[{"id":305,"created":"2026-03-05T07:08:09.123+09:00",)"
                        R"("customer":{"phone_number":"01012345678"},"save_stamp":3}]})"});
        server.on("POST", "pos_stamp_cancel/305", {200, "{}"});
        QVERIFY2(session.logIn(), session.output());

        // "적립" opens the expanded stamp saving, whose top-right button reads "적립내역".
        const QPoint save = left_of_bar(desktop.geometry(*assistant));
        desktop.click(*assistant, save.x(), save.y());
        QVERIFY(e2e::pump_until([&] { return desktop.geometry(*assistant).height() > 200; }));
        const QPoint history = top_right(desktop.geometry(*assistant));
        desktop.click(*assistant, history.x(), history.y());

        const auto list = desktop.waitForWindow(*program, QStringLiteral("Visit List"));
        QVERIFY2(list, program->output());
        QVERIFY(received(server, "GET", "/api/v1/pos_stamp/010"));
        const QRect listRect = desktop.geometry(*list);
        desktop.click(*list, listRect.width() / 2, listRect.height() / 2);

        const auto question = desktop.waitForWindow(*program, QStringLiteral("스탬프 적립 취소"));
        QVERIFY2(question, program->output());
        desktop.key(QStringLiteral("alt+y"));

        const auto done = desktop.waitForWindow(*program, QStringLiteral("스탬프적립취소 완료"));
        QVERIFY2(done, program->output());
        QVERIFY(received(server, "POST", "/api/v1/pos_stamp_cancel/305"));
        // Its only entry cancelled, the history window has closed; the completion box stays.
        QVERIFY(desktop.waitForWindowGone(*list));
        QVERIFY(desktop.findWindow(program->pid(), QStringLiteral("스탬프적립취소 완료")));
        desktop.key(QStringLiteral("Return"));
        QVERIFY(desktop.waitForWindowGone(*done));

        QVERIFY2(session.closeEnds(), session.output());
    }

    void a_coupon_found_from_the_keypad_is_used() {
        Session session;
        auto& [desktop, server, program, assistant] = session;
        server.on("GET", "coupons/01012345678",
                  {200, R"({"count":2,"results":[{"id":17,"name":"아메리카노","available_time":null},)"
                        R"({"id":18,"name":"케이크","available_time":"2026-12-31T23:59:59"}]})"});
        server.on("POST", "coupons/17/use/", {200, R"({"state":"u"})"});
        QVERIFY2(session.logIn(), session.output());

        const auto list = look_up_coupons(desktop, *program, *assistant);
        QVERIFY2(list, program->output());
        QVERIFY(received(server, "GET", "/api/v1/coupons/01012345678"));
        const QRect listRect = desktop.geometry(*list);
        desktop.click(*list, listRect.width() / 4, listRect.height() / 2); // the first coupon, at the left

        const auto question = desktop.waitForWindow(*program, QStringLiteral("쿠폰사용"));
        QVERIFY2(question, program->output());
        desktop.key(QStringLiteral("alt+y"));
        const auto done = desktop.waitForWindow(*program, QStringLiteral("쿠폰 사용 완료"));
        QVERIFY2(done, program->output());
        QVERIFY(received(server, "POST", "/api/v1/coupons/17/use/"));
        // One coupon is left: the window stays. The box holds the other windows' input until OK.
        QVERIFY(desktop.findWindow(program->pid(), QStringLiteral("Coupon List")));
        desktop.key(QStringLiteral("Return"));
        QVERIFY(desktop.waitForWindowGone(*done));

        QVERIFY2(session.closeEnds(), session.output());
    }

    // A name is text: tags in it make the question box neither taller nor different from a plain
    // name of the same length.
    void a_coupon_named_with_tags_asks_in_a_box_of_plain_size() {
        Session session;
        auto& [desktop, server, program, assistant] = session;
        server.on("GET", "coupons/01012345678",
                  {200, R"({"count":2,"results":[{"id":17,"name":"<h1>BIG</h1>","available_time":null},)"
                        R"({"id":18,"name":"ABCDEFGHIJKL","available_time":null}]})"});
        QVERIFY2(session.logIn(), session.output());
        const auto list = look_up_coupons(desktop, *program, *assistant);
        QVERIFY2(list, program->output());

        const QString shots = qEnvironmentVariable("QUORVEL_E2E_SHOTS"); // pictures to look at, if asked
        if (!shots.isEmpty())
            desktop.grab(*list).save(shots + QStringLiteral("/coupon-list-tagged.png"));

        // The tagged name at the left, the plain one at the right; each question is answered No.
        QList<int> heights;
        for (const int quarter : {1, 3}) {
            const QRect listRect = desktop.geometry(*list);
            desktop.click(*list, listRect.width() * quarter / 4, listRect.height() / 2);
            const auto question = desktop.waitForWindow(*program, QStringLiteral("쿠폰사용"));
            QVERIFY2(question, program->output());
            heights << desktop.geometry(*question).height();
            if (!shots.isEmpty())
                desktop.grab(*question).save(shots + QStringLiteral("/coupon-question-%1.png").arg(quarter));
            desktop.key(QStringLiteral("Escape"));
            QVERIFY(desktop.waitForWindowGone(*question));
        }
        qInfo() << "question box heights, tagged and plain name:" << heights;
        QCOMPARE(heights[0], heights[1]);
        for (const auto& r : server.requests())
            QVERIFY2(r.target.find("/use/") == std::string::npos, r.target.c_str());

        QVERIFY2(session.closeEnds(), session.output());
    }
};

QTEST_GUILESS_MAIN(ListsE2eTest)
#include "lists_e2e_test.moc"
