#include "windows/immediate_shortcuts.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QShortcutEvent>
#include <QTimer>

namespace windows {

ImmediateShortcuts::ImmediateShortcuts(QObject* parent, std::chrono::milliseconds pressShown)
    : QObject(parent)
    , m_pressShown(pressShown) {}

void ImmediateShortcuts::take(QAbstractButton* button) {
    button->installEventFilter(this);
    for (QShortcut* shortcut : button->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        shortcut->installEventFilter(this);
    auto* release = new QTimer(button);
    release->setSingleShot(true);
    release->setInterval(m_pressShown);
    // A mouse press on the button meanwhile owns the down state: lifting it now would make the
    // button drop that press's release, and with it the mouse click.
    // The press is taken from the button's own events, not from where the pointer is now: the
    // window system may report the pointer's position later than the press.
    connect(release, &QTimer::timeout, button, [this, button] {
        if (!m_mouseHolds.contains(button))
            button->setDown(false);
    });
    m_release.insert(button, release);
    connect(button, &QObject::destroyed, this, [this, button] {
        m_release.remove(button);
        m_mouseHolds.remove(button);
    });
}

bool ImmediateShortcuts::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
        type == QEvent::MouseButtonRelease) {
        const auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (type == QEvent::MouseButtonRelease)
                m_mouseHolds.remove(button);
            else
                m_mouseHolds.insert(button);
        }
        return false;
    }
    if (event->type() != QEvent::Shortcut)
        return false;
    const auto* shortcutEvent = static_cast<QShortcutEvent*>(event);
    // An ambiguous key only focuses the button (or signals the QShortcut's ambiguity), as before.
    if (shortcutEvent->isAmbiguous())
        return false;
    QAbstractButton* button = nullptr;
    if (auto* own = qobject_cast<QAbstractButton*>(watched)) {
        if (own->shortcut() == shortcutEvent->key())
            button = own;
    } else if (auto* shortcut = qobject_cast<QShortcut*>(watched)) {
        button = qobject_cast<QAbstractButton*>(shortcut->parent());
    }
    if (!button || !m_release.contains(button))
        return false;
    press(button);
    return true;
}

void ImmediateShortcuts::press(QAbstractButton* button) {
    // The click may open a box and run a nested loop, in which the button can go away.
    QPointer<QAbstractButton> guard(button);
    button->click();
    if (!guard || m_pressShown.count() <= 0)
        return;
    button->setDown(true);
    m_release.value(button)->start();
}

} // namespace windows
