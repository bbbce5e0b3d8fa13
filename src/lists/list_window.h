#pragma once
// The customer-list windows: one red button per coupon or recent saving. A button asks, acts on its
// entry on the server, hides itself, and the window closes when no entry is left. The three kinds
// differ only in the data of their ListKind and in how an entry becomes a button.
#include "api/endpoints.h"

#include <QString>
#include <QWidget>
#include <nlohmann/json_fwd.hpp>

class QCloseEvent;
class QGridLayout;
class QPushButton;

namespace lists {

struct ListKind {
    QString title;
    QString buttonPrefix; // a button's object name is this and its index
    int columns;
    QString questionTitle;
    QString questionSuffix; // after the entry's label (a coupon's name; savings have none)
    QString completionTitle;
    QString completionSuffix;
    QString failureTitle;
    api::Answer (*send)(const std::string& token, long long id, const api::Tag& tag);
    bool needsUsedState; // a coupon use counts only when its answer says "state" "u"
};

extern const ListKind COUPON_KIND;
extern const ListKind VISIT_KIND;
extern const ListKind DEAL_KIND;

// What one entry of "results" puts on its button.
struct EntryButton {
    long long id = 0;
    QString label; // named in the boxes: a coupon's name, empty for a saving
    QString text;
};

class ListWindow : public QWidget {
    Q_OBJECT
public:
    QString TOKEN;
    void setToken(const QString& token);
    // Builds one button per element of results; throws (api::ReadFailure and the like) at the first
    // entry that cannot be read, leaving the window unfinished.
    void add_button(const nlohmann::json& results);

protected:
    explicit ListWindow(const ListKind& kind);
    // Ask, send, and on success hide the button and count down.
    void act(long long key, const QString& label, QPushButton* button);
    void closeEvent(QCloseEvent* event) override;

    int remaining = 0;

private:
    virtual EntryButton describe(const nlohmann::json& entry) const = 0;
    virtual void clicked(const EntryButton& entry, QPushButton* button) = 0;
    void releaseWhenBoxesClosed();

    const ListKind& m_kind;
    QGridLayout* m_grid;
};

// A customer's coupons, two a row; kept above other windows by the assistant that opens it.
class CouponList : public ListWindow {
public:
    CouponList();
    int& COUPON_COUNT = remaining;
    void button_clicked(long long key, const QString& name, QPushButton* button);

private:
    EntryButton describe(const nlohmann::json& entry) const override;
    void clicked(const EntryButton& entry, QPushButton* button) override;
};

// Recent stamp savings, one a row.
class VisitList : public ListWindow {
public:
    VisitList();
    int& VISIT_COUNT = remaining;
    void button_clicked(long long key, QPushButton* button);

private:
    EntryButton describe(const nlohmann::json& entry) const override;
    void clicked(const EntryButton& entry, QPushButton* button) override;
};

// Recent point savings, one a row.
class DealList : public ListWindow {
public:
    DealList();
    int& POINT_COUNT = remaining;
    void point_button_clicked(long long key, QPushButton* button);

private:
    EntryButton describe(const nlohmann::json& entry) const override;
    void clicked(const EntryButton& entry, QPushButton* button) override;
};

} // namespace lists
