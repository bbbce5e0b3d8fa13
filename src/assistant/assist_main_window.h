#pragma once
// The assistant window controller: owns the assistant state and drives widgetMain.
#include "api/readers.h"
#include "assistant/homepage_window.h"
#include "assistant/mode_route.h"
#include "lists/list_window.h"
#include "tidewheel/loop_fwd.h"
#include "ui_main.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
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
    // The tablet savings: the pause between two polls, the number of answers without a confirmation
    // after which the request is cancelled, and the clock of a point request's "created". Tests
    // shorten and replace them.
    std::chrono::steady_clock::duration pollInterval = std::chrono::seconds(2);
    int pollAnswerLimit = 30;
    std::function<std::chrono::system_clock::time_point()> clock = [] {
        return std::chrono::system_clock::now();
    };

    void setToken(const QString& token);
    void checkInfo();
    void changeText(const QString& reset = "N");
    void initUI();
    void pushSave();
    void pushUse();
    void pushButton(const QString& key);
    void setPhoneNumber(const std::optional<QString>& key = std::nullopt);
    void sendButton1(const QString& key);
    // The tablet-confirmed savings, started by the send key through StartCoroutine. Each takes the
    // count on the entry line when it is called, that is at the tap; its first step runs later.
    tidewheel::TaskBody async_pos_saving();
    tidewheel::TaskBody async_point_saving();
    // The coupon look-up of the send key in "COUPON_USE" (assist_lists.cpp).
    void couponLookup();
    // The saving history look-ups of the top-right button without a homepage (assist_lists.cpp).
    void stampHistory();
    void pointHistory();
    // The latest list window of each kind; earlier ones live on until closed.
    QPointer<lists::CouponList> coupon_list;
    QPointer<lists::VisitList> visit_list;
    QPointer<lists::DealList> deal_list;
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
    enum class TabletKind { Stamps, Points };
    // The count a tap of the send key took, and the entry it took it from.
    struct TakenCount {
        long long count;
        std::uint64_t entry;
    };

    bool posUse() const;
    assistant::Route route() const;
    void homeButtonAction();
    void appendDigit(int digit);
    bool appendCountDigit(int digit);
    void setGuardedStatus(const QString& text);
    void dropCountDigit();
    void dropPhoneDigit();
    bool countDeleteRoute() const;
    void showCount();
    void cancelSaving();
    void enterCountPhase(const QString& phase);
    void stampSavingSend();
    void pointSavingSend();
    void pointUseLookup();
    void pointUseSend();
    void resetToPhonePhase();
    TakenCount takeCount();
    void beginNextEntryIfTaken();
    tidewheel::TaskBody tabletSaving(TabletKind kind, TakenCount taken, std::weak_ptr<void> alive);
    static bool tabletWindowGone(const std::weak_ptr<void>& alive, const AssistMainWindow* self);
    QList<QWidget*> keypadWidgets() const;
    // Runs a handler bound to a Qt signal: a failure no handler guards (both servers silent) must not
    // unwind through Qt's event dispatch; it is reported on the error stream and the program goes on.
    void unguarded(const std::function<void()>& handler);

    api::StoreRecord m_store; // the members of mInfo that the program acts on

    QPointer<QWidget> m_window; // widgetMain, cleared when the widget is deleted
    std::shared_ptr<void> m_alive = std::make_shared<int>(0);
    // The entry the line shows, and whether a tap has sent it. Keys after a tap begin a new entry
    // instead of adding to the count already sent, and a task empties the line after its request
    // only while it still shows the entry that task took.
    std::uint64_t m_entry = 0;
    bool m_entryTaken = false;
    bool m_resizeHandlerInstalled = false;
    bool m_processEnded = false;
};
