// A login typed while the desktop's keyring cannot be used without a box of its own: locked, or
// no session bus at all. The keys go to the login window and nowhere else, the window says in one
// line that the password is not remembered, and nothing waits for the keyring.
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

const QString kTitle = QStringLiteral("QuorvelAssist");
const QRect kPasswordField(110, 50, 131, 20);
const QRect kNoteLine(10, 150, 244, 16); // under the support number

const QString kId = QStringLiteral("가게-7");
const QString kPassword = QStringLiteral("잠김 p=1&2");
const std::string kLoginBody = "username=%EA%B0%80%EA%B2%8C-7&password=%EC%9E%A0%EA%B9%80+p%3D1%262";

constexpr const char* kStoreRecord =
    R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":0,"max_use_point":10000,)"
    R"("home_button_use":false,"tablet_division":"sales","status":"n","account":57})";

void script_store(testsupport::FakeServer& server) {
    server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
    server.on("GET", "stores/me/", {200, kStoreRecord});
}

bool lock_keyring(e2e::Desktop& desktop) {
    QByteArray reply;
    return desktop.run(QStringLiteral("gdbus"),
                       {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                        QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                        QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                        QStringLiteral("['/org/freedesktop/secrets/collection/login']")},
                       &reply) &&
           reply.contains("collection/login");
}

QString foreign_windows(e2e::Desktop& desktop, const e2e::Program& program) {
    QString found;
    for (const auto& window : desktop.windows())
        if (window.pid != program.pid())
            found += QStringLiteral("\"%1\" of process %2; ").arg(window.title).arg(window.pid);
    return found;
}

} // namespace

class KeyringE2eTest : public QObject {
    Q_OBJECT

    // From a login window that has just opened with the ID remembered: the note shows, the password
    // field stays empty, the password typed by keys logs in, and no other program's window comes.
    void log_in_without_the_keyring(e2e::Desktop& desktop, e2e::Program& program,
                                    testsupport::FakeServer& server, const QElapsedTimer& started) {
        const auto login = desktop.waitForWindow(program, kTitle);
        QVERIFY2(login, program.output());
        const qint64 shown = started.elapsed();
        QVERIFY2(e2e::pump_until([&] { return e2e::shows_characters(desktop.grab(*login), kNoteLine); }),
                 "no note under the support number");
        QVERIFY2(!e2e::shows_characters(desktop.grab(*login), kPasswordField), "a password was filled");
        QVERIFY2(foreign_windows(desktop, program).isEmpty(), qPrintable(foreign_windows(desktop, program)));
        QCOMPARE(desktop.focusedWindow(), login);

        const qint64 typing = started.elapsed();
        desktop.key(QStringLiteral("Tab")); // the ID is the remembered one
        desktop.type(kPassword);
        desktop.key(QStringLiteral("Return"));
        QVERIFY2(e2e::pump_until([&] { return !server.requests().empty(); }),
                 qPrintable(QStringLiteral("no login request; other windows: ") +
                            foreign_windows(desktop, program) + QString::fromUtf8(program.output())));
        QCOMPARE(server.requests().front().target, std::string("/api/v1/token-auth/"));
        QCOMPARE(server.requests().front().body, kLoginBody);
        QVERIFY(desktop.waitForWindowGone(*login));
        const auto assistant = desktop.waitForWindow(program, kTitle);
        QVERIFY2(assistant, program.output());
        const qint64 up = started.elapsed();
        QVERIFY2(e2e::pump_until([&] { return program.stdOut().contains("password not remembered:"); }),
                 program.output());
        QVERIFY2(foreign_windows(desktop, program).isEmpty(), qPrintable(foreign_windows(desktop, program)));
        qInfo("login window after %lld ms; from the first key to the assistant window %lld ms", shown,
              up - typing);
        // Neither read nor written: the keyring's client library was never even loaded.
        QVERIFY2(!e2e::maps_library(program.pid(), "libsecret"), "the keyring library was loaded");

        desktop.close(*assistant);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
    }

private slots:
    void a_locked_keyring_is_neither_read_nor_written() {
        e2e::Desktop desktop; // a fresh keyring, unlocked
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        {
            testsupport::FakeServer server(e2e::kPrimaryPort);
            script_store(server);
            e2e::Program program = desktop.start();
            const auto login = desktop.waitForWindow(program, kTitle);
            QVERIFY2(login, program.output());
            desktop.typeLogin(kId, kPassword);
            QVERIFY2(e2e::pump_until([&] { return !server.requests().empty(); }), program.output());
            QVERIFY(desktop.waitForWindowGone(*login));
            const auto assistant = desktop.waitForWindow(program, kTitle);
            QVERIFY2(assistant, program.output());
            // The password reaches the keyring once the assistant window is up.
            QVERIFY2(e2e::pump_until([&] { return desktop.keyringPassword(kId) == kPassword.toUtf8(); }),
                     program.output());
            desktop.close(*assistant);
            QVERIFY2(program.waitForExit(), program.output());
        }
        {
            // With the keyring unlocked the login window has no note, and the stored password fills.
            testsupport::FakeServer server(e2e::kPrimaryPort);
            e2e::Program program = desktop.start();
            const auto login = desktop.waitForWindow(program, kTitle);
            QVERIFY2(login, program.output());
            QVERIFY2(
                e2e::pump_until([&] { return e2e::shows_characters(desktop.grab(*login), kPasswordField); }),
                program.output());
            QVERIFY(!e2e::shows_characters(desktop.grab(*login), kNoteLine));
            desktop.close(*login);
            QVERIFY2(program.waitForExit(), program.output());
        }
        QVERIFY(lock_keyring(desktop));

        testsupport::FakeServer server(e2e::kPrimaryPort);
        script_store(server);
        QElapsedTimer started;
        started.start();
        e2e::Program program = desktop.start();
        log_in_without_the_keyring(desktop, program, server, started);
    }

    void without_a_session_bus_no_keyring_is_asked() {
        e2e::Desktop desktop({e2e::Keyring::None});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        desktop.writeFile(QStringLiteral("QuorvelAssistconf"), kId.toUtf8() + '=');
        // As under a bare X server or xvfb-run: no bus address, and none in the runtime directory.
        // The D-Bus libraries would start a bus of their own on the display, and a keyring with it.
        QProcessEnvironment env = desktop.environment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        script_store(server);
        QElapsedTimer started;
        started.start();
        e2e::Program program(e2e::fixtureExe(), {}, desktop.dir(), env);
        log_in_without_the_keyring(desktop, program, server, started);
    }
};

QTEST_GUILESS_MAIN(KeyringE2eTest)
#include "keyring_e2e_test.moc"
