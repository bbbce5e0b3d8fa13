// The working folder seen from outside: a second start there brings the running program forward
// and touches none of its files, and however the program ends (its window closed, a signal), the
// journal's files hold no full number of a closed row and the journal file alone holds every row.
#include "support/e2e/e2e.h"
#include "support/e2e/stamp_store.h"
#include "support/fake_server.h"

#include <QDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <csignal>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

void logInAs(testsupport::FakeServer& server) {
    e2e::script_stamp_store(server);
    server.on("POST", "saving/", {200, "{}"});
}

int savings(const testsupport::FakeServer& server) {
    int n = 0;
    for (const auto& r : server.requests())
        n += r.target == "/api/v1/saving/";
    return n;
}

// xdotool on the test's display, for what staff do with the window manager rather than the program.
bool xdotool(const e2e::Desktop& desktop, const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(desktop.environment());
    process.start(QStringLiteral("xdotool"), args);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

bool minimize(const e2e::Desktop& desktop, e2e::WindowId window) {
    return xdotool(desktop, {QStringLiteral("windowminimize"), QString::number(window)});
}

// Every byte of the journal's files in the folder, whatever follows the name.
QByteArray journalBytes(const QString& folder) {
    QByteArray bytes;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("QuorvelAssist.journal*")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

QStringList journalFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("QuorvelAssist.journal*")}, QDir::Files | QDir::System);
}

// What `--journal --csv` prints of today in that folder.
QString journalCsv(e2e::Desktop& desktop, const QString& folder) {
    e2e::Program journal(e2e::fixtureExe(), {QStringLiteral("--journal"), QStringLiteral("--csv")}, folder,
                         desktop.environment());
    if (!journal.waitForExit() || journal.exitCode() != 0)
        return QStringLiteral("<failed> ") + QString::fromUtf8(journal.output());
    return QString::fromUtf8(journal.stdOut());
}

} // namespace

class WorkingFolderE2eTest : public QObject {
    Q_OBJECT

private slots:
    // Before the login the login window comes back; after it the assistant window. The second start
    // ends with status 0, shows no window and opens no journal: the first keeps writing its own.
    void aSecondStartBringsTheRunningProgramForward() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer primary(e2e::kPrimaryPort);
        logInAs(primary);
        const QString title = QStringLiteral("QuorvelAssist");
        e2e::Program first = desktop.start();
        const auto login = desktop.waitForWindow(first, title);
        QVERIFY2(login, first.output());
        QVERIFY(e2e::pump_until([&] { return desktop.focusedWindow() == login; }));
        QVERIFY(minimize(desktop, *login));
        QVERIFY(e2e::pump_until([&] { return desktop.focusedWindow() != login; }));

        e2e::Program second = desktop.start();
        QVERIFY2(second.waitForExit(), second.output());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(e2e::pump_until([&] { return desktop.focusedWindow() == login; }, 10s), first.output());
        QVERIFY(second.stdOut().isEmpty());
        desktop.screenshot(QDir::temp().filePath(QStringLiteral("second-start-login.png")));

        // Logged in, a saving made, the keypad minimised: the next start brings it back.
        const auto window = e2e::openKeypad(desktop, first);
        QVERIFY2(window, first.output());
        e2e::enter(desktop, QStringLiteral("12345678"));
        e2e::enter(desktop, QStringLiteral("2"));
        QVERIFY2(e2e::pump_until([&] { return savings(primary) == 1; }, 10s), first.output());
        QVERIFY(minimize(desktop, *window));
        QVERIFY(e2e::pump_until([&] { return desktop.focusedWindow() != window; }));
        const QStringList files = journalFiles(desktop.dir());

        e2e::Program third = desktop.start();
        QVERIFY2(third.waitForExit(), third.output());
        QCOMPARE(third.exitCode(), 0);
        QVERIFY2(e2e::pump_until([&] { return desktop.focusedWindow() == window; }, 10s), first.output());
        QVERIFY2(third.stdOut().isEmpty(), third.output());
        QCOMPARE(journalFiles(desktop.dir()), files);
        desktop.screenshot(QDir::temp().filePath(QStringLiteral("second-start-keypad.png")));

        // The first still writes its journal, and the command line reads it while it runs.
        e2e::enter(desktop, QStringLiteral("87654321"));
        e2e::enter(desktop, QStringLiteral("3"));
        QVERIFY2(e2e::pump_until([&] { return savings(primary) == 2; }, 10s), first.output());
        QVERIFY2(!first.stdOut().contains("journal"), first.output());
        const QString csv = journalCsv(desktop, desktop.dir());
        QVERIFY2(csv.contains(QStringLiteral(",stamp_saving,010-****-5678,2,")), qPrintable(csv));
        QVERIFY2(csv.contains(QStringLiteral(",stamp_saving,010-****-4321,3,")), qPrintable(csv));
        QVERIFY(first.running());

        desktop.close(*window);
        QVERIFY2(first.waitForExit(), first.output());
        QCOMPARE(first.exitCode(), 0);
    }

    void aDayLeavesNoNumberOfAClosedRowOnDisk_data() {
        QTest::addColumn<int>("signal"); // 0: the window's close button
        QTest::newRow("window closed") << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void aDayLeavesNoNumberOfAClosedRowOnDisk() {
        QFETCH(int, signal);
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer primary(e2e::kPrimaryPort);
        logInAs(primary);
        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program);
        QVERIFY2(window, program.output());
        const QStringList customers = {QStringLiteral("12345678"), QStringLiteral("23456789"),
                                       QStringLiteral("34567890")};
        for (int i = 0; i < customers.size(); ++i) {
            e2e::enter(desktop, customers[i]);
            e2e::enter(desktop, QString::number(i + 1));
            QVERIFY2(e2e::pump_until([&] { return savings(primary) == i + 1; }, 10s), program.output());
        }
        if (signal == 0)
            desktop.close(*window);
        else
            QCOMPARE(::kill(static_cast<pid_t>(program.pid()), signal), 0);
        QVERIFY2(program.waitForExit(), program.output());
        QVERIFY(!program.crashed());
        QCOMPARE(program.exitCode(), 0);

        const QByteArray bytes = journalBytes(desktop.dir());
        QVERIFY(!bytes.isEmpty());
        for (const QString& customer : customers)
            QVERIFY2(!bytes.contains(("010" + customer).toLatin1()), qPrintable(customer));

        // The journal file copied alone, as an owner takes it home, holds every row.
        QTemporaryDir elsewhere;
        QVERIFY(QFile::copy(desktop.filePath(QStringLiteral("QuorvelAssist.journal")),
                            elsewhere.filePath(QStringLiteral("QuorvelAssist.journal"))));
        const QString csv = journalCsv(desktop, elsewhere.path());
        for (const char* row : {",stamp_saving,010-****-5678,1,", ",stamp_saving,010-****-6789,2,",
                                ",stamp_saving,010-****-7890,3,"})
            QVERIFY2(csv.contains(QString::fromLatin1(row)), qPrintable(csv));
    }
};

QTEST_MAIN(WorkingFolderE2eTest)
#include "working_folder_e2e_test.moc"
