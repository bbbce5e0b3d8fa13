#pragma once
// Keyboard shortcuts of buttons that click the moment their key arrives.
#include <QHash>
#include <QObject>
#include <QSet>

#include <chrono>

class QAbstractButton;
class QTimer;

namespace windows {

// A button's shortcut (and a QShortcut that clicks it through animateClick) presses it and clicks
// 100 ms later; a second key within that time is swallowed, and a key of another button overtakes
// it, so staff typing fast on a POS keyboard lose digits or send a value without its last digits.
// Watching the buttons and their QShortcut children, this clicks at once instead. The shortcuts
// themselves stay as they are, so when they fire (only while their button is visible) and what an
// ambiguous key does remain Qt's.
class ImmediateShortcuts : public QObject {
public:
    // pressShown: how long the button is drawn down after its key, only for the look.
    explicit ImmediateShortcuts(QObject* parent,
                                std::chrono::milliseconds pressShown = std::chrono::milliseconds(100));

    // Takes over the button's own shortcut and those of the QShortcut objects made on it so far.
    void take(QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(QAbstractButton* button);

    std::chrono::milliseconds m_pressShown;
    QHash<const QAbstractButton*, QTimer*> m_release; // each timer is a child of its button
    QSet<const QAbstractButton*> m_mouseHolds;        // pressed by the mouse and not yet released
};

} // namespace windows
