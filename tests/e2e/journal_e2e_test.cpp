// The day's journal seen from outside: what each server receives when a failover leaves a saving
// made twice, the question staff answer with the keyboard, and what `--journal --csv` prints.
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QDateTime>
#include <QtTest>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

void logInAs(testsupport::FakeServer& server) {
    server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
    server.on("GET", "stores/me/",
              {200, json{{"pos_use", false},
                         {"saving_method", 0},
                         {"saving_way", "3"},
                         {"min_use_point", 100},
                         {"max_use_point", 5000},
                         {"home_button_use", false},
                         {"tablet_division", "sales"},
                         {"status", "n"},
                         {"account", 57}}
                        .dump()});
}

// The customer's stamp history: savings of `count` stamps with these ids, made just now.
std::string history(std::initializer_list<int> ids, int count) {
    json results = json::array();
    const std::string now =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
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

    void closeAndExpectStatus0(e2e::Desktop& desktop, e2e::Program& program, e2e::WindowId window) {
        desktop.close(window);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
    }

private slots:
    // The primary takes the saving and loses its answer; the backup makes it again. Both servers'
    // history shows it twice: staff are asked, Alt+Y cancels the newer one, and the journal says so.
    void aDoubleIsFoundAndCancelledWithYes() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer primary(e2e::kPrimaryPort);
        testsupport::FakeServer backup(e2e::kBackupPort);
        logInAs(primary);
        testsupport::ScriptedAnswer lost;
        lost.drop = true;
        primary.on("POST", "saving/", lost);
        backup.on("POST", "saving/", {200, "{}"});
        for (auto* server : {&primary, &backup}) {
            server->on("GET", "pos_stamp/01012345678", {200, history({401, 402}, 2)});
            server->on("POST", "pos_stamp_cancel/402", {200, "{}"});
        }
        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program);
        QVERIFY2(window, program.output());

        e2e::enter(desktop, QStringLiteral("12345678"));
        e2e::enter(desktop, QStringLiteral("2"));
        const auto box = desktop.waitForWindow(program, QStringLiteral("중복 적립 확인"), 10s);
        QVERIFY2(box, program.output());
        desktop.screenshot(QDir::temp().filePath(QStringLiteral("double-question.png")));
        desktop.activate(*box);
        settle();
        desktop.key(QStringLiteral("alt+y"));
        QVERIFY2(e2e::pump_until([&] { return !sent(primary, "pos_stamp_cancel/").isEmpty(); }, 5s),
                 program.output());
        QCOMPARE(sent(primary, "pos_stamp_cancel/"), QStringList{"pos_stamp_cancel/402 "});
        QCOMPARE(sent(primary, "saving/").size() + sent(backup, "saving/").size(), 2);
        closeAndExpectStatus0(desktop, program, *window);

        const QString csv = journalCsv(desktop);
        QVERIFY2(csv.contains(QStringLiteral(",stamp_saving,010-****-5678,2,both,double_cancelled,")),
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
        closeAndExpectStatus0(desktop, program, *window);

        const QString csv = journalCsv(desktop);
        QVERIFY2(csv.contains(QStringLiteral(",stamp_saving,010-****-5678,3,none,not_sent,")),
                 qPrintable(csv));
    }

    // The primary takes the saving and loses its answer while the backup is down: unknown. At the
    // next start the customer's history shows it once, and the row is done.
    void anUnknownSavingIsCheckedAtTheNextStart() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer primary(e2e::kPrimaryPort);
        logInAs(primary);
        testsupport::ScriptedAnswer lost;
        lost.drop = true;
        primary.on("POST", "saving/", lost);
        primary.on("GET", "pos_stamp/01012345678", {500, "{}"});
        {
            e2e::Program program = desktop.start();
            const auto window = e2e::openKeypad(desktop, program);
            QVERIFY2(window, program.output());
            e2e::enter(desktop, QStringLiteral("12345678"));
            e2e::enter(desktop, QStringLiteral("4"));
            QVERIFY2(e2e::pump_until([&] { return !sent(primary, "saving/").isEmpty(); }, 5s),
                     program.output());
            settle(1000ms);
            closeAndExpectStatus0(desktop, program, *window);
        }
        QVERIFY2(
            journalCsv(desktop).contains(QStringLiteral(",stamp_saving,010-****-5678,4,primary,unknown,")),
            qPrintable(journalCsv(desktop)));

        // From now on the history has the saving once.
        const std::string found = history({501}, 4);
        primary.set_responder(
            [found](const testsupport::RecordedRequest& r) -> std::optional<testsupport::ScriptedAnswer> {
                if (r.target == "/api/v1/pos_stamp/01012345678")
                    return testsupport::ScriptedAnswer{200, found};
                return std::nullopt;
            });
        e2e::Program again = desktop.start();
        const auto window = e2e::openKeypad(desktop, again);
        QVERIFY2(window, again.output());
        QVERIFY2(e2e::pump_until(
                     [&] { return journalCsv(desktop).contains(QStringLiteral(",4,primary,done,")); }, 10s),
                 qPrintable(journalCsv(desktop) + again.output()));
        QCOMPARE(sent(primary, "pos_stamp_cancel/"), QStringList{});
        closeAndExpectStatus0(desktop, again, *window);
    }
};

QTEST_GUILESS_MAIN(JournalE2eTest)
#include "journal_e2e_test.moc"
