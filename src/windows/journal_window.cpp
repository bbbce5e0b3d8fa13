#include "windows/journal_window.h"

#include "base/platform.h"
#include "windows/journal_model.h"
#include "windows/placement.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace journal {

namespace {

QLabel* plain_label(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

JournalWindow::JournalWindow(Journal* journal, core::Clock clock, QWidget* parent)
    : QWidget(parent)
    , m_model(new JournalModel(journal, this)) {
    setWindowTitle(QStringLiteral("적립·사용 기록"));
    auto* layout = new QVBoxLayout(this);

    m_notice = plain_label(this, "notice");
    m_notice->setStyleSheet(QStringLiteral("color: #b00020;"));
    layout->addWidget(m_notice);

    auto* top = new QHBoxLayout;
    m_totals = plain_label(this, "totals");
    top->addWidget(m_totals, 1);
    auto* pick_label = plain_label(this, "pickLabel");
    pick_label->setText(QStringLiteral("날짜"));
    pick_label->setWordWrap(false);
    top->addWidget(pick_label);
    m_picker = new QDateEdit(this);
    m_picker->setObjectName(QStringLiteral("date"));
    m_picker->setCalendarPopup(true);
    m_picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    top->addWidget(m_picker);
    layout->addLayout(top);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("rows"));
    m_table->setModel(m_model);
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    m_site_hint = plain_label(this, "siteHint");
    m_site_hint->setText(QStringLiteral("'확인 필요'인 포인트 사용과 쿠폰 사용은 매장 관리자 사이트에서 "
                                        "적용되었는지 확인해 주세요."));
    layout->addWidget(m_site_hint);

    if (!journal || !journal->available()) {
        QString text = QStringLiteral("적립·사용 기록을 남길 수 없습니다. 적립과 사용은 그대로 됩니다.");
        if (journal && !journal->reason().empty())
            text += QStringLiteral("\n") + QString::fromStdString(journal->reason());
        m_notice->setText(text);
    } else {
        m_notice->hide();
    }

    resize(900, 480);
    connect(m_model, &JournalModel::dayRead, this, &JournalWindow::showDayRead);
    const QDate today = local_day(core::now(clock));
    m_picker->setDate(today);
    show_day(today);
    connect(m_picker, &QDateEdit::dateChanged, this, &JournalWindow::show_day);
}

QDate JournalWindow::shown_day() const {
    return m_model->day();
}

void JournalWindow::show_day(const QDate& day) {
    if (m_picker->date() != day)
        m_picker->setDate(day);
    m_model->show_day(day);
}

// Placed at the first show rather than before it: the window has its size by now and is not yet
// mapped, so the window manager maps it where it belongs instead of moving it after.
void JournalWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_placed || event->spontaneous() || !m_anchor || !m_anchor->isVisible())
        return;
    m_placed = true;
    const QScreen* screen = m_anchor->screen();
    if (!screen)
        return;
    const QRect anchorFrame = m_anchor->frameGeometry();
    const QRect anchorClient = m_anchor->geometry();
    const QRect available = screen->availableGeometry();
    // Narrower where the keypad leaves less room (the table scrolls), never larger than the screen.
    const QSize frameExtra(anchorFrame.width() - anchorClient.width(),
                           anchorFrame.height() - anchorClient.height());
    const QSize fitting = lists::fit_beside(anchorFrame, size() + frameExtra, available,
                                            minimumSizeHint().width() + frameExtra.width()) -
                          frameExtra;
    setGeometry(lists::place_client_beside(anchorFrame, anchorClient, fitting, available));
}

void JournalWindow::showDayRead() {
    m_totals->setText(m_model->totals_text());
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_site_hint->setVisible(m_model->open_use());
}

} // namespace journal
