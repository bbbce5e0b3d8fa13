// Pictures of the compact bar and of the expanded window in each mode, for the documentation.
// Written to $QUORVEL_SCREENSHOT_DIR when set (docs/screenshots), else to a temporary directory.
#include "assistant_fixture.h"

#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>

using assistant_test::Harness;
using nlohmann::json;

// Turns each data row into one picture: the window is opened on the row's store record, brought
// into a mode by a top button and filled in by keypad clicks, then grabbed and saved under the
// row's name. Nothing is compared with an earlier picture; a row fails when the window does not
// appear or the picture cannot be taken or written.
class AssistScreenshotsTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    QString outDir;

private slots:
    void initTestCase() {
        // The scratch directory stands in only when the variable is not set at all, and it is
        // deleted together with this object. mkpath also succeeds for a directory that is already
        // there, so a later run replaces the pictures in place.
        outDir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR", scratch.path());
        QVERIFY(QDir().mkpath(outDir));
    }

    void states_data() {
        // An empty "button" leaves the window as the compact bar. The tag of a row becomes its
        // file name, so renaming a row renames its picture.
        QTest::addColumn<json>("record");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("keys");
        json tabletStamps = assistant_test::stamp_store();
        tabletStamps["pos_use"] = true;
        json handPoints = assistant_test::stamp_store();
        handPoints["saving_method"] = 1;
        QTest::newRow("assistant-compact") << tabletStamps << "" << QStringList();
        QTest::newRow("assistant-stamp-save") << tabletStamps << "save" << QStringList{"3"};
        QTest::newRow("assistant-coupon-use") << tabletStamps << "use" << QStringList{"1", "2", "3", "4"};
        QTest::newRow("assistant-point-save") << handPoints << "save" << QStringList{"5", "5", "5", "1"};
        QTest::newRow("assistant-point-use") << handPoints << "use" << QStringList{"9", "8", "7", "6"};
        // Results of the send key: a hand saving, a point look-up and a tablet saving confirmed.
        const QStringList phone{"1", "2", "3", "4", "5", "6", "7", "8", "send"};
        // The eight digits follow the "010" the entry starts with, the first "send" takes the
        // number, and the 3 and the second "send" make the saving.
        QTest::newRow("assistant-hand-stamp-saved")
            << assistant_test::stamp_store() << "save" << phone + QStringList{"3", "send"};
        QTest::newRow("assistant-point-lookup") << handPoints << "use" << phone;
        QTest::newRow("assistant-tablet-confirmed") << tabletStamps << "save" << QStringList{"5", "send"};
    }

    void states() {
        QFETCH(json, record);
        QFETCH(QString, button);
        QFETCH(QStringList, keys);
        Harness h;
        h.server.on("POST", "saving/", {200, "{}"});
        h.server.on("POST", "point_info/", {200, R"({"phone_number":"01012345678","rem_point":3000})"});
        h.server.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:09.5","id":77})"});
        // The count of 5 in this confirmation matches the 5 typed in the row for a confirmed
        // tablet saving, so the picture shows one consistent amount.
        h.server.on("POST", "pos_saving/", {200, R"({"phone_number":"01012345678","use_yn":"y","stamp_cnt":5,
                                                     "modified":"2026-03-05T07:08:15"})"});
        auto w = h.open(record);
        w.widget->move(40, 40);
        w.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.widget.get()));
        if (!button.isEmpty())
            (button == "save" ? w->pushSaveButton : w->pushUseButton)->click();
        for (const QString& key : keys)
            w.widget
                ->findChild<QPushButton*>(key == "send" ? QStringLiteral("sendButton") : "pushButton_" + key)
                ->click();
        assistant_test::run_loop_for(std::chrono::milliseconds(100)); // a tablet saving's task
        // Lets layout and paint events still waiting be handled first, so that the picture shows
        // the last state.
        QTest::qWait(50);
        const QPixmap picture = w.widget->grab();
        QVERIFY(!picture.isNull());
        const QString path = QDir(outDir).filePath(QString(QTest::currentDataTag()) + ".png");
        QVERIFY(picture.save(path, "PNG"));
    }
};

QUORVEL_ASSISTANT_TEST_MAIN(AssistScreenshotsTest)
#include "assist_screenshots_test.moc"
