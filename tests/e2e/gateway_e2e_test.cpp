// A saving through Debian's nginx in front of the server, whose read time-out is shorter than the
// server's answer: the gateway answers 504 after the server took the saving. The program looks it
// up on the backup, shows it done, and sends it once.
#include "support/e2e/e2e.h"
#include "support/e2e/stamp_store.h"
#include "support/fake_server.h"
#include "support/reverse_proxy.h"

#include <QTest>

using namespace std::chrono_literals;

class GatewayE2eTest : public QObject {
    Q_OBJECT

private slots:
    void aGateways504IsLookedUpNotSentAgain() {
        if (testsupport::ReverseProxy::executable().empty())
            QFAIL("nginx is not installed (scripts/install-deps.sh installs it)");
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server; // behind the gateway
        testsupport::FakeServer backup(e2e::kBackupPort);
        e2e::script_stamp_store(server);
        // Slower than the gateway waits: the gateway gives up with 504, the server makes it.
        server.on("POST", "saving/", {200, "{}", 2500ms});
        backup.set_responder(
            [&server](const testsupport::RecordedRequest& r) -> std::optional<testsupport::ScriptedAnswer> {
                if (r.target == "/api/v1/pos_stamp/01012345678")
                    return testsupport::ScriptedAnswer{200, e2e::count(server, "saving/") > 0
                                                                ? e2e::history_with(1046)
                                                                : R"({"count":0,"results":[]})"};
                return std::nullopt;
            });
        backup.on("POST", "saving/", {200, "{}"});
        testsupport::ReverseProxy gateway(
            {.upstream_port = server.port(), .read_timeout = 1000ms, .port = e2e::kPrimaryPort});

        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program);
        QVERIFY2(window, program.output());
        e2e::enter(desktop, QStringLiteral("12345678"));
        e2e::enter(desktop, QStringLiteral("3"));
        QVERIFY2(e2e::pump_until([&] { return e2e::count(backup, "pos_stamp/01012345678") > 0; }, 10s),
                 qPrintable(QString::fromStdString(gateway.access_log()) + program.output()));
        e2e::pump_until([] { return false; }, 3000ms); // past the server's own answer
        desktop.screenshot(QDir::temp().filePath(QStringLiteral("gateway-504-found.png")));
        QVERIFY2(gateway.access_log().find("504 POST /api/v1/saving/") != std::string::npos,
                 gateway.access_log().c_str());
        QCOMPARE(server.times_applied("POST", "saving/"), std::size_t(1));
        QCOMPARE(e2e::count(backup, "saving/"), 0);
        desktop.close(*window);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
        e2e::Program journal = desktop.start({QStringLiteral("--journal"), QStringLiteral("--csv")});
        QVERIFY(journal.waitForExit());
        const QString csv = QString::fromUtf8(journal.stdOut());
        QVERIFY2(csv.contains(QStringLiteral(",stamp_saving,010-****-5678,3,")) &&
                     csv.contains(QStringLiteral(",done,")) && csv.contains(QStringLiteral("id=1046")),
                 qPrintable(csv));
    }
};

QTEST_GUILESS_MAIN(GatewayE2eTest)
#include "gateway_e2e_test.moc"
