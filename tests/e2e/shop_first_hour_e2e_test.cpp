// A shop's first hour with the program, seen from outside: a restart logs in with Enter alone, a
// list window opens beside the keypad and wholly on the screen, the question box answers in Korean
// by its Alt keys, and the first homepage opening writes no warning of Qt's.
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QDir>
#include <QTest>

namespace {

using namespace std::chrono_literals;

const QString kTitle = QStringLiteral("QuorvelAssist");
const QRect kPasswordField(110, 50, 131, 20);

QByteArray store_record(bool homeButton) {
    return QByteArray(R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":0,)"
                      R"("max_use_point":10000,"home_button_use":)") +
           (homeButton ? "true" : "false") + R"(,"tablet_division":"sales","status":"n","account":57})";
}

void script_login(testsupport::FakeServer& server, bool homeButton = false) {
    server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
    server.on("GET", "stores/me/", {200, store_record(homeButton).toStdString()});
}

// A masked password shows as dark dots on the field's white.
bool shows_characters(const QImage& window, const QRect& field) {
    int dark = 0;
    for (int y = field.top() + 3; y < field.bottom() - 3; ++y)
        for (int x = field.left() + 3; x < field.right() - 3; ++x)
            if (window.valid(x, y) && qGray(window.pixel(x, y)) < 96)
                ++dark;
    return dark > 10;
}

int count_target(const testsupport::FakeServer& server, const std::string& target) {
    int n = 0;
    for (const auto& request : server.requests())
        n += request.target == target;
    return n;
}

QString rect_text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The screen as a picture for the docs, when QUORVEL_SCREENSHOT_DIR is set; cut to `area` if given.
void save_picture(e2e::Desktop& desktop, const QString& name, const QRect& area = {}) {
    const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QTest::qWait(300); // the last paint
    const QString screen = desktop.filePath(QStringLiteral("screen.png"));
    QImage picture = desktop.screenshot(screen) ? QImage(screen) : QImage();
    if (!area.isNull())
        picture = picture.copy(area);
    if (picture.isNull() || !picture.save(QDir(dir).filePath(name)))
        qWarning("could not save %s", qPrintable(name));
}

// The older remembered-login file fills both fields, so Enter logs in; returns the assistant window.
std::optional<e2e::WindowId> log_in(e2e::Desktop& desktop, e2e::Program& program) {
    const auto login = desktop.waitForWindow(program, kTitle);
    if (!login || !e2e::pump_until([&] { return desktop.focusedWindow() == login; }, 5s))
        return std::nullopt;
    desktop.key(QStringLiteral("Return"));
    if (!desktop.waitForWindowGone(*login))
        return std::nullopt;
    return desktop.waitForWindow(program, kTitle);
}

} // namespace

class ShopFirstHourE2eTest : public QObject {
    Q_OBJECT

private slots:
    void a_restart_logs_in_with_enter_alone() {
        e2e::Desktop desktop; // a fresh keyring remembers the password
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        {
            testsupport::FakeServer server(e2e::kPrimaryPort);
            script_login(server);
            e2e::Program program = desktop.start();
            const auto login = desktop.waitForWindow(program, kTitle);
            QVERIFY2(login, program.output());
            // Enter in the ID field sends nothing.
            desktop.type(QStringLiteral("store01"));
            desktop.key(QStringLiteral("Return"));
            e2e::pump_until([] { return false; }, 700ms);
            QCOMPARE(server.requests().size(), std::size_t(0));
            desktop.key(QStringLiteral("Tab"));
            desktop.type(QStringLiteral("pass word"));
            desktop.key(QStringLiteral("Return"));
            QVERIFY2(desktop.waitForWindowGone(*login), program.output());
            const auto assistant = desktop.waitForWindow(program, kTitle);
            QVERIFY2(assistant, program.output());
            // The password is stored once the assistant window is up, without that window waiting.
            QVERIFY2(e2e::pump_until(
                         [&] { return desktop.keyringPassword(QStringLiteral("store01")) == "pass word"; }),
                     program.output());
            desktop.close(*assistant);
            QVERIFY2(program.waitForExit(), program.output());
            QCOMPARE(program.exitCode(), 0);
        }
        testsupport::FakeServer server(e2e::kPrimaryPort);
        script_login(server);
        e2e::Program program = desktop.start();
        const auto login = desktop.waitForWindow(program, kTitle);
        QVERIFY2(login, program.output());
        QVERIFY2(e2e::pump_until([&] { return shows_characters(desktop.grab(*login), kPasswordField); }),
                 program.output());
        QVERIFY2(e2e::pump_until([&] { return desktop.focusedWindow() == login; }, 5s), program.output());
        save_picture(desktop, QStringLiteral("login-remembered.png"), desktop.geometry(*login));

        desktop.key(QStringLiteral("Return")); // and nothing else

        QVERIFY2(e2e::pump_until([&] { return !server.requests().empty(); }), program.output());
        const auto request = server.requests().front();
        QCOMPARE(request.target, std::string("/api/v1/token-auth/"));
        QCOMPARE(request.body, std::string("username=store01&password=pass+word"));
        QVERIFY2(desktop.waitForWindowGone(*login), program.output());
        const auto assistant = desktop.waitForWindow(program, kTitle);
        QVERIFY2(assistant, program.output());
        desktop.close(*assistant);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
    }

    // Where the assistant window stands decides the side: the right of it, or the left when it
    // stands at the screen's right edge. Either way the coupon list lies wholly on the screen, and
    // its question box answers by the Alt keys of its Korean buttons.
    void a_list_window_opens_beside_the_keypad_wholly_on_screen_data() {
        QTest::addColumn<QByteArray>("geometry"); // of the expanded assistant window, "" for its default
        QTest::addColumn<bool>("onTheLeft");
        QTest::newRow("room on the right") << QByteArray("100=150=300=450") << false;
        QTest::newRow("at the screen's right edge") << QByteArray("975=150=300=450") << true;
    }

    void a_list_window_opens_beside_the_keypad_wholly_on_screen() {
        QFETCH(QByteArray, geometry);
        QFETCH(bool, onTheLeft);
        e2e::Desktop desktop({e2e::Keyring::None});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        script_login(server);
        server.on("GET", "coupons/01012345678",
                  {200, R"({"count":2,"results":[{"id":17,"name":"아메리카노","available_time":null},)"
                        R"({"id":18,"name":"케이크","available_time":null}]})"});
        server.on("POST", "coupons/17/use/", {200, R"({"state":"u"})"});
        desktop.writeFile(QStringLiteral("QuorvelAssistconf"), "store01=secret");
        desktop.writeFile(QStringLiteral("geometry1"), geometry);
        e2e::Program program = desktop.start();
        const auto assistant = log_in(desktop, program);
        QVERIFY2(assistant, program.output());

        // "사용", the rest of 010-1234-5678, Enter: the coupon look-up.
        const QRect bar = desktop.geometry(*assistant);
        desktop.click(*assistant, bar.width() * 3 / 4, bar.height() / 2);
        QVERIFY(e2e::pump_until([&] { return desktop.geometry(*assistant).height() > 200; }));
        desktop.type(QStringLiteral("12345678"));
        desktop.key(QStringLiteral("Return"));
        const auto list = desktop.waitForWindow(program, QStringLiteral("Coupon List"));
        QVERIFY2(list, program.output());
        e2e::pump_until([] { return false; }, 300ms); // the window manager's last move, if any

        const QRect keypad = desktop.geometry(*assistant);
        const QRect shown = desktop.geometry(*list);
        const QString where =
            QStringLiteral("assistant %1, list %2").arg(rect_text(keypad), rect_text(shown));
        if (!onTheLeft)
            save_picture(desktop, QStringLiteral("list-beside-keypad.png"),
                         keypad.united(shown).adjusted(-40, -40, 40, 40) & QRect(0, 0, 1280, 1024));
        // Client areas: the frames add a few pixels around each.
        QVERIFY2(QRect(0, 0, 1280, 1024).contains(shown), qPrintable(where));
        QVERIFY2(!shown.intersects(keypad), qPrintable(where));
        QVERIFY2(qAbs(shown.top() - keypad.top()) <= 2, qPrintable(where));
        const int gap = onTheLeft ? keypad.left() - (shown.x() + shown.width())
                                  : shown.left() - (keypad.x() + keypad.width());
        QVERIFY2(gap >= 0 && gap <= 24, qPrintable(where));

        // The first coupon's question: Alt+N (아니요) sends nothing, Alt+Y (예) uses it.
        for (const QString& answer : {QStringLiteral("alt+n"), QStringLiteral("alt+y")}) {
            const QRect listRect = desktop.geometry(*list);
            desktop.click(*list, listRect.width() / 4, listRect.height() / 2);
            const auto question = desktop.waitForWindow(program, QStringLiteral("쿠폰사용"));
            QVERIFY2(question, program.output());
            if (answer == QStringLiteral("alt+n") && !onTheLeft)
                save_picture(desktop, QStringLiteral("question-box-korean.png"), desktop.geometry(*question));
            desktop.key(answer);
            QVERIFY2(desktop.waitForWindowGone(*question), program.output());
            if (answer == QStringLiteral("alt+n")) {
                e2e::pump_until([] { return false; }, 300ms);
                QCOMPARE(count_target(server, "/api/v1/coupons/17/use/"), 0);
            }
        }
        QVERIFY2(e2e::pump_until([&] { return count_target(server, "/api/v1/coupons/17/use/") == 1; }),
                 program.output());
        const auto done = desktop.waitForWindow(program, QStringLiteral("쿠폰 사용 완료"));
        QVERIFY2(done, program.output());
        desktop.key(QStringLiteral("Return"));
        QVERIFY(desktop.waitForWindowGone(*done));
        QVERIFY2(!program.stdOut().contains("Korean texts not found"), program.output());

        desktop.close(*assistant);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
    }

    void the_first_homepage_opening_writes_no_warning() {
        e2e::Desktop desktop({e2e::Keyring::None});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        script_login(server, true);
        server.set_default(
            {200,
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><h1>고객 목록</h1>"
             "</body></html>",
             std::chrono::milliseconds(0), false, "text/html; charset=utf-8"});
        desktop.writeFile(QStringLiteral("QuorvelAssistconf"), "store01=secret");
        e2e::Program program = desktop.start();
        const auto assistant = log_in(desktop, program);
        QVERIFY2(assistant, program.output());
        desktop.click(*assistant, 40, 30); // "적립": the expanded window
        QVERIFY(e2e::pump_until([&] { return desktop.geometry(*assistant).height() > 300; }));
        desktop.click(*assistant, desktop.geometry(*assistant).width() * 3 / 4, 28);

        QVERIFY2(desktop.waitForWindow(program, QStringLiteral("Homepage")), program.output());
        QVERIFY2(e2e::pump_until([&] { return program.stdOut().contains("<h1>고객 목록</h1>"); }),
                 program.output());
        for (const QByteArray& stream : {program.stdErr(), program.stdOut()}) {
            QVERIFY2(!stream.contains("AA_ShareOpenGLContexts"), program.output());
            QVERIFY2(!stream.contains("initialized from a plugin"), program.output());
        }

        desktop.close(*assistant);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(ShopFirstHourE2eTest)
#include "shop_first_hour_e2e_test.moc"
