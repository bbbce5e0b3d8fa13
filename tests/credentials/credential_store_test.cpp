// The keyring round trip through QtKeychain. Needs a session bus with an unlocked Secret Service,
// as tests/support/with-keyring.sh provides; skips when there is no session bus at all.
#include "credentials/credential_store.h"
#include "login_fixtures.h"

#include <QTest>
#include <QUuid>

class CredentialStoreTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS unset): run under "
                  "tests/support/with-keyring.sh");
    }

    void round_trip() {
        try {
            check_round_trip();
        } catch (const credentials::CredentialStoreError& e) {
            QFAIL(qPrintable(QStringLiteral("credential store unusable: ") + QString::fromUtf8(e.what())));
        }
    }

    // The unlocked keyring of the session is found usable, and a password written without waiting
    // reads back.
    void unlocked_keyring_is_usable_and_written_later() {
        credentials::KeychainStore store;
        QObject context;
        std::optional<credentials::StoreCheck> check;
        store.checkLater(&context, [&](const credentials::StoreCheck& answer) { check = answer; });
        QTRY_VERIFY_WITH_TIMEOUT(check.has_value(), 10000);
        QVERIFY2(check->state == credentials::StoreState::Usable, qPrintable(check->reason));

        const QString id = QStringLiteral("later-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        std::optional<QString> written;
        store.writePasswordLater(id, QStringLiteral("나중 = pw"), &context,
                                 [&](const QString& error) { written = error; });
        QTRY_VERIFY_WITH_TIMEOUT(written.has_value(), 10000);
        QCOMPARE(*written, QString());
        QCOMPARE(store.readPassword(id), std::optional<QString>(QStringLiteral("나중 = pw")));
        logintest::delete_keyring_entry(id);
    }

private:
    void check_round_trip() {
        // A fresh ID per run: a developer's own keyring may be the one in use.
        const QString id = QStringLiteral("테스트-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        credentials::KeychainStore store;
        QCOMPARE(store.readPassword(id), std::nullopt);

        store.writePassword(id, QStringLiteral("첫 비밀=번호"));
        QCOMPARE(store.readPassword(id), std::optional<QString>(QStringLiteral("첫 비밀=번호")));

        store.writePassword(id, QStringLiteral("second"));
        QCOMPARE(store.readPassword(id), std::optional<QString>(QStringLiteral("second")));

        logintest::delete_keyring_entry(id);
        QCOMPARE(store.readPassword(id), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(CredentialStoreTest)
#include "credential_store_test.moc"
