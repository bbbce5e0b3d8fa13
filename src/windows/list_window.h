#pragma once
// The customer-list windows: one red button per coupon or recent saving. A button asks, acts on its
// entry on the server, hides itself, and the window closes when no entry is left. The three kinds
// differ only in the data of their ListKind.
#include "counter/list_kinds.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>

class QCloseEvent;
class QGridLayout;
class QShowEvent;
class QPushButton;
class QScrollArea;

namespace journal {
class Journal;
}
namespace counter {
struct Watch;
}

namespace windows {

class ListWindow : public QWidget {
    Q_OBJECT
public:
    QString TOKEN;
    void setToken(const QString& token);
    // Coupon uses and cancels are written to the journal, under the customer looked up.
    void keepJournal(std::shared_ptr<journal::Journal> journal, const QString& customer);
    // Handed a coupon use or a cancel whose held send may still be applied: this window is gone long
    // before it settles, so its later look-ups live with whoever opened it.
    void watchWith(std::function<void(const counter::Watch&)> watch);
    // Builds one button per element of results; throws (api::ReadFailure and the like) at the first
    // entry that cannot be read, leaving the window unfinished.
    void add_button(const nlohmann::json& results);
    // Opens the window beside `anchor` (the assistant window) when it is first shown, wholly on the
    // anchor's screen (placement.h). Without an anchor, or a hidden one, the window manager decides
    // where. Either way the window takes the size its entries need, as far as the screen has room;
    // beyond that they scroll.
    void placeBeside(const QWidget* anchor);

protected:
    explicit ListWindow(const counter::ListKind& kind);
    // Ask (about: the entry's lines beneath the question), send, and on success hide the button
    // and count down.
    void act(long long key, const QString& label, QPushButton* button, const QString& about = {});
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    int remaining = 0;

private:
    void releaseWhenBoxesClosed();

    const counter::ListKind& m_kind;
    std::shared_ptr<journal::Journal> m_journal;
    QString m_customer;
    std::function<void(const counter::Watch&)> m_watch;
    QScrollArea* m_scroll;
    QWidget* m_entries;
    std::map<long long, journal::CancelledSaving> m_savings; // by entry id: what a cancel takes back
    QGridLayout* m_grid;
    QPointer<const QWidget> m_anchor;
    bool m_placed = false;
};

// A customer's coupons, two a row; kept above other windows by the assistant that opens it.
class CouponList : public ListWindow {
public:
    CouponList();
    int& COUPON_COUNT = remaining;
    void button_clicked(long long key, const QString& name, QPushButton* button);
};

// Recent stamp savings, one a row.
class VisitList : public ListWindow {
public:
    VisitList();
    int& VISIT_COUNT = remaining;
    void button_clicked(long long key, QPushButton* button);
};

// Recent point savings, one a row.
class DealList : public ListWindow {
public:
    DealList();
    int& POINT_COUNT = remaining;
    void point_button_clicked(long long key, QPushButton* button);
};

} // namespace windows
