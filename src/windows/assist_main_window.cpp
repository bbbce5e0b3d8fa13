#include "windows/assist_main_window.h"

#include "base/diagnostic_tags.h"
#include "base/diagnostics.h"
#include "base/handler_failure.h"
#include "base/process.h"
#include "base/settings.h"
#include "counter/journal_keeping.h"
#include "counter/saving_texts.h"
#include "counter/store_check.h"
#include "journal/journal.h"
#include "loop/loop.h"
#include "windows/immediate_shortcuts.h"
#include "windows/journal_line.h"
#include "windows/journal_window.h"
#include "windows/keep_on_top.h"
#include "windows/message_boxes.h"
#include "windows/wait_display.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QShortcut>
#include <QTimer>
#include <nlohmann/json.hpp>

namespace windows {

using namespace journal;

using namespace counter;

AssistMainWindow::AssistMainWindow(loop::Loop& loop, const QString& token, QWidget* widget)
    : loop(loop)
    , m_info(std::make_unique<nlohmann::json>()) {
    setupUi(widget);
    setToken(token);
    widget->setWindowFlags(Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    widgetMain = widget;
    m_window = widget;
    widgetMain->installEventFilter(this);
    windowFlag = widgetMain->windowFlags();
    checkInfo();
    if (m_processEnded)
        return;
    initUI();
    m_resizeHandlerInstalled = true;
    webMain = homepage::make_homepage_window();
    dayJournal = std::make_shared<journal::Journal>(counter::journal_path(), sharedClock());
    new windows::JournalLine(dayJournal, gridLayout_3, status_label, std::chrono::seconds(30), this);
    // The menu shows the shortcut beside the text by itself.
    auto* journalAction = new QAction(QStringLiteral("오늘의 기록"), widgetMain);
    journalAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    journalAction->setShortcutContext(Qt::WindowShortcut);
    // The controller, not the widget, is the context: the widget can outlive it.
    QObject::connect(journalAction, &QAction::triggered, this,
                     [this] { base::guarded([this] { openJournal(); }); });
    widgetMain->addAction(journalAction);
    widgetMain->setContextMenuPolicy(Qt::ActionsContextMenu);
    loop::StartCoroutine(on_top(m_alive), this);
    // Savings a stop mid-request left open are described with the history around their time once the
    // window is up; the evidence is too old to judge them by.
    QTimer::singleShot(0, this, [this] {
        base::guarded([this] {
            if (!dayJournal)
                return;
            counter::describe_open_rows(*dayJournal, TOKEN.toStdString());
            m_openRows.found(*dayJournal, base::now(clock));
            m_openRowsWatch = dayJournal->listen([this](const journal::Journal::Notice&) {
                m_openRows.recheck(*dayJournal);
                showOpenRows();
            });
            showOpenRows();
            // Changes an earlier run left unknown today are settled as if made in this run.
            for (const counter::Watch& watch : keypad.openWatches())
                watchChange(watch);
        });
    });
    openRowsLabel->installEventFilter(this);
    // A request holds the thread for up to its time limit: meanwhile the windows stay alive, input
    // stays out, and the status line tells the wait.
    m_wait = std::make_unique<windows::WaitDisplay>(status_label);
}

AssistMainWindow::~AssistMainWindow() {
    m_openRowsWatch.reset();
    delete m_journalWindow.data();
    m_wait.reset();
    m_alive.reset();
    loop::cancel_owned_tasks(this);
    if (m_window)
        m_window->removeEventFilter(this);
}

void AssistMainWindow::setToken(const QString& token) {
    TOKEN = token;
}

void AssistMainWindow::checkInfo() {
    status_label->setText(QStringLiteral("가맹점정보 읽는중"));
    status_label->repaint();
    counter::LoadedStore store;
    try {
        store = counter::load_store(TOKEN.toStdString(), entry.STAMP_CNT(), base::settings().tablet_division,
                                    counter::consulting_phone());
    } catch (const counter::AssistantUnavailable& e) {
        if (e.onStatusLine)
            status_label->setText(e.userMessage);
        throw;
    }
    m_info = std::move(store.record);
    const counter::StoreCheck& check = store.check;
    HOME_BUTTON = check.homeButton;
    SAVING_METHOD = check.rules.savingMethod;
    entry = counter::EntryModel(check.rules);
    status_label->setText(QStringLiteral("가맹점정보 수신완료"));
    status_label->repaint();

    if (check.unchecked) {
        base::diagnostic(base::tags::kStoreUnread, *check.unchecked);
    } else if (check.otherDivision) {
        windows::ask(widgetMain, QString::fromUtf8(base::settings().tablet_division),
                     QStringLiteral("서비스를 확인해주세요."), QMessageBox::Yes, QMessageBox::Yes);
        m_processEnded = true;
        base::end_process(0);
    } else if (check.notice) {
        status_label->setText(*check.notice);
    }
}

void AssistMainWindow::changeText(const QString& reset) {
    paint(reset != "N" ? entry.restart() : entry.captions());
}

// Every key's outcome is painted here, in one order: captions, then what differs from them, then
// the status line.
void AssistMainWindow::paint(const counter::Decision& d) {
    if (d.unknownRoute)
        base::diagnostic(base::tags::kNoRule);
    if (d.captions) {
        label->setText(d.captions->label);
        label_2->setText(d.captions->label_2);
        stamp_count->setText(d.captions->stamp_count);
        sendButton->setText(d.captions->sendButton);
        if (d.captions->hideCancel)
            cancelButton->hide();
    }
    if (d.label)
        label->setText(*d.label);
    if (d.label_2)
        label_2->setText(*d.label_2);
    if (d.entry)
        stamp_count->setText(*d.entry);
    if (d.status)
        status_label->setText(*d.status);
    if (d.repaint)
        status_label->repaint();
}

void AssistMainWindow::initUI() {
    const std::pair<QPushButton*, const char*> digits[] = {
        {pushButton_1, "1"}, {pushButton_2, "2"}, {pushButton_3, "3"},    {pushButton_4, "4"},
        {pushButton_5, "5"}, {pushButton_6, "6"}, {pushButton_7, "7"},    {pushButton_8, "8"},
        {pushButton_9, "9"}, {pushButton_0, "0"}, {clearButton, "clear"}, {delButton, "del"}};
    for (const auto& [button, key] : digits)
        connect(button, &QPushButton::clicked, this,
                [this, key = QString::fromLatin1(key)] { base::guarded([&] { pushButton(key); }); });
    connect(sendButton, &QPushButton::clicked, this,
            [this] { base::guarded([this] { sendButton1(QStringLiteral("send")); }); });
    // The form's shortcut "Return, Enter" is one sequence of two keys to Qt, so neither key alone
    // would send. Each gets its own shortcut on the button, live only while the button is shown.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        new QShortcut(QKeySequence(key), sendButton);
    // The keys click their buttons here, so that every key counts once and in the order typed,
    // however fast staff type.
    auto* keys = new windows::ImmediateShortcuts(this);
    for (const auto& [button, key] : digits)
        keys->take(button);
    keys->take(sendButton);
    connect(cancelButton, &QPushButton::clicked, this,
            [this] { base::guarded([this] { pushButton(QStringLiteral("cancel")); }); });
    connect(pushSaveButton, &QPushButton::clicked, this, &AssistMainWindow::pushSave);
    connect(pushUseButton, &QPushButton::clicked, this, &AssistMainWindow::pushUse);
    changeText();
    sizeChange();
}

void AssistMainWindow::pushSave() {
    const counter::Decision d = entry.save();
    sizeChange();
    paint(d);
}

void AssistMainWindow::pushUse() {
    if (BUTTON_MODE != "USE") {
        homeButtonAction();
        return;
    }
    const counter::Decision d = entry.use();
    sizeChange();
    paint(d);
}

void AssistMainWindow::pushButton(const QString& key) {
    status_label->setStyleSheet(QStringLiteral("Color: #000000;"));
    // The send key has its own handler (sendButton1); a stray "send" here changes nothing.
    if (key == QLatin1String("send"))
        return;
    follow(keypad.press(key, *this));
}

void AssistMainWindow::sendButton1(const QString& key) {
    Q_UNUSED(key);
    follow(keypad.press(QStringLiteral("send"), *this));
}

void AssistMainWindow::homeButtonAction() {
    using enum counter::TopRightAction;
    switch (counter::top_right_button(entry.mode(), HOME_BUTTON).action) {
    case CustomerPage:
        openUrl(QStringLiteral("customers:customer_list"));
        break;
    case CouponPage:
        openUrl(QStringLiteral("stores:store_me_give_coupon"));
        break;
    case StampHistory:
        stampHistory();
        break;
    case PointHistory:
        pointHistory();
        break;
    case None:
        break;
    }
}

void AssistMainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    rememberPlace();
    widgetMain->deleteLater();
    QApplication::quit();
    base::end_process(0);
}

bool AssistMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == openRowsLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        base::guarded([this] { openJournal(); });
        return true;
    }
    if (watched == widgetMain && m_window) {
        if (event->type() == QEvent::Close) {
            closeEvent(static_cast<QCloseEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::Resize && m_resizeHandlerInstalled)
            resizeEvent(static_cast<QResizeEvent*>(event));
    }
    return QMainWindow::eventFilter(watched, event);
}

loop::TaskBody AssistMainWindow::on_top(std::weak_ptr<void> alive) {
    return windows::keep_on_top(m_window, windowFlag, std::move(alive));
}

// What the journal, its window and the tablet savings are given: `clock` as it is when they read it
// (tests set it after the window is built), and the system's once the window is gone, as the
// journal and a saving's task may outlive it.
base::Clock AssistMainWindow::sharedClock() const {
    return [this, alive = std::weak_ptr<void>(m_alive)] {
        return base::now(alive.expired() ? base::Clock() : clock);
    };
}

void AssistMainWindow::openJournal() {
    const bool opened = !m_journalWindow;
    if (!m_journalWindow) {
        m_journalWindow = new windows::JournalWindow(dayJournal.get(), sharedClock());
        m_journalWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_journalWindow->placeBeside(widgetMain);
    }
    // Opened from the line: on the day of the rows it speaks of, which staff have now seen.
    if (m_openRows.line()) {
        if (const auto day = m_openRows.firstDay(); day && opened)
            m_journalWindow->show_day(*day);
        m_openRows.lookedAt();
        showOpenRows();
    }
    m_journalWindow->show();
    m_journalWindow->raise();
    m_journalWindow->activateWindow();
}

void AssistMainWindow::showOpenRows() {
    if (!m_window)
        return;
    const std::optional<QString> line = m_openRows.line();
    const bool was = openRowsLabel->isVisibleTo(widgetMain);
    if (line)
        openRowsLabel->setText(*line);
    openRowsLabel->setVisible(line.has_value());
    // The compact bar is sized by hand: it grows by the line and shrinks back without it.
    if (was != line.has_value() && BUTTON_MODE == "USE")
        widgetMain->resize(160, compactHeight());
}

int AssistMainWindow::compactHeight() const {
    return 59 + (openRowsLabel->isVisibleTo(widgetMain) ? openRowsLabel->sizeHint().height() : 0);
}

} // namespace windows
