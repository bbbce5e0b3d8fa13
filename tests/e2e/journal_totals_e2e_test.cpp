// The shift's closing as an owner does it: a few changes by keyboard and mouse, the day's journal
// opened with Ctrl+J beside the keypad (a change made while it is open shows in it), the
// spreadsheet file of `--journal --csv --excel` read back by Python and by LibreOffice, and the
// workbook of `--journal --xlsx` opened by LibreOffice with no import options and printed: one A4
// landscape page, the Korean intact, its totals those of the fake server.
#include "support/e2e/e2e.h"
#include "support/e2e/stamp_store.h"
#include "support/fake_server.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const QString kAssistant = QStringLiteral("QuorvelAssist");

void settle(std::chrono::milliseconds pause = 300ms) {
    e2e::pump_until([] { return false; }, pause);
}

QStringList sent(const testsupport::FakeServer& server, const std::string& prefix) {
    QStringList lines;
    for (const auto& r : server.requests())
        if (r.target.rfind("/api/v1/" + prefix, 0) == 0)
            lines << QString::fromStdString(r.target.substr(8) + " " + r.body);
    return lines;
}

// The scanlines of a window's picture that hold dark pixels: a table row more adds some.
int inked_lines(const QImage& image) {
    int lines = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 96) {
                ++lines;
                break;
            }
    return lines;
}

QStringList row(const QJsonValue& value) {
    QStringList cells;
    for (const QJsonValue& cell : value.toArray())
        cells << cell.toString();
    return cells;
}

} // namespace

class JournalTotalsE2eTest : public QObject {
    Q_OBJECT

private slots:
    void theDaysTotalsMatchTheServerInTheWindowAndTheSpreadsheet() {
        e2e::Desktop desktop;
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        e2e::script_stamp_store(server);
        // Two savings taken, one refused; the history then shows the one-stamp saving, which staff
        // cancel. The server holds 2 stamps at the end.
        int savings = 0;
        const std::string created =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
        server.set_responder(
            [&](const testsupport::RecordedRequest& r) -> std::optional<testsupport::ScriptedAnswer> {
                if (r.target == "/api/v1/saving/")
                    return testsupport::ScriptedAnswer{++savings <= 2 ? 200 : 400, "{}"};
                if (r.target.rfind("/api/v1/pos_stamp/", 0) == 0)
                    return testsupport::ScriptedAnswer{
                        200, json{{"count", 1},
                                  {"results", json::array({{{"id", 1028},
                                                            {"created", created},
                                                            {"customer", {{"phone_number", "01012345678"}}},
                                                            {"save_stamp", 1}}})}}
                                 .dump()};
                if (r.target == "/api/v1/pos_stamp_cancel/1028")
                    return testsupport::ScriptedAnswer{200, "{}"};
                return std::nullopt;
            });

        e2e::Program program = desktop.start();
        const auto window = e2e::openKeypad(desktop, program);
        QVERIFY2(window, program.output());
        e2e::enter(desktop, QStringLiteral("12345678"));
        e2e::enter(desktop, QStringLiteral("2"));
        e2e::enter(desktop, QStringLiteral("12345678"));
        e2e::enter(desktop, QStringLiteral("1"));
        QVERIFY(e2e::pump_until([&] { return sent(server, "saving/").size() == 2; }));

        // Opened before the refused saving, the journal shows it once it is written, nobody asking.
        desktop.key(QStringLiteral("ctrl+j"));
        const auto opened = desktop.waitForWindow(program, QStringLiteral("적립·사용 기록"));
        QVERIFY2(opened, program.output());
        desktop.activate(*window);
        settle(500ms);
        const int before = inked_lines(desktop.grab(*opened));
        settle();
        QCOMPARE(inked_lines(desktop.grab(*opened)), before);
        e2e::enter(desktop, QStringLiteral("87654321"));
        e2e::enter(desktop, QStringLiteral("3"));
        const auto refused = desktop.waitForWindow(program, QStringLiteral("스탬프 적립 요청 오류"));
        QVERIFY2(refused, program.output());
        desktop.activate(*refused);
        settle();
        desktop.key(QStringLiteral("Return"));
        QVERIFY(desktop.waitForWindowGone(*refused));
        QVERIFY2(e2e::pump_until([&] { return inked_lines(desktop.grab(*opened)) > before; }, 5s),
                 qPrintable(QStringLiteral("%1 lines before").arg(before)));

        // The history from the keypad's top-right button, its one entry cancelled.
        const QRect keypad = desktop.geometry(*window);
        desktop.click(*window, keypad.width() * 3 / 4, 25);
        const auto list = desktop.waitForWindow(program, QStringLiteral("Visit List"));
        QVERIFY2(list, program.output());
        const QRect listRect = desktop.geometry(*list);
        desktop.click(*list, listRect.width() / 2, listRect.height() / 2);
        const auto question = desktop.waitForWindow(program, QStringLiteral("스탬프 적립 취소"));
        QVERIFY2(question, program.output());
        desktop.key(QStringLiteral("alt+y"));
        const auto done = desktop.waitForWindow(program, QStringLiteral("스탬프적립취소 완료"));
        QVERIFY2(done, program.output());
        desktop.key(QStringLiteral("Return"));
        QVERIFY(desktop.waitForWindowGone(*done));
        QCOMPARE(sent(server, "saving/").size(), 3);
        QCOMPARE(sent(server, "pos_stamp_cancel/"), QStringList{"pos_stamp_cancel/1028 "});

        // Ctrl+J: the journal, in Korean, beside the keypad and wholly on the screen.
        desktop.activate(*window);
        settle();
        desktop.key(QStringLiteral("ctrl+j"));
        const auto journal = desktop.waitForWindow(program, QStringLiteral("적립·사용 기록"));
        QVERIFY2(journal, program.output());
        settle(500ms);
        const QRect shown = desktop.geometry(*journal);
        const QRect assistant = desktop.geometry(*window);
        QVERIFY2(shown.left() >= assistant.right() || shown.right() <= assistant.left(),
                 qPrintable(QStringLiteral("journal %1,%2 %3x%4 over the keypad %5,%6 %7x%8")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(assistant.x())
                                .arg(assistant.y())
                                .arg(assistant.width())
                                .arg(assistant.height())));
        QVERIFY2(QRect(QPoint(0, 0), e2e::Options{}.screen).contains(shown),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())));
        desktop.screenshot(QDir::temp().filePath(QStringLiteral("journal-window-beside-keypad.png")));

        desktop.close(*window);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);

        e2e::Program excel =
            desktop.start({QStringLiteral("--journal"), QStringLiteral("--csv"), QStringLiteral("--excel")});
        QVERIFY2(excel.waitForExit() && excel.exitCode() == 0, excel.output());
        const QByteArray bytes = excel.stdOut();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QString file = desktop.filePath(QStringLiteral("day.csv"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        QProcess readback;
        readback.start(QStringLiteral("python3"), {QStringLiteral(QUORVEL_READBACK), file, desktop.dir()});
        QVERIFY(readback.waitForFinished(600000));
        QVERIFY2(readback.exitCode() == 0, readback.readAllStandardError().constData());
        const QJsonObject seen = QJsonDocument::fromJson(readback.readAllStandardOutput()).object();
        const QJsonArray rows = seen.value(QStringLiteral("python")).toArray();
        QCOMPARE(rows.size(), 1 + 4 + 1); // the header, four changes, the totals
        QCOMPARE(row(rows.first()), (QStringList{"시간", "종류", "전화번호", "스탬프", "매출금액",
                                                 "적립포인트", "사용포인트", "결과", "합계", "내용"}));
        // Newest first: the cancel, the refused saving, then the two savings, one of them taken back.
        QCOMPARE(row(rows[1]).mid(1, 3), (QStringList{"스탬프 적립취소", "010-****-5678", "1"}));
        QCOMPARE(row(rows[1]).mid(7, 2), (QStringList{"완료", "반영"}));
        // The saving was answered at once, so no row holds its history id: the cancel cannot say
        // which row it took back (another customer's of the same masked number and figure would look
        // the same), leaves the totals alone and says so.
        QVERIFY2(row(rows[1]).at(9).contains(QStringLiteral("적립분")) &&
                     row(rows[1]).at(9).contains(QStringLiteral("합계 그대로")),
                 qPrintable(row(rows[1]).at(9)));
        QCOMPARE(row(rows[2]).mid(1, 4), (QStringList{"스탬프 적립", "010-****-4321", "3", ""}));
        QCOMPARE(row(rows[2]).mid(7, 2), (QStringList{"거절됨", "제외"}));
        QCOMPARE(row(rows[3]).mid(7, 2), (QStringList{"완료", "반영"}));
        QCOMPARE(row(rows[4]).mid(7, 2), (QStringList{"완료", "반영"}));
        const QStringList total = row(rows.last());
        QCOMPARE(total.first(), QStringLiteral("합계"));
        QCOMPARE(total.at(1), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(total.at(3), QStringLiteral("3")); // the savings made; the cancel counted apart
        QCOMPARE(total.at(9), QStringLiteral("쿠폰 0건 · 취소 1건 · 확인 필요 0건 · 중복 0건"));
        // LibreOffice reads the same cells, the Korean intact, and prints every column on one page.
        QCOMPARE(seen.value(QStringLiteral("libreoffice")).toArray(), rows);
        QCOMPARE(seen.value(QStringLiteral("pdf_pages")).toInt(), 1);
        const QString printed = seen.value(QStringLiteral("pdf_text")).toString();
        for (const char* word : {"내용", "적립분", "취소 1건 · 확인 필요 0건 · 중복 0건"})
            QVERIFY2(printed.contains(QString::fromUtf8(word)), qPrintable(printed));
        QFile::copy(seen.value(QStringLiteral("pdf")).toString(),
                    QDir::temp().filePath(QStringLiteral("journal-a4-landscape.pdf")));

        e2e::Program xlsx = desktop.start(
            {QStringLiteral("--journal"), QStringLiteral("--xlsx"), QStringLiteral("오늘.xlsx")});
        QVERIFY2(xlsx.waitForExit() && xlsx.exitCode() == 0, xlsx.output());
        QProcess workbook;
        workbook.start(QStringLiteral("python3"),
                       {QStringLiteral(QUORVEL_WORKBOOK_READBACK),
                        desktop.filePath(QStringLiteral("오늘.xlsx")), desktop.dir()});
        QVERIFY(workbook.waitForFinished(600000));
        QVERIFY2(workbook.exitCode() == 0, workbook.readAllStandardError().constData());
        const QJsonObject book = QJsonDocument::fromJson(workbook.readAllStandardOutput()).object();
        const QJsonArray cells = book.value(QStringLiteral("cells")).toArray();
        QCOMPARE(cells.size(), 1 + 4 + 1);
        QCOMPARE(row(cells.first()),
                 (QStringList{"시간", "매장", "종류", "전화번호", "쿠폰", "스탬프", "매출금액", "적립포인트",
                              "사용포인트", "결과", "합계", "내용"}));
        // The login's store on each row; times as the till's clock read them, 24-hour.
        const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
        for (int r = 1; r <= 4; ++r) {
            QCOMPARE(row(cells[r]).at(1), QStringLiteral("store01"));
            QVERIFY2(clock.match(row(cells[r]).at(0)).hasMatch(), qPrintable(row(cells[r]).at(0)));
        }
        QCOMPARE(row(cells[1]).mid(2, 2), (QStringList{"스탬프 적립취소", "010-****-5678"}));
        QCOMPARE(row(cells[2]).mid(9, 2), (QStringList{"거절됨", "제외"}));
        QCOMPARE(row(cells.last()).mid(0, 2),
                 (QStringList{"합계", QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))}));
        // The savings made: the cancel names no row by its history id, so the totals keep it.
        QCOMPARE(row(cells.last()).at(5), QStringLiteral("3"));
        // Printed as it is set up: one page, A4 landscape (842 x 595 points), every column's Korean.
        QCOMPARE(book.value(QStringLiteral("pdf_pages")).toInt(), 1);
        QVERIFY(qAbs(book.value(QStringLiteral("pdf_width")).toDouble() - 841.9) < 2);
        QVERIFY(qAbs(book.value(QStringLiteral("pdf_height")).toDouble() - 595.3) < 2);
        const QString print = book.value(QStringLiteral("pdf_text")).toString();
        for (const char* word : {"적립·사용 기록", "매장", "스탬프 적립취소", "내용", "store01",
                                 "이 기록에 없는 적립", "쿠폰 0건 · 취소 1건 · 확인 필요 0건 · 중복 0건"})
            QVERIFY2(print.contains(QString::fromUtf8(word)),
                     qPrintable(word + QStringLiteral("\n") + print));
        QFile::copy(book.value(QStringLiteral("pdf")).toString(),
                    QDir::temp().filePath(QStringLiteral("journal-workbook-a4-landscape.pdf")));
    }
};

QTEST_GUILESS_MAIN(JournalTotalsE2eTest)
#include "journal_totals_e2e_test.moc"
