#include "windows/assist_window.h"

#include "api/endpoints.h"
#include "api/readers.h"
#include "base/diagnostic_tags.h"
#include "base/diagnostics.h"
#include "base/handler_failure.h"
#include "base/process.h"
#include "base/settings.h"
#include "windows/assist_main_window.h"
#include "windows/message_boxes.h"
#include "windows/wait_display.h"

#include <QEvent>

#include <functional>
#include <iostream>
#include <stdexcept>

namespace windows {

using namespace counter;

namespace {

QString phone() {
    return counter::consulting_phone();
}

// Ends the process when the login window is closed, unless the close is the hand-over's own.
class CloseGuard : public QObject {
public:
    CloseGuard(QWidget* watched, std::function<bool()> handingOver)
        : QObject(watched)
        , m_handingOver(std::move(handingOver)) {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched == parent() && !m_handingOver())
            base::end_process(0);
        return false;
    }

private:
    std::function<bool()> m_handingOver;
};

// A failure after the login widget has closed: which box brings the login window back.
struct HandOverFailure : std::runtime_error {
    HandOverFailure(const std::string& what, QString userMessage)
        : std::runtime_error(what)
        , userMessage(std::move(userMessage)) {}
    QString userMessage;
};

} // namespace

AssistWindow::AssistWindow(QWidget* widget, loop::Loop& loop)
    : AssistWindow(widget, loop, Storage{std::make_shared<credentials::KeychainStore>()}) {}

AssistWindow::AssistWindow(QWidget* widget, loop::Loop& loop, Storage storage)
    : loop(loop)
    , m_store(std::move(storage.store))
    , m_remembered(credentials::RememberedLoginFile(storage.path), *m_store) {
    setupUi(widget);
    widget->setWindowFlags(Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint | Qt::WindowMaximizeButtonHint);
    this->widget = widget;
    initUI(widget);
    m_wait = std::make_unique<windows::WaitDisplay>(nullptr);
}

AssistWindow::~AssistWindow() {
    delete m_closeGuard.data();
}

void AssistWindow::initUI(QWidget* widget) {
    QObject::connect(login_button, &QPushButton::clicked, widget, [this] { login_click(); });
    QObject::connect(login_pw_input, &QLineEdit::returnPressed, widget, [this] { login_click(); });
    // Staff who learned to Tab from the filled password to the button and press Enter there keep
    // logging in so; outside a dialog a button ignores Enter unless told otherwise.
    login_button->setAutoDefault(true);
    m_closeGuard = new CloseGuard(widget, [this] { return m_handingOver; });

    label_3->setText(phone());

    const credentials::LoginFields remembered = m_remembered.loadFile();
    login_id_input->setText(remembered.id);
    login_pw_input->setText(remembered.password);
    // The window shows before the credential store answers (it may take seconds, or never answer);
    // whatever staff type meanwhile wins over the stored password. A store that cannot be used
    // without the desktop's own password box is not read at all, and the line under the support
    // number says so.
    m_remembered.loadStoredPassword(
        remembered, widget,
        [this](const QString& password) {
            if (!m_handingOver && !login_id_input->isModified() && !login_pw_input->isModified()) {
                login_pw_input->setText(password);
                focusFilledPassword();
            }
        },
        [this](const credentials::StoreCheck& check) {
            keyring_note->setText(credentials::store_note(check.state));
        });
    // Staff type at once when the window appears; left to the window's activation, the focus
    // did not reach the ID field and the first keys went nowhere.
    login_id_input->setFocus(Qt::OtherFocusReason);
    if (!remembered.id.isEmpty() && !remembered.password.isEmpty())
        focusFilledPassword();
}

// Enter logs in from the password field only (in the ID field it would send a half-typed login);
// once both fields are filled for staff, that is where Enter must land.
void AssistWindow::focusFilledPassword() {
    login_pw_input->setFocus(Qt::OtherFocusReason);
}

void AssistWindow::login_click() {
    // Bound to Qt signals: an exception must not unwind through Qt's event dispatch.
    base::guarded([this] { attemptLogin(); });
}

void AssistWindow::attemptLogin() {
    const QString loginId = login_id_input->text();
    const QString password = login_pw_input->text();

    api::Answer answer;
    try {
        answer =
            api::token_auth(loginId.toStdString(), password.toStdString(), std::string(base::tags::kLogin));
    } catch (const api::RequestFailure& e) {
        std::cerr << base::escape_controls(e.what()) << std::endl;
        return;
    }

    if (answer.status != 200) {
        showBox(QStringLiteral("로그인 오류"),
                QStringLiteral("아이디 또는 비밀번호 오류입니다.\n잘못입력하신게 아니면\n") + phone() +
                    QStringLiteral(" 문의해주세요"));
        return;
    }

    try {
        TOKEN = QString::fromStdString(api::read_token(answer.body));
    } catch (const std::exception& e) {
        base::diagnostic(base::tags::kLoginStep, e.what());
        return;
    }
    handOver(loginId, password);
}

void AssistWindow::handOver(const QString& loginId, const QString& password) {
    m_handingOver = true;
    widget->close();
    try {
        try {
            m_remembered.rememberId(loginId);
        } catch (const std::exception& e) {
            throw HandOverFailure(e.what(), QStringLiteral("로그인 정보를 저장하지 못했습니다.") +
                                                counter::support_suffix());
        }
        // The assistant may fail half-way through its construction; whoever then still owns the
        // fresh widget, it must not outlive the failure as a stray top-level window.
        QPointer<QWidget> top = new QWidget;
        try {
            mainWindow = std::make_unique<AssistMainWindow>(loop, TOKEN, top.data());
            // Rows name the store that made them: tills of several stores may share one folder.
            if (mainWindow->dayJournal)
                mainWindow->dayJournal->set_store(loginId.toStdString());
        } catch (const counter::AssistantUnavailable& e) {
            delete top.data();
            throw HandOverFailure(e.what(), e.userMessage);
        } catch (const std::exception& e) {
            delete top.data();
            throw HandOverFailure(e.what(), QStringLiteral("상점 정보를 불러오지 못했습니다.") +
                                                counter::support_suffix());
        }
        mainWindow->widgetMain->show();
        // Only now: should the desktop ask for a keyring's password after all, its box comes over the
        // assistant window, never over the login's fields while staff type into them.
        m_remembered.rememberPassword(loginId, password, widget);
    } catch (const HandOverFailure& e) {
        base::diagnostic(base::tags::kLoginStep, e.what());
        // Never leave the process without a window: the login window comes back for another try.
        m_handingOver = false;
        widget->show();
        showBox(QStringLiteral("로그인 오류"), e.userMessage);
    }
}

void AssistWindow::showBox(const QString& title, const QString& text) {
    windows::show_info(widget, title, text);
}

} // namespace windows
