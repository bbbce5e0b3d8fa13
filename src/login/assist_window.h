#pragma once
// The login controller: drives the login widget it is given.
#include "tidewheel/tidewheel.h"
#include "ui_login.h"

#include <QString>
#include <QWidget>
#include <memory>

class AssistMainWindow;

class AssistWindow : public Ui_login {
public:
    AssistWindow(QWidget* widget, tidewheel::Loop& loop);
    ~AssistWindow();

    tidewheel::Loop& loop;
    QWidget* widget = nullptr;
    QString TOKEN;
    std::unique_ptr<AssistMainWindow> mainWindow;
};
