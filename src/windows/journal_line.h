#pragma once
// The keypad's line that says the journal is not being kept (the file locked by another user, a link
// planted at one of its names, a full disk), for as long as that lasts: staff would otherwise learn
// of it only at the shift's closing. It shows beside the status line (in the expanded keypad) and
// goes once a change, or a retry every half minute, keeps the journal again.
#include "journal/journal.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class QGridLayout;
class QLabel;
class QTimer;

namespace windows {

// The line's text: empty while the journal is kept.
QString journal_line_text(const journal::Journal* journal);

class JournalLine : public QObject {
    Q_OBJECT
public:
    // Adds the line (object name "journalLine") to `layout` on a row of its own below the others,
    // shown only while `beside` (the status line) is.
    JournalLine(std::shared_ptr<journal::Journal> journal, QGridLayout* layout, QWidget* beside,
                std::chrono::milliseconds retry_every = std::chrono::seconds(30), QObject* parent = nullptr);

    QLabel* label() const { return m_label; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    std::shared_ptr<journal::Journal> m_journal;
    journal::Journal::Subscription m_subscription;
    QPointer<QLabel> m_label;
    QPointer<QWidget> m_beside;
    QTimer* m_retry;
};

} // namespace windows
