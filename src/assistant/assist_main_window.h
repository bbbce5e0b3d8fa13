#pragma once
// The assistant window controller: owns the assistant state and drives widgetMain.
#include "assistant/homepage_window.h"
#include "tidewheel/tidewheel.h"
#include "ui_main.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QCloseEvent;
class QResizeEvent;

// The store record could not be had, so no assistant window can be built. userMessage is the
// Korean text to show staff (the login window comes back with it).
class AssistantUnavailable : public std::runtime_error {
public:
    AssistantUnavailable(const std::string& what, QString userMessage)
        : std::runtime_error(what)
        , userMessage(std::move(userMessage)) {}
    QString userMessage;
};

class AssistMainWindow : public QMainWindow, public Ui_QUORVELAssists {
    Q_OBJECT
public:
    // Builds the window on widget and reads the store record; throws AssistantUnavailable when the
    // record cannot be had. The caller shows widgetMain afterwards.
    AssistMainWindow(tidewheel::Loop& loop, const QString& token, QWidget* widget);
    ~AssistMainWindow() override;

    tidewheel::Loop& loop;
    QWidget* widgetMain = nullptr;
    QString TOKEN;

    QString P_MODE = "STAMP_SAVE"; // STAMP_SAVE, POINT_SAVE, COUPON_USE, POINT_USE
    QString PP_MODE = "PHONE";     // PHONE, STAMP, POINT
    QString BUTTON_MODE = "USE";   // USE (compact layout), HOME (expanded layout)
    long long STAMP_CNT = 0;
    QString PHONE_NUMBER = "010";
    bool HOME_BUTTON = false;
    int SAVING_METHOD = -1; // 0 stamps, 1 points; anything else switches no mode
    nlohmann::json mInfo;
    bool CHANGE_BOOL = true;
    bool SIZE_CHANGE_BOOL = true;
    bool START_BOOL = true;
    Qt::WindowFlags windowFlag;
    std::unique_ptr<assistant::HomepageWindow> webMain; // hidden until the first page is opened

    // Time between two keep-on-top turns; tests shorten it.
    std::chrono::steady_clock::duration onTopInterval = std::chrono::seconds(5);

    void setToken(const QString& token);
    void checkInfo();
    void changeText(const QString& reset = "N");
    void initUI();
    void pushSave();
    void pushUse();
    void pushButton(const QString& key);
    void setPhoneNumber(const std::optional<QString>& key = std::nullopt);
    void sendButton1(const QString& key);
    // The coupon look-up of the send key in "COUPON_USE" (assist_lists.cpp).
    void couponLookup();
    // The saving history look-ups of the top-right button without a homepage (assist_lists.cpp).
    void stampHistory();
    void pointHistory();
    // Opens the homepage window on a page of the store's management site (assist_homepage.cpp).
    void openUrl(const QString& page = QStringLiteral("customers:customer_list"));
    void sizeChange();
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    tidewheel::TaskBody on_top(std::weak_ptr<void> alive);

    // True once the store check has ended the process through a test's end hook: construction
    // stopped there and the window is not usable.
    bool processEnded() const { return m_processEnded; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool posUse() const;
    void homeButtonAction();
    void appendDigit(int digit);
    void setGuardedStatus(const QString& text);
    void dropCountDigit();
    void dropPhoneDigit();
    bool phoneRoute() const;
    bool countDeleteRoute() const;
    void showCount();
    QList<QWidget*> keypadWidgets() const;

    QPointer<QWidget> m_window; // widgetMain, cleared when the widget is deleted
    std::shared_ptr<void> m_alive = std::make_shared<int>(0);
    bool m_resizeHandlerInstalled = false;
    bool m_processEnded = false;
};
