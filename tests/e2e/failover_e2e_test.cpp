// A login whose answer the primary loses: staff see nothing of it. The program asks the backup
// once, logs in with the backup's token, and its next request starts at the primary again.
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QTest>

#include <algorithm>

namespace {

// The login window and the one that follows it share this title, so the title alone does not tell
// them apart.
const QString kTitle = QStringLiteral("QuorvelAssist");

constexpr const char* kStoreRecord =
    R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":0,"max_use_point":10000,)"
    R"("home_button_use":false,"tablet_division":"sales","status":"n","account":57})";

// Compares the whole target, so a request with a query string added would not be counted.
std::size_t count(const std::vector<testsupport::RecordedRequest>& requests, const std::string& target) {
    return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.target == target; });
}

} // namespace

class FailoverE2eTest : public QObject {
    Q_OBJECT

private slots:
    void a_login_lost_at_the_primary_goes_once_to_the_backup() {
        e2e::Desktop desktop({e2e::Keyring::None});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        // Both servers and their routes are set up before the program starts, so that its first
        // request already finds them.
        testsupport::FakeServer primary(e2e::kPrimaryPort);
        testsupport::FakeServer backup(e2e::kBackupPort);
        primary.on("POST", "token-auth/", {200, "", std::chrono::milliseconds(0), true});
        primary.on("GET", "stores/me/", {200, kStoreRecord});
        // The backup gets only the login route; the check below that it saw a single request
        // proves the store record was not asked of it.
        backup.on("POST", "token-auth/", {200, R"({"token":"from-backup"})"});

        e2e::Program program = desktop.start();
        const auto login = desktop.waitForWindow(program, kTitle);
        QVERIFY2(login, program.output());
        desktop.typeLogin(QStringLiteral("store01"), QStringLiteral("secret"));

        // Wait for the login window to go first, or the next search for the same title could find
        // it again.
        QVERIFY2(desktop.waitForWindowGone(*login), program.output());
        const auto assistant = desktop.waitForWindow(program, kTitle);
        QVERIFY2(assistant, program.output());

        const auto at_primary = primary.requests();
        const auto at_backup = backup.requests();
        QCOMPARE(count(at_primary, "/api/v1/token-auth/"), std::size_t(1));
        QCOMPARE(at_backup.size(), std::size_t(1));
        QCOMPARE(at_backup[0].target, std::string("/api/v1/token-auth/"));
        // The backup must receive the very login the primary did, so the credentials are repeated
        // unchanged.
        QCOMPARE(at_backup[0].body, at_primary[0].body);
        QCOMPARE(count(at_primary, "/api/v1/stores/me/"), std::size_t(1));
        // Only the backup hands out this token, so finding it in the primary's last request shows
        // both whose answer was used and where the next request went.
        QCOMPARE(at_primary.back().header("Authorization"), std::string("Token from-backup"));

        desktop.close(*assistant);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
        const QList<QByteArray> lines = program.stdOut().split('\n');
        // Staff see no error, but the lost answer leaves exactly one tagged line on standard
        // output. It is counted after the program has exited, when the output is complete.
        const auto tagged = std::count_if(lines.begin(), lines.end(), [](const QByteArray& line) {
            return line.startsWith("Unexpected error1: ");
        });
        QVERIFY2(tagged == 1, program.output());
    }
};

// The test process opens no windows of its own, so it needs only a core application.
QTEST_GUILESS_MAIN(FailoverE2eTest)
#include "failover_e2e_test.moc"
