/*
 * Keeps a warning label in step with the journal. A notice that a change was kept, a tick of the
 * retry timer and the neighbouring widget being shown or hidden all end in update(), which derives
 * text, tooltip, visibility and timer from the journal's current state. The timer runs for as long
 * as there is a warning text, even while the label is hidden.
 */
#include "windows/journal_line.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>

namespace windows {

// No journal at all counts as one that is not kept, so null gives the warning too.
QString journal_line_text(const journal::Journal* journal) {
    if (journal && journal->available())
        return {};
    return QStringLiteral("⚠ 적립·사용 기록이 저장되지 않고 있습니다");
}

JournalLine::JournalLine(std::shared_ptr<journal::Journal> journal, QGridLayout* layout, QWidget* beside,
                         std::chrono::milliseconds retry_every, QObject* parent)
    : QObject(parent)
    , m_journal(std::move(journal))
    , m_beside(beside)
    , m_retry(new QTimer(this)) {
    m_label = new QLabel(layout->parentWidget());
    m_label->setObjectName(QStringLiteral("journalLine"));
    // The reason comes from the system and the file's name: text, never markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_label->hide();
    layout->addWidget(m_label, layout->rowCount(), 0, 1, std::max(1, layout->columnCount()));
    if (m_beside)
        m_beside->installEventFilter(this);
    if (m_journal)
        m_subscription = m_journal->listen([this](const journal::Journal::Notice& notice) {
            if (notice.change == journal::Journal::Change::Kept)
                update();
        });
    // A lock another program held may be let go, a full disk freed: the journal is tried again
    // while staff make no change.
    m_retry->setInterval(static_cast<int>(retry_every.count()));
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_journal)
            m_journal->retry();
        update();
    });
    update();
}

// Both events tell of the widget's own show or hide, even inside a hidden window, which matches
// the isHidden() test in update().
bool JournalLine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_beside &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        update();
    return QObject::eventFilter(watched, event);
}

void JournalLine::update() {
    if (!m_label)
        return;
    const QString text = journal_line_text(m_journal.get());
    m_label->setText(text);
    m_label->setToolTip(m_journal ? QString::fromStdString(m_journal->reason()) : QString());
    m_label->setVisible(!text.isEmpty() && m_beside && !m_beside->isHidden());
    // Starting an active timer would begin its interval anew, so toggling the neighbour could keep
    // putting off the retry.
    if (text.isEmpty())
        m_retry->stop();
    else if (!m_retry->isActive())
        m_retry->start();
}

} // namespace windows
