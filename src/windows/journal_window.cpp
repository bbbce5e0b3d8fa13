#include "windows/journal_window.h"

#include "base/platform.h"
#include "windows/placement.h"

#include <QBrush>
#include <QColor>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <ctime>

namespace journal {

namespace {

enum Column {
    TimeColumn,
    KindColumn,
    PhoneColumn,
    StampsColumn,
    SalesColumn,
    PointsSavedColumn,
    PointsUsedColumn,
    ServerColumn,
    OutcomeColumn,
    DetailColumn,
    Columns
};

QString words(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString number(const std::optional<long long>& value) {
    return value ? QString::number(*value) : QString();
}

QDate local_date(std::chrono::system_clock::time_point t) {
    const std::tm local = platform::local_time(std::chrono::system_clock::to_time_t(t));
    return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

QString local_clock_text(std::chrono::system_clock::time_point t) {
    const std::tm local = platform::local_time(std::chrono::system_clock::to_time_t(t));
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return QString::fromLatin1(text);
}

QTableWidgetItem* plain_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QLabel* plain_label(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

JournalWindow::JournalWindow(Journal* journal, Journal::Clock clock, QWidget* parent)
    : QWidget(parent)
    , m_journal(journal)
    , m_clock(std::move(clock)) {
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

    m_table = new QTableWidget(0, Columns, this);
    m_table->setObjectName(QStringLiteral("rows"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("시간"), QStringLiteral("종류"), QStringLiteral("전화번호"), QStringLiteral("스탬프"),
         QStringLiteral("매출금액"), QStringLiteral("적립 포인트"), QStringLiteral("사용 포인트"),
         QStringLiteral("서버"), QStringLiteral("결과"), QStringLiteral("내용")});
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    m_site_hint = plain_label(this, "siteHint");
    m_site_hint->setText(QStringLiteral("'확인 필요'인 포인트 사용과 쿠폰 사용은 매장 관리자 사이트에서 "
                                        "적용되었는지 확인해 주세요."));
    layout->addWidget(m_site_hint);

    if (!m_journal || !m_journal->available()) {
        QString text = QStringLiteral("적립·사용 기록을 남길 수 없습니다. 적립과 사용은 그대로 됩니다.");
        if (m_journal && !m_journal->reason().empty())
            text += QStringLiteral("\n") + QString::fromStdString(m_journal->reason());
        m_notice->setText(text);
    } else {
        m_notice->hide();
    }

    resize(900, 480);
    const QDate today = local_date(m_clock ? m_clock() : std::chrono::system_clock::now());
    m_picker->setDate(today);
    show_day(today);
    connect(m_picker, &QDateEdit::dateChanged, this, &JournalWindow::show_day);
}

void JournalWindow::show_day(const QDate& day) {
    m_day = day;
    if (m_picker->date() != day)
        m_picker->setDate(day);
    refresh();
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

void JournalWindow::refresh() {
    std::vector<Row> rows;
    if (m_journal && m_journal->available())
        rows = m_journal->day(m_day.year(), m_day.month(), m_day.day());

    const Totals sum = totals(rows);
    m_totals->setText(
        QStringLiteral("%1 합계\n스탬프 적립 %2 · 매출금액 %3 · 포인트 적립 %4 · 포인트 사용 %5\n"
                       "쿠폰 사용 %6 · 취소 %7건 · 확인 필요 %8건 · 중복 %9건")
            .arg(m_day.toString(QStringLiteral("yyyy-MM-dd")))
            .arg(sum.stamps_saved)
            .arg(sum.sales_amount)
            .arg(sum.points_saved)
            .arg(sum.points_used)
            .arg(sum.coupons_used)
            .arg(sum.cancels)
            .arg(sum.to_check)
            .arg(sum.doubles));
    const std::vector<Reading> readings = read_rows(rows);

    bool open_use = false;
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const Row& row = rows[static_cast<std::size_t>(r)];
        const Reading& reading = readings[static_cast<std::size_t>(r)];
        QString server = words(server_text(row.server));
        if (row.status)
            server += QStringLiteral(" %1").arg(*row.status);
        QString outcome = words(outcome_text(row.outcome));
        // A word besides the colour, so the mark reads without it.
        QColor mark;
        if (is_open(row.outcome)) {
            outcome = QStringLiteral("▲ ") + outcome;
            mark = QColor(0xff, 0xf1, 0xb8);
        } else if (row.outcome == Outcome::Double) {
            outcome = QStringLiteral("● ") + outcome;
            mark = QColor(0xff, 0xcd, 0xd2);
        }
        const QString cells[Columns] = {local_clock_text(row.time),
                                        words(kind_text(row.kind)),
                                        QString::fromStdString(row.phone_masked),
                                        number(reading.figures.stamps),
                                        number(reading.figures.sales_amount),
                                        number(reading.figures.points_saved),
                                        number(reading.figures.points_used),
                                        server,
                                        outcome,
                                        QString::fromStdString(detail_text(row, reading))};
        for (int c = 0; c < Columns; ++c) {
            QTableWidgetItem* item = plain_item(cells[c]);
            if (mark.isValid())
                item->setBackground(mark);
            // A figure the totals leave out (refused, cancelled, not known to be made) shows greyed.
            if (c >= StampsColumn && c <= PointsUsedColumn) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (!reading.counted)
                    item->setForeground(QColor(0x80, 0x80, 0x80));
            }
            m_table->setItem(r, c, item);
        }
        if (is_open(row.outcome) && (row.kind == Kind::PointUse || row.kind == Kind::CouponUse))
            open_use = true;
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_site_hint->setVisible(open_use);
}

} // namespace journal
