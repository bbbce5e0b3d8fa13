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
    // The Korean word staff read for an outcome.
    static QString outcome_text(Outcome outcome);
    static QString kind_text(Kind kind);

public slots:
    void show_day(const QDate& day);
    // Reads the shown day again (after a change was written).
    void refresh();

private:
    Journal* m_journal;
    Journal::Clock m_clock;
    QDate m_day;
    QLabel* m_notice;
    QLabel* m_totals;
    QLabel* m_site_hint;
    QDateEdit* m_picker;
    QTableWidget* m_table;
};

} // namespace journal
