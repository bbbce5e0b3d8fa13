// The assistant form as built by setupUi: every widget's place, size, look, text and shortcut.
#include "ui_main.h"
#include "windows/images.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

namespace {

// Qt's default maximum for a widget's width and height: in an expected size it means no limit in
// that direction.
constexpr int MAX = QWIDGETSIZE_MAX;

// The sheets are compared as exact strings, so line breaks, the order of properties and a final
// semicolon all count. This one and SHEET_B hold the same properties and differ only in blank
// lines.
const char* const SHEET_A =
    "\nBorder-radius: 10px;\nbackground-color: rgb(255, 0, 0);\ncolor: rgb(255, 255, 255);\n\n"
    "font-weight: bold;\n\n";
const char* const SHEET_B =
    "Border-radius: 10px;\nbackground-color: rgb(255, 0, 0);\ncolor: rgb(255, 255, 255);\n"
    "font-weight: bold;";
const char* const SHEET_C = "Padding: 5px;\nBorder-radius: 10px;\nBackground: #90EE90;\nfont-weight: bold;\n"
                            "border:2px solid #e5e5e5;\ncolor:#c33";
// Same properties as SHEET_C, with border placed before font-weight. SHEET_E differs from this one
// only by its final line break.
const char* const SHEET_D =
    "Padding: 5px;\nBorder-radius: 10px;\nBackground: #90EE90;\nborder:2px solid #e5e5e5;\n"
    "font-weight: bold;\ncolor:#c33";
const char* const SHEET_E =
    "Padding: 5px;\nBorder-radius: 10px;\nBackground: #90EE90;\nborder:2px solid #e5e5e5;\n"
    "font-weight: bold;\ncolor:#c33\n";
const char* const SHEET_F = "Padding: 5px;\nBorder-radius: 10px;\nBackground: #90EE90;\nfont-weight: bold;\n"
                            "color:#c33;\nborder:2px solid #e5e5e5;";
const char* const SHEET_G = "Padding: 1px;\nBorder-radius: 5px;\nBackground: #393;\nColor: #fefefe;\n"
                            "border:2px solid #e5e5e5;";
const char* const SHEET_H = "Padding: 1px;\nBorder-radius: 5px;\nBackground: #DC143C;\nColor: #fefefe;\n"
                            "border:2px solid #e5e5e5;";
// The font shorthand comes after font-weight and names no weight, so by the rules of style sheets
// it resets the weight to normal.
const char* const SHEET_I = "Padding: 5px;\nBorder-radius: 10px;\nBackground: #90EE90;\nfont-weight: bold;\n"
                            "font: 14pt \"Arial\";\ncolor:#c33;\nborder:2px solid #e5e5e5;";

// Marks every text that goes through the translation call of the form's context.
class MarkingTranslator : public QTranslator {
public:
    // A QTranslator reports itself empty while it has no translation data loaded. This one makes
    // its answers in code, so it has to say otherwise.
    bool isEmpty() const override { return false; }
    // Puts brackets round a text, so "Clr" becomes "[Clr]". The null string returned for the rest
    // tells Qt that there is no translation, and the source text is used. That spares style
    // sheets, which contain line breaks, and shortcuts, since "[Esc]" would no longer name the
    // key. The size is in bytes, so only one-character ASCII texts such as the digits are left out
    // by it.
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QByteArray(context) != "QUORVELAssists" || QByteArray(source).isEmpty() ||
            QByteArray(source).contains("\n") || QByteArray(source) == "Return, Enter" ||
            QByteArray(source) == "Esc" || QByteArray(source) == "Backspace" ||
            QByteArray(source).size() == 1)
            return {};
        return QStringLiteral("[") + QString::fromUtf8(source) + QStringLiteral("]");
    }
};

} // namespace

// initTestCase builds one form, and the slots after it read that same form, so a slot that changed
// it would affect the later ones. Qt Test finds the slots through Q_OBJECT, and a class defined in
// a .cpp needs its generated .moc included at the end.
class AssistFormTest : public QObject {
    Q_OBJECT

    QWidget top;
    Ui_QUORVELAssists ui;

private slots:
    void initTestCase() {
        // The images have to be registered before setupUi builds the form, whose window icon is
        // checked in topWidget().
        windows::register_images();
        ui.setupUi(&top);
    }

    void topWidget() {
        QCOMPARE(top.objectName(), QStringLiteral("QUORVELAssists"));
        QCOMPARE(top.windowTitle(), QStringLiteral("QuorvelAssist"));
        QCOMPARE(top.size(), QSize(232, 472));
        QCOMPARE(top.maximumSize(), QSize(9999, 9999));
        QCOMPARE(top.sizePolicy(), QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
        QCOMPARE(top.font().pointSize(), 9);
        QCOMPARE(top.contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(QFile::exists(":/images/qv_logo.png"));
        QVERIFY(!top.windowIcon().isNull());
        // An icon made from a file name is not null even if the file cannot be read. Only a pixmap
        // drawn from it shows that the image was loaded.
        QVERIFY(!top.windowIcon().pixmap(16).isNull());
    }

    void layouts() {
        QCOMPARE(top.layout(), ui.gridLayout_2);
        QCOMPARE(ui.gridLayout_2->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(ui.gridLayout_2->horizontalSpacing(), 0);
        QCOMPARE(ui.gridLayout_2->verticalSpacing(), 0);
        QCOMPARE(ui.widget->layout(), ui.gridLayout_3);
        QCOMPARE(ui.gridLayout_3->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(ui.gridLayout_3->horizontalSpacing(), 1);
        QCOMPARE(ui.gridLayout->contentsMargins(), QMargins(2, 0, 2, 0));

        int row, column, rowSpan, columnSpan;
        ui.gridLayout_2->getItemPosition(ui.gridLayout_2->indexOf(ui.widget), &row, &column, &rowSpan,
                                         &columnSpan);
        // The four numbers are row, column, row span and column span, the same order as in the
        // cell column of widgets_data().
        QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({0, 0, 1, 1}));
        // The keypad is a layout nested in a layout, so its item has no widget to look up; it is
        // found by comparing each item's layout().
        for (int i = 0; i < ui.gridLayout_2->count(); ++i)
            if (ui.gridLayout_2->itemAt(i)->layout() == ui.gridLayout) {
                ui.gridLayout_2->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
                QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({1, 0, 1, 1}));
            }
        // A nested layout reports the widget of the layout around it. The keypad's buttons are
        // therefore children of the top widget, not of ui.widget.
        QCOMPARE(ui.gridLayout->parentWidget(), &top);
    }

    void topBarSizes() {
        // className() gives the exact class, so a subclass of QWidget would not pass.
        QCOMPARE(ui.widget->metaObject()->className(), "QWidget");
        QCOMPARE(ui.widget->parentWidget(), &top);
        QCOMPARE(ui.widget->minimumSize(), QSize(160, 168));
        QCOMPARE(ui.widget->maximumSize(), QSize(MAX, 158));
    }

    // Qt Test calls this before widgets() and then runs widgets() once per row. The names and
    // types of the columns must match the QFETCH lines there, and the values must be streamed in
    // the order in which the columns were added.
    void widgets_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QList<int>>("cell");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("maximum");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcut");

        // Maximum sizes: none sets no limit, key limits only the height to 100, and wide only the
        // height to 70.
        const QSize none(MAX, MAX), key(MAX, 100), wide(MAX, 70);
        // The row's name is also the widget's object name, by which widgets() looks it up, so a
        // misspelt name fails as a missing widget.
        const auto row = [](const char* name, const char* kind, const char* layout, QList<int> cell,
                            QSize min, QSize max, const char* sheet, const char* text, const char* shortcut) {
            QTest::newRow(name) << kind << layout << cell << min << max << QString::fromUtf8(sheet)
                                << QString::fromUtf8(text) << shortcut;
        };
        row("pushSaveButton", "QPushButton", "gridLayout_3", {0, 0, 1, 1}, {80, 59}, none, SHEET_A, "적립",
            "");
        row("pushUseButton", "QPushButton", "gridLayout_3", {0, 1, 1, 1}, {80, 59}, none, SHEET_B, "사용",
            "");
        row("label", "QLabel", "gridLayout_3", {2, 0, 1, 1}, {0, 0}, none, "", "적립할 스탬프 :", "");
        row("stamp_count", "QLabel", "gridLayout_3", {2, 1, 1, 1}, {0, 0}, none, "", "", "");
        // Cell {3, 0, 1, 2} is row 3, column 0, one row high and two columns wide, so the label
        // fills both columns of the top bar.
        row("label_2", "QLabel", "gridLayout_3", {3, 0, 1, 2}, {0, 0}, none, "", "1회 최대 적립스탬프 99개",
            "");
        row("status_label", "QLabel", "gridLayout_3", {4, 0, 1, 2}, {0, 40}, none, "", "", "");
        row("pushButton_0", "QPushButton", "gridLayout", {4, 1, 1, 1}, {0, 45}, key, SHEET_C, "0", "0");
        row("pushButton_8", "QPushButton", "gridLayout", {2, 1, 1, 1}, {0, 45}, key, SHEET_C, "8", "8");
        row("pushButton_3", "QPushButton", "gridLayout", {0, 2, 1, 1}, {0, 45}, key, SHEET_D, "3", "3");
        row("pushButton_2", "QPushButton", "gridLayout", {0, 1, 1, 1}, {0, 45}, key, SHEET_F, "2", "2");
        row("pushButton_5", "QPushButton", "gridLayout", {1, 1, 1, 1}, {0, 45}, key, SHEET_C, "5", "5");
        row("pushButton_4", "QPushButton", "gridLayout", {1, 0, 1, 1}, {0, 45}, key, SHEET_C, "4", "4");
        row("pushButton_6", "QPushButton", "gridLayout", {1, 2, 1, 1}, {0, 45}, key, SHEET_C, "6", "6");
        row("pushButton_7", "QPushButton", "gridLayout", {2, 0, 1, 1}, {0, 45}, key, SHEET_C, "7", "7");
        // Spans the three columns of the keypad. The comma in the shortcut separates two keys of
        // one sequence; sendShortcutIsReturnThenEnter() checks them one by one.
        row("sendButton", "QPushButton", "gridLayout", {6, 0, 1, 3}, {0, 45}, wide, SHEET_G,
            "적립요청전송(기본1개)", "Return, Enter");
        row("pushButton_1", "QPushButton", "gridLayout", {0, 0, 1, 1}, {0, 45}, key, SHEET_E, "1", "1");
        row("pushButton_9", "QPushButton", "gridLayout", {2, 2, 1, 1}, {0, 45}, key, SHEET_C, "9", "9");
        row("cancelButton", "QPushButton", "gridLayout", {7, 0, 1, 3}, {0, 45}, wide, SHEET_H, "적립요청취소",
            "");
        row("clearButton", "QPushButton", "gridLayout", {4, 0, 1, 1}, {0, 45}, key, SHEET_I, "Clr", "Esc");
        row("delButton", "QPushButton", "gridLayout", {4, 2, 1, 1}, {0, 45}, key, SHEET_I, "Del",
            "Backspace");
    }

    void widgets() {
        QFETCH(QString, kind);
        QFETCH(QString, layout);
        QFETCH(QList<int>, cell);
        QFETCH(QSize, minimum);
        QFETCH(QSize, maximum);
        QFETCH(QString, sheet);
        QFETCH(QString, text);
        QFETCH(QString, shortcut);

        // findChild searches all levels below top, so it also reaches the widgets that sit inside
        // ui.widget.
        auto* w = top.findChild<QWidget*>(QTest::currentDataTag());
        // A failed QVERIFY returns from the slot, so the lines below do not use a null pointer.
        QVERIFY(w);
        QCOMPARE(QString(w->metaObject()->className()), kind);
        auto* grid = top.findChild<QGridLayout*>(layout);
        QVERIFY(grid);
        const int index = grid->indexOf(w);
        QVERIFY(index >= 0);
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), cell);
        // A widget's parent is the widget that its layout belongs to: the top widget for the
        // keypad grid, ui.widget for the top bar's grid.
        QCOMPARE(w->parentWidget(), layout == "gridLayout" ? &top : ui.widget);
        QCOMPARE(w->minimumSize(), minimum);
        QCOMPARE(w->maximumSize(), maximum);
        QCOMPARE(w->styleSheet(), sheet);
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            QCOMPARE(button->text(), text);
            QCOMPARE(button->shortcut(), QKeySequence(shortcut));
            QCOMPARE(button->shortcut().toString(), QKeySequence(shortcut).toString());
            QVERIFY(!button->isCheckable());
        } else {
            // The table knows only QPushButton and QLabel, and the class was compared above, so
            // the cast gives a label here. Labels have no shortcut; that column is empty for them
            // and is not compared.
            QCOMPARE(qobject_cast<QLabel*>(w)->text(), text);
        }
    }

    void sendShortcutIsReturnThenEnter() {
        const QKeySequence send = ui.sendButton->shortcut();
        // Two keys in a single sequence, Return first and Enter second.
        QCOMPARE(send.count(), 2);
        QCOMPARE(send[0].key(), Qt::Key_Return);
        QCOMPARE(send[1].key(), Qt::Key_Enter);
        QVERIFY(ui.cancelButton->shortcut().isEmpty());
    }

    // itemAt() counts in the order of adding, not by position on the grid: pushButton_0 comes
    // first although it sits in row 4. Each item has to hold a widget, since widget() is used
    // without a check.
    void keypadAddedInFormOrder() {
        const QStringList expected = {"pushButton_0", "pushButton_8", "pushButton_3", "pushButton_2",
                                      "pushButton_5", "pushButton_4", "pushButton_6", "pushButton_7",
                                      "sendButton",   "pushButton_1", "pushButton_9", "cancelButton",
                                      "clearButton",  "delButton"};
        QStringList order;
        for (int i = 0; i < ui.gridLayout->count(); ++i)
            order << ui.gridLayout->itemAt(i)->widget()->objectName();
        QCOMPARE(order, expected);
    }

    // itemAtPosition() gives null for a cell that nothing covers, spanning items included. The
    // keypad uses rows 0, 1, 2, 4, 6 and 7, the top bar rows 0, 2, 3 and 4.
    void emptyRows() {
        for (int column = 0; column < 3; ++column) {
            QVERIFY2(!ui.gridLayout->itemAtPosition(3, column), "keypad row 3");
            QVERIFY2(!ui.gridLayout->itemAtPosition(5, column), "keypad row 5");
        }
        for (int column = 0; column < 2; ++column)
            QVERIFY2(!ui.gridLayout_3->itemAtPosition(1, column), "top bar row 1");
    }

    void ownFonts() {
        QCOMPARE(ui.pushButton_2->font().family(), QStringLiteral("Arial"));
        QVERIFY(ui.pushButton_2->font().bold());
        QCOMPARE(ui.pushButton_2->font().pointSize(), 9);
        QCOMPARE(ui.clearButton->font().family(), QStringLiteral("Arial"));
        QCOMPARE(ui.clearButton->font().pointSize(), 14);
        QVERIFY(!ui.clearButton->font().bold());
        QVERIFY(!ui.clearButton->font().italic());
        QCOMPARE(ui.pushButton_5->font().pointSize(), 9);
        // SHEET_C asks for bold, yet false is expected: font() is checked here for the font set on
        // the widget, not for what the style sheet draws.
        QVERIFY(!ui.pushButton_5->font().bold());
    }

    // The focus chain also holds widgets that are not in this list, so each of the ten pairs must
    // be direct neighbours: the digits 1 to 9, then send, then cancel.
    void tabOrder() {
        const QList<QWidget*> order = {ui.pushButton_1, ui.pushButton_2, ui.pushButton_3, ui.pushButton_4,
                                       ui.pushButton_5, ui.pushButton_6, ui.pushButton_7, ui.pushButton_8,
                                       ui.pushButton_9, ui.sendButton,   ui.cancelButton};
        for (int i = 0; i + 1 < order.size(); ++i)
            QCOMPARE(order[i]->nextInFocusChain(), order[i + 1]);
    }

    // setupUi fetches the texts while it runs, so a second form is built with the translator
    // installed. A text set without the translation call, or under another context, would come out
    // without brackets.
    void textsGoThroughTheFormsTranslationContext() {
        MarkingTranslator marking;
        QCoreApplication::installTranslator(&marking);
        QWidget other;
        Ui_QUORVELAssists translated;
        translated.setupUi(&other);
        // Removed before the comparisons, because a failed QCOMPARE leaves the slot at once.
        QCoreApplication::removeTranslator(&marking);
        QCOMPARE(other.windowTitle(), QStringLiteral("[QuorvelAssist]"));
        QCOMPARE(translated.pushSaveButton->text(), QStringLiteral("[적립]"));
        QCOMPARE(translated.label_2->text(), QStringLiteral("[1회 최대 적립스탬프 99개]"));
        QCOMPARE(translated.clearButton->text(), QStringLiteral("[Clr]"));
        QCOMPARE(translated.cancelButton->text(), QStringLiteral("[적립요청취소]"));
    }
};

// Creates the application object before the test object, whose member top is a QWidget and cannot
// be constructed without one.
QTEST_MAIN(AssistFormTest)
#include "assist_form_test.moc"
