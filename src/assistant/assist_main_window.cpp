/*
 * Runs the small always-on-top assistant window: it fetches the store record, wires the keys and
 * turns key presses into a phone number or a count. The constructor sets the order: the form, then
 * the record, then the key connections, then a coroutine that keeps raising the window. After that
 * P_MODE (what is being done), PP_MODE (what is being typed) and the record's pos_use flag
 * together decide where a digit or a delete goes. The two top buttons change P_MODE and flip the
 * window between a compact and an expanded size, with each size's geometry kept in its own file.
 * The window is a separate widget, so its close and resize events arrive through an event filter.
 */
#include "assistant/assist_main_window.h"

#include "api/endpoints.h"
#include "api/readers.h"
#include "assistant/format_phone.h"
#include "assistant/mode_texts.h"
#include "assistant/window_geometry.h"
#include "config/base.h"
#include "core/diagnostics.h"
#include "core/process.h"
#include "dialogs/message_boxes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QResizeEvent>
#include <QShortcut>

#include <limits>

namespace {

const QString BLACK_STATUS = QStringLiteral("Color: #000000;");

QString consultingPhone() {
    return QString::fromUtf8(config::CONSULTING_PHONE);
}

QString supportSuffix() {
    return QStringLiteral("\n지속 발생시 ") + consultingPhone() + QStringLiteral(" 문의해주세요");
}

// The store record's flags come from a server that is not ours: false, 0, null and "" read as false.
bool truthy(const nlohmann::json& v) {
    if (v.is_boolean())
        return v.get<bool>();
    // Compared as a double, so 0 and 0.0 both read as false and any other number as true.
    if (v.is_number())
        return v.get<double>() != 0.0;
    if (v.is_string() || v.is_array() || v.is_object())
        return !v.empty();
    // Null ends here.
    return false;
}

// 0 and 1 are the only methods a mode switch knows; every other value is kept as "none of them".
int savingMethodOf(const nlohmann::json& value) {
    // Only JSON numbers count: 1 and 1.0 both give 1, while 1.5, true or the string "1" give -1.
    // With -1, pushSave and pushUse leave P_MODE as it was.
    if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float()) {
        const double d = value.get<double>();
        if (d == 0.0)
            return 0;
        if (d == 1.0)
            return 1;
    }
    return -1;
}

} // namespace

AssistMainWindow::AssistMainWindow(tidewheel::Loop& loop, const QString& token, QWidget* widget)
    : loop(loop) {
    // The form has to exist first, since checkInfo reports its progress on status_label.
    setupUi(widget);
    setToken(token);
    widget->setWindowFlags(Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    widgetMain = widget;
    m_window = widget;
    widgetMain->installEventFilter(this);
    // Read back from the widget after they are set; on_top builds on this value at each turn.
    windowFlag = widgetMain->windowFlags();
    checkInfo();
    // checkInfo sets this when the record belongs to another service. If end_process returns, no
    // key is wired and no coroutine started.
    if (m_processEnded)
        return;
    initUI();
    // Until this is set, eventFilter passes resize events on without calling resizeEvent, so sizes
    // set while initUI runs do not touch the keypad fonts.
    m_resizeHandlerInstalled = true;
    // The coroutine gets a weak handle on m_alive, by which it can tell that this object is gone.
    tidewheel::StartCoroutine(on_top(m_alive), this);
}

AssistMainWindow::~AssistMainWindow() {
    // Dropped before the tasks are cancelled: a cancelled sleep resumes the coroutine once more,
    // and it must then find the handle expired and leave the members alone.
    m_alive.reset();
    // The cast gives null when there is no application object or it is of another type; then there
    // are no tasks to look up.
    if (auto* app = dynamic_cast<tidewheel::TidewheelApp*>(wxApp::GetInstance())) {
        const auto it = app->RunningTasks.find(this);
        if (it != app->RunningTasks.end())
            for (const auto& task : it->second)
                task->cancel();
    }
    if (m_window)
        m_window->removeEventFilter(this);
}

void AssistMainWindow::setToken(const QString& token) {
    TOKEN = token;
}

// Fills mInfo, HOME_BUTTON and SAVING_METHOD from the server or throws AssistantUnavailable, which
// carries a technical text and a Korean one for the user. The constructor lets it through, so no
// controller comes to exist without a readable record.
void AssistMainWindow::checkInfo() {
    status_label->setText(QStringLiteral("가맹점정보 읽는중"));
    status_label->repaint();
    api::Answer answer;
    try {
        answer = api::stores_me(TOKEN.toStdString(), STAMP_CNT, "Unexpected error5:");
    } catch (const api::RequestFailure& e) {
        throw AssistantUnavailable(
            e.what(), QStringLiteral("서버에 연결할 수 없어 가맹점정보수신 실패입니다.") + supportSuffix());
    } catch (const std::invalid_argument& e) {
        // A token the request cannot carry: no server will ever give this session a store record.
        throw AssistantUnavailable(e.what(),
                                   QStringLiteral("가맹점정보를 요청할 수 없습니다.") + supportSuffix());
    }
    if (answer.status != 200) {
        const QString message = QStringLiteral("서버 문제로 가맹점정보수신 실패입니다.") + supportSuffix();
        status_label->setText(message);
        throw AssistantUnavailable("stores/me/ answered status " + std::to_string(answer.status), message);
    }

    // Only noted inside the try and acted on after it, so that an exception from the dialog is not
    // reported as an unreadable record.
    bool foreignDivision = false;
    try {
        mInfo = api::parse_json_object(answer.body);
        // at() throws when a member is missing, so a record without home_button_use,
        // saving_method, tablet_division or (for our own division) status ends in the catch below.
        HOME_BUTTON = truthy(mInfo.at("home_button_use"));
        SAVING_METHOD = savingMethodOf(mInfo.at("saving_method"));
        status_label->setText(QStringLiteral("가맹점정보 수신완료"));
        status_label->repaint();
        const auto& division = mInfo.at("tablet_division");
        // The type is tested first because get<std::string>() throws on a value that is not a
        // string; a division of another type counts as foreign.
        foreignDivision = !division.is_string() || division.get<std::string>() != config::TABLET_DIVISION;
        if (!foreignDivision) {
            const auto& standing = mInfo.at("status");
            // A standing other than "n" only changes the status text; the start goes on.
            if (!standing.is_string() || standing.get<std::string>() != "n")
                status_label->setText(QStringLiteral("대상 가맹점이 아닙니다. \n가맹점상태 확인필요 문의 ") +
                                      consultingPhone());
        }
    } catch (const std::exception& e) {
        core::diagnostic("Unexpected error6:", e.what());
        throw AssistantUnavailable(std::string("stores/me/ answer unreadable: ") + e.what(),
                                   QStringLiteral("가맹점정보를 읽을 수 없어 수신 실패입니다.") +
                                       supportSuffix());
    }

    if (foreignDivision) {
        dialogs::ask(widgetMain, QString::fromUtf8(config::TABLET_DIVISION),
                     QStringLiteral("서비스를 확인해주세요."), QMessageBox::Yes, QMessageBox::Yes);
        // Set before the call, for the constructor to read should end_process return.
        m_processEnded = true;
        core::end_process(0);
    }
}

void AssistMainWindow::changeText(const QString& reset) {
    // Every value but "N" resets, so the "Y" from pushUse does too.
    const bool resetting = reset != "N";
    // Matches the string "2" only; a number 2 or a missing member gives false.
    const bool pointsLabel = mInfo.is_object() && mInfo.value("saving_way", nlohmann::json()) == "2";
    // On a reset the texts are built from "010", the same value PHONE_NUMBER receives below, so
    // the line shown and the number stored agree.
    const auto texts =
        assistant::mode_texts({posUse(), P_MODE, PP_MODE, pointsLabel,
                               resetting ? QStringLiteral("010") : PHONE_NUMBER, consultingPhone()});
    // A combination of modes without texts leaves the labels, the number and the count untouched,
    // even when a reset was asked for.
    if (!texts) {
        core::diagnostic("오류");
        return;
    }
    label->setText(texts->label);
    label_2->setText(texts->label_2);
    stamp_count->setText(texts->stamp_count);
    if (resetting) {
        PHONE_NUMBER = "010";
        STAMP_CNT = 0;
    }
    sendButton->setText(texts->sendButton);
    if (texts->hideCancel)
        cancelButton->hide();
}

void AssistMainWindow::initUI() {
    // The second member is the key name pushButton tests: one character for a digit, a word for
    // the other two.
    const std::pair<QPushButton*, const char*> digits[] = {
        {pushButton_1, "1"}, {pushButton_2, "2"}, {pushButton_3, "3"},    {pushButton_4, "4"},
        {pushButton_5, "5"}, {pushButton_6, "6"}, {pushButton_7, "7"},    {pushButton_8, "8"},
        {pushButton_9, "9"}, {pushButton_0, "0"}, {clearButton, "clear"}, {delButton, "del"}};
    for (const auto& [button, key] : digits)
        connect(button, &QPushButton::clicked, this,
                [this, key = QString::fromLatin1(key)] { pushButton(key); });
    connect(sendButton, &QPushButton::clicked, this, [this] { sendButton1(QStringLiteral("send")); });
    // The form's shortcut "Return, Enter" is one sequence of two keys to Qt, so neither key alone
    // would send. Each gets its own shortcut on the button, live only while the button is shown.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), sendButton), &QShortcut::activated, sendButton,
                &QPushButton::animateClick);
    connect(cancelButton, &QPushButton::clicked, this, [this] { pushButton(QStringLiteral("cancel")); });
    connect(pushSaveButton, &QPushButton::clicked, this, &AssistMainWindow::pushSave);
    connect(pushUseButton, &QPushButton::clicked, this, &AssistMainWindow::pushUse);
    changeText();
    sizeChange();
}

// Also the minimise button of the expanded window, as sizeChange flips the size at each call.
void AssistMainWindow::pushSave() {
    if (SAVING_METHOD == 0)
        P_MODE = "STAMP_SAVE";
    else if (SAVING_METHOD == 1)
        P_MODE = "POINT_SAVE";
    PP_MODE = "PHONE";
    // sizeChange picks the second button's caption from P_MODE, so the mode is set before it.
    // changeText follows because it may hide the cancel key, while sizeChange shows every widget
    // in the keypad grid.
    sizeChange();
    changeText();
}

void AssistMainWindow::pushUse() {
    // sizeChange sets BUTTON_MODE: "USE" in the compact window, "HOME" in the expanded one, where
    // the same button leads to the homepage or the history.
    if (BUTTON_MODE == "USE") {
        if (SAVING_METHOD == 0)
            P_MODE = "COUPON_USE";
        else if (SAVING_METHOD == 1)
            P_MODE = "POINT_USE";
        sizeChange();
        changeText(QStringLiteral("Y"));
    } else {
        homeButtonAction();
    }
}

// The expanded window's second top button: the store's homepage where the record enables it, else
// the saving history of the mode.
void AssistMainWindow::homeButtonAction() {
    if (HOME_BUTTON) {
        if (P_MODE == "STAMP_SAVE")
            openUrl(QStringLiteral("customers:customer_list"));
        else if (P_MODE == "COUPON_USE")
            openUrl(QStringLiteral("stores:store_me_give_coupon"));
        // Returns in every mode, so a store with the homepage enabled is never shown the history
        // windows.
        return;
    }
    if (P_MODE == "STAMP_SAVE")
        stampHistory();
    else if (P_MODE == "POINT_SAVE")
        pointHistory();
}

// Sending belongs to the saving, point-use and coupon flows, which this window does not have yet.
void AssistMainWindow::sendButton1(const QString& key) {
    Q_UNUSED(key);
}

// A record without the member is treated as a store that does not use the tablet.
bool AssistMainWindow::posUse() const {
    // When mInfo is not an object both iterators are end(), so the test below is false and nothing
    // is dereferenced.
    const auto it = mInfo.is_object() ? mInfo.find("pos_use") : mInfo.end();
    return it != mInfo.end() && truthy(*it);
}

// Point use takes a phone number whatever pos_use says; the two saving modes do so only when the
// store does not use the tablet.
bool AssistMainWindow::phoneRoute() const {
    return PP_MODE == "PHONE" &&
           ((!posUse() && (P_MODE == "STAMP_SAVE" || P_MODE == "POINT_SAVE")) || P_MODE == "POINT_USE");
}

// Wider than what appendDigit accepts: POINT_SAVE with PP_MODE "STAMP" deletes a count digit here,
// while a digit typed in that state is only logged.
bool AssistMainWindow::countDeleteRoute() const {
    return (PP_MODE == "STAMP" || PP_MODE == "POINT") &&
           ((!posUse() && (P_MODE == "STAMP_SAVE" || P_MODE == "POINT_SAVE")) || P_MODE == "POINT_USE");
}

void AssistMainWindow::showCount() {
    stamp_count->setText(QString::number(STAMP_CNT));
}

void AssistMainWindow::setGuardedStatus(const QString& text) {
    try {
        status_label->setText(text);
    } catch (const std::exception& e) {
        core::diagnostic("Unexpected error1:", e.what());
    }
}

void AssistMainWindow::pushButton(const QString& key) {
    status_label->setStyleSheet(BLACK_STATUS);
    // isDigit() also accepts digits of other scripts; the limit of 128 leaves '0' to '9', so the
    // subtraction gives 0 to 9.
    if (key.size() == 1 && key[0].isDigit() && key[0].unicode() < 128) {
        appendDigit(key[0].unicode() - '0');
    } else if (key == "clear") {
        // Clears the count and the number whichever is being typed. The number becomes empty, not
        // "010" as after a reset.
        stamp_count->setText(QString());
        STAMP_CNT = 0;
        PHONE_NUMBER.clear();
        if (P_MODE != "POINT_USE") {
            status_label->setText(QString());
            status_label->repaint();
        }
    } else if (key == "del") {
        // With the tablet in use PP_MODE is not looked at: both saving modes edit the count, as in
        // appendDigit.
        if (posUse() && (P_MODE == "STAMP_SAVE" || P_MODE == "POINT_SAVE"))
            dropCountDigit();
        else if (phoneRoute())
            dropPhoneDigit();
        else if (countDeleteRoute())
            dropCountDigit();
        else if (P_MODE == "COUPON_USE")
            dropPhoneDigit();
    }
    // "cancel": the request it sends belongs to the tablet-confirmed saving, not built yet; the
    // colour reset above is all it does for now.
}

void AssistMainWindow::appendDigit(int d) {
    const QString digit = QString::number(d);
    const bool pos = posUse();
    // Bounded counts: the tablet-confirmed saving takes at most 99 stamps and amounts below 9,999,999.
    const auto boundedCount = [&](long long bound, const QString& refusal) {
        // With the bound 100, a count of 10 and the key 0 give 100, which is refused and cleared,
        // while 9 and 9 give 99, which stays. With 9999999, the largest amount kept is 9999998.
        STAMP_CNT = STAMP_CNT * 10 + d;
        showCount();
        // Cleared before the bound is tested, so that a refusal written below stays on screen.
        setGuardedStatus(QString());
        if (STAMP_CNT >= bound) {
            stamp_count->setText(QString());
            STAMP_CNT = 0;
            status_label->setText(refusal);
        }
        status_label->repaint();
    };

    if (pos && P_MODE == "STAMP_SAVE") {
        boundedCount(100, QStringLiteral("최대100개에요\n다시 입력하세요."));
    } else if (pos && P_MODE == "POINT_SAVE") {
        boundedCount(9999999, QStringLiteral("최대매출 9,999,999까지\n다시 입력하세요."));
    } else if (phoneRoute()) {
        PHONE_NUMBER += digit;
        status_label->setText(QString());
        // Twelve digits are kept; the thirteenth starts a new number with itself. After twelve,
        // the key 5 gives "0105", shown as "010-5".
        if (PHONE_NUMBER.size() > 12) {
            PHONE_NUMBER = QStringLiteral("010") + digit;
            stamp_count->setText(QStringLiteral("010-") + digit);
        } else {
            stamp_count->setText(QString::fromStdString(assistant::format_phone(PHONE_NUMBER.toStdString())));
        }
    } else if (!pos && P_MODE == "STAMP_SAVE" && PP_MODE == "STAMP") {
        // A count of 0 is replaced by the digit, so leading zeros leave it at 0.
        if (STAMP_CNT == 0) {
            STAMP_CNT = d;
            showCount();
            setGuardedStatus(QStringLiteral("키 입력 중 : ") + digit);
        } else {
            STAMP_CNT = STAMP_CNT * 10 + d;
            showCount();
            if (STAMP_CNT >= 100) {
                stamp_count->setText(QString());
                STAMP_CNT = 0;
                status_label->setText(QStringLiteral("최대100개에요\n다시 입력하세요."));
            }
        }
        status_label->repaint();
    } else if (PP_MODE == "POINT" && ((!pos && P_MODE == "POINT_SAVE") || P_MODE == "POINT_USE")) {
        // Points have no keypad bound; a digit that would overflow the count is refused instead.
        if (STAMP_CNT > (std::numeric_limits<long long>::max() - d) / 10)
            return;
        // Reached only when the result fits: 922337203685477580 still takes a 7, which gives the
        // largest long long, but an 8 is refused above.
        STAMP_CNT = STAMP_CNT * 10 + d;
        showCount();
    } else if (P_MODE == "COUPON_USE") {
        PHONE_NUMBER += digit;
        status_label->setText(QString());
        // Passing the digit lets setPhoneNumber restart the number at its twelfth digit, one
        // earlier than on the phone route.
        setPhoneNumber(digit);
    } else {
        core::diagnostic("오류");
    }
}

// With a key, a number that has reached twelve digits restarts as "010" plus that key. Without
// one, as after a delete, the number is only formatted again, whatever its length.
void AssistMainWindow::setPhoneNumber(const std::optional<QString>& key) {
    if (PHONE_NUMBER.size() >= 12 && key) {
        PHONE_NUMBER = QStringLiteral("010") + *key;
        stamp_count->setText(QStringLiteral("010-") + *key);
        return;
    }
    stamp_count->setText(QString::fromStdString(assistant::format_phone(PHONE_NUMBER.toStdString())));
}

void AssistMainWindow::dropCountDigit() {
    // Takes off the last digit: 57 becomes 5, then 0.
    STAMP_CNT = STAMP_CNT >= 10 ? STAMP_CNT / 10 : 0;
    showCount();
}

void AssistMainWindow::dropPhoneDigit() {
    // The leading "010" is not protected: "0105" goes to "010", then "01", and on down to empty.
    if (PHONE_NUMBER.size() > 1)
        PHONE_NUMBER.chop(1);
    else
        PHONE_NUMBER.clear();
    setPhoneNumber();
}

QList<QWidget*> AssistMainWindow::keypadWidgets() const {
    QList<QWidget*> widgets;
    // widget() is null for spacers and nested layouts, so only widgets placed directly in the grid
    // are listed.
    for (int i = 0; i < gridLayout->count(); ++i)
        if (QWidget* w = gridLayout->itemAt(i)->widget())
            widgets.append(w);
    return widgets;
}

void AssistMainWindow::sizeChange() {
    // CHANGE_BOOL is true while the window is expanded, so this branch makes it compact.
    if (CHANGE_BOOL) {
        // The first collapse with START_BOOL still set does not save, so the expanded geometry
        // stored earlier is not overwritten.
        if (!START_BOOL)
            assistant::write_geometry_file(assistant::EXPANDED_GEOMETRY_FILE, widgetMain->geometry());
        else
            START_BOOL = false;
        SIZE_CHANGE_BOOL = false;
        if (const auto stored = assistant::read_geometry_file(assistant::COMPACT_GEOMETRY_FILE))
            widgetMain->setGeometry(*stored);
        pushSaveButton->setText(QStringLiteral("적립"));
        pushUseButton->setText(QStringLiteral("사용"));
        // The expanded view hides this button for point use, and for coupons without a homepage.
        pushUseButton->show();
        BUTTON_MODE = "USE";
        // The expanded view's minimum of 234 by 462 has to go first, or Qt would hold the resize
        // below to it.
        widgetMain->setMinimumSize(0, 0);
        // Set again because a resize event from the lines above may have turned it back to true in
        // resizeEvent.
        SIZE_CHANGE_BOOL = false;
        // Of the stored geometry only the position lasts; the size is fixed here.
        widgetMain->resize(160, 59);
        widget->setMinimumSize(0, 0);
        widget->resize(160, 59);
        for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(label_2),
                           static_cast<QWidget*>(stamp_count), static_cast<QWidget*>(status_label)})
            w->hide();
        for (QWidget* w : keypadWidgets())
            w->hide();
        CHANGE_BOOL = false;
        return;
    }

    SIZE_CHANGE_BOOL = true;
    // Saved before the expanded geometry replaces it, so the next collapse returns to this place.
    assistant::write_geometry_file(assistant::COMPACT_GEOMETRY_FILE, widgetMain->geometry());
    if (const auto stored = assistant::read_geometry_file(assistant::EXPANDED_GEOMETRY_FILE))
        widgetMain->setGeometry(*stored);
    // Also enlarges a window still at the compact size, so expanding works without a stored
    // geometry.
    widgetMain->setMinimumSize(234, 462);
    widget->setMinimumSize(234, 158);
    widget->resize(234, 158);
    label->show();
    label_2->show();
    stamp_count->show();
    status_label->setText(QString());
    status_label->show();
    pushSaveButton->setText(QStringLiteral("최소화"));
    if (P_MODE == "STAMP_SAVE" || P_MODE == "POINT_SAVE") {
        pushUseButton->setText(QStringLiteral("적립내역"));
    } else if (P_MODE == "COUPON_USE") {
        pushUseButton->setText(QStringLiteral("쿠폰발급"));
        if (!HOME_BUTTON)
            pushUseButton->hide();
    } else if (P_MODE == "POINT_USE") {
        pushUseButton->hide();
    }
    BUTTON_MODE = "HOME";
    for (QWidget* w : keypadWidgets())
        w->show();
    gridLayout->activate();
    CHANGE_BOOL = true;
}

void AssistMainWindow::resizeEvent(QResizeEvent* event) {
    const int points = assistant::keypad_font_points(event->size().height());
    // After a collapse one resize event is skipped and the flag set again, so the keypad fonts are
    // not scaled to the compact height.
    if (!SIZE_CHANGE_BOOL) {
        SIZE_CHANGE_BOOL = true;
        return;
    }
    for (QWidget* w : keypadWidgets())
        w->setFont(QFont(QStringLiteral("Gulim"), points));
}

void AssistMainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // Deletion is deferred because the widget is still in the middle of delivering this event.
    widgetMain->deleteLater();
    QApplication::quit();
    core::end_process(0);
}

bool AssistMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widgetMain && m_window) {
        if (event->type() == QEvent::Close) {
            closeEvent(static_cast<QCloseEvent*>(event));
            // The close is fully handled here, so the widget does not see it; a resize below is
            // only observed and still reaches the widget.
            return true;
        }
        if (event->type() == QEvent::Resize && m_resizeHandlerInstalled)
            resizeEvent(static_cast<QResizeEvent*>(event));
    }
    return QMainWindow::eventFilter(watched, event);
}

tidewheel::TaskBody AssistMainWindow::on_top(std::weak_ptr<void> alive) {
    // A wait can end after the controller or its window is gone (a cancelled sleep still resumes the
    // frame once), so both are checked before each turn touches them.
    try {
        for (;;) {
            // Tested before m_window, which is a member and may be read only while the controller
            // lives.
            if (alive.expired())
                co_return;
            if (!m_window)
                throw std::runtime_error("the assistant window is gone");
            // In Qt, changing the flags of a window hides it, so show() has to follow.
            m_window->setWindowFlags(windowFlag | Qt::WindowStaysOnTopHint);
            m_window->raise();
            m_window->show();
            m_window->activateWindow();
            co_await tidewheel::sleep_for(onTopInterval);
        }
    } catch (const std::system_error& e) {
        // The try encloses the whole loop, so any other exception ends the raising for good after
        // one diagnostic, and without one when the controller is already gone.
        if (e.code() == asio::error::operation_aborted)
            throw; // cancelled: the task ends as cancelled, not as a failure of a turn
        if (!alive.expired())
            core::diagnostic("Unexpected error5:", e.what());
    } catch (const std::exception& e) {
        if (!alive.expired())
            core::diagnostic("Unexpected error5:", e.what());
    }
}
