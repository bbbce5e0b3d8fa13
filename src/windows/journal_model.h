#pragma once
// A day of the journal as a table: its rows newest first with the words, figures and marks staff
// read, and the day's totals, of every store or of one. It follows the journal's notices, so a view
// over it shows each change once its answer is written; no widget is needed to read it.
#include "journal/journal.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace windows {

// The local date of a moment, as the journal's days are counted.
QDate local_day(std::chrono::system_clock::time_point t);

class JournalModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        TimeColumn,
        StoreColumn,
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

    // `journal` may be null or unavailable: the day then has no rows. The journal must outlive the
    // model.
    explicit JournalModel(journal::Journal* journal, QObject* parent = nullptr);

    QDate day() const { return m_day; }
    // Reads the day's rows; nothing is shown before the first day is given.
    void show_day(const QDate& day);
    // Shows the rows of one store (its login ID) and its totals, or of all (nullopt).
    void show_store(const std::optional<QString>& store);
    std::optional<QString> shown_store() const { return m_store; }
    // The stores the day's rows name, sorted ("" for rows that name none).
    QStringList stores() const;
    // The rows shown, as the journal keeps them (for a workbook of what staff see).
    const std::vector<journal::Row>& day_rows() const { return m_all; }

    // The totals line: the day, then the figures and counts of journal::totals; with every store
    // shown and several stores in the day, a line per store follows.
    QString totals_text() const;
    // A point or coupon use still open among the rows: staff check it on the management site.
    bool open_use() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The rows were read again (the totals and open_use() with them).
    void dayRead();

private:
    void read();
    void read_soon();

    journal::Journal* m_journal;
    journal::Journal::Subscription m_subscription;
    QDate m_day;
    std::optional<QString> m_store;
    bool m_read_due = false;
    std::vector<journal::Row> m_all; // the day, every store
    std::vector<journal::Row> m_rows;
    std::vector<journal::Reading> m_readings;
};

} // namespace windows
