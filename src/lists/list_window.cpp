#include "lists/list_window.h"

#include "api/list_readers.h"
#include "core/diagnostics.h"
#include "dialogs/message_boxes.h"
#include "dialogs/no_answer.h"
#include "journal/endings.h"
#include "lists/entry_display.h"
#include "lists/placement.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <nlohmann/json.hpp>

#include <iostream>

namespace lists {

namespace {

const QString BUTTON_STYLE = QStringLiteral("\nBorder-radius: 10px;\nbackground-color: rgb(255, 0, "
                                            "0);\ncolor: rgb(255, 255, 255);\n\nfont-weight: bold;\n\n");

// A 200 answer to a use has used the coupon: only a "state" that reads and says otherwise keeps
// the button, so that an unreadable answer never invites a second use.
bool coupon_used(const std::string& body) {
    try {
        return api::read_coupon_state(body) == "u";
    } catch (const api::ReadFailure& e) {
        core::diagnostic("Unexpected error11:", e.what());
        return true;
    }
}

} // namespace

ListWindow::ListWindow(const ListKind& kind)
    : m_kind(kind)
    , m_grid(new QGridLayout(this)) {
    setWindowTitle(kind.title);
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
        auto* button = new QPushButton(this);
        button->setMinimumSize(70, 70);
        button->setStyleSheet(BUTTON_STYLE);
        button->setText(button_text(entry.text));
        button->ensurePolished(); // the style sheet's weight is part of the face to choose for
        button->setFont(single_family_font(button->font(), entry.text));
        button->setObjectName(m_kind.buttonPrefix + QString::number(i));
        connect(button, &QPushButton::clicked, this,
                [this, entry, button] { act(entry.id, entry.label, button); });
        m_grid->addWidget(button, int(i) / m_kind.columns, int(i) % m_kind.columns, 1, 1);
    }
}

void ListWindow::placeBeside(const QWidget* anchor) {
    m_anchor = anchor;
}

// Placed here rather than before show(): the window has taken its size from its buttons by now and
// is not yet mapped, so the window manager maps it where it belongs instead of moving it after.
void ListWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_placed || event->spontaneous() || !m_anchor || !m_anchor->isVisible())
        return;
    m_placed = true;
    const QScreen* screen = m_anchor->screen();
    if (!screen)
        return;
    setGeometry(place_client_beside(m_anchor->frameGeometry(), m_anchor->geometry(), size(),
                                    screen->availableGeometry()));
}

void ListWindow::keepJournal(std::shared_ptr<journal::Journal> journal, const QString& customer) {
    m_journal = std::move(journal);
    m_customer = customer;
}

void ListWindow::act(long long key, const QString& label, QPushButton* pressed) {
    const QPointer<QPushButton> button(pressed);
    if (dialogs::ask(this, m_kind.questionTitle, label + m_kind.questionSuffix) != QMessageBox::Yes ||
        !button)
        return;
    // Written before the request leaves: a coupon use counts one coupon; a cancel names the saving it
    // takes back (its customer, figure and time, and the journal's own row of it), so that the totals
    // leave that saving out once the cancel is done.
    const auto found = m_savings.find(key);
    const journal::CancelledSaving* saving = found == m_savings.end() ? nullptr : &found->second;
    const journal::Kind kind = m_kind.journalKind;
    std::string ids = "id=" + std::to_string(key), figures;
    if (saving) {
        if (m_journal)
            ids += m_journal->cancel_names(kind, *saving);
        figures = journal::cancel_figures(kind, *saving);
    }
    const journal::ChangeRow row(m_journal.get(), kind, saving ? saving->phone : m_customer.toStdString(),
                                 saving                  ? journal::cancel_figure(kind, *saving)
                                 : m_kind.needsUsedState ? 1
                                                         : 0);
    const auto record = [&](journal::Ending ending) {
        ending.server_ids = ids;
        ending.server_figures = figures;
        row.finish(ending);
    };
    api::Answer answer;
    try {
        answer = m_kind.send(TOKEN.toStdString(), key, std::string("Unexpected error10:"));
        record(journal::answered(answer));
    } catch (const api::RequestFailure& e) {
        record(journal::unanswered(e));
        // Neither server answered: the entry stays, and staff read whether the change was not made
        // or its outcome is unknown.
        std::cerr << core::escape_controls(e.what()) << std::endl;
        dialogs::show_info(
            this, m_kind.failureTitle,
            dialogs::no_answer_text(m_kind.needsUsedState ? dialogs::Flow::CouponUse : dialogs::Flow::Cancel,
                                    e.not_sent()));
        return;
    }
    try {
        if (answer.status != 200) {
            dialogs::show_server_failure(this, m_kind.failureTitle);
            return;
        }
        if (m_kind.needsUsedState && !coupon_used(answer.body)) {
            row.set_outcome(journal::Outcome::Refused, "coupon not marked used");
            return;
        }
        dialogs::show_info(this, m_kind.completionTitle, label + m_kind.completionSuffix);
        button->hide();
        if (--remaining <= 0)
            close();
    } catch (const std::exception& e) {
        core::diagnostic("Unexpected error11:", e.what());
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

} // namespace lists
