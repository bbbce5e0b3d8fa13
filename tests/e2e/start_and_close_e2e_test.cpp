// Starting and ending the real program: closing its login window with the window manager's close
// request ends the process with status 0; a store of another service division ends it with status 0
// before the assistant window shows; without a display it says why on stderr and fails.
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QTest>

class StartAndCloseE2eTest : public QObject {
    Q_OBJECT
private slots:
    void closing_the_login_window_ends_with_status_0() {
        // No remembered login, so nothing asks the keyring.
        e2e::Desktop desktop({e2e::Keyring::None});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        e2e::Program program = desktop.start();
        const auto login = desktop.waitForWindow(program, QStringLiteral("QuorvelAssist"));
        QVERIFY2(login, program.output());

        desktop.close(*login);
        QVERIFY2(program.waitForExit(), "the program did not end when its login window was closed");
        QVERIFY(!program.crashed());
        QCOMPARE(program.exitCode(), 0);
    }

    void a_store_of_another_division_ends_with_status_0_before_the_window_shows() {
        e2e::Desktop desktop({e2e::Keyring::None});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
        server.on("GET", "stores/me/",
                  {200, R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":0,)"
                        R"("max_use_point":10000,"home_button_use":false,"tablet_division":"delivery",)"
                        R"("status":"n","account":57})"});
        // The older file form prefills both fields, so a click on the button is the whole login.
        desktop.writeFile(QStringLiteral("QuorvelAssistconf"), "store01=secret");

        e2e::Program program = desktop.start();
        const auto login = desktop.waitForWindow(program, QStringLiteral("QuorvelAssist"));
        QVERIFY2(login, program.output());
        desktop.click(*login, QRect(80, 80, 75, 23)); // "login_button"

        // The question box is titled with the division this build serves.
        const auto question = desktop.waitForWindow(program, QStringLiteral("sales"));
        QVERIFY2(question, program.output());
        QVERIFY(server.requests().size() >= 2);
        QCOMPARE(QString::fromStdString(server.requests().back().target),
                 QStringLiteral("/api/v1/stores/me/"));
        // The login window has closed and the assistant window has not been shown.
        QVERIFY(!desktop.findWindow(program.pid(), QStringLiteral("QuorvelAssist")));

        desktop.close(*question);
        QVERIFY2(program.waitForExit(), "the program did not end when the question was answered");
        QVERIFY(!program.crashed());
        QCOMPARE(program.exitCode(), 0);
    }

    void without_a_display_it_says_why_and_fails() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "offscreen"); // Qt itself can do without one; the loop cannot
        QTemporaryDir cwd;
        QVERIFY(cwd.isValid());
        e2e::Program program(e2e::fixtureExe(), {}, cwd.path(), env);
        QVERIFY(program.waitForExit());
        QVERIFY(!program.crashed());
        QVERIFY(program.exitCode() != 0);
        QVERIFY2(program.stdErr().contains("QuorvelAssist: "), program.output());
    }
};

QTEST_GUILESS_MAIN(StartAndCloseE2eTest)
#include "start_and_close_e2e_test.moc"
