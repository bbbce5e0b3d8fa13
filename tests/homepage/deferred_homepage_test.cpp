// The homepage window when its module cannot be loaded (a broken or partial install): the top-right
// button writes one diagnostic line and leaves both windows as they were. This test's folder holds
// no module, so every opening fails the way a missing file does.
#include "homepage/deferred_homepage.h"
#include "windows/assistant_fixture.h"

#include <QOpenGLContext>
#include <QPushButton>
#include <QRegularExpression>

using assistant_test::CoutCapture;
using assistant_test::Harness;

class DeferredHomepageTest : public QObject {
    Q_OBJECT

private slots:
    void moduleThatCannotBeLoadedLeavesTheWindowsAsTheyWere() {
        Harness h;
        auto record = assistant_test::stamp_store();
        record["home_button_use"] = true;
        auto w = h.open(record);
        QVERIFY(w->webMain);
        w->pushSaveButton->click();
        QCOMPARE(w->pushUseButton->text(), QStringLiteral("적립내역"));
        w->pushButton_1->click();

        // The first opening prepares the web engine's shared GL context quietly, even one that goes on
        // to fail: Qt warns of AA_ShareOpenGLContexts only when it is set after the application.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("AA_ShareOpenGLContexts")));
        for (int press = 1; press <= 2; ++press) { // a second press tries again, with the same outcome
            CoutCapture out;
            w->pushUseButton->click();
            const QString text = QString::fromStdString(out.text());
            QCOMPARE(text.count('\n'), 1);
            QVERIFY2(text.startsWith("Unexpected error (openUrl): the homepage module cannot be loaded: "),
                     qPrintable(text));
            QVERIFY(!w->webMain->isVisible());
            QCOMPARE(w->webMain->windowTitle(), QString());
            QCOMPARE(w->entry.P_MODE(), QStringLiteral("STAMP_SAVE"));
            // Still the expanded window: its keypad shows and the save key minimises.
            QVERIFY(!w->pushButton_1->isHidden());
            QCOMPARE(w->pushSaveButton->text(), QStringLiteral("최소화"));
            QCOMPARE(w->pushUseButton->text(), QStringLiteral("적립내역"));
            QVERIFY(!w->pushUseButton->isDown());
            QCOMPARE(w->stamp_count->text(), QStringLiteral("010-1"));
            QVERIFY(QOpenGLContext::globalShareContext());
        }
    }
};

int main(int argc, char** argv) {
    homepage::enable_deferred_homepage_window();
    DeferredHomepageTest tests;
    return assistant_test::run_tests(argc, argv, &tests);
}

#include "deferred_homepage_test.moc"
