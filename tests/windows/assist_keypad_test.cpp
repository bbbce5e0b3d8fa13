// The keypad: each entry route's digits, bounds and restarts, the clear and delete keys, and the
// status colour every key resets.
#include "assistant_fixture.h"
#include "support/press_keys.h"

#include <QPushButton>
#include <QSignalSpy>

#include <limits>

using assistant_test::Harness;

namespace {
const QString MAX_STAMPS = QStringLiteral("최대100개에요\n다시 입력하세요.");
const QString MAX_AMOUNT = QStringLiteral("최대매출 9,999,999까지\n다시 입력하세요.");
const QString PREV_STATUS = QStringLiteral("prev");
const QString PREV_ENTRY = QStringLiteral("-");

QStringList keySequence(const QString& sequence) {
    return sequence.split(' ', Qt::SkipEmptyParts);
}

// What earlier work leaves on screen: a line and a status of its own and a red result, so that a row
// shows which of them its keys change.
void leaveEarlierWork(const assistant_test::OpenWindow& w) {
    w->stamp_count->setText(PREV_ENTRY);
    w->status_label->setText(PREV_STATUS);
    w->status_label->setStyleSheet("Color: #ff0000;");
}

// Types the keys one after the other with no pause, as a POS keyboard does: digits, "Return",
// "Enter" (the keypad's), "Esc" and "Back".
void typeFast(QWidget* window, const QString& keys) {
    for (const QString& key : keySequence(keys)) {
        const Qt::Key code = key == "Return"  ? Qt::Key_Return
                             : key == "Enter" ? Qt::Key_Enter
                             : key == "Esc"   ? Qt::Key_Escape
                             : key == "Back"  ? Qt::Key_Backspace
                                              : Qt::Key(Qt::Key_0 + key.toInt());
        QTest::keyClick(window, code);
    }
}
} // namespace

class AssistKeypadTest : public QObject {
    Q_OBJECT

private slots:
    // Each row reaches its state by the keys staff press after the store check ("reach"), then
    // presses the row's keys over an entry line, a status line and a red colour left by earlier work.
    void keys_data() {
        QTest::addColumn<bool>("pos_use");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("reach");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<long long>("count");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("status");

        const QString big = QString::number(std::numeric_limits<long long>::max() / 10);
        const QString p = QStringLiteral("01012345678");
        const auto row = [](const char* name, bool pos, int method, const QString& reach,
                            const QString& pressed, long long c, const QString& phone, const QString& entry,
                            const QString& status) {
            QTest::newRow(name) << pos << method << reach << pressed << c << phone << entry << status;
        };
        // Tablet-confirmed stamps and amounts.
        row("tablet stamps: leading zero", true, 0, "save", "0", 0, "010", "0", "");
        row("tablet stamps: 0 then 7", true, 0, "save", "0 7", 7, "010", "7", "");
        row("tablet stamps: 99 accepted", true, 0, "save", "9 9", 99, "010", "99", "");
        row("tablet stamps: 100 refused", true, 0, "save", "1 0 0", 0, "010", "", MAX_STAMPS);
        row("tablet stamps: third digit refused", true, 0, "save", "9 9 1", 0, "010", "", MAX_STAMPS);
        row("tablet stamps: refused then typed again", true, 0, "save", "1 0 0 4", 4, "010", "4", "");
        row("tablet amount: 9999998 accepted", true, 1, "save", "9999998", 9999998, "010", "9999998", "");
        row("tablet amount: 9999999 refused", true, 1, "save", "9999999", 0, "010", "", MAX_AMOUNT);
        row("tablet amount: eight digits refused", true, 1, "save 1000000", "0", 0, "010", "", MAX_AMOUNT);
        // Phone numbers typed by hand.
        row("phone: 11 digits", false, 0, "save", "12345678", 0, p, "010-1234-5678", "");
        row("phone: 12 digits", false, 1, "save", "123456789", 0, "010123456789", "0101-2345-6789", "");
        row("phone: 13th digit restarts", false, 0, "save", "1234567895", 0, "0105", "010-5", "");
        row("phone: point use in a tablet store", true, 1, "use", "1", 0, "0101", "010-1", "");
        row("phone: after clear digits show bare", false, 0, "save", "clear 1 2", 0, "12", "12", "");
        // Stamps and points typed by hand, after the number was taken.
        row("hand stamps: first digit on the status", false, 0, "save 12345678 send", "3 5", 35, p, "35",
            QStringLiteral("키 입력 중 : 3"));
        row("hand stamps: zero first", false, 0, "save 12345678 send", "0", 0, p, "0",
            QStringLiteral("키 입력 중 : 0"));
        row("hand stamps: 100 refused", false, 0, "save 12345678 send", "1 0 0", 0, p, "", MAX_STAMPS);
        row("hand points: no bound", false, 1, "save 12345678 send", "123456789012", 123456789012LL, p,
            "123456789012", PREV_STATUS);
        row("point use: points", true, 1, "use 12345678 send", "5 0", 50, p, "50", PREV_STATUS);
        row("hand points: largest count taken", false, 1, "save 12345678 send " + big, "7",
            std::numeric_limits<long long>::max(), p, QString::number(std::numeric_limits<long long>::max()),
            PREV_STATUS);
        row("hand points: overflowing digit refused", false, 1, "use 12345678 send " + big, "8",
            big.toLongLong(), p, PREV_ENTRY, PREV_STATUS);
        // Coupons.
        row("coupons: 11 digits", true, 0, "use", "12345678", 0, p, "010-1234-5678", "");
        row("coupons: 12th digit restarts", false, 0, "use", "123456789", 0, "0109", "010-9", "");
        // Clear.
        // Typing the points, the customer is found: the clear key clears the points only.
        row("clear in point use keeps the customer and the status", false, 1, "use 12345678 send 5", "clear",
            0, p, "", PREV_STATUS);
        row("clear in the hand stamp count keeps the number", false, 0, "save 12345678 send 2", "clear", 0, p,
            "", PREV_STATUS);
        row("clear in the phone phase empties the number", false, 0, "save 1234", "clear", 0, "", "", "");
        row("clear elsewhere empties the status", true, 0, "save 5", "clear", 0, "", "", "");
        // Delete.
        row("del: count's only digit shows 0", true, 0, "save 7", "del", 0, "010", "0", PREV_STATUS);
        row("del: count of 0 stays 0", true, 1, "save", "del", 0, "010", "0", PREV_STATUS);
        row("del: hand stamps", false, 0, "save 12345678 send 35", "del", 3, p, "3", PREV_STATUS);
        row("del: point use points", false, 1, "use 12345678 send 1234", "del", 123, p, "123", PREV_STATUS);
        row("del: phone 010 leaves 01", false, 0, "save", "del", 0, "01", "01", PREV_STATUS);
        row("del: phone's only digit leaves nothing", false, 1, "save clear 5", "del", 0, "", "",
            PREV_STATUS);
        row("del: 12-digit phone", false, 1, "use 123456789", "del", 0, p, "010-1234-5678", PREV_STATUS);
        row("del: coupon phone", false, 0, "use 12345678", "del", 0, "0101234567", "010-1234-567",
            PREV_STATUS);
    }

    void keys() {
        QFETCH(bool, pos_use);
        QFETCH(int, method);
        QFETCH(QString, reach);
        QFETCH(QString, pressed);

        Harness h;
        h.server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":3000})"});
        auto record = assistant_test::stamp_store();
        record["pos_use"] = pos_use;
        record["saving_method"] = method;
        auto w = h.open(record);
        QCOMPARE(testsupport::press_keys(w.widget.get(), reach), QString());
        leaveEarlierWork(w);

        assistant_test::CoutCapture out;
        QCOMPARE(testsupport::press_keys(w.widget.get(), pressed), QString());

        QTEST(w->entry.STAMP_CNT(), "count");
        QTEST(w->entry.PHONE_NUMBER(), "phone");
        QTEST(w->stamp_count->text(), "entry");
        QTEST(w->status_label->text(), "status");
        QCOMPARE(w->status_label->styleSheet(), QStringLiteral("Color: #000000;"));
        QCOMPARE(QString::fromStdString(out.text()), QString());
    }

    // No key leads to these states: the hand stamp saving only ever types in the phases "PHONE" and
    // "STAMP", and no phase but the three named exists. They are set by name, as a window restored
    // from elsewhere would be, to show that a key there changes nothing but says so.
    void keysWhereNoFlowLeads_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QString>("printed");
        QTest::newRow("no route for a digit") << "POINT"
                                              << "5"
                                              << "오류\n";
        QTest::newRow("del: no route changes nothing") << "NONE"
                                                       << "del"
                                                       << "";
    }

    void keysWhereNoFlowLeads() {
        QFETCH(QString, phase);
        QFETCH(QString, pressed);
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        QCOMPARE(testsupport::press_keys(w.widget.get(), "save"), QString());
        w->entry.restore("STAMP_SAVE", phase, 42, "010");
        leaveEarlierWork(w);

        assistant_test::CoutCapture out;
        QCOMPARE(testsupport::press_keys(w.widget.get(), pressed), QString());

        QCOMPARE(w->entry.STAMP_CNT(), 42LL);
        QCOMPARE(w->entry.PHONE_NUMBER(), QStringLiteral("010"));
        QCOMPARE(w->stamp_count->text(), PREV_ENTRY);
        QCOMPARE(w->status_label->text(), PREV_STATUS);
        QCOMPARE(w->status_label->styleSheet(), QStringLiteral("Color: #000000;"));
        QTEST(QString::fromStdString(out.text()), "printed");
    }

    void sendKeyLeavesTheStatusColour() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        w->pushSave();
        w->status_label->setStyleSheet("Color: #ff0000;");
        w->sendButton->click();
        QCOMPARE(w->status_label->styleSheet(), QStringLiteral("Color: #ff0000;"));
    }

    void keyboardShortcutsDriveTheKeypad() {
        Harness h;
        auto record = assistant_test::stamp_store();
        record["pos_use"] = true;
        auto w = h.open(record);
        QVERIFY(assistant_test::show_active(w));

        // A shortcut clicks its button after a short animation, hence the waiting comparisons. The
        // compact bar hides the keypad and with it the shortcuts: had this "4" counted, it would show
        // up in front of the "2" typed after the expansion.
        QTest::keyClick(w.widget.get(), Qt::Key_4);
        w->pushSave();
        QTest::keyClick(w.widget.get(), Qt::Key_2);
        QTRY_COMPARE(w->stamp_count->text(), QStringLiteral("2"));
        QTest::keyClick(w.widget.get(), Qt::Key_7);
        QTRY_COMPARE(w->stamp_count->text(), QStringLiteral("27"));
        QTest::keyClick(w.widget.get(), Qt::Key_Backspace);
        QTRY_COMPARE(w->stamp_count->text(), QStringLiteral("2"));
        QTest::keyClick(w.widget.get(), Qt::Key_Escape);
        QTRY_COMPARE(w->stamp_count->text(), QString());
        QCOMPARE(w->entry.STAMP_CNT(), 0LL);
    }

    void sendKeyAlonePressesTheSendButton_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }

    void sendKeyAlonePressesTheSendButton() {
        QFETCH(int, key);
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        QVERIFY(assistant_test::show_active(w));
        QSignalSpy sent(w->sendButton, &QPushButton::clicked);

        // The compact bar has no send button, so the key does not even start a press there.
        QTest::keyClick(w.widget.get(), Qt::Key(key));
        QVERIFY(!w->sendButton->isDown());
        w->pushSave();

        QTest::keyClick(w.widget.get(), Qt::Key(key));
        QTRY_COMPARE(sent.count(), 1);
    }

    // Each key clicks its button before the next key is read: nothing is waited for below, and a
    // repeated key or a key of another button right behind it must neither be lost nor overtake it.
    void keysTypedFastCountOnceInOrder_data() {
        QTest::addColumn<bool>("pos_use");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<long long>("count");
        QTest::addColumn<QString>("entry");
        QTest::newRow("repeated digits of a phone number") << false << "1 1 0 0"
                                                           << "0101100" << 0LL << "010-1100";
        QTest::newRow("repeated digits of a count") << true << "1 1"
                                                    << "010" << 11LL << "11";
        QTest::newRow("clear and delete between digits") << true << "5 Esc 1 2 Back 3"
                                                         << "" << 13LL << "13";
        QTest::newRow("delete right after a digit") << false << "1 2 3 Back Back 4"
                                                    << "01014" << 0LL << "010-14";
    }

    void keysTypedFastCountOnceInOrder() {
        QFETCH(bool, pos_use);
        QFETCH(QString, keys);
        Harness h;
        auto record = assistant_test::stamp_store();
        record["pos_use"] = pos_use;
        auto w = h.open(record);
        QVERIFY(assistant_test::show_active(w));
        w->pushSave();

        typeFast(w.widget.get(), keys);
        QTEST(w->entry.PHONE_NUMBER(), "phone");
        QTEST(w->entry.STAMP_CNT(), "count");
        QTEST(w->stamp_count->text(), "entry");
    }

    // Return right behind the digits must send them all, and the digits right behind Return belong
    // to the next entry.
    void sendKeyTypedFastSendsWhatWasTypedBeforeIt_data() {
        QTest::addColumn<int>("saving_method");
        QTest::addColumn<bool>("use");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("two hand stamp savings")
            << 0 << false << "1 2 3 4 5 6 7 8 Return 1 2 Return 8 7 6 5 4 3 2 1 Enter 3 Return"
            << QStringList{"saving/ count=12&phone_number=01012345678",
                           "saving/ count=3&phone_number=01087654321"};
        QTest::newRow("point use below the minimum, then within the bounds")
            << 1 << true << "1 2 3 4 5 6 7 8 Return 5 0 Return 1 5 0 Return"
            << QStringList{"point_info/ phone_number=01012345678",
                           "point_using/ use_point=150&phone_number=01012345678&pos_yn=y"};
    }

    void sendKeyTypedFastSendsWhatWasTypedBeforeIt() {
        QFETCH(int, saving_method);
        QFETCH(bool, use);
        QFETCH(QString, keys);
        Harness h;
        h.server.on("POST", "saving/", {200, "{}"});
        h.server.on("POST", "saving/", {200, "{}"});
        h.server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":3000})"});
        h.server.on("POST", "point_using/", {200, R"({"deal":[{"deal_point":150}]})"});
        auto record = assistant_test::stamp_store();
        record["saving_method"] = saving_method;
        auto w = h.open(record);
        QVERIFY(assistant_test::show_active(w));
        use ? w->pushUse() : w->pushSave();

        typeFast(w.widget.get(), keys);
        QTEST(assistant_test::sent_after_store_check(h.server), "requests");
        // Nor does a key click a second time once a button's press animation would have ended.
        QTest::qWait(250);
        QTEST(assistant_test::sent_after_store_check(h.server), "requests");
        QVERIFY2(assistant_test::open_boxes(w.widget.get()).isEmpty(),
                 qPrintable(assistant_test::open_boxes(w.widget.get()).join('\n')));
    }
};

QUORVEL_ASSISTANT_TEST_MAIN(AssistKeypadTest)
#include "assist_keypad_test.moc"
