// The journal window over a journal in a temporary folder: what staff read in it, another day on
// pick, a change written while it is open, and the line when the journal is not kept. Its picture goes to
// $QUORVEL_SCREENSHOT_DIR when set (docs/screenshots).
#include "windows/journal_window.h"

#include "base/own_file.h"
#include "windows/day_of_rows.h"
#include "windows/journal_line.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace journal;
using namespace windows;

// Drives the real journal window, and the keypad's warning line, against a journal on disk and
// checks what the widgets show. Each test starts from freshly written rows, and the window takes
// its idea of today from the fixture's clock, not from the machine's. Widgets are found by object
// name, so renaming one in the window breaks these tests. Changes are made on the journal itself
// and reach the table through its notices, which is why the checks after a write wait with the
// event loop running. Other tests replace the journal with one that is locked, cannot be created
// or is null.
class JournalWindowTest : public QObject {
    Q_OBJECT

    journal_test::DayOfRows day;

    // Reads through the table's own model, so row and column are those of the model the view
    // displays. A cell that does not exist reads as an empty string.
    static QString cell(QTableView* table, int row, int column) {
        return table->model()->index(row, column).data().toString();
    }
    // A cell without a value for the role yields a default brush with the style NoBrush.
    static QBrush brush(QTableView* table, int row, int column, Qt::ItemDataRole role) {
        return table->model()->index(row, column).data(role).value<QBrush>();
    }
    // Asks the model anew at each call, so it can be polled while a read is still to come.
    static int rows(QTableView* table) { return table->model()->rowCount(); }

private slots:
    // Runs before each test function and each data row; if writing the rows fails, the test is not
    // run.
    void init() { QVERIFY(day.write()); }

    void showsTodaysRowsNewestFirstWithTheTotals() {
        JournalWindow window(day.journal.get(), day.clock());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("적립·사용 기록"));
        // Follows from the clock handed to the window, so the test does not depend on the day it
        // is run.
        QCOMPARE(window.shown_day(), QDate(2026, 3, 5));

        auto* table = window.findChild<QTableView*>(QStringLiteral("rows"));
        QVERIFY(table);
        QCOMPARE(rows(table), 5);
        const QStringList headers = {"시간",        "매장",        "종류", "전화번호", "스탬프", "매출금액",
                                     "적립 포인트", "사용 포인트", "서버", "결과",     "내용"};
        // The count is compared first, so an added column fails here and is not missed by the loop
        // over the expected names.
        QCOMPARE(table->model()->columnCount(), headers.size());
        for (int c = 0; c < headers.size(); ++c)
            QCOMPARE(table->model()->headerData(c, Qt::Horizontal).toString(), headers.value(c));
        QCOMPARE(cell(table, 0, 2), QStringLiteral("태블릿 스탬프"));
        QCOMPARE(cell(table, 0, 9), QStringLiteral("▲ 확인 필요"));
        QCOMPARE(cell(table, 1, 2), QStringLiteral("쿠폰 사용"));
        // The tags are part of the stored text and must come out as characters, not as bold type.
        QCOMPARE(cell(table, 1, 10), QStringLiteral("id 31 · <b>아메리카노</b> 1잔"));
        QCOMPARE(cell(table, 2, 0), QStringLiteral("08:08:09"));
        QCOMPARE(cell(table, 2, 3), QStringLiteral("010-****-5678"));
        // A point use has no stamp figure, and the cell stays empty where a 0 could be read as a
        // value.
        QCOMPARE(cell(table, 2, 4), QString());
        QCOMPARE(cell(table, 2, 7), QStringLiteral("700"));
        QCOMPARE(cell(table, 2, 8), QStringLiteral("백업 서버"));
        QCOMPARE(cell(table, 2, 9), QStringLiteral("▲ 확인 필요"));
        // Each figure in its own column: the sales amount sent and the points the server reported.
        QCOMPARE(cell(table, 3, 5), QStringLiteral("10000"));
        QCOMPARE(cell(table, 3, 6), QStringLiteral("500"));
        QCOMPARE(cell(table, 3, 8), QStringLiteral("두 서버 200"));
        QCOMPARE(cell(table, 3, 9), QStringLiteral("● 중복"));
        QCOMPARE(cell(table, 4, 4), QStringLiteral("2"));
        QCOMPARE(cell(table, 4, 9), QStringLiteral("완료"));
        // The open and double rows carry a colour besides their word; the others none.
        QVERIFY(brush(table, 2, 0, Qt::BackgroundRole).style() != Qt::NoBrush);
        // Checked on the last column here and on the first one above, since the colour has to run
        // across the whole row.
        QVERIFY(brush(table, 3, 10, Qt::BackgroundRole).style() != Qt::NoBrush);
        QVERIFY(brush(table, 2, 0, Qt::BackgroundRole).color() !=
                brush(table, 3, 0, Qt::BackgroundRole).color());
        QCOMPARE(brush(table, 4, 0, Qt::BackgroundRole).style(), Qt::NoBrush);
        // A figure the totals leave out is greyed.
        QVERIFY(brush(table, 2, 7, Qt::ForegroundRole).color() !=
                brush(table, 4, 4, Qt::ForegroundRole).color());
        for (int r = 0; r < rows(table); ++r)
            QVERIFY(!(table->model()->flags(table->model()->index(r, 10)) & Qt::ItemIsEditable));

        auto* totals = window.findChild<QLabel*>(QStringLiteral("totals"));
        // Plain text keeps Qt from guessing the format and rendering as markup anything that looks
        // like it.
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
        // The notice is for trouble only and stays hidden while the journal can be written.
        QVERIFY(!window.findChild<QLabel*>(QStringLiteral("notice"))->isVisible());

        // With the variable unset or empty no picture is taken. When it is set, the folder must
        // exist, because a failed save fails the test.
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
        // Setting the date in the picker is enough to switch the window: the rows, totals and hint
        // below change with no further call.
        picker->setDate(QDate(2026, 3, 4));
        QCOMPARE(window.shown_day(), QDate(2026, 3, 4));
        QCOMPARE(rows(table), 1);
        QCOMPARE(cell(table, 0, 4), QStringLiteral("9"));
        QVERIFY(totals->text().contains(QStringLiteral("스탬프 적립 9")));
        QVERIFY(totals->text().contains(QStringLiteral("확인 필요 0건 · 중복 0건")));
        QVERIFY(!window.findChild<QLabel*>(QStringLiteral("siteHint"))->isVisible());

        // The other direction: a day set by code has to move the picker too, or the date shown and
        // the rows would disagree.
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
        // Row 2 is the open point use. It is selected before the change so that its move can be
        // followed.
        table->selectRow(2);
        QCOMPARE(cell(table, 2, 2), QStringLiteral("포인트 사용"));

        // Begun, its request not sent yet: the table is not read for it.
        const auto saving = day.journal->begin(Kind::StampSaving, "01055556666", 3);
        // Lets queued work run, so that the unchanged 5 rows show that no read was scheduled.
        QCoreApplication::processEvents();
        QCOMPARE(rows(table), 5);

        day.journal->finish(saving,
                            {Server::Primary, 200, "", "stamp_cnt=3", "", Outcome::Done, std::nullopt});
        // The read comes later through the event loop, so the count is polled rather than compared
        // once.
        QTRY_COMPARE(rows(table), 6);
        QCOMPARE(cell(table, 0, 0), QStringLiteral("11:08:09"));
        QCOMPARE(cell(table, 0, 3), QStringLiteral("010-****-6666"));
        // The selection went from row 2 to row 3 with its record. This holds because the new row
        // is inserted at the top; a model reset would have cleared the selection.
        QCOMPARE(table->selectionModel()->selectedRows().value(0).row(), 3);
        QCOMPARE(cell(table, 0, 8), QStringLiteral("주 서버 200"));
        QCOMPARE(cell(table, 0, 9), QStringLiteral("완료"));
        // 2 stamps before plus the 3 just saved. The open count stays at 3, since the new row is
        // done.
        QVERIFY2(totals->text().contains(QStringLiteral("스탬프 적립 5 ·")), qPrintable(totals->text()));
        QVERIFY(totals->text().contains(QStringLiteral("확인 필요 3건")));

        // The open point use settled: nothing is left to check on the management site.
        QVERIFY(hint->isVisible());
        // The point use is at row 3 by now, and the hint goes as soon as that outcome has been
        // read.
        day.journal->set_outcome(day.use, Outcome::NotDone, "not in the history");
        QTRY_COMPARE(cell(table, 3, 9), QStringLiteral("되지 않음"));
        QVERIFY(!hint->isVisible());
    }

    // Every column in view at the default width, 내용 wrapped within what is left of it.
    void everyColumnShowsAtTheDefaultWidth() {
        JournalWindow window(day.journal.get(), day.clock());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = window.findChild<QTableView*>(QStringLiteral("rows"));
        const QHeaderView* header = table->horizontalHeader();
        const int last = table->model()->columnCount() - 1;
        // The last column's left edge plus its width must not pass the viewport's right edge, with
        // one pixel allowed. On failure the message prints the three numbers.
        QVERIFY2(header->sectionViewportPosition(last) + header->sectionSize(last) <=
                     table->viewport()->width() + 1,
                 qPrintable(QStringLiteral("%1 + %2 > %3")
                                .arg(header->sectionViewportPosition(last))
                                .arg(header->sectionSize(last))
                                .arg(table->viewport()->width())));
        // Fitting alone is not enough: squeezed columns would pass too, so the detail column must
        // also keep 160 pixels.
        QVERIFY(header->sectionSize(last) >= 160);
        QVERIFY(table->wordWrap());
    }

    // The store picked shows its rows and totals; the menu saves what is shown as a workbook.
    void aStoreIsPickedAndTheDaySavedFromTheMenu() {
        // Only the row begun after this carries the store; the five from the fixture have none.
        day.journal->set_store("stamp-hand");
        const auto saving = day.journal->begin(Kind::StampSaving, "01055556666", 4);
        day.journal->finish(saving, {Server::Primary, 200, "", "", "", Outcome::Done, std::nullopt});
        JournalWindow window(day.journal.get(), day.clock());
        window.show();
        auto* store = window.findChild<QComboBox*>(QStringLiteral("store"));
        auto* table = window.findChild<QTableView*>(QStringLiteral("rows"));
        auto* totals = window.findChild<QLabel*>(QStringLiteral("totals"));
        QVERIFY(store);
        // One entry for all stores, one for rows without a store and one for the single named
        // store.
        QCOMPARE(store->count(), 3);
        QCOMPARE(store->itemText(0), QStringLiteral("모든 매장"));
        QCOMPARE(store->itemText(1), QStringLiteral("(매장 없음)"));
        QCOMPARE(store->itemText(2), QStringLiteral("stamp-hand"));
        QCOMPARE(rows(table), 6);
        store->setCurrentIndex(2);
        // Setting the index from code does not emit activated, which Qt keeps for a choice made by
        // the user, so the test emits it itself.
        emit store->activated(2);
        QCOMPARE(rows(table), 1);
        QVERIFY2(
            totals->text().startsWith(QStringLiteral("2026-03-05 매장 stamp-hand 합계\n스탬프 적립 4 ·")),
            qPrintable(totals->text()));
        QCOMPARE(store->currentIndex(), 2); // kept across the read

        auto* save = window.findChild<QAction*>(QStringLiteral("saveWorkbook"));
        QVERIFY(save);
        QCOMPARE(save->text(), QStringLiteral("엑셀 파일(.xlsx)로 저장…"));
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("기록.xlsx"));
        // Called with a path directly rather than through the menu action, so the test has no file
        // name to enter.
        QVERIFY(window.saveWorkbook(file));
        QVERIFY(QFileInfo(file).size() > 0);
        // The folder "missing" does not exist, so the file cannot be created. The call returns
        // false and the window says so in its notice.
        QVERIFY(!window.saveWorkbook(out.filePath(QStringLiteral("missing/기록.xlsx"))));
        auto* notice = window.findChild<QLabel*>(QStringLiteral("notice"));
        QVERIFY(notice->isVisible());
        QVERIFY(notice->text().startsWith(QStringLiteral("엑셀 파일을 만들지 못했습니다")));
    }

    // The keypad's line: there while the journal is not kept and the status line shows, gone once a
    // retry keeps it again (the lock's other holder let go).
    void theKeypadLineShowsWhileTheJournalIsNotKept() {
        QTemporaryDir folder;
        const std::string file = folder.filePath(QString::fromLatin1(kJournalFile)).toStdString();
        // Holding the lock on the "-lock" file beside the journal makes this test the other
        // program, so the Journal opened next is not available.
        base::OwnFile holder = base::OwnFile::open(file + "-lock", true);
        QVERIFY(holder.is_open() && holder.try_lock());
        auto journal = std::make_shared<Journal>(file);
        QVERIFY(!journal->available());

        QWidget keypad;
        auto* grid = new QGridLayout(&keypad);
        auto* status = new QLabel(QStringLiteral("status"), &keypad);
        grid->addWidget(status, 0, 0, 1, 2);
        // The short interval of 20 ms lets a retry happen well within the time QTRY_VERIFY waits
        // below.
        windows::JournalLine line(journal, grid, status, std::chrono::milliseconds(20));
        keypad.show();
        QVERIFY(QTest::qWaitForWindowExposed(&keypad));
        // Found from the keypad, which shows that the line was placed inside that window and not
        // on its own.
        QLabel* shown = keypad.findChild<QLabel*>(QStringLiteral("journalLine"));
        QVERIFY(shown);
        QCOMPARE(shown, line.label());
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->textFormat(), Qt::PlainText);
        QCOMPARE(shown->text(), QStringLiteral("⚠ 적립·사용 기록이 저장되지 않고 있습니다"));
        // The line itself stays short; the reason is in its tooltip.
        QVERIFY(shown->toolTip().contains(QStringLiteral("in use by another program")));
        // The compact bar hides the status line, and the line with it.
        status->hide();
        QVERIFY(!shown->isVisible());
        status->show();
        QVERIFY(shown->isVisible());

        // Closing the file gives up the lock. Nothing else is called: the line has to notice by
        // its own retry, which also makes the journal available again.
        holder.close();
        QTRY_VERIFY(!shown->isVisible());
        QVERIFY(journal->available());
        QVERIFY(shown->text().isEmpty());
        QVERIFY(windows::journal_line_text(journal.get()).isEmpty());
        // No journal at all counts as not kept and gets a text, while a journal that is available
        // gets an empty one.
        QVERIFY(!windows::journal_line_text(nullptr).isEmpty());
    }

    void opensBesideTheKeypadAndOnTheScreen() {
        QWidget keypad;
        const QRect screen = keypad.screen()->availableGeometry();
        // A small keypad near the screen's top left corner leaves room on its right for the
        // window.
        keypad.setGeometry(screen.x() + 20, screen.y() + 40, 240, 320);
        keypad.show();
        QVERIFY(QTest::qWaitForWindowExposed(&keypad));
        JournalWindow window(day.journal.get(), day.clock());
        // Placed before it is shown; the position is checked only once the window is exposed and
        // its frame is known.
        window.placeBeside(&keypad);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect frame = window.frameGeometry();
        QVERIFY2(frame.left() >= keypad.frameGeometry().right(), qPrintable(QString::number(frame.left())));
        // The tops are compared without the title bars, while the left edge above and the screen
        // check use the whole frame.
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
        // An ordinary file called "file" takes the place of a folder: the journal's path runs
        // through it, so the journal cannot be created there.
        QFile blocker(other.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Journal unavailable(
            other.filePath(QStringLiteral("file/") + QString::fromLatin1(kJournalFile)).toStdString());
        QVERIFY(!unavailable.available());

        // Both cases have to look the same to staff. The journal is declared before the window and
        // so outlives it.
        JournalWindow window(null_journal ? nullptr : &unavailable, day.clock());
        window.show();
        auto* notice = window.findChild<QLabel*>(QStringLiteral("notice"));
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->textFormat(), Qt::PlainText);
        QVERIFY2(notice->text().startsWith(QStringLiteral("적립·사용 기록을 남길 수 없습니다.")),
                 qPrintable(notice->text()));
        // Without a journal the table is empty and the totals still appear, with zeros.
        QCOMPARE(rows(window.findChild<QTableView*>(QStringLiteral("rows"))), 0);
        QVERIFY(window.findChild<QLabel*>(QStringLiteral("totals"))
                    ->text()
                    .contains(QStringLiteral("스탬프 적립 0")));
    }
};

// Widgets need a full QApplication, so unlike the model's test this one runs only with a GUI
// platform plugin available.
QTEST_MAIN(JournalWindowTest)
#include "journal_window_test.moc"
