// The journal window over a journal in a temporary folder: what staff read in it, another day on
// pick, a change written while it is open, and the line when the journal is not kept. Its picture goes to
// $QUORVEL_SCREENSHOT_DIR when set (docs/screenshots).
#include "windows/journal_window.h"

#include "windows/day_of_rows.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace journal;

class JournalWindowTest : public QObject {
    Q_OBJECT

    journal_test::DayOfRows day;

    static QString cell(QTableView* table, int row, int column) {
        return table->model()->index(row, column).data().toString();
    }
    static QBrush brush(QTableView* table, int row, int column, Qt::ItemDataRole role) {
        return table->model()->index(row, column).data(role).value<QBrush>();
    }
    static int rows(QTableView* table) { return table->model()->rowCount(); }

private slots:
    void init() { QVERIFY(day.write()); }

    void showsTodaysRowsNewestFirstWithTheTotals() {
        JournalWindow window(day.journal.get(), day.clock());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("적립·사용 기록"));
        QCOMPARE(window.shown_day(), QDate(2026, 3, 5));

        auto* table = window.findChild<QTableView*>(QStringLiteral("rows"));
        QVERIFY(table);
        QCOMPARE(rows(table), 5);
        const QStringList headers = {"시간",        "종류",        "전화번호", "스탬프", "매출금액",
                                     "적립 포인트", "사용 포인트", "서버",     "결과",   "내용"};
        QCOMPARE(table->model()->columnCount(), headers.size());
        for (int c = 0; c < headers.size(); ++c)
            QCOMPARE(table->model()->headerData(c, Qt::Horizontal).toString(), headers.value(c));
        QCOMPARE(cell(table, 0, 1), QStringLiteral("태블릿 스탬프"));
        QCOMPARE(cell(table, 0, 8), QStringLiteral("▲ 확인 필요"));
        QCOMPARE(cell(table, 1, 1), QStringLiteral("쿠폰 사용"));
        QCOMPARE(cell(table, 1, 9), QStringLiteral("<b>아메리카노</b> 1잔"));
        QCOMPARE(cell(table, 2, 0), QStringLiteral("08:08:09"));
        QCOMPARE(cell(table, 2, 2), QStringLiteral("010-****-5678"));
        QCOMPARE(cell(table, 2, 3), QString());
        QCOMPARE(cell(table, 2, 6), QStringLiteral("700"));
        QCOMPARE(cell(table, 2, 7), QStringLiteral("백업 서버"));
        QCOMPARE(cell(table, 2, 8), QStringLiteral("▲ 확인 필요"));
        // Each figure in its own column: the sales amount sent and the points the server reported.
        QCOMPARE(cell(table, 3, 4), QStringLiteral("10000"));
        QCOMPARE(cell(table, 3, 5), QStringLiteral("500"));
        QCOMPARE(cell(table, 3, 7), QStringLiteral("두 서버 200"));
        QCOMPARE(cell(table, 3, 8), QStringLiteral("● 중복"));
        QCOMPARE(cell(table, 4, 3), QStringLiteral("2"));
        QCOMPARE(cell(table, 4, 8), QStringLiteral("완료"));
        // The open and double rows carry a colour besides their word; the others none.
        QVERIFY(brush(table, 2, 0, Qt::BackgroundRole).style() != Qt::NoBrush);
        QVERIFY(brush(table, 3, 9, Qt::BackgroundRole).style() != Qt::NoBrush);
        QVERIFY(brush(table, 2, 0, Qt::BackgroundRole).color() !=
                brush(table, 3, 0, Qt::BackgroundRole).color());
        QCOMPARE(brush(table, 4, 0, Qt::BackgroundRole).style(), Qt::NoBrush);
        // A figure the totals leave out is greyed.
        QVERIFY(brush(table, 2, 6, Qt::ForegroundRole).color() !=
                brush(table, 4, 3, Qt::ForegroundRole).color());
        for (int r = 0; r < rows(table); ++r)
            QVERIFY(!(table->model()->flags(table->model()->index(r, 9)) & Qt::ItemIsEditable));

        auto* totals = window.findChild<QLabel*>(QStringLiteral("totals"));
        QCOMPARE(totals->textFormat(), Qt::PlainText);
        QVERIFY2(
            totals->text().contains(QStringLiteral(
                "스탬프 적립 2 · 매출금액 10000 · 포인트 적립 500 · 포인트 사용 0\n쿠폰 사용 1 · 취소 0건")),
            qPrintable(totals->text()));
        // Every row still open counts, the tablet's included.
        QVERIFY(totals->text().contains(QStringLiteral("취소 0건 · 확인 필요 3건 · 중복 1건")));
        // An open point use is checked on the management site.
        auto* hint = window.findChild<QLabel*>(QStringLiteral("siteHint"));
        QVERIFY(hint->isVisible());
        QVERIFY(hint->text().contains(QStringLiteral("관리자 사이트")));
        QCOMPARE(hint->textFormat(), Qt::PlainText);
        QVERIFY(!window.findChild<QLabel*>(QStringLiteral("notice"))->isVisible());

        const QString dir_for_pictures = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
        if (!dir_for_pictures.isEmpty())
            QVERIFY(
                window.grab().save(QDir(dir_for_pictures).filePath(QStringLiteral("journal-window.png"))));
    }

    void anotherDayIsPicked() {
        JournalWindow window(day.journal.get(), day.clock());
        window.show();
        auto* table = window.findChild<QTableView*>(QStringLiteral("rows"));
        auto* picker = window.findChild<QDateEdit*>(QStringLiteral("date"));
        auto* totals = window.findChild<QLabel*>(QStringLiteral("totals"));
        picker->setDate(QDate(2026, 3, 4));
        QCOMPARE(window.shown_day(), QDate(2026, 3, 4));
        QCOMPARE(rows(table), 1);
        QCOMPARE(cell(table, 0, 3), QStringLiteral("9"));
        QVERIFY(totals->text().contains(QStringLiteral("스탬프 적립 9")));
        QVERIFY(totals->text().contains(QStringLiteral("확인 필요 0건 · 중복 0건")));
        QVERIFY(!window.findChild<QLabel*>(QStringLiteral("siteHint"))->isVisible());

        window.show_day(QDate(2026, 3, 5));
        QCOMPARE(picker->date(), QDate(2026, 3, 5));
        QCOMPARE(rows(table), 5);
    }

    // Nobody tells the window: the journal's notice does. The row staff selected stays selected.
    void aChangeWrittenWhileItIsOpenShows() {
        JournalWindow window(day.journal.get(), day.clock());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = window.findChild<QTableView*>(QStringLiteral("rows"));
        auto* totals = window.findChild<QLabel*>(QStringLiteral("totals"));
        auto* hint = window.findChild<QLabel*>(QStringLiteral("siteHint"));
        table->selectRow(2);
        QCOMPARE(cell(table, 2, 1), QStringLiteral("포인트 사용"));

        const auto saving = day.journal->begin(Kind::StampSaving, "01055556666", 3);
        QCOMPARE(rows(table), 6);
        QCOMPARE(cell(table, 0, 0), QStringLiteral("11:08:09"));
        QCOMPARE(cell(table, 0, 2), QStringLiteral("010-****-6666"));
        QCOMPARE(cell(table, 0, 8), QStringLiteral("▲ 확인 필요"));
        QVERIFY(totals->text().contains(QStringLiteral("확인 필요 4건")));
        QCOMPARE(table->selectionModel()->selectedRows().value(0).row(), 3);

        day.journal->finish(saving,
                            {Server::Primary, 200, "", "stamp_cnt=3", "", Outcome::Done, std::nullopt});
        QCOMPARE(cell(table, 0, 7), QStringLiteral("주 서버 200"));
        QCOMPARE(cell(table, 0, 8), QStringLiteral("완료"));
        QVERIFY2(totals->text().contains(QStringLiteral("스탬프 적립 5 ·")), qPrintable(totals->text()));
        QVERIFY(totals->text().contains(QStringLiteral("확인 필요 3건")));

        // The open point use settled: nothing is left to check on the management site.
        QVERIFY(hint->isVisible());
        day.journal->set_outcome(day.use, Outcome::NotDone, "not in the history");
        QCOMPARE(cell(table, 3, 8), QStringLiteral("되지 않음"));
        QVERIFY(!hint->isVisible());
    }

    void opensBesideTheKeypadAndOnTheScreen() {
        QWidget keypad;
        const QRect screen = keypad.screen()->availableGeometry();
        keypad.setGeometry(screen.x() + 20, screen.y() + 40, 240, 320);
        keypad.show();
        QVERIFY(QTest::qWaitForWindowExposed(&keypad));
        JournalWindow window(day.journal.get(), day.clock());
        window.placeBeside(&keypad);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect frame = window.frameGeometry();
        QVERIFY2(frame.left() >= keypad.frameGeometry().right(), qPrintable(QString::number(frame.left())));
        QCOMPARE(window.geometry().top(), keypad.geometry().top());
        QVERIFY(screen.contains(frame));
    }

    void saysSoWhenTheJournalIsNotKept_data() {
        QTest::addColumn<bool>("null_journal");
        QTest::newRow("no journal") << true;
        QTest::newRow("unavailable") << false;
    }

    void saysSoWhenTheJournalIsNotKept() {
        QFETCH(bool, null_journal);
        QTemporaryDir other;
        QFile blocker(other.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Journal unavailable(
            other.filePath(QStringLiteral("file/") + QString::fromLatin1(kJournalFile)).toStdString());
        QVERIFY(!unavailable.available());

        JournalWindow window(null_journal ? nullptr : &unavailable, day.clock());
        window.show();
        auto* notice = window.findChild<QLabel*>(QStringLiteral("notice"));
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->textFormat(), Qt::PlainText);
        QVERIFY2(notice->text().startsWith(QStringLiteral("적립·사용 기록을 남길 수 없습니다.")),
                 qPrintable(notice->text()));
        QCOMPARE(rows(window.findChild<QTableView*>(QStringLiteral("rows"))), 0);
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("totals"))
                    ->text()
                    .contains(QStringLiteral("스탬프 적립 0")));
    }
};

QTEST_MAIN(JournalWindowTest)
#include "journal_window_test.moc"
