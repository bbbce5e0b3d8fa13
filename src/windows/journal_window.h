#pragma once
// The day's journal as staff see it: the totals on top, the rows newest first, another day on pick.
#include "journal/journal.h"

#include <QDate>
#include <QWidget>

class QDateEdit;
class QLabel;
class QTableWidget;

namespace journal {

class JournalWindow : public QWidget {
    Q_OBJECT
public:
    // `journal` may be null or unavailable: the window then says the journal is not kept.
    explicit JournalWindow(Journal* journal, Journal::Clock clock = {}, QWidget* parent = nullptr);

    QDate shown_day() const { return m_day; }
    // Opens beside `anchor` (the assistant window) at the first show, as the list windows do.
    void placeBeside(const QWidget* anchor) { m_anchor = anchor; }

protected:
    void showEvent(QShowEvent* event) override;

public slots:
    void show_day(const QDate& day);
    // Reads the shown day again (after a change was written).
    void refresh();

private:
    Journal* m_journal;
    const QWidget* m_anchor = nullptr;
    bool m_placed = false;
    Journal::Clock m_clock;
    QDate m_day;
    QLabel* m_notice;
    QLabel* m_totals;
    QLabel* m_site_hint;
    QDateEdit* m_picker;
    QTableWidget* m_table;
};

} // namespace journal
