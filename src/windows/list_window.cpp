#include "windows/list_window.h"

#include "api/list_readers.h"
#include "base/diagnostic_tags.h"
#include "base/diagnostics.h"
#include "change/change.h"
#include "counter/journal_keeping.h"
#include "counter/no_answer.h"
#include "journal/endings.h"
#include "windows/entry_display.h"
#include "windows/message_boxes.h"
#include "windows/placement.h"
#include "windows/wait_display.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include <iostream>

namespace windows {

using namespace journal;

using namespace counter;

namespace {

const QString BUTTON_STYLE = QStringLiteral("\nBorder-radius: 10px;\nbackground-color: rgb(255, 0, "
                                            "0);\ncolor: rgb(255, 255, 255);\n\nfont-weight: bold;\n\n");

// A 200 answer to a use has used the coupon: only a "state" that reads and says otherwise keeps
// the button, so that an unreadable answer never invites a second use.
bool coupon_used(const std::string& body) {
    try {
        return api::read_coupon_state(body) == "u";
    } catch (const api::ReadFailure& e) {
        base::diagnostic(base::tags::kListWindow, e.what());
        return true;
    }
}

} // namespace

// The entries stand in a scroll area, so that a window of more entries than the screen can hold
// is cut to the screen and each entry is still reached by scrolling.
ListWindow::ListWindow(const ListKind& kind)
    : m_kind(kind)
    , m_scroll(new QScrollArea(this))
    , m_entries(new QWidget)
    , m_grid(new QGridLayout(m_entries)) {
    setWindowTitle(kind.title);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_entries);
    m_grid->setObjectName(QStringLiteral("gridLayout"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(1);
}

void ListWindow::setToken(const QString& token) {
    TOKEN = token;
}

void ListWindow::add_button(const nlohmann::json& results) {
    remaining = int(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const EntryButton entry = m_kind.describe(results[i]);
        if (entry.saving)
            m_savings.insert_or_assign(entry.id, *entry.saving);
        auto* button = new QPushButton(m_entries);
        button->setMinimumSize(70, 70);
        button->setStyleSheet(BUTTON_STYLE);
        button->setText(button_text(entry.text));
        button->ensurePolished(); // the style sheet's weight is part of the face to choose for
        button->setFont(single_family_font(button->font(), entry.text));
        button->setObjectName(m_kind.buttonPrefix + QString::number(i));
        connect(button, &QPushButton::clicked, this,
                [this, entry, button] { act(entry.id, entry.label, button, entry.about); });
        m_grid->addWidget(button, int(i) / m_kind.columns, int(i) % m_kind.columns, 1, 1);
    }
}

void ListWindow::placeBeside(const QWidget* anchor) {
    m_anchor = anchor;
}

// Sized and placed here rather than before show(): the buttons have their faces by now and the
// window is not yet mapped, so the window manager maps it where it belongs instead of moving it
// after.
void ListWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_placed || event->spontaneous())
        return;
    m_placed = true;
    const QWidget* anchor = m_anchor && m_anchor->isVisible() ? m_anchor.data() : nullptr;
    const QScreen* screen = anchor ? anchor->screen() : this->screen();
    if (!screen)
        return;
    // This window's frame is not known before the window manager has framed it; the anchor's,
    // framed by the same manager, is the best guess for its size and for where the client area
    // starts inside it. The client area is what is set: once the window exists, Qt places a move()
    // as the client's position too, frame or not.
    QMargins frame;
    if (anchor) {
        const QRect outside = anchor->frameGeometry();
        const QRect inside = anchor->geometry();
        frame = QMargins(inside.left() - outside.left(), inside.top() - outside.top(),
                         outside.right() - inside.right(), outside.bottom() - inside.bottom());
    }
    const QRect available = screen->availableGeometry();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll->verticalScrollBar());
    const QSize size = fit_scrolling(m_entries->sizeHint(), available.size().shrunkBy(frame), bar);
    if (!anchor) {
        resize(size);
        return;
    }
    const QPoint frameAt = place_beside(anchor->frameGeometry(), size.grownBy(frame), available);
    setGeometry(QRect(frameAt + QPoint(frame.left(), frame.top()), size));
}

void ListWindow::keepJournal(std::shared_ptr<journal::Journal> journal, const QString& customer) {
    m_journal = std::move(journal);
    m_customer = customer;
}

void ListWindow::watchWith(std::function<void(const counter::Watch&)> watch) {
    m_watch = std::move(watch);
}

void ListWindow::act(long long key, const QString& label, QPushButton* pressed, const QString& about) {
    const QPointer<QPushButton> button(pressed);
    // A cancel takes a genuine saving back: only a deliberate Yes does it, never a stray Return.
    const auto byDefault =
        m_kind.journalKind == journal::Kind::CouponUse ? QMessageBox::NoButton : QMessageBox::No;
    const QString question =
        label + m_kind.questionSuffix + (about.isEmpty() ? QString() : QStringLiteral("\n\n") + about);
    if (windows::ask(this, m_kind.questionTitle, question, QMessageBox::Yes | QMessageBox::No, byDefault) !=
            QMessageBox::Yes ||
        !button)
        return;
    // The change decides its outcome (a lost answer looked up before anything is sent again). Its
    // row is written before the request leaves: a coupon use counts one coupon; a cancel names the
    // saving it takes back (its customer, figure and time, and the journal's own row of it), so
    // that the totals leave that saving out once the cancel is done.
    const auto found = m_savings.find(key);
    const journal::CancelledSaving* saving = found == m_savings.end() ? nullptr : &found->second;
    const journal::Kind kind = m_kind.journalKind;
    std::string ids = "id=" + std::to_string(key), figures;
    if (saving) {
        if (m_journal)
            ids += m_journal->cancel_names(kind, *saving);
        figures = journal::cancel_figures(kind, *saving);
    }
    change::Intent intent;
    intent.kind = kind;
    intent.token = TOKEN.toStdString();
    intent.phone = m_customer.toStdString(); // the look-up this list came from
    intent.entry_id = key;
    intent.figure = saving ? journal::cancel_figure(kind, *saving) : m_kind.needsUsedState ? 1 : 0;
    if (saving)
        intent.row_phone = saving->phone;
    intent.send = [&] { return m_kind.send(intent.token, key, std::string(base::tags::kCancel)); };
    const counter::Flow flow = m_kind.needsUsedState ? counter::Flow::CouponUse : counter::Flow::Cancel;
    windows::WaitDisplay::announce(counter::sending_text(flow));
    change::Outcome outcome = change::make(intent, m_journal.get());
    outcome.ending.server_ids = ids;
    outcome.ending.server_figures = figures;
    if (m_kind.journalKind == journal::Kind::CouponUse)
        outcome.ending.coupon = label.toStdString(); // the coupon's name as the server gave it
    switch (outcome.result) {
    case change::Result::NotSent:
    case change::Result::Unknown:
    case change::Result::NotMade:
        outcome.record();
        if (m_watch)
            if (const auto watch = counter::watch_of_entry(outcome, kind, intent.phone, key))
                m_watch(*watch);
        // The entry stays, and staff read whether the change was not made or its outcome is unknown.
        std::cerr << base::escape_controls(outcome.reason) << std::endl;
        windows::show_info(this, m_kind.failureTitle,
                           outcome.result == change::Result::NotMade
                               ? counter::not_made_text(flow)
                               : counter::no_answer_text(flow, outcome.result == change::Result::NotSent));
        return;
    case change::Result::Refused:
        outcome.record();
        windows::show_info(this, m_kind.failureTitle,
                           counter::with_refusal_reason(counter::server_failure_text(), outcome.refusal));
        return;
    case change::Result::Done:
    case change::Result::Double:
        break;
    }
    // A cancel takes its saving out of the totals only through the row that holds the saving's
    // history id; a saving no row of this journal holds stays in them, and the row says so.
    if (!m_kind.needsUsedState && outcome.ending.server_ids.find(" row=") == std::string::npos) {
        const std::string unnamed = "이 기록에 없는 적립 (합계 그대로)";
        outcome.ending.detail =
            outcome.ending.detail.empty() ? unnamed : outcome.ending.detail + " · " + unnamed;
    }
    try {
        if (m_kind.needsUsedState && outcome.answer && !coupon_used(outcome.answer->body)) {
            outcome.ending.outcome = journal::Outcome::Refused;
            outcome.ending.detail = "쿠폰이 사용 처리되지 않음";
            outcome.record();
            return;
        }
        outcome.record();
        windows::show_info(this, m_kind.completionTitle, label + m_kind.completionSuffix);
        if (button)
            button->hide();
        if (--remaining <= 0)
            close();
    } catch (const std::exception& e) {
        base::diagnostic(base::tags::kListWindow, e.what());
    }
}

// A closed list window is never shown again, so it is released; but a completion box it owns may
// still be open (the last entry closes the window right after its box), and releasing the window
// would take the box with it. Waits for such boxes first.
void ListWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        releaseWhenBoxesClosed();
}

void ListWindow::releaseWhenBoxesClosed() {
    const auto boxes = findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly);
    if (boxes.isEmpty()) {
        deleteLater();
        return;
    }
    for (QMessageBox* box : boxes)
        connect(box, &QObject::destroyed, this, &ListWindow::releaseWhenBoxesClosed,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

CouponList::CouponList()
    : ListWindow(COUPON_KIND) {}

void CouponList::button_clicked(long long key, const QString& name, QPushButton* button) {
    act(key, name, button);
}

VisitList::VisitList()
    : ListWindow(VISIT_KIND) {}

void VisitList::button_clicked(long long key, QPushButton* button) {
    act(key, QString(), button);
}

DealList::DealList()
    : ListWindow(DEAL_KIND) {}

void DealList::point_button_clicked(long long key, QPushButton* button) {
    act(key, QString(), button);
}

} // namespace windows
