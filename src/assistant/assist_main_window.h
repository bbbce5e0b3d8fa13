#pragma once
// The assistant window controller: owns the assistant state and drives widgetMain.
#include "tidewheel/tidewheel.h"
#include "ui_main.h"

#include <QMainWindow>
#include <QString>
#include <stdexcept>

// The store record could not be had, so no assistant window can be built. userMessage is the
// Korean text to show staff (the login window comes back with it).
class AssistantUnavailable : public std::runtime_error {
public:
    AssistantUnavailable(const std::string& what, QString userMessage)
        : std::runtime_error(what), userMessage(std::move(userMessage)) {}
    QString userMessage;
};

class AssistMainWindow : public QMainWindow, public Ui_QUORVELAssists {
    Q_OBJECT
public:
    // Builds the window on widget and reads the store record; throws AssistantUnavailable when the
    // record cannot be had. The caller shows widgetMain afterwards.
    AssistMainWindow(tidewheel::Loop& loop, const QString& token, QWidget* widget);

    tidewheel::Loop& loop;
    QWidget* widgetMain = nullptr;
    QString TOKEN;
};
