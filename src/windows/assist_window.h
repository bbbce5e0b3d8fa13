#pragma once
// The login controller: builds the login form on the widget it is given, logs in, remembers the
// login and hands the session on to the assistant window.
#include "credentials/credential_store.h"
#include "credentials/remembered_login.h"
#include "loop/loop_fwd.h"
#include "ui_login.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

namespace windows {
class AssistMainWindow;
class WaitDisplay;

class AssistWindow : public Ui_login {
public:
    // Where the remembered login is kept; tests replace both.
    struct Storage {
        std::shared_ptr<credentials::CredentialStore> store;
        QString path = QStringLiteral("./QuorvelAssistconf");
    };

    AssistWindow(QWidget* widget, loop::Loop& loop);
    AssistWindow(QWidget* widget, loop::Loop& loop, Storage storage);
    ~AssistWindow();
    AssistWindow(const AssistWindow&) = delete;
    AssistWindow& operator=(const AssistWindow&) = delete;

    void initUI(QWidget* widget);
    // The login handler. Nothing escapes it: failures end up on the diagnostic or error stream.
    void login_click();

    loop::Loop& loop;
    QWidget* widget = nullptr;
    QString TOKEN;
    std::unique_ptr<AssistMainWindow> mainWindow;

private:
    void attemptLogin();
    void handOver(const QString& loginId, const QString& password);
    void showBox(const QString& title, const QString& text);
    void focusFilledPassword();

    std::shared_ptr<credentials::CredentialStore> m_store;
    credentials::RememberedLogin m_remembered;
    // Set from the moment the login widget is closed for the hand-over, so that close does not end
    // the process; cleared again if the hand-over fails and the login window comes back.
    bool m_handingOver = false;
    QPointer<QObject> m_closeGuard;
    std::unique_ptr<windows::WaitDisplay> m_wait; // the login's own requests
};

} // namespace windows
