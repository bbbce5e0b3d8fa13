// Creating the assistant window: the store record request, what is kept of it, and the cases in
// which no window can be built or the program ends.
#include "assistant_fixture.h"
#include "tidewheel/tidewheel.h"

#include "api/server_request.h"
#include "base/process.h"
#include "base/settings.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

using assistant_test::Harness;
using nlohmann::json;

// Drives the creation of the assistant window against a recording server and checks the single
// store request, the state taken from its answer, and the ways creation can end. Most cases adjust
// the record from stamp_store() and call open(), which makes the store check before it hands back
// the widget and its controller. A hook notes the exit status in endedWith, which tells a served
// store from an ended program. The last cases shorten onTopInterval and run the loop to follow the
// task that keeps showing the window. The declared metatype lets json values travel through test
// data columns.
Q_DECLARE_METATYPE(json)

class AssistStoreCheckTest : public QObject {
    Q_OBJECT

    std::optional<int> endedWith;

private slots:
    // Runs before each test and each data row, so no status is carried over from the one before.
    // Because the hook only records the status, a case such as foreignDivisionAsksThenEnds can go
    // on checking after the program would have ended.
    void init() {
        endedWith.reset();
        base::set_end_process_hook([this](int status) { endedWith = status; });
    }

    // The hook captures this test object, so it is taken out again after each case. Qt Test runs
    // cleanup() after a failed case too.
    void cleanup() { base::set_end_process_hook({}); }

    void requestsTheStoreRecordWithCountAndToken() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        const auto requests = h.server.requests();
        // This has to come before requests[0]: QCOMPARE leaves the test on a mismatch, so an empty
        // list is not indexed. It also pins that creation sends one request and no more.
        QCOMPARE(requests.size(), std::size_t(1));
        const auto& r = requests[0];
        QCOMPARE(r.method, std::string("GET"));
        QCOMPARE(r.target, std::string("/api/v1/stores/me/"));
        QCOMPARE(r.body, std::string("count=0"));
        QCOMPARE(r.header("Content-type"), std::string("application/x-www-form-urlencoded; charset=UTF-8"));
        QCOMPARE(r.header("Authorization"), std::string("Token tok-1234"));
    }

    void startsCompactInStampSavingWithTheRecordKept() {
        Harness h;
        json record = assistant_test::stamp_store();
        // Set by hand so that the HOME_BUTTON check below does not hang on what stamp_store()
        // happens to hold.
        record["home_button_use"] = true;
        auto w = h.open(record);

        QCOMPARE(w->TOKEN, QStringLiteral("tok-1234"));
        // Compares the whole JSON object, so a member dropped, added or converted on the way into
        // mInfo() would fail here.
        QVERIFY(w->mInfo() == record);
        QVERIFY(w->HOME_BUTTON);
        QCOMPARE(w->SAVING_METHOD, 0);
        QCOMPARE(w->entry.P_MODE(), QStringLiteral("STAMP_SAVE"));
        QCOMPARE(w->entry.PP_MODE(), QStringLiteral("PHONE"));
        QCOMPARE(w->entry.STAMP_CNT(), 0LL);
        QCOMPARE(w->entry.PHONE_NUMBER(), QStringLiteral("010"));
        // Compact: the keypad and the entry line are hidden, the top buttons read "적립" and "사용".
        QVERIFY(w->pushButton_5->isHidden());
        QVERIFY(w->stamp_count->isHidden());
        QCOMPARE(w->pushSaveButton->text(), QStringLiteral("적립"));
        QCOMPARE(w->pushUseButton->text(), QStringLiteral("사용"));
        QVERIFY(!w->processEnded());
        QCOMPARE(w->widgetMain, w.widget.get());
        QVERIFY(!w.widget->isVisible());
        QVERIFY(!w->isVisible());

        const Qt::WindowFlags flags = w->windowFlag;
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        // The single hints above name the bits that matter, while this compares the complete sets:
        // a flag given to the widget but not noted in windowFlag, or the other way round, fails.
        QCOMPARE(w.widget->windowFlags(), flags);

        // The mode texts were written before the first layout switch hid them.
        QCOMPARE(w->label->text(), QStringLiteral("입력 전화번호 : "));
        QCOMPARE(w->sendButton->text(), QStringLiteral("전화번호 입력"));
        QCOMPARE(w->pushSaveButton->text(), QStringLiteral("적립"));
        QCOMPARE(w->pushUseButton->text(), QStringLiteral("사용"));
        // isVisibleTo() asks whether the button would show if the window did. isVisible() would be
        // false here for every child, as the window itself is still hidden.
        QVERIFY(w->pushUseButton->isVisibleTo(w.widget.get()));
        QVERIFY(w->status_label->isHidden());
        QVERIFY(w->pushButton_5->isHidden());
    }

    void keepsSavingMethodOnlyWhenZeroOrOne_data() {
        QTest::addColumn<json>("value");
        QTest::addColumn<int>("kept");
        QTest::newRow("0") << json(0) << 0;
        QTest::newRow("1") << json(1) << 1;
        // 2 does read as a number but is neither 0 nor 1, while null is no number at all. Both end
        // as -1, the value for a method that is not kept.
        QTest::newRow("2") << json(2) << -1;
        QTest::newRow("text 1") << json("1") << 1; // a number by the one rule every figure is read by
        QTest::newRow("null") << json(nullptr) << -1;
    }

    void keepsSavingMethodOnlyWhenZeroOrOne() {
        QFETCH(json, value);
        QFETCH(int, kept);
        Harness h;
        json record = assistant_test::stamp_store();
        record["saving_method"] = value;
        auto w = h.open(record);
        QCOMPARE(w->SAVING_METHOD, kept);
    }

    void storeOfAnotherStandingIsServed() {
        Harness h;
        json record = assistant_test::stamp_store();
        record["status"] = "s";
        auto w = h.open(record);
        QVERIFY(!w->processEnded());
        QVERIFY(!endedWith);
        // The keypad starts hidden, so seeing it after pushSave() proves that the window works,
        // not merely that it was built.
        w->pushSave();
        QVERIFY(!w->pushButton_5->isHidden());
    }

    void foreignDivisionAsksThenEnds_data() {
        QTest::addColumn<json>("division");
        QTest::newRow("other division") << json("delivery");
        // The division is compared letter for letter, so this counts as foreign too. The number in
        // the next row must lead to the same question, not to the diagnostic line that an absent
        // division gives.
        QTest::newRow("letter case differs") << json("Sales");
        QTest::newRow("a number") << json(7);
    }

    void foreignDivisionAsksThenEnds() {
        QFETCH(json, division);
        Harness h;
        json record = assistant_test::stamp_store();
        record["tablet_division"] = division;

        QString title, text;
        QList<QAbstractButton*> buttons;
        QWidget* parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        // open() does not return while the box waits for its answer, so the click must come from a
        // timer started beforehand. The function starts itself again every 10 ms until a message
        // box is the active modal widget. It is a std::function so that it can refer to itself,
        // and the locals it captures by reference outlive the open() call.
        std::function<void()> answer = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                QTimer::singleShot(10, answer);
                return;
            }
            title = box->windowTitle();
            text = box->text();
            buttons = box->buttons();
            parent = box->parentWidget();
            modality = box->windowModality();
            // Checked before the click: the program may end only once the question has been
            // answered.
            QVERIFY(!endedWith);
            box->button(QMessageBox::Yes)->click();
        };
        QTimer::singleShot(10, answer);

        auto w = h.open(record);
        QCOMPARE(endedWith, std::optional<int>(0));
        QCOMPARE(title, QString::fromUtf8(base::settings().tablet_division));
        QCOMPARE(text, QStringLiteral("서비스를 확인해주세요."));
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(parent, w.widget.get());
        QCOMPARE(modality, Qt::ApplicationModal);
        QVERIFY(w->processEnded());
        QVERIFY(!w.widget->isVisible());
        assistant_test::run_loop_for(std::chrono::milliseconds(50));
        QVERIFY2(!w.widget->isVisible(), "nothing shows the window afterwards");
    }

    void noRecordNoWindow_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        // An empty message or stdoutTag means that the row makes no claim about it. The ending
        // with the consulting phone number is checked for every row.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stdoutTag");
        const QString phone = QString::fromUtf8(base::settings().consulting_phone);
        QTest::newRow("status 500") << 500 << "{}"
                                    << QStringLiteral(
                                           "서버 문제로 가맹점정보수신 실패입니다.\n지속 발생시 ") +
                                           phone + QStringLiteral(" 문의해주세요")
                                    << "";
        // A success status other than 200 is treated like the 500 above: the body is not used as a
        // store record, and the user reads the same text.
        QTest::newRow("status 201") << 201 << "{}"
                                    << QStringLiteral(
                                           "서버 문제로 가맹점정보수신 실패입니다.\n지속 발생시 ") +
                                           phone + QStringLiteral(" 문의해주세요")
                                    << "";
        QTest::newRow("not JSON") << 200 << "<html>" << QString() << "Unexpected error6:";
        QTest::newRow("JSON array") << 200 << "[1,2]" << QString() << "Unexpected error6:";
        // A full record with one member taken out, so the failure can come only from
        // saving_method. Without tablet_division or status the window still opens, as
        // recordWithoutDivisionOrStatusStillOpens shows.
        json noMethod = assistant_test::stamp_store();
        noMethod.erase("saving_method");
        QTest::newRow("no saving_method")
            << 200 << QString::fromStdString(noMethod.dump()) << QString() << "Unexpected error6:";
    }

    void noRecordNoWindow() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        QFETCH(QString, stdoutTag);
        Harness h;
        assistant_test::CoutCapture out;
        try {
            auto w = h.open_with_answer({status, body.toStdString()});
            QFAIL("the window was built without a store record");
        } catch (const counter::AssistantUnavailable& e) {
            if (!message.isEmpty())
                QCOMPARE(e.userMessage, message);
            QVERIFY(e.userMessage.endsWith(QString::fromUtf8(base::settings().consulting_phone) +
                                           QStringLiteral(" 문의해주세요")));
        }
        if (!stdoutTag.isEmpty())
            QVERIFY2(QString::fromStdString(out.text()).startsWith(stdoutTag + " "), out.text().c_str());
        // The failure reaches the caller as an exception alone. Creation does not end the program
        // in these cases.
        QVERIFY(!endedWith);
    }

    // The division and the standing are read after everything the window needs: lacking one of
    // them ends the check with its diagnostic line, and the store is served with what was taken.
    void recordWithoutDivisionOrStatusStillOpens_data() {
        QTest::addColumn<QString>("missing");
        QTest::newRow("no tablet_division") << "tablet_division";
        QTest::newRow("no status") << "status";
    }

    void recordWithoutDivisionOrStatusStillOpens() {
        QFETCH(QString, missing);
        Harness h;
        json record = assistant_test::stamp_store();
        // Both figures are set so that the checks below can see them arrive although the record
        // lacks a later member. Method 1 is also what makes pushUse() lead to POINT_USE.
        record["saving_method"] = 1;
        record["home_button_use"] = true;
        record.erase(missing.toStdString());
        assistant_test::CoutCapture out;
        auto w = h.open(record);
        // The whole output is compared, line break included, so a second diagnostic line would
        // fail as well.
        QCOMPARE(QString::fromStdString(out.text()),
                 QStringLiteral("Unexpected error6: answer has no member \"") + missing + "\"\n");
        QVERIFY(!endedWith);
        QVERIFY(!w->processEnded());
        QVERIFY(w->mInfo() == record);
        QVERIFY(w->HOME_BUTTON);
        QCOMPARE(w->SAVING_METHOD, 1);
        w->pushUse();
        QCOMPARE(w->entry.P_MODE(), QStringLiteral("POINT_USE"));
        QVERIFY(!w->pushButton_5->isHidden());
    }

    void unreachableServersNoWindow() {
        Harness h;
        const std::string refused =
            "http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/api/v1/";
        // Primary and backup both point at a refused port. The harness server is still running,
        // but no address leads to it, so the record handed to open() is never fetched.
        api::set_server_urls({refused, refused});
        assistant_test::CoutCapture out;
        try {
            auto w = h.open(assistant_test::stamp_store());
            QFAIL("the window was built without a store record");
        } catch (const counter::AssistantUnavailable& e) {
            QVERIFY(e.userMessage.contains(QString::fromUtf8(base::settings().consulting_phone)));
            QVERIFY(!QString(e.what()).isEmpty());
        }
        // rfind() with position 0 can match only at the very start, which makes this a prefix
        // test.
        QVERIFY2(out.text().rfind("Unexpected error5: ", 0) == 0, out.text().c_str());
    }

    void backupServesWhenPrimaryIsUnreachable() {
        Harness h;
        const std::string refused =
            "http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/api/v1/";
        api::set_server_urls({refused, h.server.base_url()});
        assistant_test::CoutCapture out;
        auto w = h.open(assistant_test::stamp_store());
        QCOMPARE(w->SAVING_METHOD, 0);
        // The first address fails and leaves its line even though the backup then delivers the
        // record and the window opens.
        QVERIFY2(out.text().rfind("Unexpected error5: ", 0) == 0, out.text().c_str());
    }

    void closingEndsTheProgram() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        w.widget->show();
        // The owning pointer has to let go first, or the widget would be deleted twice. The
        // QPointer only watches and turns null when the widget is destroyed.
        QPointer<QWidget> widget = w.widget.release(); // closing schedules its deletion
        widget->close();
        QCOMPARE(endedWith, std::optional<int>(0));
        // A deferred deletion waits for an event loop, and none is running here, so the event is
        // delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(widget.isNull());
    }

    void keepOnTopRaisesAgainAndAgain() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        assistant_test::change_timing(
            [](base::Timing& timing) { timing.onTopInterval = std::chrono::milliseconds(20); });
        QVERIFY(!w.widget->isVisible());
        assistant_test::run_loop_for(std::chrono::milliseconds(100));
        QVERIFY(w.widget->isVisible());
        QVERIFY(w.widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Hiding the window between two runs of the loop tells a repeating task from one that
        // shows the window once.
        w.widget->hide();
        assistant_test::run_loop_for(std::chrono::milliseconds(100));
        QVERIFY2(w.widget->isVisible(), "a later turn shows it again");
    }

    void keepOnTopEndsWhenTheWindowIsGone() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        assistant_test::change_timing(
            [](base::Timing& timing) { timing.onTopInterval = std::chrono::milliseconds(20); });
        assistant_test::run_loop_for(std::chrono::milliseconds(50));
        assistant_test::CoutCapture out;
        w.widget.reset();
        assistant_test::run_loop_for(std::chrono::milliseconds(100));
        QVERIFY2(out.text().rfind("Unexpected error5: ", 0) == 0, out.text().c_str());
        // At 20 ms a turn, 100 ms leave room for about five turns. One line therefore means that
        // the task stopped at its first failure instead of reporting at each turn.
        QCOMPARE(QString::fromStdString(out.text()).count("\n"), 1);
    }

    void keepOnTopIsCancelledWithItsController() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        assistant_test::change_timing(
            [](base::Timing& timing) { timing.onTopInterval = std::chrono::milliseconds(20); });
        assistant_test::run_loop_for(std::chrono::milliseconds(50));
        // RunningTasks is keyed by the controller's address, so that address is taken while the
        // controller still exists.
        const void* owner = w.window.get();
        auto& running = dynamic_cast<tidewheel::TidewheelApp&>(*wxApp::GetInstance()).RunningTasks;
        QCOMPARE(running[owner].size(), std::size_t(1));
        // The pointer is copied before the controller goes, so that the task's state can be read
        // afterwards without looking it up again.
        const loop::TaskPtr task = *running[owner].begin();

        assistant_test::CoutCapture out;
        w.window.reset();
        assistant_test::run_loop_for(std::chrono::milliseconds(60));
        QVERIFY(task->done());
        QVERIFY(task->cancelled());
        // Unlike the loss of the widget in the test above, a cancel through the controller leaves
        // no line.
        QCOMPARE(out.text(), std::string());
    }
};

QUORVEL_ASSISTANT_TEST_MAIN(AssistStoreCheckTest)
#include "assist_store_check_test.moc"
