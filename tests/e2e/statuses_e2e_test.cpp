// What staff read after a status the program must read for what it says, and what a start tells of
// rows left to check, read as a screen reader reads the window (AT-SPI), driven only by X input.
#include "journal/journal.h"
#include "support/e2e/e2e.h"
#include "support/e2e/stamp_store.h"
#include "support/fake_server.h"

#include <QTest>

namespace {

using namespace std::chrono_literals;

// The first showing label whose text holds `part`, waited for.
std::optional<e2e::Accessible> waitForLabel(e2e::Desktop& desktop, e2e::Program& program, const QString& part,
                                            std::chrono::milliseconds deadline = 15s) {
    std::optional<e2e::Accessible> found;
    e2e::pump_until(
        [&] {
            for (const e2e::Accessible& a : desktop.accessibles(program.pid()))
                if (a.role == QLatin1String("label") && a.showing && a.name.contains(part))
                    found = a;
            return found.has_value();
        },
        deadline);
    return found;
}

QString labels(e2e::Desktop& desktop, e2e::Program& program) {
    return desktop.labelTexts(program.pid()).join(QStringLiteral(" | "));
}

} // namespace

class StatusesE2eTest : public QObject {
    Q_OBJECT

private slots:
    // A gateway took the saving, the server made it, and the gateway answered 524: the program looks
    // it up, staff read it done, and nothing is sent again.
    void a524ForAMadeSavingReadsDone() {
        e2e::Desktop desktop({.accessible = true});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer primary(e2e::kPrimaryPort);
        testsupport::FakeServer backup(e2e::kBackupPort);
        e2e::script_stamp_store(primary);
        testsupport::ScriptedAnswer lost{200, "{}"};
        lost.gateway = testsupport::Gateway{524, true};
        primary.on("POST", "saving/", lost);
        const auto history =
            [&primary](const testsupport::RecordedRequest& r) -> std::optional<testsupport::ScriptedAnswer> {
            if (r.target == "/api/v1/pos_stamp/01012345678")
                return testsupport::ScriptedAnswer{200, primary.times_applied("POST", "saving/") > 0
                                                            ? e2e::history_with(1071)
                                                            : R"({"count":0,"results":[]})"};
            return std::nullopt;
        };
        backup.set_responder(history);
        backup.on("POST", "saving/", {200, "{}"});

        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program);
        QVERIFY2(window, program.output());
        e2e::enter(desktop, QStringLiteral("12345678"));
        e2e::enter(desktop, QStringLiteral("3"));
        const auto done = waitForLabel(desktop, program, QStringLiteral("적립 완료"));
        QVERIFY2(done, qPrintable(labels(desktop, program) + program.output()));
        QCOMPARE(done->name, QStringLiteral("3개 스탬프 적립 완료 : 01012345678"));
        QVERIFY2(!labels(desktop, program).contains(QStringLiteral("서버 문제로")),
                 qPrintable(labels(desktop, program)));
        e2e::pump_until([] { return false; }, 1500ms); // a second sending would come now
        QCOMPARE(e2e::count(primary, "saving/"), 1);
        QCOMPARE(e2e::count(backup, "saving/"), 0);
        QCOMPARE(primary.times_applied("POST", "saving/"), std::size_t(1));
        QVERIFY(e2e::count(backup, "pos_stamp/01012345678") + e2e::count(primary, "pos_stamp/01012345678") >=
                1);

        desktop.close(*window);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
        // The row is done and says which status the gateway gave.
        e2e::Program journal = desktop.start({QStringLiteral("--journal"), QStringLiteral("--csv")});
        QVERIFY(journal.waitForExit());
        const QString csv = QString::fromUtf8(journal.stdOut());
        QVERIFY2(csv.contains(QStringLiteral(",done,\"응답 524,")), qPrintable(csv));
    }

    // A till stopped mid-change: its next start says so on the bar in one line, and a click on it
    // opens the journal window; the line is gone once staff have looked.
    void openRowsAtStartAreOneLineThatOpensTheJournal() {
        e2e::Desktop desktop({.accessible = true});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        {
            journal::Journal left(desktop.filePath(QStringLiteral("QuorvelAssist.journal")).toStdString());
            QVERIFY2(left.available(), left.reason().c_str());
            QVERIFY(left.begin(journal::Kind::StampSaving, "01012345678", 3) > 0);
        }
        testsupport::FakeServer primary(e2e::kPrimaryPort);
        e2e::script_stamp_store(primary);

        e2e::Program program = desktop.start();
        const auto login = desktop.waitForWindow(program, QStringLiteral("QuorvelAssist"));
        QVERIFY2(login, program.output());
        desktop.typeLogin(QStringLiteral("store01"), QStringLiteral("pw"));
        QVERIFY(desktop.waitForWindowGone(*login));
        const auto window = desktop.waitForWindow(program, QStringLiteral("QuorvelAssist"));
        QVERIFY2(window, program.output());
        const auto line = waitForLabel(desktop, program, QStringLiteral("확인 필요"));
        QVERIFY2(line, qPrintable(labels(desktop, program) + program.output()));
        QCOMPARE(line->name, QStringLiteral("▲ 확인 필요 1건 보기"));
        // On the compact bar, below its two buttons, wholly inside the window.
        const QRect bar = desktop.geometry(*window);
        QVERIFY2(bar.contains(line->extents.center()), qPrintable(QStringLiteral("%1,%2 in %3x%4+%5+%6")
                                                                      .arg(line->extents.center().x())
                                                                      .arg(line->extents.center().y())
                                                                      .arg(bar.width())
                                                                      .arg(bar.height())
                                                                      .arg(bar.x())
                                                                      .arg(bar.y())));
        QVERIFY2(bar.height() < 200, qPrintable(QString::number(bar.height())));

        desktop.click(*window, line->extents.center().x() - bar.x(), line->extents.center().y() - bar.y());
        QVERIFY2(desktop.waitForWindow(program, QStringLiteral("적립·사용 기록"), 10s), program.output());
        QVERIFY2(e2e::pump_until(
                     [&] { return !labels(desktop, program).contains(QStringLiteral("▲ 확인 필요")); }, 10s),
                 qPrintable(labels(desktop, program)));
        desktop.close(*window);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(StatusesE2eTest)
#include "statuses_e2e_test.moc"
