#pragma once
// The assistant, in three layers (src/counter holds the first two, this folder the third):
//   - the rules (widget-free, table-tested): EntryModel (entry_model.h) holds the mode, the phase,
//     the typed phone number and count and the store's rules; each key, by its name, is one of its
//     operations and returns a Decision (captions, entry line, status text, the request to make
//     with its values). KeypadRules (keypad_rules.h) owns the model, the token, the journal, the
//     savings this program made and the balance read before a point use: it hands each key to the
//     model, makes the request the decision names, gives the model the outcome and decides what
//     follows (the entry kept or begun again, a double put to staff, the late look-up).
//     Beside them the pure tables they use: mode_route (which flow), mode_texts (captions),
//     saving_texts (bounds, masks, result texts), store_check (what the store record allows).
//   - the requests (widget-free): requests.h makes the request a decision names and says what its
//     answer shows (status text, failure box, the customer found, the list entries); a change goes
//     through change::make (src/change), which writes its journal row through change::Row;
//     tablet_saving.h is the tablet request, its polls and its time-out cancel, as a task that
//     tells a screen its steps.
//   - the view: AssistMainWindow (this header) only shows. It forwards each key's name to
//     KeypadRules once and paints what comes back: the steps through KeypadScreen (the "sending"
//     text before a request holds the thread, the answer and its box), then the Followup it
//     returns (the question box, whose answer goes back to the rules, the tablet tasks and the
//     late look-up started on the loop, queued input dropped; an open journal window follows the
//     journal's own notice). The tablet tasks paint through their TabletScreen (assist_tablet.cpp),
//     the list look-ups open their windows (assist_lists.cpp); the two layouts are
//     assist_layouts.cpp, the homepage button assist_homepage.cpp, the remembered geometry
//     window_geometry.h.
//   Below them the endpoints of src/api (no Qt) and their readers.
#include "base/clock.h"
#include "counter/keypad_rules.h"
#include "counter/open_rows.h"
#include "counter/store_check.h"
#include "counter/tablet_saving.h"
#include "homepage/homepage_window.h"
#include "loop/loop_fwd.h"
#include "ui_main.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>

class QCloseEvent;
class QResizeEvent;

namespace journal {
class Journal;
}

namespace windows {
class JournalWindow;
class WaitDisplay;
class CouponList;
class VisitList;
class DealList;

class AssistMainWindow : public QMainWindow, public Ui_QUORVELAssists, private counter::KeypadScreen {
    Q_OBJECT
public:
    // Builds the window on widget and reads the store record; throws AssistantUnavailable when the
    // record cannot be had. The caller shows widgetMain afterwards.
    AssistMainWindow(loop::Loop& loop, const QString& token, QWidget* widget);
    ~AssistMainWindow() override;

    loop::Loop& loop;
    QWidget* widgetMain = nullptr;
    // What the keys do and what follows an answer; the window's names below are its members.
    counter::KeypadRules keypad;
    QString& TOKEN = keypad.token;

    // The keypad's state and rules: P_MODE, PP_MODE, STAMP_CNT and PHONE_NUMBER are read there.
    counter::EntryModel& entry = keypad.entry;
    QString BUTTON_MODE = "USE"; // USE (compact layout), HOME (expanded layout)
    bool HOME_BUTTON = false;
    int SAVING_METHOD = -1; // 0 stamps, 1 points; anything else switches no mode
    // The store record as the server sent it.
    const nlohmann::json& mInfo() const { return *m_info; }
    bool CHANGE_BOOL = true;
    bool SIZE_CHANGE_BOOL = true;
    bool START_BOOL = true;
    Qt::WindowFlags windowFlag;
    std::unique_ptr<homepage::HomepageWindow> webMain; // hidden until the first page is opened

    // The program's clock (empty: the system's): the journal's rows, the day its window shows and a
    // tablet point request's "created" all read it, so tests replace the time here alone. The waits
    // are in core/timing.h.
    base::Clock clock;

    void setToken(const QString& token);
    void checkInfo();
    void changeText(const QString& reset = "N");
    void initUI();
    void pushSave();
    void pushUse();
    void pushButton(const QString& key);
    void sendButton1(const QString& key);
    // The tablet-confirmed savings, started by the send key through StartCoroutine with the count
    // the tap took (assist_tablet.cpp); the first step runs later.
    loop::TaskBody async_pos_saving(counter::Decision taken);
    loop::TaskBody async_point_saving(counter::Decision taken);
    // The coupon look-up of the send key in "COUPON_USE" (assist_lists.cpp).
    void couponLookup();
    // The saving history look-ups of the top-right button without a homepage (assist_lists.cpp).
    void stampHistory();
    void pointHistory();
    // The latest list window of each kind; earlier ones live on until closed.
    QPointer<windows::CouponList> coupon_list;
    QPointer<windows::VisitList> visit_list;
    QPointer<windows::DealList> deal_list;
    // Opens the homepage window on a page of the store's management site (assist_homepage.cpp).
    void openUrl(const QString& page = QStringLiteral("customers:customer_list"));
    void sizeChange();
    // Writes where the window stands to the file of the layout it is in, as a switch does.
    void rememberPlace() const;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    loop::TaskBody on_top(std::weak_ptr<void> alive);

    // The day's journal in the working directory (its faults never stop a change), and its window,
    // opened from the window's context menu or with Ctrl+J.
    std::shared_ptr<journal::Journal>& dayJournal = keypad.journal;
    void openJournal();
    // The rows a start found still to be checked, as one line on the bar that opens the journal
    // window on them; gone once they are settled or staff have looked.
    void showOpenRows();
    // Puts a saving both servers made to staff, without taking the keyboard; their Yes cancels
    // the extra one.
    void askDouble(const counter::DoubleFound& found);
    // Looks a change a server may still apply up again until it is settled; staff are told each
    // settling in a notice that takes no keys.
    void watchChange(const counter::Watch& watch);
    loop::TaskBody settleChange(counter::Watch watch, std::weak_ptr<void> alive);

    // True once the store check has ended the process through a test's end hook: construction
    // stopped there and the window is not usable.
    bool processEnded() const { return m_processEnded; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TabletScreen; // the tablet saving's steps on this window (assist_tablet.cpp)

    void paint(const counter::Decision& d) override;
    void showSending(const QString& text) override;
    void showAnswer(const counter::Shown& shown) override;
    void follow(const counter::Followup& next);
    void homeButtonAction();
    template <class Window> void openList(counter::ListLookup kind, QPointer<Window>& handle);
    loop::TaskBody tabletSaving(counter::TabletKind kind, const counter::Decision& taken);
    QList<QWidget*> keypadWidgets() const;
    base::Clock sharedClock() const;

    std::unique_ptr<nlohmann::json> m_info;
    std::unique_ptr<windows::WaitDisplay> m_wait;
    QPointer<windows::JournalWindow> m_journalWindow;
    counter::OpenRowsAtStart m_openRows;
    journal::Journal::Subscription m_openRowsWatch;
    int compactHeight() const;
    QString m_beforeSending; // the status line a change's "sending" text stood in for

    QPointer<QWidget> m_window; // widgetMain, cleared when the widget is deleted
    std::shared_ptr<void> m_alive = std::make_shared<int>(0);
    bool m_resizeHandlerInstalled = false;
    bool m_processEnded = false;
};

} // namespace windows
