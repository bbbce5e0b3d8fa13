#pragma once
// The day's journal as staff see it: the totals on top, the rows newest first, another day or one
// store on pick, and the day saved as a workbook from its menu. An open window shows each change as
// the journal writes its answer (JournalModel follows its notices).
#include "base/clock.h"
#include "journal/journal.h"

#include <QDate>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QTableView;

namespace windows {

class JournalModel;

class JournalWindow : public QWidget {
    Q_OBJECT
public:
    // `journal` may be null or unavailable: the window then says the journal is not kept. `clock`
    // says which day is today.
    explicit JournalWindow(journal::Journal* journal, base::Clock clock = {}, QWidget* parent = nullptr);

    QDate shown_day() const;
    // Opens beside `anchor` (the assistant window) at the first show, as the list windows do.
    void placeBeside(const QWidget* anchor) { m_anchor = anchor; }

    // The workbook of what the window shows (the day, the store picked) written to `file`; false
    // with the reason shown in the window when it cannot be.
    bool saveWorkbook(const QString& file);

protected:
    void showEvent(QShowEvent* event) override;

public slots:
    void show_day(const QDate& day);

private:
    void showDayRead();
    void pickStore();
    void askWhereToSave();
    void fitWidth();

    const QWidget* m_anchor = nullptr;
    bool m_placed = false;
    JournalModel* m_model;
    journal::Journal* m_journal;
    QLabel* m_notice;
    QComboBox* m_store;
    QLabel* m_totals;
    QLabel* m_site_hint;
    QDateEdit* m_picker;
    QTableView* m_table;
};

} // namespace windows
