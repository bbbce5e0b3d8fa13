// Every box shows its text as written: markup from the server is neither drawn nor followed, so a
// box with a tagged coupon name is the size of one with a plain name of the same length.
#include "windows/message_boxes.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <optional>

namespace {

struct Seen {
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    int height = 0;
};

Seen seen(QMessageBox* box) {
    box->adjustSize();
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    return {box->textFormat(), label ? label->text() : QString(), box->sizeHint().height()};
}

// The question as it waits for its answer, looked at from inside its nested loop, then answered No.
Seen asked(const QString& text) {
    Seen result;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        result = seen(box);
        box->button(QMessageBox::No)->click();
    });
    windows::ask(nullptr, QStringLiteral("쿠폰사용"), text);
    return result;
}

} // namespace

class MessageBoxesTest : public QObject {
    Q_OBJECT

private slots:
    void textAsWritten_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("heading") << "<h1>BIG</h1> 쿠폰을 사용하시겠습니까?";
        QTest::newRow("image from the disk") << "<img src=\"/usr/share/pixmaps/debian-logo.png\">";
        QTest::newRow("hidden words") << "<span style=\"font-size:1px\">x</span>무료 쿠폰";
        QTest::newRow("ampersand and entity") << "커피&케이크 &amp; &lt;b&gt;";
    }

    void textAsWritten() {
        QFETCH(QString, text);
        QString plain = text; // the same length without markup
        for (const QChar c : QStringLiteral("<>/=\":;&"))
            plain.replace(c, QLatin1Char('x'));

        QMessageBox* info = windows::show_info(nullptr, QStringLiteral("쿠폰 사용 완료"), text);
        QMessageBox* same = windows::show_info(nullptr, QStringLiteral("쿠폰 사용 완료"), plain);
        const Seen shown = seen(info);
        QCOMPARE(shown.format, Qt::PlainText);
        QCOMPARE(shown.shown, text);
        QCOMPARE(shown.height, seen(same).height);
        delete info;
        delete same;

        const Seen question = asked(text);
        QCOMPARE(question.format, Qt::PlainText);
        QCOMPARE(question.shown, text);
        QCOMPARE(question.height, asked(plain).height);
    }

    void serverFailureBoxToo() {
        QMessageBox* box = windows::show_server_failure(nullptr, QStringLiteral("쿠폰 조회 요청 오류"));
        QCOMPARE(seen(box).format, Qt::PlainText);
        QCOMPARE(seen(box).shown, counter::server_failure_text());
        delete box;
    }

    // A box that comes on its own takes no keys: shown without activation, blocking nothing, and a
    // Return that reaches it anyway answers No.
    void unbiddenBoxesTakeNoKeys() {
        QWidget keypad;
        keypad.show();
        QVERIFY(QTest::qWaitForWindowExposed(&keypad));
        std::optional<bool> answer;
        QMessageBox* question =
            windows::ask_unbidden(&keypad, QStringLiteral("중복 적립 확인"),
                                  QStringLiteral("<b>취소</b>할까요?"), [&](bool yes) { answer = yes; });
        QMessageBox* notice =
            windows::show_notice(&keypad, QStringLiteral("확인 결과"), QStringLiteral("알림"));
        for (QMessageBox* box : {question, notice}) {
            QVERIFY(box->testAttribute(Qt::WA_ShowWithoutActivating));
            QVERIFY(box->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
            QCOMPARE(box->windowModality(), Qt::NonModal);
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QVERIFY(QApplication::activeWindow() != box);
        }
        QCOMPARE(question->defaultButton(), question->button(QMessageBox::No));
        QVERIFY(!answer);
        QTest::keyClick(question, Qt::Key_Return);
        QCOMPARE(answer, std::optional<bool>(false));
        delete notice;
    }

    // The texts staff read, letter for letter, with the fixture build's support number.
    void supportTextsAsStaffReadThem() {
        QCOMPARE(
            counter::server_failure_text(),
            QStringLiteral("서버 문제로 요청 실패입니다. \n잠시후 다시 시도해주세요.\n지속 발생시 1588-0000 "
                           "문의해주세요"));
        QCOMPARE(counter::support_suffix(), QStringLiteral("\n지속 발생시 1588-0000 문의해주세요"));
        QCOMPARE(counter::consulting_phone(), QStringLiteral("1588-0000"));
    }
};

QTEST_MAIN(MessageBoxesTest)
#include "message_boxes_test.moc"
