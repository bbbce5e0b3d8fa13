/*
 * Shows one day of the journal as totals, a date picker and a table, with a notice and a hint that
 * appear when needed. A picked date and a direct call both go through show_day, which stores the
 * day and has refresh read its rows anew; totals, table and hint are then filled from that one
 * list. The constructor must create the widgets before its first show_day, because they are used
 * there without a null check. The widgets belong to the window through Qt parentage, while the
 * journal is only pointed to and has to stay alive as long as the window may refresh.
 */
#include "journal/journal_window.h"

#include "platform/platform.h"

#include <QBrush>
#include <QColor>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <ctime>

namespace journal {

namespace {

// The order here is the order on screen: the header labels and the cells array in refresh list
// their texts in the same sequence. Columns stays last, as its value, 7, is the column count.
enum Column {
    TimeColumn,
    KindColumn,
    PhoneColumn,
    FigureColumn,
    ServerColumn,
    OutcomeColumn,
    DetailColumn,
    Columns
};

// tm counts years from 1900 and months from 0, while QDate takes both as written: tm_year 125 and
// tm_mon 0 give January 2025.
QDate local_date(std::chrono::system_clock::time_point t) {
    const std::tm local = platform::local_time(std::chrono::system_clock::to_time_t(t));
    return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

QString local_clock_text(std::chrono::system_clock::time_point t) {
    const std::tm local = platform::local_time(std::chrono::system_clock::to_time_t(t));
    // The text takes 8 characters and a closing null, so 16 bytes are enough.
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return QString::fromLatin1(text);
}

// None leaves the switch and shares the last return with any value that has no case.
QString server_text(Server server) {
    switch (server) {
    case Server::Primary:
        return QStringLiteral("주 서버");
    case Server::Backup:
        return QStringLiteral("백업 서버");
    case Server::Both:
        return QStringLiteral("두 서버");
    case Server::None:
        break;
    }
    return QStringLiteral("없음");
}

// The flags leave out editing but keep selection. The item has no owner until the caller hands it
// to a table.
QTableWidgetItem* plain_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Plain text format keeps Qt from reading markup in a label, which matters for the notice, where
// the journal's own reason is shown. The object name lets the label be looked up with findChild.
QLabel* plain_label(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// A kind without a case here gives an empty string, so a new kind needs its word added or its cell
// stays blank.
QString JournalWindow::kind_text(Kind kind) {
    switch (kind) {
    case Kind::StampSaving:
        return QStringLiteral("스탬프 적립");
    case Kind::PointSaving:
        return QStringLiteral("포인트 적립");
    case Kind::PointUse:
        return QStringLiteral("포인트 사용");
    case Kind::CouponUse:
        return QStringLiteral("쿠폰 사용");
    case Kind::TabletStamp:
        return QStringLiteral("태블릿 스탬프");
    case Kind::TabletPoint:
        return QStringLiteral("태블릿 포인트");
    case Kind::StampCancel:
        return QStringLiteral("스탬프 취소");
    case Kind::PointCancel:
        return QStringLiteral("포인트 취소");
    }
    return {};
}

QString JournalWindow::outcome_text(Outcome outcome) {
    switch (outcome) {
    case Outcome::Done:
        return QStringLiteral("완료");
    case Outcome::Refused:
        return QStringLiteral("거절됨");
    case Outcome::NotSent:
        return QStringLiteral("보내지 못함");
    case Outcome::Unknown:
        return QStringLiteral("확인 필요");
    case Outcome::NotDone:
        return QStringLiteral("되지 않음");
    case Outcome::Double:
        return QStringLiteral("중복");
    case Outcome::DoubleCancelled:
        return QStringLiteral("중복 취소됨");
    case Outcome::Waiting:
        return QStringLiteral("대기 중");
    case Outcome::TimedOut:
        return QStringLiteral("시간 초과");
    case Outcome::Declined:
        return QStringLiteral("고객 거절");
    }
    return {};
}

JournalWindow::JournalWindow(Journal* journal, Journal::Clock clock, QWidget* parent)
    : QWidget(parent)
    , m_journal(journal)
    , m_clock(std::move(clock)) {
    setWindowTitle(QStringLiteral("Journal"));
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

    // Starts with no rows; refresh sets the row count for each day.
    m_table = new QTableWidget(0, Columns, this);
    m_table->setObjectName(QStringLiteral("rows"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("시간"), QStringLiteral("종류"),
                                        QStringLiteral("전화번호"), QStringLiteral("수량·금액"),
                                        QStringLiteral("서버"), QStringLiteral("결과"),
                                        QStringLiteral("내용")});
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    m_site_hint = plain_label(this, "siteHint");
    m_site_hint->setText(QStringLiteral("'확인 필요'인 포인트 사용과 쿠폰 사용은 매장 관리자 사이트에서 "
                                        "적용되었는지 확인해 주세요."));
    layout->addWidget(m_site_hint);

    // Decided once, at construction: refresh doesn't touch the notice, so a journal that becomes
    // available or unavailable later leaves it as it is.
    if (!m_journal || !m_journal->available()) {
        QString text = QStringLiteral("적립·사용 기록을 남길 수 없습니다. 적립과 사용은 그대로 됩니다.");
        if (m_journal && !m_journal->reason().empty())
            text += QStringLiteral("\n") + QString::fromStdString(m_journal->reason());
        m_notice->setText(text);
    } else {
        m_notice->hide();
    }

    resize(820, 480);
    // An empty clock falls back to the system clock; passing one in lets the caller fix which day
    // counts as today.
    const QDate today = local_date(m_clock ? m_clock() : std::chrono::system_clock::now());
    // The picker gets its date before the signal is connected, so this setDate reads nothing and
    // the first reading is the show_day call below.
    m_picker->setDate(today);
    show_day(today);
    connect(m_picker, &QDateEdit::dateChanged, this, &JournalWindow::show_day);
}

void JournalWindow::show_day(const QDate& day) {
    m_day = day;
    // Keeps the picker in step when the day comes from a caller. Once connected, setDate calls
    // show_day again through the signal; that inner call finds the dates equal, so it goes no
    // deeper.
    if (m_picker->date() != day)
        m_picker->setDate(day);
    refresh();
}

void JournalWindow::refresh() {
    // Stays empty without a usable journal, so the window then shows zero totals and an empty
    // table instead of the rows of an earlier day.
    std::vector<Row> rows;
    if (m_journal && m_journal->available())
        rows = m_journal->day(m_day.year(), m_day.month(), m_day.day());

    const Totals sum = totals(rows);
    m_totals->setText(
        QStringLiteral("%1 합계\n스탬프 적립 %2 · 포인트 적립 %3 · 포인트 사용 %4 · 쿠폰 사용 %5 · 취소 %6\n"
                       "확인 필요 %7건 · 중복 %8건")
            .arg(m_day.toString(QStringLiteral("yyyy-MM-dd")))
            .arg(sum.stamps_saved)
            .arg(sum.points_saved)
            .arg(sum.points_used)
            .arg(sum.coupons_used)
            .arg(sum.cancels)
            .arg(sum.unknown)
            .arg(sum.doubles));

    bool open_use = false;
    // Lowering the count deletes the items of the surplus rows; the remaining cells are replaced
    // one by one below.
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const Row& row = rows[static_cast<std::size_t>(r)];
        QString server = server_text(row.server);
        // The status is added only if the row has one: a status of 200 from the primary server
        // reads "주 서버 200".
        if (row.status)
            server += QStringLiteral(" %1").arg(*row.status);
        QString outcome = outcome_text(row.outcome);
        // A word besides the colour, so the mark reads without it.
        QColor mark;
        // Open is tested first, so a row gets at most one mark. With neither, the colour stays
        // invalid and the cells keep the table's own background.
        if (is_open(row.outcome)) {
            outcome = QStringLiteral("▲ ") + outcome;
            mark = QColor(0xff, 0xf1, 0xb8);
        } else if (row.outcome == Outcome::Double) {
            outcome = QStringLiteral("● ") + outcome;
            mark = QColor(0xff, 0xcd, 0xd2);
        }
        // Sized by Columns and filled in the enum's order, since the loop below uses one index for
        // both the text and the table column.
        const QString cells[Columns] = {local_clock_text(row.time),
                                        kind_text(row.kind),
                                        QString::fromStdString(row.phone_masked),
                                        QString::number(row.figure),
                                        server,
                                        outcome,
                                        QString::fromStdString(row.detail)};
        for (int c = 0; c < Columns; ++c) {
            QTableWidgetItem* item = plain_item(cells[c]);
            if (mark.isValid())
                item->setBackground(mark);
            if (c == FigureColumn)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one that was in this cell
            // before.
            m_table->setItem(r, c, item);
        }
        // One open point use or coupon use is enough to show the hint; open savings and cancels
        // don't bring it up.
        if (is_open(row.outcome) && (row.kind == Kind::PointUse || row.kind == Kind::CouponUse))
            open_use = true;
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Set on each refresh, so the hint goes away again once the day shown has no such row.
    m_site_hint->setVisible(open_use);
}

} // namespace journal
