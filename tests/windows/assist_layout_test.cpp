// The compact and expanded layouts: remembered geometry, sizes, and the keypad font that follows the
// window's height.
#include "assistant_fixture.h"
#include "base/process.h"
#include "support/press_keys.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTemporaryDir>

using assistant_test::Harness;

namespace {

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The compact switch asks for 160 x 59; once the window is on screen its layout holds it to the two
// top buttons' minimum widths and the spacing between them, 80 + 1 + 80.
const QSize COMPACT_ON_SCREEN(161, 59);
// While the window is hidden nothing lays it out yet, so it keeps the size asked for.
const QSize COMPACT_HIDDEN(160, 59);

QByteArray geometryText(const QRect& r) {
    return QByteArray::number(r.x()) + "=" + QByteArray::number(r.y()) + "=" + QByteArray::number(r.width()) +
           "=" + QByteArray::number(r.height());
}

} // namespace

class AssistLayoutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;

private slots:
    void init() {
        previousDir = QDir::currentPath();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(dir->path()));
    }

    void cleanup() {
        QDir::setCurrent(previousDir);
        dir.reset();
    }

    void firstStartWritesNothingAndShowsTheCompactBar() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        QVERIFY(!QFile::exists("geometry1"));
        QVERIFY(!QFile::exists("geometry2"));
        w.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.widget.get()));
        QCOMPARE(w.widget->size(), COMPACT_ON_SCREEN);
        for (QWidget* hidden : {static_cast<QWidget*>(w->label), static_cast<QWidget*>(w->label_2),
                                static_cast<QWidget*>(w->stamp_count), static_cast<QWidget*>(w->status_label),
                                static_cast<QWidget*>(w->pushButton_0), static_cast<QWidget*>(w->sendButton),
                                static_cast<QWidget*>(w->cancelButton), static_cast<QWidget*>(w->delButton)})
            QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));
        QVERIFY(w->pushSaveButton->isVisible());
        QVERIFY(w->pushUseButton->isVisible());
    }

    void expandAndMinimiseRememberEachLayout() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        w.widget->move(100, 150);
        w.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.widget.get()));
        const QRect compact = w.widget->geometry();

        w->pushSave();
        QCOMPARE(read("geometry2"), geometryText(compact));
        QVERIFY(!QFile::exists("geometry1"));
        QTRY_COMPARE(w.widget->geometry().topLeft(), compact.topLeft());
        QTRY_VERIFY(w.widget->width() >= 234 && w.widget->height() >= 462);
        QCOMPARE(w.widget->minimumSize(), QSize(234, 462));

        w.widget->setGeometry(20, 30, 300, 600);
        QTRY_COMPARE(w.widget->geometry(), QRect(20, 30, 300, 600));
        w->pushSave();
        QCOMPARE(read("geometry1"), QByteArray("20=30=300=600"));
        QCoreApplication::processEvents();
        QTRY_COMPARE(w.widget->geometry(), QRect(compact.topLeft(), COMPACT_ON_SCREEN));

        w->pushSave();
        QTRY_COMPARE(w.widget->geometry(), QRect(20, 30, 300, 600));
    }

    // Closing the window remembers where it stands in the layout it is in, as a switch does; the
    // other layout's file keeps what it had.
    void closingRemembersTheLayoutItIsIn_data() {
        QTest::addColumn<bool>("expanded");
        QTest::newRow("compact bar") << false;
        QTest::newRow("expanded keypad") << true;
    }

    void closingRemembersTheLayoutItIsIn() {
        QFETCH(bool, expanded);
        write("geometry1", "1=2=300=500");
        write("geometry2", "30=40=160=59");
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        if (expanded)
            w->pushSave();
        const QByteArray other = read(expanded ? "geometry2" : "geometry1");
        w.widget->setGeometry(expanded ? QRect(70, 80, 300, 600) : QRect(90, 110, 160, 59));
        int ended = -1;
        base::set_end_process_hook([&](int status) { ended = status; });
        w.widget->close();
        base::set_end_process_hook({});
        QCOMPARE(ended, 0);
        QCOMPARE(read(expanded ? "geometry1" : "geometry2"),
                 expanded ? QByteArray("70=80=300=600") : QByteArray("90=110=160=59"));
        QCOMPARE(read(expanded ? "geometry2" : "geometry1"), other);
    }

    void creationReadsOnlyTheCompactGeometry() {
        write("geometry1", "1=2=300=500");
        write("geometry2", "30=40=999=999");
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        QCOMPARE(read("geometry1"), QByteArray("1=2=300=500"));
        QCOMPARE(w.widget->geometry(), QRect(QPoint(30, 40), COMPACT_HIDDEN)); // the stored size is not used

        w->pushSave();
        QCOMPARE(read("geometry2"), QByteArray("30=40=160=59"));
        QCOMPARE(w.widget->geometry(), QRect(1, 2, 300, 500));
    }

    // Each layout, remembered or grown from the other, lies wholly on the screen: a remembered
    // geometry may come from a screen since removed or a larger resolution, and the keypad grows
    // down from the compact bar's corner.
    void everyLayoutWithinTheScreen_data() {
        QTest::addColumn<QByteArray>("expanded"); // the files, or none
        QTest::addColumn<QByteArray>("compact");
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const auto at = [](int x, int y, int width, int height) {
            return geometryText(QRect(x, y, width, height));
        };
        QTest::newRow("keypad grown from a bar low on the screen")
            << QByteArray() << at(screen.x() + 100, screen.bottom() - 100, 160, 59);
        QTest::newRow("remembered past the bottom right")
            << at(screen.right() - 100, screen.bottom() - 100, 234, 462) << QByteArray();
        QTest::newRow("remembered larger than the screen")
            << at(screen.x(), screen.y(), screen.width() + 100, screen.height() + 100) << QByteArray();
        QTest::newRow("remembered on screens since removed")
            << at(screen.x() - 3000, screen.y() + 50, 234, 462)
            << at(screen.right() + 2000, screen.y(), 160, 59);
    }

    void everyLayoutWithinTheScreen() {
        QFETCH(QByteArray, expanded);
        QFETCH(QByteArray, compact);
        if (!expanded.isEmpty())
            write("geometry1", expanded);
        if (!compact.isEmpty())
            write("geometry2", compact);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const auto onScreen = [&](const QWidget* window) {
            const QRect frame = window->frameGeometry();
            return screen.contains(frame) ? QString()
                                          : QStringLiteral("%1,%2 %3x%4 off %5x%6")
                                                .arg(frame.x())
                                                .arg(frame.y())
                                                .arg(frame.width())
                                                .arg(frame.height())
                                                .arg(screen.width())
                                                .arg(screen.height());
        };
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        w.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.widget.get()));
        QTRY_COMPARE(onScreen(w.widget.get()), QString());

        w->pushSave();
        QTRY_COMPARE(onScreen(w.widget.get()), QString());
        QTRY_VERIFY(w.widget->width() >= 234 && w.widget->height() >= 462);

        w->pushSave();
        QTRY_COMPARE(onScreen(w.widget.get()), QString());
        w->pushSave(); // the remembered expanded geometry is the one kept on the screen
        QTRY_COMPARE(onScreen(w.widget.get()), QString());
        QTRY_VERIFY(w.widget->width() >= 234 && w.widget->height() >= 462);
    }

    void unusableFilesAreIgnored_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("asDirectory");
        QTest::newRow("garbage") << QByteArray("garbage") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("short") << QByteArray("10=20") << false;
        QTest::newRow("binary") << QByteArray("\x00\xff\x01=", 4) << false;
        QTest::newRow("a directory: cannot be read or written") << QByteArray() << true;
    }

    void unusableFilesAreIgnored() {
        QFETCH(QByteArray, content);
        QFETCH(bool, asDirectory);
        for (const char* name : {"geometry1", "geometry2"}) {
            if (asDirectory)
                QVERIFY(QDir().mkdir(name));
            else
                write(name, content);
        }
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        const QPoint start = w.widget->pos();
        QCOMPARE(w.widget->size(), COMPACT_HIDDEN);
        w->pushSave();
        QVERIFY(!w->pushButton_5->isHidden());
        QCOMPARE(w.widget->pos(), start);
        QCOMPARE(w.widget->minimumSize(), QSize(234, 462));
        w->pushSave();
        QVERIFY(w->pushButton_5->isHidden());
        QCOMPARE(w.widget->size(), COMPACT_HIDDEN);
        w.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.widget.get()));
    }

    void expansionEmptiesTheStatusLine() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        w->status_label->setText("left over");
        w->pushSave();
        QCOMPARE(w->status_label->text(), QString());
        QVERIFY(!w->status_label->isHidden());
    }

    // Every status text shows whole in the expanded window, at its default size and at a remembered
    // one: long texts wrap instead of running off the window's edge.
    void statusTextsShowWhole_data() {
        QTest::addColumn<QByteArray>("remembered"); // the expanded geometry file, or none
        QTest::addColumn<QString>("text");
        const QString support = QStringLiteral("\n지속 발생시 1588-0000 문의해주세요");
        const QStringList texts{
            QStringLiteral("전화번호 : 01012345678 보유 쿠폰이 없습니다."),
            QStringLiteral("쿠폰조회 전화번호 : 01012345678"),
            QStringLiteral("서버 문제로 적립요청취소 실패입니다.") + support,
            QStringLiteral("사용요청 전화번호가 없습니다.\n고객 전화번호 입력 요청해주세요"),
            QStringLiteral("750점 포인트 적립 완료 : 010123456789\n거래후잔여:1750"),
            QStringLiteral("적립완료 2026-03-05 07:08:15\n010-****-5678 700점 거래후 1200점"),
            QStringLiteral("매출금액 9999998원 적립요청 완료 \n2026-03-05 07:08:09"),
            QStringLiteral("대상 가맹점이 아닙니다. \n가맹점상태 확인필요 문의 1588-0000"),
            QStringLiteral("최대매출 9,999,999까지\n다시 입력하세요."),
            QStringLiteral("전화번호 : 01012345678\n5000 정상 사용되었습니다."),
            QStringLiteral("서버에 연결하지 못했습니다.\n포인트가 사용되지 않았습니다."),
            QStringLiteral("서버 응답이 없습니다.\n관리자 사이트에서 사용 여부를\n확인해 주세요."),
            QStringLiteral(
                "서버 응답이 없어 적립 여부를\n아직 알 수 없습니다.\n적립내역 창에서 볼 수 있습니다."),
            QStringLiteral(
                "서버 응답이 없어 포인트 사용이\n확인되지 않았습니다.\n확인 전에는 다시 사용하지 마세요."),
            QStringLiteral("서버 응답이 없습니다.\n취소 여부를 적립내역에서\n확인해 주세요."),
            QStringLiteral("서버 응답이 없습니다.\n태블릿에 요청이 보이면\n고객이 확인할 수 있습니다."),
            QStringLiteral("서버 응답이 없어 조회했습니다.\n포인트가 사용되지 않았습니다."),
            QStringLiteral("포인트 사용 요청 중입니다."),
            QStringLiteral("중복 적립을 취소하지 못했습니다.\n적립내역에서 확인해 주세요."),
            QStringLiteral("요청을 취소하지 못했습니다.\n고객이 아직 확인할 수 있습니다."),
            QStringLiteral("서버 응답이 없습니다.\n고객 확인 여부를 적립내역에서\n확인해 주세요."),
            QStringLiteral("서버에 연결하지 못했습니다.\n적립요청이 전송되지 않았습니다."),
            QStringLiteral("고객이 적립을 거절했습니다.\n적립되지 않았습니다."),
        };
        for (const QByteArray& remembered :
             {QByteArray(), QByteArray("20=30=234=462"), QByteArray("20=30=400=700")})
            for (const QString& text : texts)
                QTest::newRow(qPrintable((remembered.isEmpty() ? QStringLiteral("default: ")
                                                               : QString::fromLatin1(remembered) + ": ") +
                                         text.left(24)))
                    << remembered << text;
    }

    void statusTextsShowWhole() {
        QFETCH(QByteArray, remembered);
        QFETCH(QString, text);
        if (!remembered.isEmpty())
            write("geometry1", remembered);
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        w.widget->show();
        QCOMPARE(testsupport::press_keys(w.widget.get(), "save"), QString());
        QVERIFY(QTest::qWaitForWindowExposed(w.widget.get()));
        w->status_label->setText(text);
        QApplication::processEvents();
        const QLabel* label = w->status_label;
        QVERIFY(label->wordWrap());
        // The lines as the label sets them, and the room it has. A new text can change the
        // layout's minimum size, which the window takes only when the window system has confirmed
        // the resize: on a loaded machine that is later than one round of events, so the checks
        // wait for the layout to settle.
        const auto needed = [&] {
            return label->fontMetrics()
                .boundingRect(QRect(0, 0, label->contentsRect().width(), 10000), Qt::TextWordWrap, text)
                .height();
        };
        QTRY_VERIFY2(
            needed() <= label->contentsRect().height(),
            qPrintable(
                QStringLiteral("needs %1 px, has %2").arg(needed()).arg(label->contentsRect().height())));
        QTRY_VERIFY(label->geometry().right() < w.widget->width());
        QTRY_VERIFY(label->mapTo(w.widget.get(), QPoint(0, label->height())).y() <=
                    w->pushButton_1->mapTo(w.widget.get(), QPoint(0, 0)).y());
    }

    void keypadFontFollowsTheExpandedHeight() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        w.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.widget.get()));
        w->pushSave();
        w.widget->resize(300, 700);
        QTRY_COMPARE(w.widget->height(), 700);
        QTRY_COMPARE(w->pushButton_5->font().pointSize(), 20);
        for (QPushButton* key : {w->pushButton_5, w->pushButton_2, w->sendButton, w->cancelButton}) {
            QCOMPARE(key->font().family(), QStringLiteral("Gulim"));
            QCOMPARE(key->font().pointSize(), 20);
        }
        for (QPushButton* key : {w->clearButton, w->delButton}) { // their style sheet names a font
            QCOMPARE(key->font().family(), QStringLiteral("Arial"));
            QCOMPARE(key->font().pointSize(), 14);
        }
        QCOMPARE(w->pushSaveButton->font().pointSize(), 9); // only the keypad scales

        w->pushSave();
        w->pushSave(); // back to 300 x 700 from the remembered geometry
        QTRY_COMPARE(w.widget->height(), 700);
        QTRY_COMPARE(w->pushButton_5->font().pointSize(), 20);
        w.widget->resize(300, 480);
        QTRY_COMPARE(w->pushButton_5->font().pointSize(), 13);
    }

    // Minimising clears the keypad font's gate: the resize the switch brings about must not scale the
    // keypad it hides, the next resize does. Off screen the switch's own resize waits for a show, so
    // the two below stand for it and the next.
    void minimisingSparesOneResize() {
        Harness h;
        auto w = h.open(assistant_test::stamp_store());
        QCOMPARE(testsupport::press_keys(w.widget.get(), "save save"), QString());
        QVERIFY(w->pushButton_5->isHidden());
        const int before = w->pushButton_5->font().pointSize();
        QVERIFY(before != 20);
        QResizeEvent tall(QSize(234, 700), QSize(234, 462));
        w->resizeEvent(&tall);
        QCOMPARE(w->pushButton_5->font().pointSize(), before);
        w->resizeEvent(&tall);
        QCOMPARE(w->pushButton_5->font().pointSize(), 20);
        QCOMPARE(w->pushButton_5->font().family(), QStringLiteral("Gulim"));
    }
};

QUORVEL_ASSISTANT_TEST_MAIN(AssistLayoutTest)
#include "assist_layout_test.moc"
