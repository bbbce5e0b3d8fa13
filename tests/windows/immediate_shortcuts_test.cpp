// Buttons clicked by their keyboard shortcuts at once: every key counts, in order, while Qt still
// decides when a shortcut fires and what an ambiguous one does.
#include "windows/immediate_shortcuts.h"

#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// A window of buttons, shown and active, their keys taken over.
struct Pad {
    QWidget window;
    QPushButton* one = new QPushButton(QStringLiteral("1"), &window);
    QPushButton* two = new QPushButton(QStringLiteral("2"), &window);
    QPushButton* send = new QPushButton(QStringLiteral("send"), &window);
    QStringList clicks;
    windows::ImmediateShortcuts keys;

    explicit Pad(std::chrono::milliseconds pressShown = 50ms)
        : keys(&window, pressShown) {
        auto* layout = new QVBoxLayout(&window);
        for (QPushButton* b : {one, two, send}) {
            layout->addWidget(b);
            QObject::connect(b, &QPushButton::clicked, &window, [this, b] { clicks << b->text(); });
        }
        one->setShortcut(Qt::Key_1);
        two->setShortcut(Qt::Key_2);
        new QShortcut(QKeySequence(Qt::Key_Return), send);
    }
    void takeAll() {
        for (QPushButton* b : {one, two, send})
            keys.take(b);
    }
    bool showActive() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

} // namespace

class ImmediateShortcutsTest : public QObject {
    Q_OBJECT

private slots:
    void eachKeyClicksAtOnceInOrder() {
        Pad pad;
        pad.takeAll();
        QVERIFY(pad.showActive());
        for (Qt::Key key : {Qt::Key_1, Qt::Key_1, Qt::Key_2, Qt::Key_Return, Qt::Key_1})
            QTest::keyClick(&pad.window, key);
        QCOMPARE(pad.clicks, (QStringList{"1", "1", "2", "send", "1"}));
        // Drawn down for a moment, then up again, without a click of its own.
        QVERIFY(pad.one->isDown());
        QTRY_VERIFY(!pad.one->isDown());
        QVERIFY(!pad.send->isDown());
        QCOMPARE(pad.clicks.size(), 5);
    }

    void hiddenButtonsKeyDoesNothing() {
        Pad pad;
        pad.takeAll();
        QVERIFY(pad.showActive());
        pad.one->hide();
        pad.send->hide();
        for (Qt::Key key : {Qt::Key_1, Qt::Key_Return, Qt::Key_2})
            QTest::keyClick(&pad.window, key);
        QCOMPARE(pad.clicks, QStringList{"2"});
    }

    void ambiguousKeyClicksNeither() {
        Pad pad;
        pad.two->setShortcut(Qt::Key_1);
        pad.takeAll();
        QVERIFY(pad.showActive());
        QTest::keyClick(&pad.window, Qt::Key_1);
        QTest::qWait(150); // past the press animation, had either button started one
        QCOMPARE(pad.clicks, QStringList{});
    }

    // A mouse press on a button whose key has just shown it down keeps its click.
    void mousePressDuringTheKeysPressKeepsItsClick() {
        // The key's press time outlasts the steps to the mouse press on a loaded machine.
        Pad pad(400ms);
        pad.takeAll();
        QVERIFY(pad.showActive());
        QTest::keyClick(&pad.window, Qt::Key_1);
        QTest::mouseMove(pad.one);
        QTest::mousePress(pad.one, Qt::LeftButton);
        QTest::qWait(500); // the key's press time ends while the mouse holds the button
        QVERIFY(pad.one->isDown());
        QTest::mouseRelease(pad.one, Qt::LeftButton);
        QCOMPARE(pad.clicks, (QStringList{"1", "1"}));
    }
};

QTEST_MAIN(ImmediateShortcutsTest)
#include "immediate_shortcuts_test.moc"
