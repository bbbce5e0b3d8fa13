// A login through the running pump with the real keyring: the password typed goes into the keyring
// (not the file) while the program's loop runs, and the next start prefills it from there.
#include "api/server_request.h"
#include "credentials/login_fixtures.h"
#include "support/fake_server.h"
#include "tidewheel/tidewheel.h"
#include "windows/assist_main_window.h"
#include "windows/assist_window.h"
#include "windows/images.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

class LoginKeyringTest : public QObject {
    Q_OBJECT
private slots:
    void login_through_the_pump_remembers_in_the_keyring() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS unset): run under "
                  "tests/support/with-keyring.sh");
        windows::register_images();
        tidewheel::TidewheelApp app;
        testsupport::FakeServer server;
        server.on("POST", "token-auth/", {200, R"({"token":"tok"})"});
        server.on("GET", "stores/me/", {200, logintest::kStoreRecord});
        api::set_server_urls({server.base_url(), server.base_url()});
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path())); // the assistant's own files
        const QString conf = dir.filePath("QuorvelAssistconf");
        const QString id = QStringLiteral("가맹점-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString password = QStringLiteral("비밀 = pw");

        auto widget = std::make_unique<QWidget>();
        windows::AssistWindow window(
            widget.get(), app.loop,
            {std::make_shared<credentials::KeychainStore>(std::chrono::seconds(10)), conf});
        widget->show();
        window.login_id_input->setText(id);
        window.login_pw_input->setText(password);
        // Staff press Enter while the pump runs; the pump is stopped once the assistant is up, or
        // after a bound that only a hang would reach.
        QTimer::singleShot(0, [&] {
            QTest::keyClick(window.login_pw_input, Qt::Key_Return);
            app.ExitMainLoop();
        });
        QTimer::singleShot(30000, [&] { app.ExitMainLoop(); });
        app.MainLoop();

        QVERIFY(window.mainWindow);
        QFile file(conf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), id.toUtf8() + "=");
        // The password follows the assistant window without the pump waiting for the keyring.
        QTRY_COMPARE_WITH_TIMEOUT(credentials::KeychainStore().readPassword(id),
                                  std::optional<QString>(password), 10000);

        // The next start: a fresh controller reads the password back from the keyring, without
        // waiting for it.
        auto again = std::make_unique<QWidget>();
        windows::AssistWindow next(again.get(), app.loop,
                                   {std::make_shared<credentials::KeychainStore>(), conf});
        QCOMPARE(next.login_id_input->text(), id);
        QTRY_COMPARE_WITH_TIMEOUT(next.login_pw_input->text(), password, 10000);

        logintest::delete_keyring_entry(id);
        window.mainWindow->widgetMain->hide();
    }
};

QTEST_MAIN(LoginKeyringTest)
#include "login_keyring_test.moc"
