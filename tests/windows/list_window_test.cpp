// The coupon and saving-history list windows on their own: the buttons built from a look-up's
// entries, and a button's question, request, boxes and count-down against a scripted server.
#include "api/list_readers.h"
#include "api/readers.h"
#include "api/server_request.h"
#include "base/timing.h"
#include "counter/journal_keeping.h"
#include "counter/no_answer.h"
#include "journal/journal.h"
#include "support/fake_server.h"
#include "support/shown_boxes.h"
#include "support/stream_capture.h"
#include "windows/list_window.h"

#include "api/readers.h"
#include "windows/message_boxes.h"

#include <QAccessible>
#include <QApplication>
#include <QGlyphRun>
#include <QGridLayout>
#include <QKeySequence>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QWheelEvent>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <sstream>

using nlohmann::json;
using testsupport::FakeServer;

// Drives the three list windows (coupons, stamp savings, point savings) against a scripted HTTP
// server and checks what staff would see and what goes over the wire. A test builds a window from
// a kind name, registers it for clean-up, fills it with JSON entries and clicks its buttons. The
// question before a change is answered by an installed callback that records it, while completion
// and failure boxes are real message boxes looked up on screen. The fixture is rebuilt around each
// data row, so requests, questions and windows do not carry over. Declaring the JSON type to Qt
// lets it serve as a test data column.
Q_DECLARE_METATYPE(json)

namespace {

// The count points into the window object itself, so it may be read only while the window pointer
// is still set. The window pointer turns null by itself when the window is deleted, which is how
// the release tests notice it.
struct Made {
    QPointer<windows::ListWindow> window; // releases itself once closed
    int* count;
};

// The counter has a different member name in each class, so its address is taken here while the
// concrete type is still known. A kind other than "coupon" or "visit" gives the point-saving
// window. The window gets no parent; passing the result through track() is what has it deleted if
// the test leaves it alive.
Made make(const QString& kind) {
    if (kind == "coupon") {
        auto* w = new windows::CouponList;
        return {w, &w->COUPON_COUNT};
    }
    if (kind == "visit") {
        auto* w = new windows::VisitList;
        return {w, &w->VISIT_COUNT};
    }
    auto* w = new windows::DealList;
    return {w, &w->POINT_COUNT};
}

// Without a limit the key is still sent, holding a JSON null, so the reader meets "no limit" as a
// null value and not as an absent field.
json coupon(long long id, const std::string& name, json until = nullptr) {
    return {{"id", id}, {"name", name}, {"available_time", until}};
}

// The stamp figure is raw JSON so that a row can send a number (3) or a string ("2"); both must
// appear on the button without quotes.
json visit(long long id, const std::string& created, const std::string& phone, json stamps) {
    return {
        {"id", id}, {"created", created}, {"customer", {{"phone_number", phone}}}, {"save_stamp", stamps}};
}

// Amount and points are raw JSON for the same reason as the stamps: 12000.5 and "9000" both have
// to come out as they were received.
json deal(long long id, const std::string& created, const std::string& phone, json amount, json points) {
    return {{"id", id},
            {"created", created},
            {"customer", {{"phone_number", phone}}},
            {"sales_amt", amount},
            {"deal_point", points}};
}

// The entries each kind's click tests work on, and the path that cancels or uses the first one.
json twoEntries(const QString& kind) {
    // The ids reappear in the request paths of kinds() and in the expected entries of the hand-on
    // test (17, 305, 401), so a change here has to be made there too.
    if (kind == "coupon")
        return json::array({coupon(17, "아메리카노"), coupon(18, "케이크")});
    if (kind == "visit")
        return json::array({visit(305, "c1", "01012345678", 1), visit(306, "c2", "01012345678", 2)});
    return json::array({deal(401, "c1", "01012345678", 1000, 50), deal(402, "c2", "01012345678", 2000, 100)});
}

// No event loop runs while a test function executes, and processEvents() alone does not carry out
// deleteLater() in that case. Sending the DeferredDelete events explicitly makes the release
// happen now, so a test can check it on the next line.
void releasePending() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

using testsupport::CoutCapture;

// One question as the window asked it, kept so that title and wording can be compared after the
// click has returned.
struct Question {
    QString title;
    QString text;
};

} // namespace

// Qt Test runs the private slots as tests, feeds each one the rows of its "_data" partner, and
// calls init() and cleanup() around each row. The members below are the state those slots share.
class ListWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // Questions in the order they were asked; its size also proves that a click asked exactly
    // once.
    QList<Question> asked;
    // Read at the moment a question is asked, not when the window is built, so a test may change
    // it at any time before the click.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    // Guarded pointers, because some windows delete themselves during the test. Those entries are
    // null by the time cleanup() deletes the rest.
    QList<QPointer<QWidget>> made;

    // Registration happens before the test's first check. A failing QVERIFY or QCOMPARE returns
    // from the test function at once, and cleanup() can still delete the window then. The token
    // set here is the one expected back as "Token tok-9" in the Authorization header.
    Made track(Made m) {
        made << m.window.data();
        m.window->setToken(QStringLiteral("tok-9"));
        return m;
    }

private slots:
    // A new server per row means its request list starts empty. Primary and backup both point at
    // it, so tests that do not care about the fallback need no second server. The answer is set
    // back to Yes because some tests switch it to No.
    void init() {
        server = std::make_unique<FakeServer>();
        api::set_server_urls({server->base_url(), server->base_url()});
        asked.clear();
        answer = QMessageBox::Yes;
        dialogs_answerer();
    }

    // The order matters: the answerer refers to this object and goes first, then the boxes are
    // closed while the windows that own them still exist, then the windows are deleted. The last
    // step carries out deletions still queued, so that they do not run in the middle of the next
    // row.
    void cleanup() {
        windows::set_answerer(std::nullopt);
        for (QMessageBox* box : testsupport::shown_boxes())
            box->close();
        for (const auto& w : made)
            delete w.data();
        made.clear();
        releasePending();
    }

    // Each row gives the entries and the expected title, button names, texts and grid places,
    // matched by index. Coupons fill two columns, so the third one (index 2) lands in column 0,
    // row 1; the savings use one column, so the index is the row.
    void buttons_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<json>("results");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<QPoint>>("cells"); // (column, row)

        QTest::newRow("three coupons, two a row")
            << "coupon"
            << json::array({coupon(17, "아메리카노"), coupon(18, "케이크", "2026-04-01T23:59:59.5+09:00"),
                            coupon(19, "free")})
            << "Coupon List" << QStringList{"pushSaveButton0", "pushSaveButton1", "pushSaveButton2"}
            << QStringList{"아메리카노", "케이크\n2026-04-01T23:59:59.5+09:00 까지", "free"}
            << QList<QPoint>{{0, 0}, {1, 0}, {0, 1}};
        // The second entry checks a short number and a string figure: "0101234" is grouped as
        // 010-1234, and the stamp count "2" loses its JSON quotes. The time is shown as sent, with
        // or without fraction and offset.
        QTest::newRow("two stamp savings, one a row")
            << "visit"
            << json::array({visit(305, "2026-03-05T07:08:09.123+09:00", "01012345678", 3),
                            visit(306, "2026-03-04T10:00:00", "0101234", "2")})
            << "Visit List" << QStringList{"pushCancelButton0", "pushCancelButton1"}
            << QStringList{"방문일시 : 2026-03-05T07:08:09.123+09:00\n전화번호 : 010-1234-5678\n적립스탬프 : "
                           "3",
                           "방문일시 : 2026-03-04T10:00:00\n전화번호 : 010-1234\n적립스탬프 : 2"}
            << QList<QPoint>{{0, 0}, {0, 1}};
        // Phone numbers are grouped from the end in fours: the twelve digits 010123456789 become
        // 0101-2345-6789 and eleven become 010-1234-5678. An empty number leaves its line in place
        // with nothing after the colon.
        QTest::newRow("point savings, numbers as received")
            << "deal"
            << json::array({deal(401, "2026-03-05T07:08:09Z", "010123456789", 12000.5, 600),
                            deal(402, "x", "", "9000", "450"), deal(403, "y", "01012345678", 1, 0)})
            << "적립 List"
            << QStringList{"pushPointCancelButton0", "pushPointCancelButton1", "pushPointCancelButton2"}
            << QStringList{"적립일시 : 2026-03-05T07:08:09Z\n전화번호 : 0101-2345-6789\n매출금액 : "
                           "12000.5\n적립포인트 : 600",
                           "적립일시 : x\n전화번호 : \n매출금액 : 9000\n적립포인트 : 450",
                           "적립일시 : y\n전화번호 : 010-1234-5678\n매출금액 : 1\n적립포인트 : 0"}
            << QList<QPoint>{{0, 0}, {0, 1}, {0, 2}};
        // An empty list is a normal result: the title and the grid must exist all the same, with a
        // count of 0 and no buttons.
        QTest::newRow("empty results")
            << "visit" << json::array() << "Visit List" << QStringList{} << QStringList{} << QList<QPoint>{};
    }

    // Finds the widgets by object name, as the names are part of what is tested. The number of
    // push buttons in the whole window is compared as well, so a surplus button fails even when
    // the expected ones are all correct.
    void buttons() {
        QFETCH(QString, kind);
        QFETCH(json, results);
        Made m = track(make(kind));
        m.window->add_button(results);

        QFETCH(QString, title);
        QCOMPARE(m.window->windowTitle(), title);
        QCOMPARE(*m.count, int(results.size()));
        auto* grid = m.window->findChild<QGridLayout*>(QStringLiteral("gridLayout"));
        QVERIFY(grid);
        QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(grid->horizontalSpacing(), 1);

        QFETCH(QStringList, names);
        QFETCH(QStringList, texts);
        QFETCH(QList<QPoint>, cells);
        QCOMPARE(m.window->findChildren<QPushButton*>().size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            auto* button = m.window->findChild<QPushButton*>(names[i]);
            QVERIFY2(button, qPrintable(names[i]));
            QCOMPARE(button->text(), texts[i]);
            QCOMPARE(button->minimumSize(), QSize(70, 70));
            QCOMPARE(
                button->styleSheet(),
                QStringLiteral("\nBorder-radius: 10px;\nbackground-color: rgb(255, 0, 0);\ncolor: rgb(255, "
                               "255, 255);\n\nfont-weight: bold;\n\n"));
            int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
            // The position is read back from the layout and not from pixel geometry, so the window
            // need not be shown for this check.
            grid->getItemPosition(grid->indexOf(button), &row, &column, &rowSpan, &columnSpan);
            QCOMPARE(QPoint(column, row), cells[i]);
            QCOMPARE(rowSpan, 1);
            QCOMPARE(columnSpan, 1);
        }
    }

    // What the server sent is what the button shows: "&" is no Alt shortcut, tags are no markup.
    void shownAsSent_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<json>("entry");
        QTest::addColumn<QString>("shown");
        QTest::newRow("coupon with &") << "coupon" << coupon(5, "커피&케이크") << "커피&케이크";
        // In a button text Qt draws "&&" as a single ampersand and takes a lone "&" as the mark of
        // a shortcut, so the name needs escaping for both characters to stay visible.
        QTest::newRow("coupon &&") << "coupon" << coupon(5, "&&") << "&&";
        QTest::newRow("coupon ending in &") << "coupon" << coupon(5, "A&") << "A&";
        QTest::newRow("coupon with tags and a time")
            << "coupon" << coupon(5, "<b>BIG</b>", "2026-04-01T23:59:59&x")
            << "<b>BIG</b>\n2026-04-01T23:59:59&x 까지";
        // The number is grouped by character position, whatever the characters are: the eleven
        // characters 0101&345678 become 010-1&34-5678. The stamp figure is a string here and keeps
        // its ampersand too.
        QTest::newRow("stamp saving with & everywhere")
            << "visit" << visit(305, "2026-03-05T07:08:09&a", "0101&345678", "&3")
            << "방문일시 : 2026-03-05T07:08:09&a\n전화번호 : 010-1&34-5678\n적립스탬프 : &3";
        QTest::newRow("point saving with & everywhere")
            << "deal" << deal(401, "&c", "&", "9&000", "<i>4</i>")
            << "적립일시 : &c\n전화번호 : &\n매출금액 : 9&000\n적립포인트 : <i>4</i>";
    }

    // Compares the accessible name instead of text(), because text() may hold the doubled
    // ampersands of the escaping. Qt derives that name from the button text with the shortcut
    // marks taken out, which is what a reader of the button sees.
    void shownAsSent() {
        QFETCH(QString, kind);
        QFETCH(json, entry);
        QFETCH(QString, shown);
        Made m = track(make(kind));
        m.window->add_button(json::array({entry}));
        auto* button = m.window->findChild<QPushButton*>(firstButton(kind));
        QVERIFY(button);
        QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(button);
        QVERIFY(seen);
        QCOMPARE(seen->text(QAccessible::Name), shown);
        // An empty key sequence means Qt found no Alt shortcut in the stored text, so no "&" from
        // the server was left unescaped.
        QVERIFY2(QKeySequence::mnemonic(button->text()).isEmpty(), qPrintable(button->text()));

        // The question names the coupon as sent too (the box itself shows it as plain text).
        m.window->show();
        // Answering No lets the click reach the question without a request being sent, as only the
        // question's wording matters here.
        answer = QMessageBox::No;
        button->click();
        QCOMPARE(asked.size(), 1);
        if (kind == "coupon")
            QCOMPARE(asked[0].text, QString::fromStdString(entry["name"].get<std::string>()) +
                                        QStringLiteral(" 쿠폰을 사용하시겠습니까?"));
    }

    // A line that mixes Hangul and Latin letters would be drawn partly in a fallback family with
    // other letter shapes and stroke weights; each button is drawn in one family, bold throughout.
    void oneFacePerButton_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<json>("entry");
        QTest::newRow("stamp saving time")
            << "visit" << visit(305, "2026-03-05T07:08:09.123+09:00", "01012345670", 1);
        QTest::newRow("point saving time")
            << "deal" << deal(401, "2026-03-05T07:08:09Z", "01012345670", 1000, 50);
        QTest::newRow("coupon time limit") << "coupon" << coupon(5, "쿠폰1", "2026-12-31T23:59:59");
        QTest::newRow("Latin coupon name") << "coupon" << coupon(5, "Free Latte 라떼");
    }

    // Lays the button's text out again in the button's own font and collects the family and style
    // of each glyph run. Characters taken from a fallback font form a run with a font of their
    // own, so more than one collected name means a mixed face.
    void oneFacePerButton() {
        QFETCH(QString, kind);
        QFETCH(json, entry);
        Made m = track(make(kind));
        m.window->add_button(json::array({entry}));
        m.window->show();
        // The window is shown first because the bold weight comes from the style sheet, which is
        // applied to the button's font when the widget is polished for display.
        QVERIFY(QTest::qWaitForWindowExposed(m.window));
        auto* button = m.window->findChild<QPushButton*>(firstButton(kind));
        QVERIFY(button);
        QVERIFY(QFontInfo(button->font()).bold());
        QString text = button->text();
        // A text layout handles one paragraph and does not break at a newline character. The line
        // separator gives the same line breaks without leaving a control character to be shaped as
        // a glyph.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(text, button->font());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(10000);
        layout.endLayout();
        QStringList faces;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont face = run.rawFont();
            // The style name is part of the key, so regular and bold of one family count as two
            // faces.
            const QString name = face.familyName() + " " + face.styleName();
            if (!faces.contains(name))
                faces << name;
        }
        QVERIFY2(faces.size() == 1, qPrintable(faces.join(", ")));
    }

    // The output column is the exact text expected on standard output while the button is built,
    // in the order it is written.
    void couponTimeLimit_data() {
        QTest::addColumn<json>("until");
        QTest::addColumn<QString>("text"); // empty: the building fails
        QTest::addColumn<std::string>("output");

        QTest::newRow("no limit") << json(nullptr) << "라떼" << std::string("라떼\n");
        // The button keeps the time untouched, while the printed trace shows it being reduced:
        // 2026-04-01T23:59:59.123456Z is cut to 2026-04-01T23:59:59 and then written with a space
        // as 2026-04-01 23:59:59. The name is printed before this and the finished button text
        // after it.
        QTest::newRow("limit shown as received")
            << json("2026-04-01T23:59:59.123456Z") << "라떼\n2026-04-01T23:59:59.123456Z 까지"
            << std::string("라떼\nstr_available_time\n2026-04-01T23:59:59\nmodified\n2026-04-01 23:59:59\n"
                           "라떼\n2026-04-01T23:59:59.123456Z 까지\n");
        // A space where the "T" belongs makes the time unreadable and add_button() throws. The
        // name has already been printed by then, so the output still holds that one line.
        QTest::newRow("unreadable limit") << json("2026-04-01 23:59:59") << "" << std::string("라떼\n");
    }

    // The capture starts after the window is built, so the comparison covers only what
    // add_button() writes. An empty expected text selects the branch that requires the exception.
    void couponTimeLimit() {
        QFETCH(json, until);
        QFETCH(QString, text);
        QFETCH(std::string, output);
        Made m = track(make("coupon"));
        CoutCapture out;
        if (text.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(api::ReadFailure,
                                     m.window->add_button(json::array({coupon(5, "라떼", until)})));
        } else {
            m.window->add_button(json::array({coupon(5, "라떼", until)}));
            QCOMPARE(m.window->findChild<QPushButton*>("pushSaveButton0")->text(), text);
        }
        QCOMPARE(out.text(), output);
    }

    // Shares the per-kind table with the test that acts on both entries; each of the two fetches
    // only the columns it needs.
    void noSendsNothing_data() { kinds(); }
    // After a No the window must be as it was: no request, no box, both entries counted and the
    // button still there.
    void noSendsNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, questionTitle);
        QFETCH(QString, questionText);
        Made m = track(make(kind));
        m.window->add_button(twoEntries(kind));
        answer = QMessageBox::No;
        m.window->findChild<QPushButton*>(firstButton(kind))->click();

        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, questionTitle);
        QCOMPARE(asked[0].text, questionText);
        QVERIFY(server->requests().empty());
        QVERIFY(testsupport::shown_boxes().isEmpty());
        QCOMPARE(*m.count, 2);
        // This window is not shown in the test, so isVisible() would be false for any button in
        // it. isHidden() tells whether the button itself was hidden.
        QVERIFY(!m.window->findChild<QPushButton*>(firstButton(kind))->isHidden());
    }

    // Both entries acted on: the exact requests, a completion box each, the buttons hidden, and the
    // window closed right after the last box, which stays on screen until it is answered.
    void everyEntryClosesTheWindow_data() { kinds(); }
    // The first click must leave the window open with one entry to go, the second must bring the
    // count to 0 and close it. The clicks return while the completion boxes are still on screen,
    // so both boxes can be examined together afterwards.
    void everyEntryClosesTheWindow() {
        QFETCH(QString, kind);
        QFETCH(QStringList, paths);
        QFETCH(QString, completionTitle);
        QFETCH(QStringList, completionTexts);
        Made m = track(make(kind));
        m.window->add_button(twoEntries(kind));
        // Without this the later check that the window is no longer visible would pass for a
        // window that had never been opened.
        m.window->show();
        // Answers are scripted by the path after the API prefix, whereas the recorded target
        // contains the prefix; the comparison further down adds "/api/v1/" for that reason.
        for (const QString& path : paths)
            server->on("POST", path.toStdString(), {200, R"({"state":"u"})"});

        auto* first = m.window->findChild<QPushButton*>(firstButton(kind));
        first->click();
        QVERIFY(first->isHidden());
        QCOMPARE(*m.count, 1);
        QVERIFY(m.window->isVisible());
        QCOMPARE(testsupport::shown_boxes().size(), 1);

        // Button names end in the entry's index, so dropping the last character and adding "1"
        // names the second button. This works only because the first name ends in the single digit
        // 0.
        auto* second = m.window->findChild<QPushButton*>(firstButton(kind).chopped(1) + "1");
        second->click();
        QCOMPARE(*m.count, 0);
        QVERIFY(!m.window->isVisible());

        const auto requests = server->requests();
        QCOMPARE(requests.size(), std::size_t(2));
        for (std::size_t i = 0; i < 2; ++i) {
            QCOMPARE(requests[i].method, std::string("POST"));
            QCOMPARE(QString::fromStdString(requests[i].target), "/api/v1/" + paths[int(i)]);
            QCOMPARE(requests[i].body, std::string());
            QCOMPARE(requests[i].header("Content-type"),
                     std::string("application/x-www-form-urlencoded; charset=UTF-8"));
            QCOMPARE(requests[i].header("Authorization"), std::string("Token tok-9"));
        }

        // The boxes are children of the window, and deleting a parent deletes its children. A
        // window released on closing would take the last completion box off the screen before
        // staff could read it.
        releasePending();
        QVERIFY2(m.window, "released while its last completion box is still open");
        const auto boxes = testsupport::shown_boxes();
        QCOMPARE(boxes.size(), 2);
        QStringList texts;
        for (QMessageBox* box : boxes) {
            QCOMPARE(box->windowTitle(), completionTitle);
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(box->parentWidget(), m.window.data());
            texts << box->text();
        }
        // Both lists are sorted because the order in which open boxes are reported is not part of
        // the check. For coupons the two texts differ, so each still has to appear once.
        texts.sort();
        QStringList expected = completionTexts;
        expected.sort();
        QCOMPARE(texts, expected);

        for (QMessageBox* box : boxes)
            box->button(QMessageBox::Ok)->click();
        // Two passes are made because the window's release may only be queued while the first pass
        // deals with the closed boxes; the second then carries it out.
        releasePending();
        releasePending();
        QVERIFY2(!m.window, "a closed list window is released once its boxes are gone");
    }

    // A cancel's row names the saving it took back (its history id and time) and, where a row of
    // this journal holds that history id, takes that row out of the day's totals. A row of the same
    // customer and figure that holds no id (another saving, or one answered at once) is never taken
    // for it: the totals stay and the cancel's row says so.
    void aCancelNamesTheSavingItTakesBack_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("savingKind");
        QTest::addColumn<long long>("figure");
        QTest::addColumn<QString>("figures");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("holdsId");
        QTest::addColumn<bool>("takenBack");
        // The journal kinds travel as plain integers, so the enum needs no registration with Qt as
        // a data column; the test casts them back.
        const int stamp = int(journal::Kind::StampSaving), point = int(journal::Kind::PointSaving);
        QTest::newRow("stamp") << "visit" << stamp << 1LL << "stamp_cnt=1"
                               << "pos_stamp_cancel/305" << 200 << true << true;
        // The saving's figure is the sales amount of 1000 while the cancel's own figure is the 50
        // points. Both appear in the cancel's server figures.
        QTest::newRow("point") << "deal" << point << 1000LL << "deal_point=50 sales_amt=1000"
                               << "pos_point_cancel/401" << 200 << true << true;
        QTest::newRow("same number and figure, no id: totals stay")
            << "visit" << stamp << 1LL << "stamp_cnt=1"
            << "pos_stamp_cancel/305" << 200 << false << false;
        // The journal row does hold the id here, so the cancel still names it, but a refused
        // cancel changes nothing on the server and the day's totals have to stay.
        QTest::newRow("refused") << "visit" << stamp << 1LL << "stamp_cnt=1"
                                 << "pos_stamp_cancel/305" << 409 << true << false;
    }
    // Writes a finished saving into a journal in a temporary directory, then cancels the matching
    // entry through the window and reads the day back. The journal runs on a clock the test
    // controls, which keeps both rows on 5 March 2026 whatever the real date is.
    void aCancelNamesTheSavingItTakesBack() {
        QFETCH(QString, kind);
        QFETCH(int, savingKind);
        QFETCH(long long, figure);
        QFETCH(QString, figures);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, holdsId);
        QFETCH(bool, takenBack);
        QTemporaryDir dir;
        const std::string created = "2026-03-05T07:08:09";
        std::tm local{};
        // Years count from 1900 and months from 0, so 126 and 2 mean March 2026. The -1 for
        // daylight saving lets mktime() work out which offset applies on that day.
        local.tm_year = 126, local.tm_mon = 2, local.tm_mday = 5, local.tm_hour = 7, local.tm_min = 8;
        local.tm_sec = 9, local.tm_isdst = -1;
        // The journal row begins two seconds before the time the server gives for the saving:
        // 07:08:07 against 07:08:09. The two therefore differ slightly, and the match has to come
        // from the history id.
        auto now = std::chrono::system_clock::from_time_t(std::mktime(&local)) - std::chrono::seconds(2);
        // The clock function refers to the local variable, so moving that variable forward later
        // also moves the journal's time.
        auto day = std::make_shared<journal::Journal>((dir.path() + "/QuorvelAssist.journal").toStdString(),
                                                      [&] { return now; });
        const auto saving = day->begin(journal::Kind(savingKind), "01012345678", figure);
        // The part of the path after the slash is the history id: "pos_stamp_cancel/305" gives
        // "id=305", the form the journal row stores.
        const std::string historyId = "id=" + path.section('/', 1).toStdString();
        day->finish(saving,
                    {journal::Server::Primary, 200, holdsId ? historyId : "",
                     kind == "deal" ? "deal_point=50" : "", "", journal::Outcome::Done, std::nullopt});
        // Puts the cancel three minutes after the saving, still on the same day, so that the two
        // rows have a clear order.
        now += std::chrono::minutes(3);

        Made m = track(make(kind));
        // The number handed over here is just "010", yet the cancel's row must show 010-****-5678.
        // The customer is thus taken from the entry that was clicked.
        m.window->keepJournal(day, QStringLiteral("010"));
        const json entries = kind == "visit" ? json::array({visit(305, created, "01012345678", 1)})
                                             : json::array({deal(401, created, "01012345678", 1000, 50)});
        m.window->add_button(entries);
        server->on("POST", path.toStdString(), {status, "{}"});
        m.window->findChild<QPushButton*>(firstButton(kind))->click();

        const std::vector<journal::Row> rows = day->day(2026, 3, 5);
        QCOMPARE(rows.size(), std::size_t(2));
        // The newest row comes first, so the front one is the cancel and the saving stands behind
        // it.
        const journal::Row& cancel = rows.front();
        QCOMPARE(cancel.phone_masked, std::string("010-****-5678"));
        QCOMPARE(cancel.figure, kind == "visit" ? 1LL : 50LL);
        QCOMPARE(QString::fromStdString(cancel.server_figures), figures);
        // With an id on record the text reads "id=305 saved_at=2026-03-05T07:08:09 row=" followed
        // by the saving's row number. The row part is left out when no row of the journal holds
        // the id, and it is present for a refused cancel as well.
        QCOMPARE(QString::fromStdString(cancel.server_ids),
                 QStringLiteral("id=") + path.section('/', 1) + QStringLiteral(" saved_at=") +
                     QString::fromStdString(created) +
                     (holdsId ? QStringLiteral(" row=") + QString::number(saving) : QString()));
        const journal::Totals sum = journal::totals(rows);
        QCOMPARE(sum.cancels, status == 200 ? 1 : 0);
        // One of the two sums is zero for either kind, so adding them gives one check for both: 1
        // stamp or 1000 in sales drops to 0 when the saving is taken back and stays otherwise.
        QCOMPARE(sum.stamps_saved + sum.sales_amount, takenBack ? 0 : figure);
        if (status == 200 && !holdsId)
            QVERIFY2(cancel.detail.find("합계 그대로") != std::string::npos, cancel.detail.c_str());
    }

    // Each kind opens beside the window that asked for it, on the side with room, tops aligned.
    void opensBesideTheAnchor_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("anchorAtRightEdge");
        QTest::newRow("coupons, room on the right") << "coupon" << false;
        QTest::newRow("stamp savings, anchor at the right edge") << "visit" << true;
        QTest::newRow("point savings, anchor at the right edge") << "deal" << true;
    }

    // The anchor is 300 wide and either ends exactly at the right screen edge, leaving no room
    // there, or starts 200 from the left. The list must then touch it on the side with room,
    // without a gap or an overlap.
    void opensBesideTheAnchor() {
        QFETCH(QString, kind);
        QFETCH(bool, anchorAtRightEdge);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget anchor;
        anchor.resize(300, 400);
        anchor.move(anchorAtRightEdge ? screen.x() + screen.width() - 300 : screen.x() + 200,
                    screen.y() + 100);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));

        Made m = track(make(kind));
        m.window->add_button(twoEntries(kind));
        // Called after the buttons are added, since the window's size follows its entries, and
        // before show(), so that it opens in its final place.
        m.window->placeBeside(&anchor);
        m.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m.window.data()));
        // Frame geometry includes the title bar and borders. Comparing the inner geometry would
        // let the decorations overlap the anchor or reach past the screen unnoticed.
        const QRect list = m.window->frameGeometry();
        const QRect beside = anchor.frameGeometry();
        QVERIFY2(screen.contains(list), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                       .arg(list.x())
                                                       .arg(list.y())
                                                       .arg(list.width())
                                                       .arg(list.height())));
        QCOMPARE(list.top(), beside.top());
        // Two entries fit: the window takes their size, and nothing scrolls.
        auto* area = m.window->findChild<QScrollArea*>();
        QVERIFY(area);
        QVERIFY(!area->verticalScrollBar()->isVisible());
        QVERIFY(!area->horizontalScrollBar()->isVisible());
        QCOMPARE(area->viewport()->size(), area->widget()->sizeHint());
        // Edges are computed as x plus width because QRect::right() returns one pixel less, for
        // historical reasons in Qt.
        if (anchorAtRightEdge)
            QCOMPARE(list.x() + list.width(), beside.x());
        else
            QCOMPARE(list.x(), beside.x() + beside.width());
    }

    // More entries than the screen holds: the window is cut to the screen beside the anchor and
    // scrolls; the wheel turned over the entries brings the last one into view, and it acts.
    void manyEntriesScrollWithinTheScreen_data() {
        // Ids start at 1000, so the last of 40 entries is 1039 and the last of 80 coupons is 1079;
        // the expected path proves that the button clicked was really the last one.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("lastPath");
        QTest::newRow("40 stamp savings") << "visit" << 40 << "pos_stamp_cancel/1039";
        QTest::newRow("40 point savings") << "deal" << 40 << "pos_point_cancel/1039";
        QTest::newRow("80 coupons, two a row") << "coupon" << 80 << "coupons/1079/use/";
    }

    // The anchor's top lies 300 below the screen's, which leaves too little height for the list at
    // that place. The frame still has to end up wholly on the screen, with a vertical bar and no
    // horizontal one.
    void manyEntriesScrollWithinTheScreen() {
        QFETCH(QString, kind);
        QFETCH(int, entries);
        QFETCH(QString, lastPath);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget anchor;
        anchor.resize(234, 462);
        anchor.move(screen.x() + 100, screen.y() + 300);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));

        json results = json::array();
        for (int i = 0; i < entries; ++i)
            results.push_back(kind == "coupon" ? coupon(1000 + i, "쿠폰" + std::to_string(i))
                              : kind == "visit"
                                  ? visit(1000 + i, "2026-03-05T07:08:09", "01012345678", 1)
                                  : deal(1000 + i, "2026-03-05T07:08:09", "01012345678", 1000, 50));
        Made m = track(make(kind));
        m.window->add_button(results);
        m.window->placeBeside(&anchor);
        m.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m.window.data()));
        const QRect frame = m.window->frameGeometry();
        QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                        .arg(frame.x())
                                                        .arg(frame.y())
                                                        .arg(frame.width())
                                                        .arg(frame.height())));

        auto* area = m.window->findChild<QScrollArea*>();
        QVERIFY(area);
        QVERIFY(area->verticalScrollBar()->isVisible());
        QVERIFY(!area->horizontalScrollBar()->isVisible());
        auto* last =
            m.window->findChild<QPushButton*>(firstButton(kind).chopped(1) + QString::number(entries - 1));
        QVERIFY(last);
        // Maps the button into the viewport's coordinates and asks for its whole rectangle, so a
        // last entry that is only partly scrolled in does not count as reached.
        const auto lastInView = [&] {
            const QRect at(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
            return area->viewport()->rect().contains(at);
        };
        // The last entry has to start out of view; otherwise the loop below would end at once and
        // prove nothing about scrolling.
        QVERIFY(!lastInView());

        // A wheel turned over the entries reaches the scroll area's viewport (the buttons ignore
        // it); the end-to-end test turns a real one.
        for (int turns = 0; turns < 200 && !lastInView(); ++turns) {
            QWidget* viewport = area->viewport();
            const QPoint centre = viewport->rect().center();
            QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }
        QVERIFY2(lastInView(), qPrintable(QStringLiteral("bar %1 of %2, last at %3, viewport %4")
                                              .arg(area->verticalScrollBar()->value())
                                              .arg(area->verticalScrollBar()->maximum())
                                              .arg(last->mapTo(area->viewport(), QPoint(0, 0)).y())
                                              .arg(area->viewport()->height())));

        // One default answer serves all three kinds, whatever path is requested; its state is the
        // one that marks a coupon as used.
        server->set_default({200, R"({"state":"u"})"});
        last->click();
        QCOMPARE(server->requests().size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(server->requests()[0].target), "/api/v1/" + lastPath);
        QVERIFY(last->isHidden());
    }

    // With no box open nothing holds the window back, so closing it is enough to have it deleted
    // at the next round of deferred deletions, even with both entries untouched.
    void closedByTheUserIsReleased() {
        Made m = track(make("visit"));
        m.window->add_button(twoEntries("visit"));
        m.window->show();
        QVERIFY(m.window->close());
        releasePending();
        QVERIFY(!m.window);
    }

    // A change a server took without a usable answer outlives this window: it is handed on to be
    // looked up again (by the assistant window), naming its entry and the customer listed. A change
    // with an answer, or none that reached a server, is settled already and handed nowhere.
    void anUnknownChangeIsHandedOnToBeWatched_data() {
        // The 5xx rows leave open whether the change was made and so expect a hand-on. The 409 row
        // is a clear refusal; its entry of 0 ends the test early, which is why its journal kind is
        // not looked at.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<long long>("entry"); // 0: nothing handed on
        QTest::addColumn<int>("journalKind");
        QTest::newRow("coupon: 503") << "coupon" << 503 << 17LL << int(journal::Kind::CouponUse);
        QTest::newRow("stamps: 524") << "visit" << 524 << 305LL << int(journal::Kind::StampCancel);
        QTest::newRow("points: 502") << "deal" << 502 << 401LL << int(journal::Kind::PointCancel);
        QTest::newRow("coupon: 409") << "coupon" << 409 << 0LL << 0;
    }

    // The journal is null on purpose: handing a change on must work without one. The customer's
    // number given in the same call is the one the handed-on record has to carry.
    void anUnknownChangeIsHandedOnToBeWatched() {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(long long, entry);
        QFETCH(int, journalKind);
        server->set_default({status, "{}"});
        Made m = track(make(kind));
        m.window->keepJournal(nullptr, QStringLiteral("01012345678"));
        std::vector<counter::Watch> handed;
        // The callback stands in for the assistant window. It collects the records in a local
        // list, so the test can count them as well as read them.
        m.window->watchWith([&](const counter::Watch& watch) { handed.push_back(watch); });
        m.window->add_button(twoEntries(kind));
        m.window->show();
        // Takes standard error for the duration of the click, so that lines written about the
        // failed request stay out of the test's own log.
        testsupport::CerrCapture err;
        m.window->findChild<QPushButton*>(firstButton(kind))->click();
        if (entry == 0) {
            QVERIFY(handed.empty());
            return;
        }
        QCOMPARE(handed.size(), std::size_t(1));
        QCOMPARE(handed[0].entry, entry);
        QCOMPARE(int(handed[0].kind), journalKind);
        QCOMPARE(handed[0].phone, std::string("01012345678"));
        // The primary server answered, if not usefully, so the record must say that it may have
        // received the change.
        QVERIFY(handed[0].primaryTook);
    }

    // "refused" stands for an address where the connection is turned down. In rows where both
    // servers are refused, the status and body are filler, as no request gets far enough to
    // receive them.
    void failures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("primary"); // "server", "refused"
        QTest::addColumn<QString>("backup");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("body");
        QTest::addColumn<QString>("boxTitle"); // empty: no box
        QTest::addColumn<bool>("used");
        QTest::addColumn<std::string>("output"); // the start of what standard output shows

        const std::string used = R"({"state":"u"})";
        // The primary is tried first and its failure is printed; the backup then answers and the
        // coupon counts as used. Staff see the ordinary completion box.
        QTest::newRow("coupon: primary silent, backup uses it")
            << "coupon"
            << "refused"
            << "server" << 200 << used << "쿠폰 사용 완료" << true << std::string("Unexpected error10: ");
        QTest::newRow("coupon: both silent") << "coupon"
                                             << "refused"
                                             << "refused" << 200 << used << "쿠폰 사용 요청 오류" << false
                                             << std::string("Unexpected error10: ");
        // A refusal; a 5xx is a change the server may have made, looked up first (change_test).
        QTest::newRow("coupon: status 400")
            << "coupon"
            << "server"
            << "server" << 400 << used << "쿠폰 사용 요청 오류" << false << std::string();
        // Any 2xx is the answer of a made change: read as a failure it would be used again.
        QTest::newRow("coupon: 409 with its reason")
            << "coupon"
            << "server"
            << "server" << 409 << std::string(R"({"detail":"이미 사용된 쿠폰입니다.\n<b>다시</b>"})")
            << "쿠폰 사용 요청 오류" << false << std::string();
        QTest::newRow("coupon: status 201 is used")
            << "coupon"
            << "server"
            << "server" << 201 << used << "쿠폰 사용 완료" << true << std::string();
        // A readable answer with another state is neither a success nor an error for the window:
        // no box, no output, and the coupon stays available.
        QTest::newRow("coupon: state other than u")
            << "coupon"
            << "server"
            << "server" << 200 << std::string(R"({"state":"n"})") << "" << false << std::string();
        // The coupon is used whatever the answer holds: shown as done, never left for a second use.
        QTest::newRow("coupon: no state is used") << "coupon"
                                                  << "server"
                                                  << "server" << 200 << std::string("{}") << "쿠폰 사용 완료"
                                                  << true << std::string("Unexpected error11: ");
        QTest::newRow("coupon: not JSON is used")
            << "coupon"
            << "server"
            << "server" << 200 << std::string("<html>") << "쿠폰 사용 완료" << true
            << std::string("Unexpected error11: ");
        // The answer is valid JSON but nested 100,000 arrays deep. The reader gives up past 64
        // levels with a message, and since the status was 200 the coupon still counts as used.
        QTest::newRow("coupon: 100,000-deep answer is used")
            << "coupon"
            << "server"
            << "server" << 200
            << std::string(R"({"state":)") + std::string(100000, '[') + std::string(100000, ']') + "}"
            << "쿠폰 사용 완료" << true
            << std::string("Unexpected error11: JSON nests deeper than 64 levels");
        QTest::newRow("stamps: primary silent")
            << "visit"
            << "refused"
            << "server" << 200 << std::string("{}") << "스탬프적립취소 완료" << true
            << std::string("Unexpected error10: ");
        // A cancel is judged by its status alone. The same unreadable body that makes a coupon
        // print an error produces no output here.
        QTest::newRow("stamps: body not read")
            << "visit"
            << "server"
            << "server" << 200 << std::string("<html>") << "스탬프적립취소 완료" << true << std::string();
        QTest::newRow("stamps: status 404")
            << "visit"
            << "server"
            << "server" << 404 << std::string("{}") << "스탬프적립취소 요청 오류" << false << std::string();
        QTest::newRow("points: both silent")
            << "deal"
            << "refused"
            << "refused" << 200 << std::string("{}") << "포인트적립취소 요청 오류" << false
            << std::string("Unexpected error10: ");
        QTest::newRow("points: status 400")
            << "deal"
            << "server"
            << "server" << 400 << std::string("{}") << "포인트적립취소 요청 오류" << false << std::string();
    }

    // Performs one click per row and checks the printed output, the box, the button and the count
    // together, so that a completed change and a failed one cannot be mixed up in any of them.
    void failures() {
        QFETCH(QString, kind);
        QFETCH(QString, primary);
        QFETCH(QString, backup);
        QFETCH(int, status);
        QFETCH(std::string, body);
        QFETCH(QString, boxTitle);
        QFETCH(bool, used);
        QFETCH(std::string, output);
        // The server still runs in these rows but is not addressed. The refused address uses a
        // port the helper supplies, so the connection fails quickly and does not wait for a
        // timeout.
        const std::string refused =
            "http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/api/v1/";
        api::set_server_urls({primary == "server" ? server->base_url() : refused,
                              backup == "server" ? server->base_url() : refused});
        server->set_default({status, body});

        Made m = track(make(kind));
        m.window->add_button(twoEntries(kind));
        m.window->show();
        CoutCapture out;
        auto* first = m.window->findChild<QPushButton*>(firstButton(kind));
        first->click();

        const std::string written = out.text();
        // Searching backwards from position 0 is a "starts with" test; the rest of the line
        // depends on the system's error text. An empty expectation matches anything, so the next
        // check asks separately for no output at all.
        QVERIFY2(written.rfind(output, 0) == 0, written.c_str());
        if (output.empty())
            QCOMPARE(written, std::string());
        else
            QCOMPARE(std::count(written.begin(), written.end(), '\n'), 1);
        const auto boxes = testsupport::shown_boxes();
        if (boxTitle.isEmpty()) {
            QVERIFY(boxes.isEmpty());
        } else {
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0]->windowTitle(), boxTitle);
            QCOMPARE(boxes[0]->parentWidget(), m.window.data());
            // No server reached: the change was not made, and the box says so instead of blaming
            // the server.
            const bool reached = primary == "server" || backup == "server";
            // The flow decides the wording when no server was reached: using a coupon has its own
            // text, and both kinds of cancel share one.
            const counter::Flow flow = kind == "coupon" ? counter::Flow::CouponUse : counter::Flow::Cancel;
            // A refusal: the server's own reason beneath the failure text, as plain text.
            const auto reason = status / 100 == 4 ? api::read_refusal_reason(body) : std::nullopt;
            if (!used)
                QCOMPARE(boxes[0]->text(),
                         reached ? counter::with_refusal_reason(counter::server_failure_text(), reason)
                                 : counter::no_answer_text(flow, true));
            // Plain text keeps tags in a server's reason, such as the "<b>" in the 409 row,
            // visible as characters and not applied as formatting.
            QCOMPARE(boxes[0]->textFormat(), Qt::PlainText);
        }
        QCOMPARE(first->isHidden(), used);
        QCOMPARE(*m.count, used ? 1 : 2);
        // Two entries were listed and one was clicked, so at least one is left and the window has
        // to stay open, even after a success.
        QVERIFY(m.window->isVisible());
    }

private:
    // The click on a list button runs straight through the question, so a real dialog would wait
    // there for a person. The callback records the question and returns the prepared answer at
    // once.
    void dialogs_answerer() {
        windows::set_answerer([this](const QString& title, const QString& text) {
            asked << Question{title, text};
            return answer;
        });
    }

    // The index 0 at the end is relied on by tests that swap it for another index to reach later
    // buttons.
    static QString firstButton(const QString& kind) {
        return kind == "coupon"  ? "pushSaveButton0"
               : kind == "visit" ? "pushCancelButton0"
                                 : "pushPointCancelButton0";
    }

    // The table of differences of the three kinds, for the first entry of twoEntries().
    static void kinds() {
        // The question columns serve the test that answers No; the paths and completion columns
        // serve the one that answers Yes to both entries, which is why those two are lists with
        // one item per entry.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("questionTitle");
        QTest::addColumn<QString>("questionText");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("completionTitle");
        QTest::addColumn<QStringList>("completionTexts");
        QTest::newRow("coupon") << "coupon"
                                << "쿠폰사용"
                                << "아메리카노 쿠폰을 사용하시겠습니까?"
                                << QStringList{"coupons/17/use/", "coupons/18/use/"} << "쿠폰 사용 완료"
                                << QStringList{"아메리카노쿠폰사용이 완료되었습니다.",
                                               "케이크쿠폰사용이 완료되었습니다."};
        // Time and stamp count come from the first of the two entries ("c1" and 1). The number
        // 01012345678 is masked in its middle group here, although the button itself shows it in
        // full.
        QTest::newRow("stamp saving")
            << "visit"
            << "스탬프 적립 취소"
            // The question names the entry beneath the question's own text: staff see which of
            // several look-alike entries they clicked, the number masked.
            << " 스탬프 적립을 취소하시겠습니까?\n\n방문일시 : c1\n전화번호 : 010-****-5678\n적립스탬프 : 1"
            << QStringList{"pos_stamp_cancel/305", "pos_stamp_cancel/306"} << "스탬프적립취소 완료"
            << QStringList{"스탬프적립취소가 완료되었습니다.", "스탬프적립취소가 완료되었습니다."};
        QTest::newRow("point saving")
            << "deal"
            << "포인트 적립 취소"
            << " 포인트 적립을 취소하시겠습니까?\n\n적립일시 : c1\n전화번호 : 010-****-5678\n매출금액 : "
               "1000\n적립포인트 : "
               "50"
            << QStringList{"pos_point_cancel/401", "pos_point_cancel/402"} << "포인트적립취소 완료"
            << QStringList{"포인트적립취소가 완료되었습니다.", "포인트적립취소가 완료되었습니다."};
    }
};

// The application object has to exist before any widget is created. The shorter time limits, one
// second to connect and five for a whole request, are set before the first test so that a server
// that does not respond holds up the run only briefly. The exit code is the result of the test
// run, nonzero when a test fails.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    base::set_timing({.connectTimeout = std::chrono::milliseconds(1000),
                      .requestTimeout = std::chrono::milliseconds(5000)});
    ListWindowTest tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "list_window_test.moc"
