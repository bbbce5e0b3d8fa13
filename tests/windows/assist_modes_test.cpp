// The mode texts of every mode and phase, and the two top buttons that switch modes and layouts.
#include "assistant_fixture.h"
#include "support/press_keys.h"

#include <QPushButton>

using assistant_test::Harness;
using nlohmann::json;

// Qt Test carries column values by meta type, so json is declared as one, under the alias that
// addColumn<json> and QFETCH(json, ...) spell out below.
Q_DECLARE_METATYPE(json)

namespace {
// A marker that none of the expected updates writes. A label or key that still reads it afterwards
// was not touched, which is how the rows that match no mode and phase show that nothing was
// written.
const QString BEFORE = QStringLiteral("before");
const QString PHONE_LABEL = QStringLiteral("입력 전화번호 : ");
const QString PHONE_HINT = QStringLiteral("전화번호를 입력해 주세요.");
const QString ENQUIRIES = QStringLiteral("관련문의 1588-0000");
} // namespace

// Opens a window on a made-up store record, brings it into a mode and phase, and compares its
// texts, its buttons and the entry behind them. The mode texts are reached in two ways, by keys or
// by setting the entry directly, and both end in updateAndCompare. The remaining tests click the
// buttons themselves, because there the effect of the click is what is compared.
class AssistModesTest : public QObject {
    Q_OBJECT

    // Overwrites the texts an update writes and shows the cancel key, as the expanded layout of a
    // tablet store shows it; then runs the row's update and compares what it leaves: the cancel key
    // hidden where the row says so and left elsewhere.
    void updateAndCompare(const assistant_test::OpenWindow& w, const std::string& printed) {
        // QFETCH and QTEST look their columns up by name in the current row, so both data
        // functions that lead here must declare reset, texts, cancelShown, phone and count with
        // exactly these types. A failed comparison returns from this helper alone and not from the
        // test, so the call has to stay the last statement of its callers.
        QFETCH(bool, reset);
        QFETCH(QStringList, texts);
        QFETCH(bool, cancelShown);
        for (auto* label : {w->label, w->label_2, w->stamp_count})
            label->setText(BEFORE);
        w->sendButton->setText(BEFORE);
        w->cancelButton->show();

        // Capturing starts after the set-up, so that the printed text compared below comes from
        // the update alone and not from the keys that led to it.
        assistant_test::CoutCapture out;
        // "Y" also starts the entry over, but only where a mode and phase match. With "01099" and
        // 42 entered, a matching row leaves "010" and 0, while a row without a match keeps both
        // values even though a reset was asked for.
        w->changeText(reset ? "Y" : "N");

        QCOMPARE(QStringList(
                     {w->label->text(), w->label_2->text(), w->stamp_count->text(), w->sendButton->text()}),
                 texts);
        // isVisibleTo asks whether the key would show if the window did, so the answer does not
        // depend on the window being on screen. isVisible would be false for every row of a window
        // that was never shown.
        QCOMPARE(w->cancelButton->isVisibleTo(w.widget.get()), cancelShown);
        QCOMPARE(w->cancelButton->text(), QStringLiteral("적립요청취소"));
        QTEST(w->entry.PHONE_NUMBER(), "phone");
        QTEST(w->entry.STAMP_CNT(), "count");
        QCOMPARE(out.text(), printed);
    }

private slots:
    // Each row reaches its mode and phase by the keys staff press after the store check, with a
    // number or a count typed on the way; the texts left by those keys are overwritten first, so that
    // what shows afterwards is the update's alone.
    void modeTexts_data() {
        // The first three columns go into the store record and decide, together with the keys in
        // "reach", which texts are due. The last two hold the entry after the update, which often
        // differs from what the line shows.
        QTest::addColumn<bool>("pos_use");
        QTest::addColumn<int>("method");
        QTest::addColumn<json>("saving_way");
        QTest::addColumn<QString>("reach");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QStringList>("texts"); // label, label_2, stamp_count, sendButton
        QTest::addColumn<bool>("cancelShown");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<long long>("count");

        // The third text is the start text of a phone phase and not the number held. The rows that
        // type 99 expect "010-" on the line while the entry keeps "01099".
        const QStringList phoneTexts = {PHONE_LABEL, PHONE_HINT, "010-", "전화번호 입력"};
        const QStringList posStamp = {"적립할 스탬프 : ", "1회 최대 적립스탬프 99개", "0",
                                      "적립요청전송(기본1개)"};
        const QStringList tabletAmount = {"매출금액 : ", ENQUIRIES, "0", "적립요청전송"};
        const json two("2");
        const QString p = QStringLiteral("01012345678");
        // In a tablet store the digits count from the first key: "42" makes the count 42 and
        // leaves the number at its start "010". The line still reads "0" afterwards, because the
        // update writes the start text of the mode and not the count.
        QTest::newRow("1 tablet stamps")
            << true << 0 << two << "save 42" << false << posStamp << true << "010" << 42LL;
        QTest::newRow("2 tablet points, way text 2")
            << true << 1 << two << "save 42" << false
            << QStringList{"적립할포인트 : ", ENQUIRIES, "0", "적립요청전송"} << true << "010" << 42LL;
        // The way is matched as the text "2". The number 2 and an empty text both fall to the
        // sales amount wording, unlike the row above, so turning the value into a number before
        // comparing would change what these stores see.
        QTest::newRow("2 tablet points, way number 2")
            << true << 1 << json(2) << "save 42" << false << tabletAmount << true << "010" << 42LL;
        QTest::newRow("2 tablet points, way empty")
            << true << 1 << json("") << "save 42" << false << tabletAmount << true << "010" << 42LL;
        // Using points starts with a phone number even in a store that confirms savings on its
        // tablet, so this row shares its texts with the next one. The reset drops the typed 12 and
        // leaves "010"; the next row keeps its 99.
        QTest::newRow("3 point use phone, tablet store")
            << true << 1 << two << "use 12" << true << phoneTexts << false << "010" << 0LL;
        QTest::newRow("3 point use phone")
            << false << 1 << two << "use 99" << false << phoneTexts << false << "01099" << 0LL;
        // The eight digits complete "010" to an eleven-digit number, "send" looks it up and moves
        // on to the points, and 42 is typed there. The update empties the line but keeps both the
        // number and the 42.
        QTest::newRow("4 point use points")
            << false << 1 << two << "use 12345678 send 42" << false
            << QStringList{"테블릿 전화번호 입력 후 ", "요청조회 버튼 클릭", "", "포인트사용"} << false << p
            << 42LL;
        QTest::newRow("5 hand stamps phone")
            << false << 0 << two << "save 99" << false << phoneTexts << false << "01099" << 0LL;
        // The reset empties the number and the count, yet the texts are still those of the count
        // phase: they follow the phase the update found, not the one a fresh entry would start in.
        QTest::newRow("6 hand stamps count")
            << false << 0 << two << "save 12345678 send 42" << true
            << QStringList{"입력 스탬프 : ", "스탬프를 입력해 주세요.", "", "스탬프 적립"} << false << "010"
            << 0LL;
        QTest::newRow("7 hand points phone")
            << false << 1 << two << "save 99" << false << phoneTexts << false << "01099" << 0LL;
        QTest::newRow("8 hand points amount")
            << false << 1 << json("3") << "save 12345678 send 42" << false
            << QStringList{"매출금액 : ", ENQUIRIES, "0", "적립"} << false << p << 42LL;
        // Coupons are the exception among the phone phases: the line repeats the number held,
        // without a hyphen, instead of the fixed "010-". It therefore reads "01099" here and "010"
        // in the row after, where the reset comes first.
        QTest::newRow("9 coupons, typed number")
            << false << 0 << two << "use 99" << false
            << QStringList{PHONE_LABEL, PHONE_HINT, "01099", "쿠폰조회"} << false << "01099" << 0LL;
        QTest::newRow("9 coupons after reset")
            << true << 0 << two << "use 99" << true << QStringList{PHONE_LABEL, PHONE_HINT, "010", "쿠폰조회"}
            << false << "010" << 0LL;
    }

    void modeTexts() {
        QFETCH(bool, pos_use);
        QFETCH(int, method);
        QFETCH(json, saving_way);
        QFETCH(QString, reach);

        Harness h;
        // Needed by the row that looks a number up on its way to the points. The answer repeats
        // the typed number, so the number compared at the end is the same whether it was typed or
        // answered.
        h.server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":3000})"});
        json record = assistant_test::stamp_store();
        record["pos_use"] = pos_use;
        record["saving_method"] = method;
        record["saving_way"] = saving_way;
        auto w = h.open(record);
        // press_keys gives back an empty string when all steps went through. Comparing it stops
        // the row here, instead of letting a step that failed show up later as a wrong text.
        QCOMPARE(testsupport::press_keys(w.widget.get(), reach), QString());
        updateAndCompare(w, "");
    }

    // No key leads to these states: a store that confirms savings on its tablet never leaves the
    // phase "PHONE", a coupon look-up has no second phase, and the hand savings type only in their
    // own phases. They are set by name, as a window restored from elsewhere would be, for the rows
    // that match whatever the phase is and for the combinations that match no row.
    void modeTextsWhereNoFlowLeads_data() {
        QTest::addColumn<bool>("pos_use");
        QTest::addColumn<json>("saving_way");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QStringList>("texts"); // label, label_2, stamp_count, sendButton
        QTest::addColumn<bool>("cancelShown");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<long long>("count");
        QTest::addColumn<bool>("error");

        const QStringList posStamp = {"적립할 스탬프 : ", "1회 최대 적립스탬프 99개", "0",
                                      "적립요청전송(기본1개)"};
        // Expected where no mode and phase match: all four texts stay at the marker, the cancel
        // key stays shown, the entry keeps "01099" and 42, and one line is printed.
        const QStringList unchanged = {BEFORE, BEFORE, BEFORE, BEFORE};
        const json two("2");
        // Set before the update: phone "01099", count 42; the cancel key is shown before it.
        QTest::newRow("1 tablet stamps, phase POINT, reset")
            << true << two << "STAMP_SAVE"
            << "POINT" << true << posStamp << true << "010" << 0LL << false;
        // A tablet saving is recognised by the store and the mode alone, so a phase that belongs
        // to hand stamps makes no difference. Way "3" gives the sales amount texts, just as the
        // number 2 and the empty text do in the table above.
        QTest::newRow("2 tablet points, way 3, phase STAMP")
            << true << json("3") << "POINT_SAVE"
            << "STAMP" << false << QStringList{"매출금액 : ", ENQUIRIES, "0", "적립요청전송"} << true
            << "01099" << 42LL << false;
        QTest::newRow("9 coupons, phase POINT, reset")
            << true << two << "COUPON_USE"
            << "POINT" << true << QStringList{PHONE_LABEL, PHONE_HINT, "010", "쿠폰조회"} << false << "010"
            << 0LL << false;
        QTest::newRow("no row: hand stamps in phase POINT, reset")
            << false << two << "STAMP_SAVE"
            << "POINT" << true << unchanged << true << "01099" << 42LL << true;
        // The same phase as in the tablet row above, but in a store that saves by hand, where the
        // phase does take part in the match. Points by hand know PHONE and POINT, so STAMP finds
        // nothing.
        QTest::newRow("no row: hand points in phase STAMP")
            << false << two << "POINT_SAVE"
            << "STAMP" << false << unchanged << true << "01099" << 42LL << true;
    }

    void modeTextsWhereNoFlowLeads() {
        QFETCH(bool, pos_use);
        QFETCH(json, saving_way);
        QFETCH(QString, mode);
        QFETCH(QString, phase);
        QFETCH(bool, error);

        Harness h;
        json record = assistant_test::stamp_store();
        record["pos_use"] = pos_use;
        record["saving_way"] = saving_way;
        auto w = h.open(record);
        QCOMPARE(testsupport::press_keys(w.widget.get(), "save"), QString());
        // Set after the "save" key and not before it, because that key starts the entry over and
        // would wipe the mode, phase, number and count given here.
        w->entry.restore(mode, phase, 42, "01099");
        updateAndCompare(w, error ? "오류\n" : "");
    }

    void topButtons_data() {
        // "clicks" lists the top buttons in order and the other columns describe the window after
        // the last one. "expanded" stands for the keypad and the entry line together, and "entry"
        // is the text on that line.
        QTest::addColumn<json>("method");
        QTest::addColumn<bool>("home");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<QString>("saveText");
        QTest::addColumn<QString>("useText");
        QTest::addColumn<bool>("useShown");
        QTest::addColumn<QString>("entry");

        const QString minimise = QStringLiteral("최소화");
        // Once expanded, the two top buttons change their meaning: the save button becomes the
        // minimise key, and the use button becomes the history key or, in coupon mode, the one for
        // issuing coupons.
        QTest::newRow("stamp store: save") << json(0) << false << QStringList{"save"} << "STAMP_SAVE" << true
                                           << minimise << "적립내역" << true << "010-";
        QTest::newRow("stamp store: use") << json(0) << false << QStringList{"use"} << "COUPON_USE" << true
                                          << minimise << "쿠폰발급" << false << "010";
        // The homepage setting decides whether the use button stays in coupon mode. It has no such
        // effect on using points: the point store row below has the setting on and still hides the
        // button.
        QTest::newRow("stamp store with homepage: use")
            << json(0) << true << QStringList{"use"} << "COUPON_USE" << true << minimise << "쿠폰발급" << true
            << "010";
        QTest::newRow("point store: save") << json(1) << false << QStringList{"save"} << "POINT_SAVE" << true
                                           << minimise << "적립내역" << true << "010-";
        QTest::newRow("point store: use") << json(1) << true << QStringList{"use"} << "POINT_USE" << true
                                          << minimise << "사용" << false << "010-";
        // A saving method that is neither 0 nor 1 has no use mode to go to. The use button then
        // expands the window in stamp saving, with the same result as the save button in a stamp
        // store.
        QTest::newRow("unknown method: use") << json(5) << false << QStringList{"use"} << "STAMP_SAVE" << true
                                             << minimise << "적립내역" << true << "010-";
        QTest::newRow("stamp store: save, minimise")
            << json(0) << false << QStringList{"save", "save"} << "STAMP_SAVE" << false << "적립"
            << "사용" << true << "010-";
        // Minimising also leaves the use mode: the store goes from POINT_USE back to POINT_SAVE,
        // and the hidden use button is shown again under its first text.
        QTest::newRow("point store: use, minimise")
            << json(1) << false << QStringList{"use", "save"} << "POINT_SAVE" << false << "적립"
            << "사용" << true << "010-";
        QTest::newRow("point store with homepage: save, history key does nothing")
            << json(1) << true << QStringList{"save", "use"} << "POINT_SAVE" << true << minimise << "적립내역"
            << true << "010-";
    }

    void topButtons() {
        QFETCH(json, method);
        QFETCH(bool, home);
        QFETCH(QStringList, clicks);
        QFETCH(QString, mode);
        QFETCH(bool, expanded);
        QFETCH(QString, saveText);
        QFETCH(QString, useText);
        QFETCH(bool, useShown);
        QFETCH(QString, entry);

        Harness h;
        json record = assistant_test::stamp_store();
        record["saving_method"] = method;
        record["home_button_use"] = home;
        auto w = h.open(record);
        for (const QString& click : clicks)
            (click == "save" ? w->pushSaveButton : w->pushUseButton)->click();

        QCOMPARE(w->entry.P_MODE(), mode);
        QCOMPARE(w->entry.PP_MODE(), QStringLiteral("PHONE"));
        // isHidden reflects an explicit hide or show of the widget itself, so these checks hold
        // without the window being on screen. One keypad key and the entry line stand for the
        // whole expanded part.
        QCOMPARE(!w->pushButton_5->isHidden(), expanded);
        QCOMPARE(!w->stamp_count->isHidden(), expanded);
        QCOMPARE(w->pushSaveButton->text(), saveText);
        QCOMPARE(w->pushUseButton->text(), useText);
        QCOMPARE(!w->pushUseButton->isHidden(), useShown);
        QCOMPARE(w->stamp_count->text(), entry);
    }

    // Every switch of the save button starts the entry over: nothing typed before stays behind the
    // start text on the line, to be continued or sent. Steps: "save", "use", "send", or digits.
    void saveButtonStartsTheEntryOver_data() {
        // "entry" is the line on screen, "phone" and "count" are the values behind it, and "sent"
        // is what left for the server. All four are compared, since a start text on the line can
        // hide an old number that the next digit would continue.
        QTest::addColumn<bool>("pos_use");
        QTest::addColumn<int>("method");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<long long>("count");
        QTest::addColumn<QStringList>("sent");
        const QStringList none;
        // The second "save" minimises and the third expands again. The 3 then follows a fresh
        // start and gives "010-3" and "0103"; had the first digits survived, the number would be
        // "010123".
        QTest::newRow("hand stamps: number typed, minimise, expand, a digit")
            << false << 0 << QStringList{"save", "12", "save", "save", "3"} << "010-3"
            << "0103" << 0LL << none;
        QTest::newRow("coupon number typed, minimise, save mode")
            << false << 0 << QStringList{"use", "1234", "save", "save"} << "010-"
            << "010" << 0LL << none;
        QTest::newRow("tablet stamps: 42 typed, minimise, expand, send asks for 1")
            << true << 0 << QStringList{"save", "42", "save", "save", "send"} << ""
            << "010" << 0LL << QStringList{"pos_req_saving/ count=1"};
        // The 20000000 was typed as points to use, and in the saving mode it would be taken for a
        // sales amount. After the restart the count is 0, and tablet points have no default of
        // one, so the look-up stays the single request.
        QTest::newRow("tablet points: points to use typed, minimise, save, send sends nothing")
            << true << 1 << QStringList{"use", "12345678", "send", "20000000", "save", "save", "send"} << "0"
            << "010" << 0LL << QStringList{"point_info/ phone_number=01012345678"};
    }

    void saveButtonStartsTheEntryOver() {
        QFETCH(bool, pos_use);
        QFETCH(int, method);
        QFETCH(QStringList, steps);
        QFETCH(QString, entry);
        QFETCH(QString, phone);
        QFETCH(long long, count);
        QFETCH(QStringList, sent);
        Harness h;
        json record = assistant_test::stamp_store();
        record["pos_use"] = pos_use;
        record["saving_method"] = method;
        h.server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":3000})"});
        h.server.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:09","id":77})"});
        // The answer to the confirmation that a tablet saving asks for after its request. It
        // already says "y", so the saving can finish while the loop runs after the step.
        h.server.on("POST", "pos_saving/", {200, R"({"phone_number":"01012345678","use_yn":"y","stamp_cnt":1,
                                                    "modified":"2026-03-05T07:08:15"})"});
        h.server.on("POST", "req_point_saving/", {200, R"({"created":"2026-03-05T07:08:09","id":77})"});
        auto w = h.open(record);
        for (const QString& step : steps) {
            // A step that is none of the three words is typed one character at a time, "42" as
            // pushButton_4 and then pushButton_2. Each character must name an existing key, since
            // the result of findChild is used without a check.
            if (step == "save")
                w->pushSaveButton->click();
            else if (step == "use")
                w->pushUseButton->click();
            else if (step == "send")
                w->sendButton->click();
            else
                for (const QChar d : step)
                    w.widget->findChild<QPushButton*>(QStringLiteral("pushButton_") + d)->click();
            // Gives timers and tasks started by a step the time to run before the next one, so
            // that a request shows up under the step that caused it.
            assistant_test::run_loop_for(std::chrono::milliseconds(30));
        }
        QCOMPARE(w->stamp_count->text(), entry);
        QCOMPARE(w->entry.PHONE_NUMBER(), phone);
        QCOMPARE(w->entry.STAMP_CNT(), count);
        QStringList requests;
        // The confirmation requests of a tablet saving follow from the request itself and not from
        // a step, so they are left out and the rows list just what the send key asked for.
        for (const QString& line : assistant_test::sent_after_store_check(h.server))
            if (!line.startsWith("pos_saving/"))
                requests << line;
        QCOMPARE(requests, sent);
        assistant_test::close_boxes(w.widget.get());
    }

    // Looks at the moment right after the click on the send key, before the event loop has run
    // again. The typed 7 is still in the entry and on the line, and the one request counted is the
    // store check made on opening.
    void sendKeyIsWiredAndChangesNothingYet() {
        Harness h;
        json record = assistant_test::stamp_store();
        record["pos_use"] = true;
        auto w = h.open(record);
        w->pushSaveButton->click();
        w->pushButton_7->click();
        w->sendButton->click();
        QCOMPARE(w->entry.STAMP_CNT(), 7LL);
        QCOMPARE(w->stamp_count->text(), QStringLiteral("7"));
        QCOMPARE(h.server.requests().size(), std::size_t(1));
    }
};

QUORVEL_ASSISTANT_TEST_MAIN(AssistModesTest)
#include "assist_modes_test.moc"
