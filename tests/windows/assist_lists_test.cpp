// The look-ups that open list windows: coupons on the send key in coupon use, saving history on the
// top-right button of a store without a homepage; their requests, windows, texts and failures.
#include "assistant_fixture.h"

#include "api/server_request.h"
#include "support/press_keys.h"
#include "support/shown_boxes.h"
#include "tidewheel/tidewheel.h"
#include "windows/list_window.h"
#include "windows/message_boxes.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

using assistant_test::CoutCapture;
using assistant_test::Harness;
using nlohmann::json;

Q_DECLARE_METATYPE(json)

namespace {

// Ids count up from 17, so coupons(2) holds 17 and 18. twoLookupsTwoWindows relies on the first id
// when it expects a request to coupons/17/use/. The null available_time stands for a coupon
// without a time limit; tests that need a limit overwrite that key.
json coupons(int n) {
    json results = json::array();
    for (int i = 0; i < n; ++i)
        results.push_back(
            {{"id", 17 + i}, {"name", "쿠폰" + std::to_string(i)}, {"available_time", nullptr}});
    return results;
}

// Entries run backwards by a day: visits(2) is dated 2026-03-05 and 2026-03-04. Keep n at 5 or
// less, since the sixth entry would get day 00. The times carry milliseconds and a UTC offset,
// unlike those of deals().
json visits(int n) {
    json results = json::array();
    for (int i = 0; i < n; ++i)
        results.push_back({{"id", 305 + i},
                           {"created", "2026-03-0" + std::to_string(5 - i) + "T07:08:09.123+09:00"},
                           {"customer", {{"phone_number", "0101234567" + std::to_string(i)}}},
                           {"save_stamp", i + 1}});
    return results;
}

// The times have neither fraction nor offset, so the point history is tested with the shorter
// form. The index is the last digit of the seconds, which keeps them valid up to n = 10. deals(2)
// has amounts 10000 and 20000 with points 500 and 1000.
json deals(int n) {
    json results = json::array();
    for (int i = 0; i < n; ++i)
        results.push_back({{"id", 401 + i},
                           {"created", "2026-03-05T07:08:0" + std::to_string(i)},
                           {"customer", {{"phone_number", "01099998888"}}},
                           {"sales_amt", 10000 * (i + 1)},
                           {"deal_point", 500 * (i + 1)}});
    return results;
}

// Any kind other than "coupon" and "stamp" falls through to the point entries, as in the other
// helpers that choose by kind, so a misspelt kind in a row tests the point history without
// complaint.
json entries(const QString& kind, int n) {
    return kind == "coupon" ? coupons(n) : kind == "stamp" ? visits(n) : deals(n);
}

// The path ends in a slash and the number is appended directly, giving for example coupons/010.
// The same string registers the answer at the test server and, behind /api/v1/, forms the expected
// request target.
std::string lookupPath(const QString& kind) {
    return kind == "coupon" ? "coupons/" : kind == "stamp" ? "pos_stamp/" : "pos_point/";
}

// The stamp store, or a point store for the point history: each history is looked up from its own
// saving mode.
json storeFor(const QString& kind) {
    // Coupon look-ups get saving_method 0 as well, so they run in the stamp store.
    json record = assistant_test::stamp_store();
    record["saving_method"] = kind == "point" ? 1 : 0;
    return record;
}

// The keys that type the number and look it up as staff do: coupons by the send key of the coupon
// mode, the saving history by the top-right button of the saving mode. The phone phase starts at
// "010"; any other number is typed after clearing it.
QString lookupKeys(const QString& kind, const QString& phone) {
    // For "01012345678" only "12345678" is typed, because the phase already shows "010". For "010"
    // nothing is left to type, and for an empty number "clear " stands alone; both leave a double
    // space in the key string, which press_keys has to accept.
    const QString typed = phone.startsWith("010") ? phone.mid(3) : "clear " + phone;
    return kind == "coupon" ? "use " + typed + " send" : "save " + typed + " use";
}

// Calls the window's look-up directly, without keys or a change of mode. The number is then the
// one the entry starts with, which is why the callers register their answers under "010". It also
// lets the point history run in a stamp store.
void lookup(windows::AssistMainWindow& w, const QString& kind) {
    if (kind == "coupon")
        w.couponLookup();
    else if (kind == "stamp")
        w.stampHistory();
    else
        w.pointHistory();
}

// The result is null when no window of that kind is open, and the tests for failures and empty
// answers check exactly that. It shows the latest window only; an older one that is still open is
// found through listWindows().
windows::ListWindow* handle(windows::AssistMainWindow& w, const QString& kind) {
    if (kind == "coupon")
        return w.coupon_list;
    if (kind == "stamp")
        return w.visit_list;
    return w.deal_list;
}

// Reads through the handle without a null check, so call it only after handle() was verified. The
// count is a differently named member in each window class, hence the choice by kind.
int countOf(windows::AssistMainWindow& w, const QString& kind) {
    if (kind == "coupon")
        return w.coupon_list->COUPON_COUNT;
    if (kind == "stamp")
        return w.visit_list->VISIT_COUNT;
    return w.deal_list->POINT_COUNT;
}

// Counts windows independently of the main window's handles, hidden ones included, so it also
// reveals a window that was created but never stored in a handle, or that was left behind after a
// failure.
QList<windows::ListWindow*> listWindows() {
    QList<windows::ListWindow*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* list = qobject_cast<windows::ListWindow*>(w))
            windows << list;
    return windows;
}

// Runs the program's pump (which also delivers deferred deletions) until done holds or 5 s passed.
bool pump_until(const std::function<bool()>& done) {
    // The cast result is dereferenced at once, so a TidewheelApp must already be the running
    // application.
    auto& app = *dynamic_cast<tidewheel::TidewheelApp*>(wxApp::GetInstance());
    bool met = false;
    // The coroutine reaches its captures through the closure object, so the lambda has to stay a
    // named local that outlives the loop run; calling a temporary lambda here would leave the
    // coroutine with dangling captures after its first suspension.
    auto stopper = [&]() -> loop::TaskBody {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The condition is tested before the clock, so one that becomes true right at the deadline
        // still counts as met. The short sleep hands control back to the loop, without which the
        // deletions being waited for could not run.
        while (!(met = done()) && std::chrono::steady_clock::now() < deadline)
            co_await loop::sleep_for(std::chrono::milliseconds(1));
        app.ExitMainLoop();
    };
    loop::create_task(app.loop, stopper());
    // The flag is cleared before each run because this loop is started again and again in one
    // process: closedWindowsAreReleased enters it twenty times.
    app.exiting = false;
    app.MainLoop();
    return met;
}

// The data functions call this before adding their own columns, so the kind is the first value
// streamed into each of their rows. QFETCH finds it by the name "kind".
void kindColumn() {
    QTest::addColumn<QString>("kind");
}

} // namespace

// A slot with a matching _data function runs once per row. Each run builds its own Harness, so
// registered answers, recorded requests and the main window do not carry over from row to row;
// what lives outside the Harness is reset in cleanup().
class AssistListsTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;

private slots:
    // Qt Test calls this after each row, also after a failed one, where QCOMPARE or QVERIFY has
    // left the test function early. Without it an answerer, an open box or a list window would
    // spill into the next row and upset its counts.
    void cleanup() {
        windows::set_answerer(std::nullopt);
        for (QMessageBox* box : testsupport::shown_boxes())
            box->close();
        // The windows are deleted outright instead of closed, because a deletion on close may wait
        // for an event loop that is not running here. listWindows() returns its own list, so
        // deleting does not disturb the iteration.
        qDeleteAll(listWindows());
    }

    // Three kinds times three numbers make nine rows: an empty number, the bare prefix and a full
    // number.
    void requests_data() {
        kindColumn();
        QTest::addColumn<QString>("phone");
        for (const char* kind : {"coupon", "stamp", "point"})
            for (const char* phone : {"", "010", "01012345678"})
                QTest::newRow(qPrintable(QString("%1, number \"%2\"").arg(kind, phone))) << kind << phone;
    }

    // The number is sent as it stands, in the path and in the body, without any length check.
    void requests() {
        QFETCH(QString, kind);
        QFETCH(QString, phone);
        Harness h;
        auto w = h.open(storeFor(kind));
        // Drops whatever opening the window sent, so that the size check below counts the look-up
        // alone.
        h.server.clear_requests();
        // A count of 0 keeps a list window from opening; this test is about the request only.
        h.server.on("GET", lookupPath(kind) + phone.toStdString(), {200, R"({"count":0,"results":[]})"});
        QCOMPARE(testsupport::press_keys(w.widget.get(), lookupKeys(kind, phone)), QString());

        const auto requests = h.server.requests();
        // Has to come before the element checks, since requests[0] does not exist when nothing was
        // sent.
        QCOMPARE(requests.size(), std::size_t(1));
        QCOMPARE(requests[0].method, std::string("GET"));
        // With an empty number the target ends in the slash, as in /api/v1/coupons/.
        QCOMPARE(requests[0].target, "/api/v1/" + lookupPath(kind) + phone.toStdString());
        // The number travels a second time as a form body, although the method is GET; for an
        // empty number the body is still "phone_number=".
        QCOMPARE(requests[0].body, "phone_number=" + phone.toStdString());
        QCOMPARE(requests[0].header("Content-type"),
                 std::string("application/x-www-form-urlencoded; charset=UTF-8"));
        QCOMPARE(requests[0].header("Authorization"), std::string("Token tok-1234"));
        // Confirms that the keys typed the intended number, and that the look-up leaves it in the
        // entry.
        QCOMPARE(w->entry.PHONE_NUMBER(), phone);
    }

    // The coupon status line repeats the number looked up, while both histories share one fixed
    // text and differ in the window title.
    void found_data() {
        kindColumn();
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title");
        QTest::newRow("coupon") << "coupon"
                                << "쿠폰조회 전화번호 : 01012345678"
                                << "Coupon List";
        QTest::newRow("stamp") << "stamp"
                               << "적립내역조회"
                               << "Visit List";
        QTest::newRow("point") << "point"
                               << "적립내역조회"
                               << "적립 List";
    }

    void found() {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(QString, title);
        Harness h;
        auto w = h.open(storeFor(kind));
        // "count" says 5; the buttons follow "results".
        const json answer = {{"count", 5}, {"results", entries(kind, 2)}};
        h.server.on("GET", lookupPath(kind) + "01012345678", {200, answer.dump()});
        // Starts after the window is open, so output from opening it is not mixed into the exact
        // comparison below.
        CoutCapture out;
        QCOMPARE(testsupport::press_keys(w.widget.get(), lookupKeys(kind, "01012345678")), QString());

        QCOMPARE(w->status_label->text(), status);
        windows::ListWindow* list = handle(*w.window, kind);
        QVERIFY(list);
        // Together with the handle check this shows that the look-up made one window and that it
        // is the one stored.
        QCOMPARE(listWindows().size(), 1);
        QVERIFY(list->isVisible());
        QVERIFY(list->isWindow());
        QCOMPARE(list->windowTitle(), title);
        QCOMPARE(list->TOKEN, QStringLiteral("tok-1234"));
        // Two results give two buttons, although the answer claims a count of 5.
        QCOMPARE(list->findChildren<QPushButton*>().size(), 2);
        QCOMPARE(countOf(*w.window, kind), 2);
        const bool onTop = list->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        // Only the coupon list is expected to stay on top; the two histories must not have the
        // flag.
        QCOMPARE(onTop, kind == "coupon");
        if (kind == "coupon") {
            QCOMPARE(list->windowFlags(), w->windowFlag | Qt::WindowStaysOnTopHint);
            // The coupon look-up prints the parsed answer on one line, then the "count" value as
            // sent (5, not 2), then a name for each result.
            QCOMPARE(out.text(), json::parse(answer.dump()).dump() + "\n5\n쿠폰0\n쿠폰1\n");
        } else {
            QCOMPARE(out.text(), std::string());
        }
    }

    // The -1 row shows that the test for an empty answer is "not above zero" rather than "equal to
    // zero".
    void nothingFound_data() {
        kindColumn();
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("status");
        QTest::newRow("coupon, count 0") << "coupon" << 0 << "전화번호 : 0101234 보유 쿠폰이 없습니다.";
        QTest::newRow("coupon, count -1") << "coupon" << -1 << "전화번호 : 0101234 보유 쿠폰이 없습니다.";
        QTest::newRow("stamp, count 0") << "stamp" << 0 << "스탬프 적립내역이 없습니다.";
        QTest::newRow("point, count 0") << "point" << 0 << "포인트 적립내역이 없습니다.";
    }

    // "count" decides, whatever "results" holds.
    void nothingFound() {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(QString, status);
        Harness h;
        auto w = h.open(storeFor(kind));
        // Two usable entries accompany the count, so a look-up that judged by "results" would open
        // a window and fail the checks below.
        h.server.on("GET", lookupPath(kind) + "0101234",
                    {200, json{{"count", count}, {"results", entries(kind, 2)}}.dump()});
        QCOMPARE(testsupport::press_keys(w.widget.get(), lookupKeys(kind, "0101234")), QString());
        QCOMPARE(w->status_label->text(), status);
        QVERIFY(!handle(*w.window, kind));
        // The null handle alone would not notice a window that was built and then forgotten.
        QVERIFY(listWindows().isEmpty());
    }

    // The journal's menu item names its shortcut once (the menu adds it), and the window it opens
    // lies beside the keypad, not over it.
    void theJournalOpensBesideTheKeypadFromItsMenuItem() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        // The window has to be on screen first, because its frame geometry is compared with the
        // journal's at the end.
        QVERIFY(assistant_test::show_active(w));
        QAction* journal = nullptr;
        // The item is found by its shortcut, so that its text can be checked separately: it must
        // not contain the key name.
        for (QAction* action : w.widget->actions())
            if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_J))
                journal = action;
        QVERIFY(journal);
        QCOMPARE(journal->text(), QStringLiteral("오늘의 기록"));
        journal->trigger();
        QWidget* shown = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle() == QStringLiteral("적립·사용 기록"))
                shown = top;
        QVERIFY(shown);
        QVERIFY(!shown->frameGeometry().intersects(w.widget->frameGeometry()));
        // Being beside the keypad is not enough; the whole frame must also fit the usable area of
        // the keypad's screen, so the test needs a display with room next to the keypad.
        QVERIFY(w.widget->screen()->availableGeometry().contains(shown->frameGeometry()));
    }

    void countWithoutResultsOpensAnEmptyWindow_data() {
        kindColumn();
        QTest::newRow("coupon") << "coupon";
        QTest::newRow("stamp") << "stamp";
        QTest::newRow("point") << "point";
    }

    // The reverse of nothingFound: a positive count opens the window even though there is nothing
    // to list, and the window's own count then comes from "results", giving 0 instead of 3.
    void countWithoutResultsOpensAnEmptyWindow() {
        QFETCH(QString, kind);
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        h.server.on("GET", lookupPath(kind) + "010", {200, R"({"count":3,"results":[]})"});
        lookup(*w.window, kind);
        windows::ListWindow* list = handle(*w.window, kind);
        QVERIFY(list);
        QVERIFY(list->isVisible());
        QVERIFY(list->findChildren<QPushButton*>().isEmpty());
        QCOMPARE(countOf(*w.window, kind), 0);
    }

    // Each look-up opens its own window; the older one keeps working on its own count.
    void twoLookupsTwoWindows() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        h.server.on("GET", "coupons/01012345678", {200, json{{"count", 2}, {"results", coupons(2)}}.dump()});
        h.server.on("POST", "coupons/17/use/", {200, R"({"state":"u"})"});
        // Answers each question with Yes, so the click on a coupon below goes through without a
        // box waiting for input.
        windows::set_answerer([](const QString&, const QString&) { return QMessageBox::Yes; });

        QCOMPARE(testsupport::press_keys(w.widget.get(), lookupKeys("coupon", "01012345678")), QString());
        // Guarded pointers turn null if the second look-up destroys the first window, so the check
        // below fails cleanly instead of touching a deleted object.
        QPointer<windows::CouponList> first = w->coupon_list;
        // One more press is enough, as the coupon mode and the typed number are still in place
        // after the first look-up.
        QCOMPARE(testsupport::press_keys(w.widget.get(), "send"), QString());
        QPointer<windows::CouponList> second = w->coupon_list;
        QVERIFY(first && second && first != second);
        QVERIFY(first->isVisible() && second->isVisible());

        // Both windows have a button of this name, so the search starts at one window. Button 0
        // belongs to the first result, id 17. Using it takes the first window from 2 to 1, while
        // the second stays at 2.
        first->findChild<QPushButton*>("pushSaveButton0")->click();
        QCOMPARE(first->COUPON_COUNT, 1);
        QCOMPARE(second->COUPON_COUNT, 2);
        QVERIFY(!second->findChild<QPushButton*>("pushSaveButton0")->isHidden());
        QCOMPARE(h.server.requests().back().target, std::string("/api/v1/coupons/17/use/"));
    }

    void failures_data() {
        // No server reached: staff read that, not a customer without entries.
        const QString NOT_LOOKED_UP = QStringLiteral("서버에 연결하지 못했습니다.\n조회하지 못했습니다.");
        kindColumn();
        QTest::addColumn<QString>("primary"); // "server" or "refused"
        QTest::addColumn<QString>("backup");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("body");
        QTest::addColumn<QString>("statusText"); // the status line afterwards
        QTest::addColumn<QString>("boxTitle");   // empty: no box
        QTest::addColumn<bool>("window");
        QTest::addColumn<std::string>("line"); // the start of a line on standard output; empty: none at all

        const std::string two = json{{"count", 2}, {"results", coupons(2)}}.dump();
        const std::string twoVisits = json{{"count", 2}, {"results", visits(2)}}.dump();
        const std::string twoDeals = json{{"count", 2}, {"results", deals(2)}}.dump();
        const QString before = "before";
        const QString couponFound = "쿠폰조회 전화번호 : 010";
        // Only the second coupon is damaged, so the rows show that one unreadable entry prevents
        // the whole window, not just its own button. This value is a date without a time.
        json badTime = coupons(2);
        badTime[1]["available_time"] = "2026-04-01";
        // The form is right here but February has no 31st, so a check of the format alone would
        // let it pass.
        json impossibleTime = coupons(2);
        impossibleTime[1]["available_time"] = "2026-02-31T07:08:09";
        // Far under the answer size cap; walked recursively it would end the program.
        const std::string deep =
            R"({"count":1,"results":[],"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
        // The second visit keeps its customer object but loses the number inside it.
        json noPhone = visits(2);
        noPhone[1]["customer"].erase("phone_number");

        // The backup's answer opens the window as usual, yet the failed first attempt still leaves
        // its line on standard output.
        QTest::newRow("coupon: primary silent")
            << "coupon"
            << "refused"
            << "server" << 200 << two << couponFound << "" << true << std::string("Unexpected error7: ");
        // The status and body of this row are never delivered; they fill the columns only.
        QTest::newRow("coupon: both silent")
            << "coupon"
            << "refused"
            << "refused" << 200 << two << NOT_LOOKED_UP << "" << false << std::string("Unexpected error7: ");
        // An answer with an error status is not treated as a silent server: a box appears, nothing
        // is printed and the status line keeps its old text.
        QTest::newRow("coupon: status 500")
            << "coupon"
            << "server"
            << "server" << 500 << two << before << "쿠폰 조회 요청 오류" << false << std::string();
        QTest::newRow("coupon: not JSON") << "coupon"
                                          << "server"
                                          << "server" << 200 << std::string("<html>") << before << "" << false
                                          << std::string("Unexpectedbbb error8: ");
        // Compare with the next row: a missing "count" fails before the status line is set, a
        // missing "results" only afterwards. The status text therefore tells how far the look-up
        // got.
        QTest::newRow("coupon: no count") << "coupon"
                                          << "server"
                                          << "server" << 200 << std::string(R"({"results":[]})") << before
                                          << "" << false << std::string("Unexpectedbbb error8: ");
        QTest::newRow("coupon: no results") << "coupon"
                                            << "server"
                                            << "server" << 200 << std::string(R"({"count":1})") << couponFound
                                            << "" << false << std::string("Unexpectedbbb error8: ");
        QTest::newRow("coupon: time limit unreadable")
            << "coupon"
            << "server"
            << "server" << 200 << json{{"count", 2}, {"results", badTime}}.dump() << couponFound << ""
            << false << std::string("Unexpectedbbb error8: ");
        QTest::newRow("coupon: time limit on a day that does not exist")
            << "coupon"
            << "server"
            << "server" << 200 << json{{"count", 2}, {"results", impossibleTime}}.dump() << couponFound << ""
            << false << std::string("Unexpectedbbb error8: ");
        QTest::newRow("coupon: 100,000-deep answer")
            << "coupon"
            << "server"
            << "server" << 200 << deep << before << "" << false
            << std::string("Unexpectedbbb error8: JSON nests deeper than 64 levels");
        QTest::newRow("stamp: 100,000-deep answer")
            << "stamp"
            << "server"
            << "server" << 200 << deep << before << "" << false
            << std::string("Unexpected error9 홈페이지미사용2: JSON nests deeper than 64 levels");
        // Unlike coupons and points, the stamp history moves on to the backup without printing
        // anything.
        QTest::newRow("stamp: primary silent, no line") << "stamp"
                                                        << "refused"
                                                        << "server" << 200 << twoVisits << "적립내역조회"
                                                        << "" << true << std::string();
        QTest::newRow("stamp: status 404")
            << "stamp"
            << "server"
            << "server" << 404 << twoVisits << before << "스탬프 적립 요청 오류" << false << std::string();
        QTest::newRow("stamp: entry without a number")
            << "stamp"
            << "server"
            << "server" << 200 << json{{"count", 2}, {"results", noPhone}}.dump() << "적립내역조회"
            << "" << false << std::string("Unexpected error9 홈페이지미사용2: ");
        QTest::newRow("point: primary silent")
            << "point"
            << "refused"
            << "server" << 200 << twoDeals << "적립내역조회"
            << "" << true << std::string("Unexpected error 홈페이지미사용 포인트1: ");
        QTest::newRow("point: both silent") << "point"
                                            << "refused"
                                            << "refused" << 200 << twoDeals << NOT_LOOKED_UP << "" << false
                                            << std::string("Unexpected error 홈페이지미사용 포인트1: ");
        // The point history shows the same box title as the stamp history, so the expected text is
        // deliberately identical to that of the stamp row for status 404.
        QTest::newRow("point: status 500, the stamp title")
            << "point"
            << "server"
            << "server" << 500 << twoDeals << before << "스탬프 적립 요청 오류" << false << std::string();
        // The body parses as JSON, but it is an array, so the look-up fails on reading "count"
        // from it.
        QTest::newRow("point: not JSON") << "point"
                                         << "server"
                                         << "server" << 200 << std::string("[1,2]") << before << "" << false
                                         << std::string("Unexpected error9 홈페이지미사용2: ");
    }

    void failures() {
        QFETCH(QString, kind);
        QFETCH(QString, primary);
        QFETCH(QString, backup);
        QFETCH(int, status);
        QFETCH(std::string, body);
        QFETCH(QString, statusText);
        QFETCH(QString, boxTitle);
        QFETCH(bool, window);
        QFETCH(std::string, line);
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        // A marker that no look-up writes, so the rows expecting "before" prove that the status
        // line was left alone.
        w->status_label->setText("before");
        h.server.on("GET", lookupPath(kind) + "010", {status, body});
        const std::string refused =
            "http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/api/v1/";
        // Set after the window has been opened, so that only the look-up meets the refused
        // address. The order matters: the first entry is the primary server, the second the
        // backup.
        api::set_server_urls({primary == "server" ? h.server.base_url() : refused,
                              backup == "server" ? h.server.base_url() : refused});
        CoutCapture out;
        lookup(*w.window, kind);

        QCOMPARE(w->status_label->text(), statusText);
        QCOMPARE(listWindows().size(), window ? 1 : 0);
        // A failure halfway through the entries must leave the handle empty as well, not pointing
        // to a half-filled window.
        QCOMPARE(bool(handle(*w.window, kind)), window);
        const auto boxes = testsupport::shown_boxes();
        QCOMPARE(boxes.size(), boxTitle.isEmpty() ? 0 : 1);
        if (!boxTitle.isEmpty()) {
            QCOMPARE(boxes[0]->windowTitle(), boxTitle);
            QCOMPARE(boxes[0]->text(), counter::server_failure_text());
            QCOMPARE(boxes[0]->parentWidget(), w.widget.get());
        }
        if (line.empty()) {
            QCOMPARE(out.text(), std::string());
        } else {
            // The added line break lets a match at the very start of the output count as the start
            // of a line, and keeps the expected text from matching in the middle of one.
            const std::string text = "\n" + out.text();
            QVERIFY2(text.find("\n" + line) != std::string::npos, out.text().c_str());
        }
    }

    // The top-right button of the expanded saving modes opens the history of the store's kind.
    void historyFromTheTopRightButton_data() {
        QTest::addColumn<int>("savingMethod");
        QTest::addColumn<QString>("kind");
        QTest::newRow("stamp store") << 0 << "stamp";
        QTest::newRow("point store") << 1 << "point";
    }

    // The kind is never passed to the program here: it has to follow from saving_method alone, and
    // the request target at the end shows which history was asked for.
    void historyFromTheTopRightButton() {
        QFETCH(int, savingMethod);
        QFETCH(QString, kind);
        Harness h;
        json record = assistant_test::stamp_store();
        record["saving_method"] = savingMethod;
        auto w = h.open(record);
        h.server.on("GET", lookupPath(kind) + "010",
                    {200, json{{"count", 1}, {"results", entries(kind, 1)}}.dump()});
        // The first click expands the saving mode, which relabels the use button; only then does a
        // click on that button mean the history.
        w->pushSaveButton->click();
        QCOMPARE(w->pushUseButton->text(), QStringLiteral("적립내역"));
        w->pushUseButton->click();
        QVERIFY(handle(*w.window, kind));
        QVERIFY(handle(*w.window, kind)->isVisible());
        QCOMPARE(h.server.requests().back().target, "/api/v1/" + lookupPath(kind) + "010");
    }

    // A day of look-ups: every closed window goes, and the handle lets go of it.
    void closedWindowsAreReleased() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        h.server.on("GET", "pos_stamp/010", {200, json{{"count", 1}, {"results", visits(1)}}.dump()});
        for (int i = 0; i < 20; ++i) {
            w->stampHistory();
            QVERIFY(w->visit_list);
            w->visit_list->close();
            // Closing does not delete the window at once, so the loop has to run until the handle
            // turns null. Waiting in each round also ensures that the next look-up starts without
            // an old window.
            QVERIFY(pump_until([&] { return !w->visit_list; }));
        }
        QVERIFY(listWindows().isEmpty());
    }

    void screenshots_data() {
        kindColumn();
        QTest::addColumn<QString>("name");
        QTest::newRow("coupon") << "coupon"
                                << "coupon-list";
        QTest::newRow("stamp") << "stamp"
                               << "stamp-history";
        QTest::newRow("point") << "point"
                               << "point-history";
    }

    void screenshots() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        // Without the variable the pictures go to the temporary directory, which disappears with
        // the test object; set it to keep them.
        const QString outDir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR", scratch.path());
        QVERIFY(QDir().mkpath(outDir));
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        // Three coupons put the one with a time limit between two without, so the picture shows
        // both forms.
        json results = entries(kind, kind == "coupon" ? 3 : 2);
        if (kind == "coupon")
            results[1]["available_time"] = "2026-12-31T23:59:59";
        h.server.on("GET", lookupPath(kind) + "010",
                    {200, json{{"count", results.size()}, {"results", results}}.dump()});
        lookup(*w.window, kind);
        windows::ListWindow* list = handle(*w.window, kind);
        QVERIFY(list);
        QVERIFY(QTest::qWaitForWindowExposed(list));
        // Exposure only means that the window has reached the screen; the short wait lets pending
        // layout and paint events finish before the picture is taken.
        QTest::qWait(50);
        const QPixmap picture = list->grab();
        QVERIFY(!picture.isNull());
        QVERIFY(picture.save(QDir(outDir).filePath(name + ".png"), "PNG"));
    }
};

QUORVEL_ASSISTANT_TEST_MAIN(AssistListsTest)
#include "assist_lists_test.moc"
