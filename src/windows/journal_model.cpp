/*
 * Turns one day of the journal into a read-only table and a text of totals. Choosing a day,
 * changing the store filter or a journal notice leads to read(), which fetches the day, interprets
 * it, filters it by store and tells the view what changed. The unfiltered day stays in m_all for
 * the totals and the store names. The filtered rows and their readings lie in two vectors that
 * share one index, so they have to be replaced together. Until a valid day is set, notices start
 * no read.
 */
#include "windows/journal_model.h"

#include "base/platform.h"

#include <QBrush>
#include <QColor>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace windows {

using namespace journal;

namespace {

// The length is passed along because a string_view need not end in a null character.
QString words(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An absent figure leaves the cell empty, while a real zero shows as "0".
QString number(const std::optional<long long>& value) {
    return value ? QString::number(*value) : QString();
}

// The clock text takes eight characters and a terminator, so it fits the 16 bytes; strftime would
// leave the buffer's contents unspecified if it did not.
QString local_clock_text(std::chrono::system_clock::time_point t) {
    const std::tm local = base::local_time(std::chrono::system_clock::to_time_t(t));
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return QString::fromLatin1(text);
}

// A range test, so the figure columns must stay side by side in the column enum; a column put
// between them would be right-aligned and greyed like a figure.
bool is_figure(int column) {
    return column >= JournalModel::StampsColumn && column <= JournalModel::PointsUsedColumn;
}

// An outcome that is neither open nor double gives an invalid colour, which data() takes as no
// background.
QColor mark(Outcome outcome) {
    if (is_open(outcome))
        return QColor(0xff, 0xf1, 0xb8);
    if (outcome == Outcome::Double)
        return QColor(0xff, 0xcd, 0xd2);
    return {};
}

// A word besides the colour, so the mark reads without it.
QString marked_outcome(Outcome outcome) {
    return QString::fromStdString(outcome_mark(outcome));
}

// A coupon use names its coupon before the detail.
QString detail_cell(const Row& row, const Reading& reading) {
    const std::string detail = detail_text(row, reading);
    const std::string coupon = coupon_text(row);
    if (coupon.empty())
        return QString::fromStdString(detail);
    // The separator appears between two non-empty parts only: coupon "A" with detail "B" gives "A
    // · B", coupon "A" alone gives "A".
    return QString::fromStdString(detail.empty() ? coupon : coupon + " · " + detail);
}

QString cell_text(const Row& row, const Reading& reading, int column) {
    switch (column) {
    case JournalModel::TimeColumn:
        return local_clock_text(row.time);
    case JournalModel::StoreColumn:
        return QString::fromStdString(row.store);
    case JournalModel::KindColumn:
        return words(kind_text(row.kind));
    case JournalModel::PhoneColumn:
        return QString::fromStdString(row.phone_masked);
    case JournalModel::StampsColumn:
        return number(reading.figures.stamps);
    case JournalModel::SalesColumn:
        return number(reading.figures.sales_amount);
    case JournalModel::PointsSavedColumn:
        return number(reading.figures.points_saved);
    case JournalModel::PointsUsedColumn:
        return number(reading.figures.points_used);
    case JournalModel::ServerColumn: {
        QString server = words(server_text(row.server));
        // The status is optional; when present it follows the words after a space, as in " 200".
        if (row.status)
            server += QStringLiteral(" %1").arg(*row.status);
        return server;
    }
    case JournalModel::OutcomeColumn:
        return marked_outcome(row.outcome);
    case JournalModel::DetailColumn:
        return detail_cell(row, reading);
    default:
        return {};
    }
}

std::vector<std::int64_t> ids(const std::vector<Row>& rows) {
    std::vector<std::int64_t> found;
    found.reserve(rows.size());
    for (const Row& row : rows)
        found.push_back(row.id);
    return found;
}

} // namespace

QDate local_day(std::chrono::system_clock::time_point t) {
    const std::tm local = base::local_time(std::chrono::system_clock::to_time_t(t));
    // std::tm counts years from 1900 and months from 0: 126, 2, 5 becomes 2026-03-05.
    return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

JournalModel::JournalModel(Journal* journal, QObject* parent)
    : QAbstractTableModel(parent)
    , m_journal(journal) {
    // A change can touch rows besides its own (a cancel greys the saving it took back) and the totals:
    // the day is read again whole, which for a day's rows is one short query. Not when a row is
    // begun: its request has not left yet, and the keypad's send must not wait for a table; the
    // row comes in with its answer. The notices of one change come in a burst: one read after it.
    if (m_journal)
        m_subscription = m_journal->listen([this](const Journal::Notice& notice) {
            if (notice.change != Journal::Change::Begun)
                read_soon();
        });
}

// The first notice queues a read for when control returns to the event loop, and later ones find
// m_read_due set and do nothing. The flag is cleared before read(), so a notice arriving during
// the read queues another. The day is tested again because it may have changed in between.
void JournalModel::read_soon() {
    if (m_read_due || !m_day.isValid())
        return;
    m_read_due = true;
    QTimer::singleShot(0, this, [this] {
        m_read_due = false;
        if (m_day.isValid())
            read();
    });
}

void JournalModel::show_day(const QDate& day) {
    m_day = day;
    read();
}

// No value means all stores, whereas an empty string selects the rows that carry no store name.
void JournalModel::show_store(const std::optional<QString>& store) {
    if (m_store == store)
        return;
    m_store = store;
    // Another store's rows are another table.
    beginResetModel();
    // With the old rows gone, read() compares against an empty list and reports the new store's
    // rows as plain insertions.
    m_rows.clear();
    m_readings.clear();
    endResetModel();
    read();
}

QStringList JournalModel::stores() const {
    QStringList names;
    // Taken from the unfiltered day, so choosing one store does not shrink the list of choices.
    for (const std::string& name : journal::stores(m_all))
        names << QString::fromStdString(name);
    return names;
}

// The view keeps its selection and scroll where it can: rows written since the last read come in
// at the top (newest first), and the rows already shown change in place.
void JournalModel::read() {
    // Stays empty when the journal is unavailable, which clears the table instead of leaving old
    // rows in it.
    std::vector<Row> all;
    if (m_journal && m_journal->available())
        all = m_journal->day(m_day.year(), m_day.month(), m_day.day());
    // Each row read among the whole day: a cancel under another login still takes its saving out.
    const std::vector<Reading> all_readings = read_rows(all);
    std::vector<Row> rows;
    std::vector<Reading> readings;
    const std::string store = m_store ? m_store->toStdString() : std::string();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (m_store && all[i].store != store)
            continue;
        rows.push_back(all[i]);
        readings.push_back(all_readings[i]);
    }
    m_all = std::move(all);
    const std::vector<std::int64_t> before = ids(m_rows);
    const std::vector<std::int64_t> after = ids(rows);
    // Runs between the begin and end calls below, since the view must hear of a change in row
    // count before it happens.
    const auto replace = [&] {
        m_rows = std::move(rows);
        m_readings = std::move(readings);
    };
    // The old ids must be the tail of the new ones. Before {3,2,1} and after {5,4,3,2,1} give
    // added = 2: rows 0 to 1 are inserted and rows 2 to 4 reported as changed. The size test comes
    // first, as stepping back further than the new list reaches would be undefined.
    if (after.size() >= before.size() &&
        std::equal(before.begin(), before.end(), after.end() - static_cast<std::ptrdiff_t>(before.size()))) {
        const int added = static_cast<int>(after.size() - before.size());
        if (added > 0) {
            beginInsertRows({}, 0, added - 1);
            replace();
            endInsertRows();
        } else {
            replace();
        }
        // rowCount() already includes the inserted rows here; with no earlier rows there would be
        // no valid range to report.
        if (!before.empty())
            emit dataChanged(index(added, 0), index(rowCount() - 1, Columns - 1));
    } else {
        // A missing or reordered id, as after a change of day, cannot be told as an insertion at
        // the top.
        beginResetModel();
        replace();
        endResetModel();
    }
    emit dayRead();
}

namespace {

QString figures_text(const Totals& sum) {
    return QStringLiteral("스탬프 적립 %1 · 매출금액 %2 · 포인트 적립 %3 · 포인트 사용 %4\n"
                          "쿠폰 사용 %5 · 취소 %6건 · 확인 필요 %7건 · 중복 %8건")
        .arg(sum.stamps_saved)
        .arg(sum.sales_amount)
        .arg(sum.points_saved)
        .arg(sum.points_used)
        .arg(sum.coupons_used)
        .arg(sum.cancels)
        .arg(sum.to_check)
        .arg(sum.doubles);
}

QString store_name(const QString& store) {
    return store.isEmpty() ? QStringLiteral("(매장 없음)") : store;
}

} // namespace

// Sums come from m_all in both cases. With a store chosen they cover that store alone; otherwise
// the whole day, followed by a line per store when there is more than one.
QString JournalModel::totals_text() const {
    const QString day = m_day.toString(QStringLiteral("yyyy-MM-dd"));
    if (m_store)
        return QStringLiteral("%1 매장 %2 합계\n").arg(day, store_name(*m_store)) +
               figures_text(totals(m_all, m_store->toStdString()));
    QString text = QStringLiteral("%1 합계\n").arg(day) + figures_text(totals(m_all));
    const QStringList names = stores();
    if (names.size() > 1)
        for (const QString& name : names) {
            const Totals sum = totals(m_all, name.toStdString());
            text +=
                QStringLiteral("\n매장 %1: 스탬프 적립 %2 · 매출금액 %3 · 포인트 적립 %4 · 포인트 사용 %5")
                    .arg(store_name(name))
                    .arg(sum.stamps_saved)
                    .arg(sum.sales_amount)
                    .arg(sum.points_saved)
                    .arg(sum.points_used);
        }
    return text;
}

// Looks at the filtered rows, so an open use at another store does not count while a store is
// chosen.
bool JournalModel::open_use() const {
    return std::any_of(m_rows.begin(), m_rows.end(), [](const Row& row) {
        return is_open(row.outcome) && (row.kind == Kind::PointUse || row.kind == Kind::CouponUse);
    });
}

// Table cells have no children, hence zero under a valid parent.
int JournalModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int JournalModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant JournalModel::data(const QModelIndex& index, int role) const {
    // Rejects foreign and out-of-range indexes before the unchecked vector accesses below.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto at = static_cast<std::size_t>(index.row());
    const Row& row = m_rows[at];
    const Reading& reading = m_readings[at];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return cell_text(row, reading, column);
    case Qt::BackgroundRole:
        if (const QColor colour = mark(row.outcome); colour.isValid())
            return QBrush(colour);
        return {};
    // A figure the totals leave out (refused, cancelled, not known to be made) shows greyed.
    case Qt::ForegroundRole:
        if (is_figure(column) && !reading.counted)
            return QBrush(QColor(0x80, 0x80, 0x80));
        return {};
    case Qt::TextAlignmentRole:
        if (is_figure(column))
            return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The order must follow the column enum, since the section number picks the text directly.
    static const QString headers[Columns] = {
        QStringLiteral("시간"),        QStringLiteral("매장"),        QStringLiteral("종류"),
        QStringLiteral("전화번호"),    QStringLiteral("스탬프"),      QStringLiteral("매출금액"),
        QStringLiteral("적립 포인트"), QStringLiteral("사용 포인트"), QStringLiteral("서버"),
        QStringLiteral("결과"),        QStringLiteral("내용")};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < Columns)
        return headers[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags JournalModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace windows
