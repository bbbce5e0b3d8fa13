// The journal's day as a table, without a widget: the texts, marks and totals staff read, and the
// journal's notices adding and changing its rows while it is shown.
#include "windows/journal_model.h"

#include "windows/day_of_rows.h"

#include <QBrush>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace journal;
using namespace windows;
using journal_test::morning;
using namespace std::chrono_literals;

namespace {

// Builds a JournalModel over a journal filled afresh before each test and checks what a view would
// get from it: texts, colours, alignment, totals and change signals. Data flows from the journal's
// rows through show_day and show_store into the table, and afterwards from the journal's notices
// through the event loop into a fresh read, which dayRead reports. The tests therefore write to
// the journal first and then let events run before they look at the table. Row numbers count from
// the newest row of the day, so a row added at the top moves the older ones down by one.
const QDate today(2026, 3, 5);

// Fills an Ending in member order and leaves its last member empty. Four of the arguments are text
// or convert from it easily, so keep the order ids, figures, detail: swapping them still compiles.
Ending ended(Server server, std::optional<int> status, std::string ids, std::string figures,
             std::string detail, Outcome outcome) {
    return {server, status, std::move(ids), std::move(figures), std::move(detail), outcome, std::nullopt};
}

} // namespace

class JournalModelTest : public QObject {
    Q_OBJECT

    journal_test::DayOfRows day;

    // Reads the display role, the default of data(). An invalid index or a missing value also
    // converts to an empty string, so an expected "" does not prove that the cell exists.
    static QString cell(const JournalModel& model, int row, int column) {
        return model.index(row, column).data().toString();
    }
    // A role the model gives no value for converts to a default QBrush, whose style is NoBrush.
    // The tests use that style to tell an unmarked cell from a coloured one.
    static QBrush brush(const JournalModel& model, int row, int column, Qt::ItemDataRole role) {
        return model.index(row, column).data(role).value<QBrush>();
    }

private slots:
    // QtTest runs init before each test function and each data row, and skips the test when it
    // fails, so no test sees rows another one wrote.
    void init() { QVERIFY(day.write()); }

    void cells_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("texts");
        // The tablet's row shows a stamp count of 1 but no phone number, and since it is still
        // open that 1 stays out of the totals.
        QTest::newRow("tablet, open")
            << 0
            << QStringList{"10:08:09", "", "태블릿 스탬프", "", "1", "", "", "", "없음", "▲ 확인 필요", ""};
        QTest::newRow("coupon, its text as it came") << 1
                                                     << QStringList{"09:08:09",
                                                                    "",
                                                                    "쿠폰 사용",
                                                                    "010-****-5678",
                                                                    "",
                                                                    "",
                                                                    "",
                                                                    "",
                                                                    "주 서버 200",
                                                                    "완료",
                                                                    "id 31 · <b>아메리카노</b> 1잔"};
        // Without an answer the status number is missing, so the server column holds the server's
        // name alone, where an answered row reads like "주 서버 200".
        QTest::newRow("point use, no answer")
            << 2 << QStringList{"08:08:09", "",          "포인트 사용", "010-****-5678", "", "", "",
                                "700",      "백업 서버", "▲ 확인 필요", "서버 응답 없음"};
        // The sales amount and the points are separate figures: 10000 belongs in column 5 and 500
        // in column 6.
        QTest::newRow("point saving, double") << 3
                                              << QStringList{"07:38:09",
                                                             "",
                                                             "포인트 적립",
                                                             "010-****-4321",
                                                             "",
                                                             "10000",
                                                             "500",
                                                             "",
                                                             "두 서버 200",
                                                             "● 중복",
                                                             "주 서버 응답 없음, 백업 서버에서 적립"};
        QTest::newRow("stamp saving, done")
            << 4 << QStringList{"07:08:09", "", "스탬프 적립", "010-****-5678", "2", "",
                                "",         "", "주 서버 200", "완료",          ""};
    }

    // Today's rows newest first, yesterday's left out, each column's text.
    void cells() {
        QFETCH(int, row);
        QFETCH(QStringList, texts);
        JournalModel model(day.journal.get());
        model.show_day(today);
        QCOMPARE(model.rowCount(), 5);
        // The model's width must follow its own Columns constant, which the last-column arithmetic
        // further down also relies on.
        QCOMPARE(model.columnCount(), int(JournalModel::Columns));
        QStringList shown;
        for (int c = 0; c < model.columnCount(); ++c)
            shown << cell(model, row, c);
        QCOMPARE(shown, texts);
    }

    void headersMarksAndTotals() {
        JournalModel model(day.journal.get());
        model.show_day(today);
        QStringList headers;
        for (int c = 0; c < model.columnCount(); ++c)
            headers << model.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"시간", "매장", "종류", "전화번호", "스탬프", "매출금액",
                                       "적립 포인트", "사용 포인트", "서버", "결과", "내용"}));

        // Open rows in one colour, a double in another, the rest in none; on every cell of the row.
        const QColor open = brush(model, 0, 0, Qt::BackgroundRole).color();
        // A cell far from column 0, in another open row, has the same colour: the mark depends on
        // the row's outcome and not on the column.
        QCOMPARE(brush(model, 2, 9, Qt::BackgroundRole).color(), open);
        // The style is checked as well as the colour, because a default brush has a colour too and
        // would differ from the open one without marking anything.
        QVERIFY(brush(model, 3, 0, Qt::BackgroundRole).style() != Qt::NoBrush);
        QVERIFY(brush(model, 3, 0, Qt::BackgroundRole).color() != open);
        QCOMPARE(brush(model, 4, 5, Qt::BackgroundRole).style(), Qt::NoBrush);
        // Figures right-aligned, greyed where the totals leave them out (the open point use).
        const int right = int(Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(model.index(2, JournalModel::PointsUsedColumn).data(Qt::TextAlignmentRole).toInt(), right);
        // A text column returns no alignment at all, which leaves the choice to the view.
        QVERIFY(!model.index(2, JournalModel::KindColumn).data(Qt::TextAlignmentRole).isValid());
        QVERIFY(brush(model, 2, JournalModel::PointsUsedColumn, Qt::ForegroundRole).style() != Qt::NoBrush);
        QCOMPARE(brush(model, 4, JournalModel::StampsColumn, Qt::ForegroundRole).style(), Qt::NoBrush);
        // Grey is for the figure only: the same open row keeps its kind in the normal text colour.
        QCOMPARE(brush(model, 2, JournalModel::KindColumn, Qt::ForegroundRole).style(), Qt::NoBrush);
        QCOMPARE(model.flags(model.index(0, 9)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);

        // The 2 stamps come from row 4, the 10000 and 500 from row 3. Points used stay 0 although
        // row 2 shows 700, since that use is still open. Rows 0 and 2 are open, and the double in
        // row 3 brings the count to 3 while also counting as the one double.
        QCOMPARE(model.totals_text(),
                 QStringLiteral("2026-03-05 합계\n스탬프 적립 2 · 매출금액 10000 · 포인트 적립 500 · 포인트 "
                                "사용 0\n쿠폰 사용 1 · 취소 0건 · 확인 필요 3건 · 중복 1건"));
        // True because of row 2, the unanswered point use; yesterday's single row has none, so the
        // answer turns false with the day.
        QVERIFY(model.open_use());
        model.show_day(today.addDays(-1));
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(model.totals_text().startsWith(QStringLiteral("2026-03-04 합계\n스탬프 적립 9 ·")));
        QVERIFY(!model.open_use());
    }

    // A row begun is not read before its answer: the request must not wait for a table. Its answer
    // brings it in at the top, once per burst of notices; rows already shown change in place, and so
    // do the rows a change touches besides its own (the saving a cancel took back).
    void aNoticeAddsAndChangesRows() {
        JournalModel model(day.journal.get());
        model.show_day(today);
        // The spies are attached after show_day, so the reset that loading the day causes is not
        // counted.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy read(&model, &JournalModel::dayRead);

        const auto cancel = day.journal->begin(Kind::StampCancel, "01012345678", 2);
        // Gives a read that begin might have queued its chance to run, so that the zero below
        // means none was asked for.
        QCoreApplication::processEvents();
        QCOMPARE(read.size(), 0);
        QCOMPARE(model.rowCount(), 5);

        // The row= part of the ids names the saving this cancel belongs to. It is what lets the
        // older row change along with the cancel's own.
        day.journal->finish(cancel,
                            ended(Server::Primary, 200,
                                  "id=1028 saved_at=2026-03-05T07:08:09 row=" + std::to_string(day.saving),
                                  "stamp_cnt=2", "", Outcome::Done));
        // A second notice before the event loop runs again, so both have to be served by a single
        // read.
        day.journal->set_outcome(day.use, Outcome::Unknown, "서버 응답 없음");
        QCOMPARE(read.size(), 0); // read once the notices of the burst are in
        QTRY_COMPARE(read.size(), 1);
        // One more pass of the event loop would expose a second read left over from the burst.
        QCoreApplication::processEvents();
        QCOMPARE(read.size(), 1);
        QCOMPARE(inserted.size(), 1);
        // Arguments 1 and 2 of rowsInserted are the first and last new row: just row 0.
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 0);
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(changed.size(), 1);
        // The five older rows now sit at 1 to 5, and one signal covers them all, from the first
        // column to the last.
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), model.index(1, 0));
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), model.index(5, JournalModel::Columns - 1));
        QCOMPARE(cell(model, 0, JournalModel::KindColumn), QStringLiteral("스탬프 적립취소"));
        QCOMPARE(cell(model, 0, JournalModel::OutcomeColumn), QStringLiteral("완료"));
        QCOMPARE(cell(model, 0, JournalModel::DetailColumn), QStringLiteral("07:08:09 적립분"));
        // The saving was row 4 and is row 5 now. Its 2 stamps leave the total, which drops from 2
        // to 0, and its figure turns grey.
        QCOMPARE(cell(model, 5, JournalModel::DetailColumn), QStringLiteral("취소됨 (합계 제외)"));
        QVERIFY(brush(model, 5, JournalModel::StampsColumn, Qt::ForegroundRole).style() != Qt::NoBrush);
        QVERIFY(model.totals_text().contains(QStringLiteral("스탬프 적립 0 ·")));
        QVERIFY(model.totals_text().contains(QStringLiteral("취소 1건 · 확인 필요 3건")));

        // The cancel key's withdrawal names no row: the day is read again all the same.
        day.journal->finish(day.tablet, ended(Server::Primary, 200, "id=7", "", "", Outcome::Waiting));
        QTRY_COMPARE(cell(model, 1, JournalModel::OutcomeColumn), QStringLiteral("▲ 대기 중"));
        day.now = morning + 3h + 5min; // the request still pending
        // Finds its row by kind and waiting state, so the tablet row has to be set to Waiting
        // first.
        day.journal->withdraw_waiting(Kind::TabletStamp);
        QTRY_COMPARE(cell(model, 1, JournalModel::OutcomeColumn), QStringLiteral("요청 취소됨"));
        QCOMPARE(cell(model, 1, JournalModel::DetailColumn), QStringLiteral("적립요청취소로 거둠"));
        // No refresh may reset the model, since a reset would cost a view its selection. The three
        // reads are the burst, the waiting answer and the withdrawal.
        QCOMPARE(reset.size(), 0);
        QCOMPARE(read.size(), 3);
    }

    // Another day shown: a row written today is not among its rows; a new day is a new table.
    void aDayShownIsTheDayKept() {
        JournalModel model(day.journal.get());
        model.show_day(today.addDays(-1));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        day.journal->begin(Kind::StampSaving, "01012345678", 1);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(cell(model, 0, JournalModel::StampsColumn), QStringLiteral("9"));
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(reset.size(), 0);
        model.show_day(today);
        QCOMPARE(reset.size(), 1);
        // Five rows plus the one just begun: a row without an answer triggers no read, but any
        // read of its day includes it.
        QCOMPARE(model.rowCount(), 6);
    }

    // One store's rows and its totals, each row read among the whole day; every store again.
    void aStoreIsPickedAndItsTotalsShown() {
        // Set before the new row is begun, so that row alone carries the store and the five
        // earlier ones stay without.
        day.journal->set_store("stamp-hand");
        day.now = morning + 4h;
        const auto saving = day.journal->begin(Kind::StampSaving, "01055556666", 4);
        day.journal->finish(saving, ended(Server::Primary, 200, "", "", "", Outcome::Done));
        JournalModel model(day.journal.get());
        model.show_day(today);
        QCOMPARE(model.rowCount(), 6);
        // Rows without a store are listed as an empty name, ahead of the named one.
        QCOMPARE(model.stores(), (QStringList{"", "stamp-hand"}));
        QCOMPARE(cell(model, 0, JournalModel::StoreColumn), QStringLiteral("stamp-hand"));
        QVERIFY2(
            model.totals_text().contains(QStringLiteral("\n매장 stamp-hand: 스탬프 적립 4 · 매출금액 0")),
            qPrintable(model.totals_text()));
        QVERIFY(model.totals_text().contains(
            QStringLiteral("\n매장 (매장 없음): 스탬프 적립 2 · 매출금액 10000")));

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.show_store(QStringLiteral("stamp-hand"));
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(
            model.totals_text(),
            QStringLiteral("2026-03-05 매장 stamp-hand 합계\n스탬프 적립 4 · 매출금액 0 · 포인트 적립 0 · "
                           "포인트 사용 0\n쿠폰 사용 0 · 취소 0건 · 확인 필요 0건 · 중복 0건"));
        // The open point use belongs to no store, so it does not count while this store is picked.
        QVERIFY(!model.open_use());
        // An empty name and no value differ: the empty string picks the 5 rows without a store,
        // nullopt all 6.
        model.show_store(QString());
        QCOMPARE(model.rowCount(), 5);
        QVERIFY(model.open_use());
        model.show_store(std::nullopt);
        QCOMPARE(model.rowCount(), 6);
    }

    // Before a day is given nothing is read; once the model is gone, writing tells it nothing.
    void listensOnlyWhileItLives() {
        auto model = std::make_unique<JournalModel>(day.journal.get());
        QSignalSpy read(model.get(), &JournalModel::dayRead);
        const auto id = day.journal->begin(Kind::StampSaving, "01012345678", 1);
        day.journal->finish(id, ended(Server::Primary, 200, "", "", "", Outcome::Done));
        QCoreApplication::processEvents();
        QCOMPARE(read.size(), 0);
        QCOMPARE(model->rowCount(), 0);
        // The model goes before the journal does. If it stayed registered there, the next write
        // could call into a destroyed object.
        model.reset();
        day.journal->begin(Kind::StampSaving, "01012345678", 1);
        // The day's 5 rows plus the 2 begun here, so both writes reached the journal with and
        // without a model.
        QCOMPARE(day.journal->day(2026, 3, 5).size(), 7u);
    }
};

// A core application is enough: the model needs an event loop for its reads, while QBrush and
// QColor work without a display.
QTEST_GUILESS_MAIN(JournalModelTest)
#include "journal_model_test.moc"
