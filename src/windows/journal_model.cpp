#include "windows/journal_model.h"

#include "base/platform.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <ctime>

namespace journal {

namespace {

QString words(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString number(const std::optional<long long>& value) {
    return value ? QString::number(*value) : QString();
}

QString local_clock_text(std::chrono::system_clock::time_point t) {
    const std::tm local = platform::local_time(std::chrono::system_clock::to_time_t(t));
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return QString::fromLatin1(text);
}

bool is_figure(int column) {
    return column >= JournalModel::StampsColumn && column <= JournalModel::PointsUsedColumn;
}

QColor mark(Outcome outcome) {
    if (is_open(outcome))
        return QColor(0xff, 0xf1, 0xb8);
    if (outcome == Outcome::Double)
        return QColor(0xff, 0xcd, 0xd2);
    return {};
}

// A word besides the colour, so the mark reads without it.
QString marked_outcome(Outcome outcome) {
    const QString word = words(outcome_text(outcome));
    if (is_open(outcome))
        return QStringLiteral("▲ ") + word;
    if (outcome == Outcome::Double)
        return QStringLiteral("● ") + word;
    return word;
}

QString cell_text(const Row& row, const Reading& reading, int column) {
    switch (column) {
    case JournalModel::TimeColumn:
        return local_clock_text(row.time);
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
        if (row.status)
            server += QStringLiteral(" %1").arg(*row.status);
        return server;
    }
    case JournalModel::OutcomeColumn:
        return marked_outcome(row.outcome);
    case JournalModel::DetailColumn:
        return QString::fromStdString(detail_text(row, reading));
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
    const std::tm local = platform::local_time(std::chrono::system_clock::to_time_t(t));
    return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

JournalModel::JournalModel(Journal* journal, QObject* parent)
    : QAbstractTableModel(parent)
    , m_journal(journal) {
    // A change can touch rows besides its own (a cancel greys the saving it took back) and the totals:
    // the day is read again whole, which for a day's rows is one short query.
    if (m_journal)
        m_subscription = m_journal->listen([this](const Journal::Notice&) {
            if (m_day.isValid())
                read();
        });
}

void JournalModel::show_day(const QDate& day) {
    m_day = day;
    read();
}

// The view keeps its selection and scroll where it can: rows written since the last read come in
// at the top (newest first), and the rows already shown change in place.
void JournalModel::read() {
    std::vector<Row> rows;
    if (m_journal && m_journal->available())
        rows = m_journal->day(m_day.year(), m_day.month(), m_day.day());
    std::vector<Reading> readings = read_rows(rows);
    const std::vector<std::int64_t> before = ids(m_rows);
    const std::vector<std::int64_t> after = ids(rows);
    const auto replace = [&] {
        m_rows = std::move(rows);
        m_readings = std::move(readings);
    };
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
        if (!before.empty())
            emit dataChanged(index(added, 0), index(rowCount() - 1, Columns - 1));
    } else {
        beginResetModel();
        replace();
        endResetModel();
    }
    emit dayRead();
}

QString JournalModel::totals_text() const {
    const Totals sum = totals(m_rows);
    return QStringLiteral("%1 합계\n스탬프 적립 %2 · 매출금액 %3 · 포인트 적립 %4 · 포인트 사용 %5\n"
                          "쿠폰 사용 %6 · 취소 %7건 · 확인 필요 %8건 · 중복 %9건")
        .arg(m_day.toString(QStringLiteral("yyyy-MM-dd")))
        .arg(sum.stamps_saved)
        .arg(sum.sales_amount)
        .arg(sum.points_saved)
        .arg(sum.points_used)
        .arg(sum.coupons_used)
        .arg(sum.cancels)
        .arg(sum.to_check)
        .arg(sum.doubles);
}

bool JournalModel::open_use() const {
    return std::any_of(m_rows.begin(), m_rows.end(), [](const Row& row) {
        return is_open(row.outcome) && (row.kind == Kind::PointUse || row.kind == Kind::CouponUse);
    });
}

int JournalModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int JournalModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant JournalModel::data(const QModelIndex& index, int role) const {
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
    static const QString headers[Columns] = {QStringLiteral("시간"),        QStringLiteral("종류"),
                                             QStringLiteral("전화번호"),    QStringLiteral("스탬프"),
                                             QStringLiteral("매출금액"),    QStringLiteral("적립 포인트"),
                                             QStringLiteral("사용 포인트"), QStringLiteral("서버"),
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

} // namespace journal
