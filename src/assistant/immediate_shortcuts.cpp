#include "assistant/immediate_shortcuts.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPointer>
#include <QShortcut>
#include <QShortcutEvent>
#include <QTimer>

namespace assistant {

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
    connect(release, &QTimer::timeout, button, [button] {
        if (!(button->underMouse() && (QGuiApplication::mouseButtons() & Qt::LeftButton)))
            button->setDown(false);
    });
    m_release.insert(button, release);
    connect(button, &QObject::destroyed, this, [this, button] { m_release.remove(button); });
}

bool ImmediateShortcuts::eventFilter(QObject* watched, QEvent* event) {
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

} // namespace assistant
