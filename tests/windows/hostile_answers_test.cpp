// Hostile answers through the real windows and the recording server, one row each: markup and "&"
// in every text the server gives, numbers in every form a server may write them, nesting far past
// this API's three levels, an array where an object belongs, an empty object. Each row says what
// staff see (status line, captions, list buttons, boxes) and what is sent next.
#include "assistant_fixture.h"

#include "support/shown_boxes.h"
#include "windows/list_window.h"
#include "windows/message_boxes.h"

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

using assistant_test::Harness;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// One answer given to the server before the window opens. A script may name the same path twice:
// the tablet rows do so and expect the answers in list order, first a pending poll and then the
// confirmed one.
struct Scripted {
    std::string method;
    std::string path;
    int status = 200;
    std::string body;
};
using Script = QList<Scripted>;

} // namespace

// QTest keeps column values in QVariant, so both types need a metatype declaration. The macro
// specialises a template in the global namespace, which is why the unnamed namespace is closed
// before it and opened again after.
Q_DECLARE_METATYPE(json)
Q_DECLARE_METATYPE(Script)

namespace {

// Starts from the stamp store and changes only two members, so the bounds of 100 and 5000 points
// hold for all four combinations. With tablet false the number is typed by hand; with points true
// saving_method is 1 and amounts are entered instead of stamps.
json store(bool tablet, bool points) {
    json record = assistant_test::stamp_store();
    record["pos_use"] = tablet;
    record["saving_method"] = points ? 1 : 0;
    return record;
}

// List windows are looked for among the application's top-level widgets, not under the assistant's
// widget. Hidden ones are passed over, so a row that expects no window gets an empty list.
QList<windows::ListWindow*> listWindows() {
    QList<windows::ListWindow*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* list = qobject_cast<windows::ListWindow*>(w); list && list->isVisible())
            windows << list;
    return windows;
}

// A button's text as drawn: an accessible name is the text without its mnemonic markers, which is
// exactly what the button paints.
QStringList shownButtons() {
    // A text set as "A&&B" reads "A&B" here, while "A&B" would read "AB". A name from the server
    // that holds "&" therefore matches its row only if the marker was doubled when the button was
    // made.
    QStringList shown;
    for (windows::ListWindow* list : listWindows())
        for (QPushButton* button : list->findChildren<QPushButton*>())
            if (!button->isHidden())
                shown << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    return shown;
}

// text() returns the string as it was set, tags included, whether or not the box would render
// them. The comparison alone cannot tell plain from rich text, so answers() checks the format
// separately.
QStringList shownBoxes() {
    QStringList shown;
    for (QMessageBox* box : testsupport::shown_boxes())
        shown << box->windowTitle() + "|" + box->text();
    return shown;
}

// Opens and closes the same number of arrays, so the result is valid JSON at any depth: deep(3) is
// "[[[]]]".
std::string deep(int levels) {
    return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']');
}

// The look-up that precedes a point use. The 600 typed next lies below these 3000 remaining points
// and between the store's bounds of 100 and 5000, so none of the three figures stands in the way
// of the use.
const Scripted LOOKED_UP{"POST", "point_info/", 200, R"({"phone_number":"01012345678","rem_point":3000})"};
// The first send looks the number up and the second uses the points. Eight digits are enough for
// the number, since the request carries 010 in front of them: 12345678 goes out as 01012345678.
const QStringList POINT_USE{"use", "d:12345678", "send", "d:600", "send"};
const QString LOOKUP_SENT = "point_info/ phone_number=01012345678";
const QString USE_SENT = "point_using/ use_point=600&phone_number=01012345678&pos_yn=y";
const QString USED = "전화번호 : 01012345678\n600 정상 사용되었습니다.";
// The captions while the window still asks for a number. After a look-up that was read they are
// "사용할 포인트 :  | " instead, so this column shows which of the two stages the window is in.
const QString USE_CAPTIONS = "테블릿 전화번호 입력 후  | 요청조회 버튼 클릭";

} // namespace

// A data-driven test: QTest calls answers() once for each row of answers_data(), with init() and
// cleanup() around every row. A new case is normally a new row; only a new kind of staff action
// needs a new step name in answers().
class HostileAnswersTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Replies Yes to each question put through the answerer, so that a row does not stop at a
        // dialog nobody presses. cleanup() takes the answerer out again.
        windows::set_answerer([](const QString&, const QString&) { return QMessageBox::Yes; });
    }

    void cleanup() {
        windows::set_answerer(std::nullopt);
        // A failed QVERIFY or QCOMPARE returns from answers() at once, so leftovers are removed
        // here and not at its end. A box that stayed open would be counted among the next row's
        // boxes, and a list window among its buttons.
        for (QMessageBox* box : testsupport::shown_boxes())
            delete box;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<windows::ListWindow*>(w))
                delete w;
    }

    // Each row streams its eight values in the order of these columns. A value of the wrong type
    // or in the wrong place still compiles and is only noticed when the test runs.
    void answers_data() {
        QTest::addColumn<json>("record");
        QTest::addColumn<Script>("script");
        QTest::addColumn<QStringList>("steps"); // save, use, d:<digits>, send, yes (first list button), wait
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("captions");    // "label | label_2"; null: not looked at
        QTest::addColumn<QStringList>("buttons"); // the list buttons shown before "yes" (or at the end)
        QTest::addColumn<QStringList>("boxes");   // "title|text" of the boxes on screen at the end
        QTest::addColumn<QStringList>("sent");    // after the store check, "path body"

        const json stamps = store(false, false);
        const json points = store(false, true);
        const json tabletStamps = store(true, false);
        const json tabletPoints = store(true, true);
        const QStringList coupons{"use", "d:12345678", "send"};
        // The expected requests are "path body", so a look-up shows the number twice, once in the
        // path and once in the body. The use of a coupon has no body, and its line
        // "coupons/17/use/ " keeps the space at the end.
        const QString couponLookup = "coupons/01012345678 phone_number=01012345678";
        const QString couponsFound = "쿠폰조회 전화번호 : 01012345678";

        // Coupons.
        QTest::newRow("coupon names and time limit with markup and &")
            << stamps
            << Script{{"GET", "coupons/01012345678", 200,
                       R"({"count":2,"results":[{"id":17,"name":"<h1>BIG</h1>&Co","available_time":null},)"
                       R"({"id":18,"name":"<img src='/etc/x.png'>&&","available_time":"2026-12-31T23:59:59<b>+09</b>"}]})"},
                      {"POST", "coupons/17/use/", 200, R"({"state":"u"})"}}
            << coupons + QStringList{"yes"} << couponsFound << QString()
            << QStringList{"<h1>BIG</h1>&Co", "<img src='/etc/x.png'>&&\n2026-12-31T23:59:59<b>+09</b> 까지"}
            << QStringList{"쿠폰 사용 완료|<h1>BIG</h1>&Co쿠폰사용이 완료되었습니다."}
            << QStringList{couponLookup, "coupons/17/use/ "};
        // The id "17" must lead to the same use request as the number 17. Digits in quotes are
        // accepted; the rows that follow hold the ids that are not.
        QTest::newRow("coupon id as a string of digits")
            << stamps
            << Script{{"GET", "coupons/01012345678", 200,
                       R"({"count":1,"results":[{"id":"17","name":"라떼","available_time":null}]})"},
                      {"POST", "coupons/17/use/", 200, R"({"state":"u"})"}}
            << coupons + QStringList{"yes"} << couponsFound << QString() << QStringList{"라떼"}
            << QStringList{"쿠폰 사용 완료|라떼쿠폰사용이 완료되었습니다."}
            << QStringList{couponLookup, "coupons/17/use/ "};
        // A negative, a fraction, 2 to the power of 64 (one more than an unsigned 64-bit integer
        // holds), null, and a string that is more than digits. The id becomes part of the use
        // request's path, so the last one would alter where that request goes. Each row expects
        // the look-up as the sole request.
        for (const char* id : {"-17", "17.5", "18446744073709551616", "null", "\"17/../../stores/me\""})
            QTest::newRow(qPrintable(QString("coupon id %1: no window, nothing used").arg(id)))
                << stamps
                << Script{{"GET", "coupons/01012345678", 200,
                           std::string(R"({"count":1,"results":[{"id":)") + id +
                               R"(,"name":"라떼","available_time":null}]})"}}
                << coupons << couponsFound << QString() << QStringList{} << QStringList{}
                << QStringList{couponLookup};
        // The text has the shape of a time, but February 2026 has 28 days. The limit in the first
        // coupon row, by contrast, starts with a real date and time, and its odd tail is shown as
        // it came.
        QTest::newRow("coupon time limit on a day that does not exist")
            << stamps
            << Script{{"GET", "coupons/01012345678", 200,
                       R"({"count":1,"results":[{"id":17,"name":"라떼","available_time":"2026-02-31T10:00:00"}]})"}}
            << coupons << couponsFound << QString() << QStringList{} << QStringList{}
            << QStringList{couponLookup};
        // The count says 1, yet results is the coupon itself and not a list holding it. No window
        // opens, and the status still names the number that was looked up.
        QTest::newRow("coupon results an object, not an array")
            << stamps
            << Script{{"GET", "coupons/01012345678", 200, R"({"count":1,"results":{"id":17,"name":"라떼"}})"}}
            << coupons << couponsFound << QString() << QStringList{} << QStringList{}
            << QStringList{couponLookup};
        // With neither count nor results the status is expected to be empty, unlike the rows
        // above, which keep the looked-up number. The null captions after it mean that the
        // captions are not compared.
        QTest::newRow("coupon answer an empty object")
            << stamps << Script{{"GET", "coupons/01012345678", 200, "{}"}} << coupons << "" << QString()
            << QStringList{} << QStringList{} << QStringList{couponLookup};

        // Saving history.
        QTest::newRow("stamp history with markup and & in every text")
            << stamps
            << Script{{"GET", "pos_stamp/010", 200,
                       R"({"count":1,"results":[{"id":305,"created":"<b>2026</b>&amp;",)"
                       R"("customer":{"phone_number":"<i>0101</i>"},"save_stamp":"<u>3</u>"}]})"},
                      {"POST", "pos_stamp_cancel/305", 200, "{}"}}
            << QStringList{"save", "use", "yes"} << "적립내역조회" << QString()
            << QStringList{"방문일시 : <b>2026</b>&amp;\n전화번호 : <i>-0101-</i>\n적립스탬프 : <u>3</u>"}
            << QStringList{"스탬프적립취소 완료|스탬프적립취소가 완료되었습니다."}
            << QStringList{"pos_stamp/010 phone_number=010", "pos_stamp_cancel/305 "};
        // 3.0 is shown as 3. The 11 characters of the number are split 3-4-4, giving
        // 010-1234-5678; the same split turns "<i>0101</i>" of the row above into "<i>-0101-</i>".
        // No digits are typed before the history is asked for, so the request carries just 010.
        QTest::newRow("stamp history count as a whole float")
            << stamps
            << Script{{"GET", "pos_stamp/010", 200,
                       R"({"count":1,"results":[{"id":305,"created":"2026-03-05T07:08:09",)"
                       R"("customer":{"phone_number":"01012345678"},"save_stamp":3.0}]})"}}
            << QStringList{"save", "use"} << "적립내역조회" << QString()
            << QStringList{"방문일시 : 2026-03-05T07:08:09\n전화번호 : 010-1234-5678\n적립스탬프 : 3"}
            << QStringList{} << QStringList{"pos_stamp/010 phone_number=010"};
        // Each pair is a row name and the members that differ. One record lacks a usable stamp
        // count, the other has the number in an array where an object belongs; either is expected
        // to keep the whole list window away.
        const QList<std::pair<const char*, const char*>> unreadVisits{
            {"stamp history count null: no window",
             R"("customer":{"phone_number":"01012345678"},"save_stamp":null)"},
            {"stamp history customer an array: no window", R"("customer":["01012345678"],"save_stamp":1)"},
        };
        // The members are spliced into an open record, and "}]}" then closes the record, the
        // results array and the answer, so the JSON itself stays valid and only the types are
        // wrong.
        for (const auto& [name, members] : unreadVisits)
            QTest::newRow(name) << stamps
                                << Script{{"GET", "pos_stamp/010", 200,
                                           std::string(R"({"count":1,"results":[{"id":305,"created":"x",)") +
                                               members + "}]}"}}
                                << QStringList{"save", "use"} << "적립내역조회" << QString() << QStringList{}
                                << QStringList{} << QStringList{"pos_stamp/010 phone_number=010"};
        // History figures are for display, so the row expects them as sent: a negative, a
        // fraction, and a string of twenty nines that no 64-bit integer could hold. The number "&"
        // is not 11 characters long and stays unsplit.
        QTest::newRow("point history numbers as strings, fractions, negative and long")
            << points
            << Script{{"GET", "pos_point/010", 200,
                       R"({"count":2,"results":[{"id":401,"created":"2026-03-05T07:08:09",)"
                       R"("customer":{"phone_number":"01012345678"},"sales_amt":"9000","deal_point":-50},)"
                       R"({"id":402,"created":"2026-03-05T07:08:10","customer":{"phone_number":"&"},)"
                       R"("sales_amt":12000.5,"deal_point":"99999999999999999999"}]})"}}
            << QStringList{"save", "use"} << "적립내역조회" << QString()
            << QStringList{"적립일시 : 2026-03-05T07:08:09\n전화번호 : 010-1234-5678\n매출금액 : "
                           "9000\n적립포인트 : -50",
                           "적립일시 : 2026-03-05T07:08:10\n전화번호 : &\n매출금액 : 12000.5\n적립포인트 : "
                           "99999999999999999999"}
            << QStringList{} << QStringList{"pos_point/010 phone_number=010"};

        // Point use: the look-up.
        QTest::newRow("looked-up number and points with markup")
            << points
            << Script{{"POST", "point_info/", 200,
                       R"({"phone_number":"<b>010</b>&<img src=x>","rem_point":"3000"})"}}
            << QStringList{"use", "d:12345678", "send"}
            << "전화번호 : <b>010</b>&<img src=x>\n잔여포인트 : 3000"
            << "사용할 포인트 :  | " << QStringList{} << QStringList{} << QStringList{LOOKUP_SENT};
        // 3000.0 counts as the whole number 3000, and the window moves on to ask for the points to
        // use. The number is hyphenated here, while the longer text with markup in the row before
        // is shown unsplit.
        QTest::newRow("remaining points a whole float")
            << points
            << Script{{"POST", "point_info/", 200, R"({"phone_number":"01012345678","rem_point":3000.0})"}}
            << QStringList{"use", "d:12345678", "send"} << "전화번호 : 010-1234-5678\n잔여포인트 : 3000"
            << "사용할 포인트 :  | " << QStringList{} << QStringList{} << QStringList{LOOKUP_SENT};
        // The string "3000" is read in an earlier row, but a comma, markup or an array around the
        // same figure is not, nor is null or 2 to the power of 64. The window then keeps the typed
        // number in its status and stays at the number stage, so no use can follow from a balance
        // it could not read.
        for (const char* remaining :
             {"null", "18446744073709551616", "\"3,000\"", "\"<b>3000</b>\"", "[3000]"})
            QTest::newRow(qPrintable(QString("remaining points %1: not read").arg(remaining)))
                << points
                << Script{{"POST", "point_info/", 200,
                           std::string(R"({"phone_number":"01012345678","rem_point":)") + remaining + "}"}}
                << QStringList{"use", "d:12345678", "send"} << "사용 전화번호 : 01012345678" << USE_CAPTIONS
                << QStringList{} << QStringList{} << QStringList{LOOKUP_SENT};
        // Valid JSON with status 200, but the outermost value is an array, so there are no members
        // to look up. The outcome is the same as for a balance that does not read.
        QTest::newRow("look-up answer an array")
            << points << Script{{"POST", "point_info/", 200, "[]"}}
            << QStringList{"use", "d:12345678", "send"} << "사용 전화번호 : 01012345678" << USE_CAPTIONS
            << QStringList{} << QStringList{} << QStringList{LOOKUP_SENT};

        // Point use: a 200 answer is a use made, whatever its figure; never the failure box.
        const QList<std::pair<const char*, std::string>> usedAnswers{
            {"used points as a string", R"({"deal":[{"deal_point":"600"}]})"},
            {"used points a whole float", R"({"deal":[{"deal_point":600.0}]})"},
            {"used points a fraction: the typed figure", R"({"deal":[{"deal_point":600.5}]})"},
            {"used points null: the typed figure", R"({"deal":[{"deal_point":null}]})"},
            {"used points with markup: the typed figure", R"({"deal":[{"deal_point":"<b>9999</b>"}]})"},
            {"used points beyond 64 bits: the typed figure",
             R"({"deal":[{"deal_point":18446744073709551616}]})"},
            {"deal an object: the typed figure", R"({"deal":{"deal_point":600}})"},
            {"use answer an empty object: the typed figure", "{}"},
        };
        // Every row expects USED, because 600 was typed and the points are gone once the server
        // has answered 200. Where the answer holds another figure, such as 9999 in markup or
        // 600.5, the status must still say 600; showing a failure could lead staff to use the
        // points a second time.
        for (const auto& [name, body] : usedAnswers)
            QTest::newRow(name) << points << Script{LOOKED_UP, {"POST", "point_using/", 200, body}}
                                << POINT_USE << USED << QString() << QStringList{} << QStringList{}
                                << QStringList{LOOKUP_SENT, USE_SENT};
        // A copy, so that the other point rows keep their integer bounds.
        json looseBounds = points;
        looseBounds["min_use_point"] = 100.0;
        looseBounds["max_use_point"] = "5000";
        // The bounds come from the store record, not from an answer to a later request. As 100.0
        // and "5000" they must still admit 600, so the use goes out just as with integer bounds.
        QTest::newRow("store bounds a whole float and a string")
            << looseBounds
            << Script{LOOKED_UP, {"POST", "point_using/", 200, R"({"deal":[{"deal_point":600}]})"}}
            << POINT_USE << USED << QString() << QStringList{} << QStringList{}
            << QStringList{LOOKUP_SENT, USE_SENT};

        // Point saving by hand.
        QTest::newRow("saved points as whole float and string")
            << points
            << Script{{"POST", "point_saving/", 200,
                       R"({"deal":[{"deal_point":500.0,"deal_af_point":"3500"}]})"}}
            << QStringList{"save", "d:12345678", "send", "d:10000", "send"}
            << "500점 포인트 적립 완료 : 01012345678\n거래후잔여:3500" << QString() << QStringList{}
            << QStringList{}
            << QStringList{"point_saving/ sales_amt=10000&phone_number=01012345678&req_channel=pos"};

        // Tablet savings.
        QTest::newRow("tablet: id a string, pending poll with nulls, figures as strings")
            << tabletStamps
            << Script{{"POST", "pos_req_saving/", 200,
                       R"({"created":"2026-03-05T07:08:09<b>x</b>","id":"77"})"},
                      {"POST", "pos_saving/", 200,
                       R"({"phone_number":null,"use_yn":"n","stamp_cnt":null,"modified":"2026-03-05T07:08:10"})"},
                      {"POST", "pos_saving/", 200,
                       R"({"phone_number":"01012345678","use_yn":"y","stamp_cnt":"5","modified":"2026-03-05T07:08:15&"})"}}
            << QStringList{"save", "d:5", "send", "wait"} << "적립완료 2026-03-05 07:08:15\n010-****-5678 5개"
            << QString() << QStringList{} << QStringList{}
            << QStringList{"pos_req_saving/ count=5", "pos_saving/ id=77", "pos_saving/ id=77"};
        // The masked number keeps the first three and last four characters: 01012345678 becomes
        // 010-****-5678. "<b>0101</b>" is also 11 characters long, so the mask hides its digits
        // and leaves "<b>" and "</b>", which must appear as text.
        QTest::newRow("tablet: confirmed number with markup")
            << tabletStamps
            << Script{{"POST", "pos_req_saving/", 200, R"({"created":"2026-03-05T07:08:09","id":77})"},
                      {"POST", "pos_saving/", 200,
                       R"({"phone_number":"<b>0101</b>","use_yn":"y","stamp_cnt":5,"modified":"2026-03-05T07:08:15"})"}}
            << QStringList{"save", "d:5", "send", "wait"} << "적립완료 2026-03-05 07:08:15\n<b>-****-</b> 5개"
            << QString() << QStringList{} << QStringList{}
            << QStringList{"pos_req_saving/ count=5", "pos_saving/ id=77"};
        // Confirmed by the customer, the saving is done whatever its figures: never left unshown.
        QTest::newRow("tablet: confirmed with a stamp count that does not read")
            << tabletStamps
            << Script{{"POST", "pos_req_saving/", 200, R"({"created":"2026-03-05T07:08:09","id":77})"},
                      {"POST", "pos_saving/", 200,
                       R"({"phone_number":"01012345678","use_yn":"y","stamp_cnt":"5개","modified":"2026-03-05T07:08:15"})"}}
            << QStringList{"save", "d:5", "send", "wait"} << "적립완료 2026-03-05 07:08:15\n010-****-5678 5개"
            << QString() << QStringList{} << QStringList{}
            << QStringList{"pos_req_saving/ count=5", "pos_saving/ id=77"};
        // Neither null nor 1.5 is a whole number of points, so the status ends after the masked
        // number. The stamp row above can fall back on the 5 that was typed; here the typed 14000
        // is the sales amount and says nothing about points.
        QTest::newRow("tablet points: confirmed with figures that do not read")
            << tabletPoints
            << Script{{"POST", "req_point_saving/", 200, R"({"created":"2026-03-05T07:08:09","id":77})"},
                      {"POST", "cnf_point_saving/", 200,
                       R"({"phone_number":"01012345678","use_yn":"y","save_point":null,"deal_af_point":1.5,)"
                       R"("req_sales_amt":14000,"modified":"2026-03-05T07:08:15"})"}}
            << QStringList{"save", "d:14000", "send", "wait"} << "적립완료 2026-03-05 07:08:15\n010-****-5678"
            << QString() << QStringList{} << QStringList{}
            << QStringList{"req_point_saving/", "cnf_point_saving/ id=77"};
        // The id 77.0 must go out as id=77. The first poll has use_yn "n", so its nulls are no
        // error and polling goes on; the second has "y", and "700" and 1200.0 are shown as 700 and
        // 1200. That makes two polls in the expected requests.
        QTest::newRow("tablet points: id a whole float, pending nulls, figures in every form")
            << tabletPoints
            << Script{{"POST", "req_point_saving/", 200, R"({"created":"2026-03-05T07:08:09","id":77.0})"},
                      {"POST", "cnf_point_saving/", 200,
                       R"({"phone_number":null,"use_yn":"n","save_point":null,"deal_af_point":null,)"
                       R"("req_sales_amt":null,"modified":"2026-03-05T07:08:10"})"},
                      {"POST", "cnf_point_saving/", 200,
                       R"({"phone_number":"01012345678","use_yn":"y","save_point":"700","deal_af_point":1200.0,)"
                       R"("req_sales_amt":14000,"modified":"2026-03-05T07:08:15"})"}}
            << QStringList{"save", "d:14000", "send", "wait"}
            << "적립완료 2026-03-05 07:08:15\n010-****-5678 700점 거래후 1200점" << QString() << QStringList{}
            << QStringList{}
            << QStringList{"req_point_saving/", "cnf_point_saving/ id=77", "cnf_point_saving/ id=77"};

        // Last, as it ends a build that walks the tree recursively: nesting far past the cap.
        QTest::newRow("coupon results 100,000 arrays deep")
            << stamps
            << Script{{"GET", "coupons/01012345678", 200, R"({"count":1,"results":)" + deep(100000) + "}"}}
            << coupons << "" << QString() << QStringList{} << QStringList{} << QStringList{couponLookup};
    }

    // Scripts the server, opens the window on the row's store, plays the steps as clicks on the
    // real buttons and then compares what is shown and what was sent. The window and the server
    // are locals, so each row starts with new ones.
    void answers() {
        QFETCH(json, record);
        QFETCH(Script, script);
        QFETCH(QStringList, steps);
        Harness h;
        for (const Scripted& s : script)
            h.server.on(s.method, s.path, {s.status, s.body});
        auto w = h.open(record);
        // Polling every 5 ms puts about 30 polls into the 150 ms of quiet that the wait step looks
        // for. This has to come after the Harness is made, whose constructor sets the timing anew;
        // for the same reason the change does not reach the next row.
        assistant_test::change_timing([](base::Timing& timing) { timing.pollInterval = 5ms; });
        QStringList shown;
        bool shownBeforeYes = false;
        for (const QString& step : steps) {
            if (step == "save") {
                w->pushSaveButton->click();
            } else if (step == "use") {
                // This button has two uses in the rows: pressed first it starts a use, pressed
                // after "save" it asks for the saving history.
                w->pushUseButton->click();
            } else if (step.startsWith("d:")) {
                // "d:600" clicks pushButton_6, then pushButton_0 twice. Only digits may follow
                // "d:", as findChild returns null for a name that does not exist and the click
                // would go through it.
                for (const QChar d : step.mid(2))
                    w.widget->findChild<QPushButton*>(QStringLiteral("pushButton_") + d)->click();
            } else if (step == "send") {
                w->sendButton->click();
            } else if (step == "yes") {
                // The texts are read before the click, since the list window may be gone once its
                // button has done its work.
                shown = shownButtons();
                shownBeforeYes = true;
                // front() on an empty list is undefined, so a list window that did not open has to
                // fail the row here.
                QVERIFY(!listWindows().isEmpty());
                listWindows().front()->findChildren<QPushButton*>().front()->click();
            } else if (step == "wait") {
                // Counts the requests so far without the store check. Starting from -1, which no
                // count equals, the loop runs at least once. If the count is 1 at first and 3
                // after 150 ms, it waits another 150 ms and stops when it is still 3.
                const auto tasks = [&] { return assistant_test::sent_after_store_check(h.server).size(); };
                qsizetype before = -1;
                // Until no request has come for a while: the task ended with its result or its failure.
                while (before != tasks()) {
                    before = tasks();
                    assistant_test::run_loop_for(150ms);
                }
            }
        }
        // The flag, not an empty list, decides whether to read now: a window without shown buttons
        // before "yes" is a finding of its own and must not be replaced by what is on screen
        // later.
        if (!shownBeforeYes)
            shown = shownButtons();

        QFETCH(QString, status);
        QFETCH(QString, captions);
        QFETCH(QStringList, buttons);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, sent);
        QCOMPARE(w->status_label->text(), status);
        // Null and empty differ here: QString() in a row skips the comparison, while "" would
        // demand a particular text.
        if (!captions.isNull())
            QCOMPARE(w->label->text() + " | " + w->label_2->text(), captions);
        QCOMPARE(shown, buttons);
        QCOMPARE(shownBoxes(), boxes);
        QStringList requests = assistant_test::sent_after_store_check(h.server);
        // A point request to the tablet carries the local time of sending.
        for (QString& r : requests)
            if (r.startsWith("req_point_saving/"))
                r = "req_point_saving/";
        // The whole list is compared in order, so one request too many fails the row. This is what
        // proves that an unreadable id or balance led to no use.
        QCOMPARE(requests, sent);

        // Whatever came, the window's texts and every box are plain text.
        for (QLabel* label : w.widget->findChildren<QLabel*>())
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
        // Qt's default format, AutoText, draws a text that looks like markup as rich text, and the
        // comparisons above would pass all the same because text() returns the source. Hence the
        // format itself is checked, even in rows without markup.
        for (QMessageBox* box : testsupport::shown_boxes())
            QCOMPARE(box->textFormat(), Qt::PlainText);
    }
};

// Supplies main(). The class uses Q_OBJECT inside a .cpp file, so the code moc generates for it is
// included after the class; without it the test would not link.
QUORVEL_ASSISTANT_TEST_MAIN(HostileAnswersTest)
#include "hostile_answers_test.moc"
