// Logging in as staff do, with the keyboard alone: at the first start (typing at once, Tab, Enter),
// at a later start from the remembered ID and the stored password, and at a later start on a desktop
// without a keyring. Each ends by closing the assistant window through the window manager.
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QTest>

namespace {

const QString kTitle = QStringLiteral("QuorvelAssist");
const QRect kPasswordField(110, 50, 131, 20);

// Korean, a blank and the characters that mean something in a form body.
const QString kTypedId = QStringLiteral("매장 01");
const QString kTypedPassword = QStringLiteral("비번 a&b=c@d");
const std::string kLoginBody = "username=%EB%A7%A4%EC%9E%A5+01&password=%EB%B9%84%EB%B2%88+a%26b%3Dc%40d";

constexpr const char* kStoreRecord =
    R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":0,"max_use_point":10000,)"
    R"("home_button_use":false,"tablet_division":"sales","status":"n","account":57})";

void script_store(testsupport::FakeServer& server) {
    server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
    server.on("GET", "stores/me/", {200, kStoreRecord});
}

} // namespace

class LoginE2eTest : public QObject {
    Q_OBJECT

    // Logs in from the open login window with what `keys` does, then checks what the server got and
    // that the assistant window takes over; returns the assistant window.
    std::optional<e2e::WindowId> expect_login(e2e::Desktop& desktop, e2e::Program& program,
                                              testsupport::FakeServer& server, e2e::WindowId login) {
        if (!e2e::pump_until([&] { return !server.requests().empty(); })) {
            qWarning("no login request: %s", program.output());
            return std::nullopt;
        }
        const testsupport::RecordedRequest request = server.requests().front();
        if (request.target != "/api/v1/token-auth/" || request.body != kLoginBody) {
            qWarning("login request %s with body %s", request.target.c_str(), request.body.c_str());
            return std::nullopt;
        }
        if (!desktop.waitForWindowGone(login))
            return std::nullopt;
        return desktop.waitForWindow(program, kTitle);
    }

    void close_and_expect_status_0(e2e::Desktop& desktop, e2e::Program& program, e2e::WindowId window) {
        desktop.close(window);
        QVERIFY2(program.waitForExit(), "the program did not end when its window was closed");
        QVERIFY2(!program.crashed(), program.output());
        QCOMPARE(program.exitCode(), 0);
    }

private slots:
    void first_login_by_keyboard_then_tab_and_enter_at_the_next_start() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        {
            testsupport::FakeServer server(e2e::kPrimaryPort);
            script_store(server);
            e2e::Program program = desktop.start();
            const auto login = desktop.waitForWindow(program, kTitle);
            QVERIFY2(login, program.output());
            QCOMPARE(desktop.focusedWindow(), login);

            // Typed at once: the ID field has the focus when the window opens.
            desktop.type(kTypedId);
            desktop.key(QStringLiteral("Tab"));
            desktop.type(kTypedPassword);
            desktop.key(QStringLiteral("Return"));

            const auto assistant = expect_login(desktop, program, server, *login);
            QVERIFY2(assistant, program.output());
            QCOMPARE(desktop.readFile(QStringLiteral("QuorvelAssistconf")), kTypedId.toUtf8() + '=');
            // Stored once the assistant window is up, without the window waiting for the keyring.
            QVERIFY2(
                e2e::pump_until([&] { return desktop.keyringPassword(kTypedId) == kTypedPassword.toUtf8(); }),
                program.output());
            close_and_expect_status_0(desktop, program, *assistant);
            if (QTest::currentTestFailed())
                return;
        }
        {
            testsupport::FakeServer server(e2e::kPrimaryPort);
            script_store(server);
            e2e::Program program = desktop.start();
            const auto login = desktop.waitForWindow(program, kTitle);
            QVERIFY2(login, program.output());
            // The stored password arrives after the window shows.
            QVERIFY2(
                e2e::pump_until([&] { return e2e::shows_characters(desktop.grab(*login), kPasswordField); }),
                program.output());

            desktop.key(QStringLiteral("Tab Return"));

            const auto assistant = expect_login(desktop, program, server, *login);
            QVERIFY2(assistant, program.output());
            close_and_expect_status_0(desktop, program, *assistant);
        }
    }

    void without_a_keyring_the_remembered_id_and_a_typed_password_log_in() {
        e2e::Desktop desktop({e2e::Keyring::None});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        desktop.writeFile(QStringLiteral("QuorvelAssistconf"), kTypedId.toUtf8() + '=');
        testsupport::FakeServer server(e2e::kPrimaryPort);
        script_store(server);
        e2e::Program program = desktop.start();
        const auto login = desktop.waitForWindow(program, kTitle);
        QVERIFY2(login, program.output());

        desktop.key(QStringLiteral("Tab"));
        desktop.type(kTypedPassword);
        desktop.key(QStringLiteral("KP_Enter"));

        const auto assistant = expect_login(desktop, program, server, *login);
        QVERIFY2(assistant, program.output());
        // Storing the password fails and says so; no keyring starts behind the program's
        // back to ask for a password of its own in a window that would take the input.
        QVERIFY2(e2e::pump_until([&] { return program.stdOut().contains("password not remembered:"); }),
                 program.output());
        for (const auto& window : desktop.windows())
            QVERIFY2(window.pid == program.pid(),
                     qPrintable(
                         QStringLiteral("a window of process %1: \"%2\"").arg(window.pid).arg(window.title)));
        close_and_expect_status_0(desktop, program, *assistant);
    }

    void a_refused_login_leaves_the_window_taking_input() {
        e2e::Desktop desktop({e2e::Keyring::None});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        server.on("POST", "token-auth/", {400, R"({"non_field_errors":["bad"]})"});
        script_store(server);
        e2e::Program program = desktop.start();
        const auto login = desktop.waitForWindow(program, kTitle);
        QVERIFY2(login, program.output());
        // The HTTP client and its TLS libraries wait for the first request.
        QVERIFY(!e2e::maps_library(program.pid(), "libcurl"));

        desktop.type(kTypedId);
        desktop.key(QStringLiteral("Tab"));
        desktop.type(QStringLiteral("wrong"));
        desktop.key(QStringLiteral("Return"));
        const auto box = desktop.waitForWindow(program, QStringLiteral("로그인 오류"));
        QVERIFY2(box, program.output());
        QVERIFY(e2e::maps_library(program.pid(), "libcurl"));
        desktop.key(QStringLiteral("Return")); // its OK button
        QVERIFY(desktop.waitForWindowGone(*box));

        // Back in the password field: replace the wrong password and log in.
        server.clear_requests();
        desktop.activate(*login);
        desktop.key(QStringLiteral("ctrl+a BackSpace"));
        desktop.type(kTypedPassword);
        desktop.key(QStringLiteral("Return"));
        const auto assistant = expect_login(desktop, program, server, *login);
        QVERIFY2(assistant, program.output());
        close_and_expect_status_0(desktop, program, *assistant);
    }
};

QTEST_GUILESS_MAIN(LoginE2eTest)
#include "login_e2e_test.moc"
