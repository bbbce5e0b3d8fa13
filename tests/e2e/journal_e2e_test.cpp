// The day's journal seen from outside: what each server receives when a failover leaves a saving
// made twice, the question staff answer with the keyboard, and what `--journal --csv` prints.
#include "support/e2e/e2e.h"
#include "support/e2e/stamp_store.h"
#include "support/fake_server.h"

#include <QDateTime>
#include <QTest>

#include <nlohmann/json.hpp>

#include <csignal>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

void logInAs(testsupport::FakeServer& server) {
    e2e::script_stamp_store(server);
}

// The customer's stamp history: savings of `count` stamps with these ids, made just now.
std::string history(std::initializer_list<int> ids, int count) {
    json results = json::array();
    // With its zone: a time without one could be any zone's, and proves nothing.
    const std::string now =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
    for (const int id : ids)
        results.push_back({{"id", id},
                           {"created", now},
                           {"customer", {{"phone_number", "01012345678"}}},
                           {"save_stamp", count}});
    return json{{"count", results.size()}, {"results", results}}.dump();
}

QStringList sent(const testsupport::FakeServer& server, const std::string& prefix) {
    QStringList lines;
    for (const auto& r : server.requests())
        if (r.target.rfind("/api/v1/" + prefix, 0) == 0)
            lines << QString::fromStdString(r.target.substr(8) + " " + r.body);
    return lines;
}

void settle(std::chrono::milliseconds pause = 300ms) {
    e2e::pump_until([] { return false; }, pause);
}

// What `--journal --csv` prints of today, without a display.
QString journalCsv(e2e::Desktop& desktop) {
    e2e::Program journal = desktop.start({QStringLiteral("--journal"), QStringLiteral("--csv")});
    if (!journal.waitForExit() || journal.exitCode() != 0)
        return QStringLiteral("<failed> ") + QString::fromUtf8(journal.output());
    return QString::fromUtf8(journal.stdOut());
}

} // namespace

class JournalE2eTest : public QObject {
    Q_OBJECT

private slots:
    // The primary takes the saving and closes without an answer, and the backup would answer 503:
    // the saving is looked up (on the backup first), found, shown as done, and sent once.
    void aSavingTakenWithoutAnswerIsLookedUpAndSentOnce() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer primary(e2e::kPrimaryPort);
        testsupport::FakeServer backup(e2e::kBackupPort);
        logInAs(primary);
        testsupport::ScriptedAnswer lost;
        lost.drop = true;
        primary.on("POST", "saving/", lost);
        backup.on("POST", "saving/", {503, "<html>503</html>", 0ms, false, "text/html"});
        // The history holds the saving from the moment the primary took it.
        backup.set_responder(
            [&primary](const testsupport::RecordedRequest& r) -> std::optional<testsupport::ScriptedAnswer> {
                if (r.target != "/api/v1/pos_stamp/01012345678")
                    return std::nullopt;
                for (const auto& seen : primary.requests())
                    if (seen.target == "/api/v1/saving/")
                        return testsupport::ScriptedAnswer{200, history({1046}, 2)};
                return testsupport::ScriptedAnswer{200, history({}, 2)};
            });
        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program);
        QVERIFY2(window, program.output());

        e2e::enter(desktop, QStringLiteral("12345678"));
        e2e::enter(desktop, QStringLiteral("2"));
        QVERIFY2(e2e::pump_until([&] { return !sent(backup, "pos_stamp/").isEmpty(); }, 10s),
                 program.output());
        settle(1500ms); // a second sending would come now
        desktop.screenshot(QDir::temp().filePath(QStringLiteral("lost-answer-found.png")));
        QCOMPARE(sent(primary, "saving/").size(), 1);
        QCOMPARE(sent(backup, "saving/").size(), 0);
        e2e::closeAndExpectStatus0(desktop, program, *window);

        const QString csv = journalCsv(desktop);
        QVERIFY2(csv.contains(QStringLiteral(",stamp_saving,010-****-5678,2,")) &&
                     csv.contains(QStringLiteral(",done,")) && csv.contains(QStringLiteral("id=1046")),
                 qPrintable(csv));
    }

    // Neither server can be reached: the row says the saving was not made.
    void bothServersDownIsNotSent() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer primary(e2e::kPrimaryPort);
        logInAs(primary);
        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program);
        QVERIFY2(window, program.output());

        e2e::enter(desktop, QStringLiteral("12345678"));
        primary.stop_listening();
        e2e::enter(desktop, QStringLiteral("3"));
        QVERIFY2(e2e::pump_until([&] { return program.stdOut().contains("Unexpected error7:"); }, 10s),
                 program.output());
        settle();
        primary.listen_again();
        e2e::closeAndExpectStatus0(desktop, program, *window);

        const QString csv = journalCsv(desktop);
        QVERIFY2(csv.contains(QStringLiteral(",stamp_saving,010-****-5678,3,none,not_sent,")),
                 qPrintable(csv));
    }

    // The program is killed while the primary holds its answer; meanwhile another till saves the
    // same figure for the same customer. At the restart the row stays open, described with the
    // history around its time, and nothing is proposed or cancelled, whatever staff press.
    void aKilledSavingIsNeverJudgedAtTheNextStart() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer primary(e2e::kPrimaryPort);
        testsupport::FakeServer backup(e2e::kBackupPort);
        logInAs(primary);
        testsupport::ScriptedAnswer held{200, "{}"};
        held.delay = 60s;
        primary.on("POST", "saving/", held);
        {
            e2e::Program program = desktop.start();
            const auto window = e2e::openKeypad(desktop, program);
            QVERIFY2(window, program.output());
            e2e::enter(desktop, QStringLiteral("12345678"));
            e2e::enter(desktop, QStringLiteral("1"));
            QVERIFY2(e2e::pump_until([&] { return !sent(primary, "saving/").isEmpty(); }, 5s),
                     program.output());
            ::kill(static_cast<pid_t>(program.pid()), SIGKILL);
            QVERIFY(program.waitForExit());
        }
        // Another till's saving of 1 stamp for the same customer, made since.
        for (auto* server : {&primary, &backup}) {
            server->on("GET", "pos_stamp/01012345678", {200, history({1028}, 1)});
            server->on("POST", "pos_stamp_cancel/1028", {200, "{}"});
        }
        e2e::Program again = desktop.start();
        const auto window = e2e::openKeypad(desktop, again);
        QVERIFY2(window, again.output());
        QVERIFY2(e2e::pump_until(
                     [&] {
                         return !sent(primary, "pos_stamp/").isEmpty() ||
                                !sent(backup, "pos_stamp/").isEmpty();
                     },
                     10s),
                 again.output());
        settle(1500ms);
        QVERIFY(!desktop.findWindow(again.pid(), QStringLiteral("중복 적립 확인")));
        desktop.key(QStringLiteral("alt+y"));
        desktop.key(QStringLiteral("Return"));
        settle(1000ms);
        QCOMPARE(sent(primary, "pos_stamp_cancel/") + sent(backup, "pos_stamp_cancel/"), QStringList{});
        e2e::closeAndExpectStatus0(desktop, again, *window);
        const QString csv = journalCsv(desktop);
        QVERIFY2(csv.contains(QStringLiteral(",stamp_saving,010-****-5678,1,")) &&
                     csv.contains(QStringLiteral("unknown")) && csv.contains(QStringLiteral("주변 적립내역")),
                 qPrintable(csv));
    }
};

QTEST_GUILESS_MAIN(JournalE2eTest)
#include "journal_e2e_test.moc"
