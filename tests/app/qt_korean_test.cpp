// Qt's own words in the program's language: the question box's standard buttons with their Alt
// keys, and the line edits' menu, in Korean whatever the system's locale.
#include "app/qt_korean.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <memory>

class QtKoreanTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Registered to run under the C locale: the system's language must not decide.
        QCOMPARE(app::install_korean_qt_texts(), QString());
    }

    void question_buttons_answer_by_their_alt_keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("answer");
        QTest::newRow("Alt+Y: 예") << int(Qt::Key_Y) << int(QMessageBox::Yes);
        QTest::newRow("Alt+N: 아니요") << int(Qt::Key_N) << int(QMessageBox::No);
    }

    void question_buttons_answer_by_their_alt_keys() {
        QFETCH(int, key);
        QFETCH(int, answer);
        QMessageBox box(QMessageBox::Question, QStringLiteral("쿠폰사용"),
                        QStringLiteral("사용하시겠습니까?"), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("예(&Y)"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("아니요(&N)"));
        bool active = false;
        QTimer::singleShot(0, &box, [&] {
            active = QTest::qWaitForWindowActive(&box);
            QTest::keyClick(&box, Qt::Key(key), Qt::AltModifier);
            // A key that answered nothing must not leave the test waiting on the box.
            QTimer::singleShot(2000, &box, [&] { box.done(-1); });
        });
        const int result = box.exec();
        QVERIFY(active);
        QCOMPARE(result, answer);
    }

    void line_edit_menu_reads_in_korean() {
        QLineEdit edit(QStringLiteral("010"));
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList labels;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                labels << action->text().section(u'\t', 0, 0); // the shortcut after the tab stays as is
        QVERIFY2(labels.contains(QStringLiteral("붙여넣기(&P)")), qPrintable(labels.join(u'|')));
        QVERIFY2(labels.contains(QStringLiteral("모두 선택")), qPrintable(labels.join(u'|')));
        // No English word is left: at most the one letter of an Alt key.
        for (const QString& label : labels)
            QVERIFY2(!label.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}"))), qPrintable(label));
    }
};

QTEST_MAIN(QtKoreanTest)
#include "qt_korean_test.moc"
