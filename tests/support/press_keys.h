#pragma once
// Pressing the assistant window's buttons the way staff do: one mouse click each, on a button the
// window shows at that moment. A key whose button is hidden (the keypad of the compact bar, the send
// key of a mode that has none) is not pressed: the sequence stops there and says so, since staff
// could not have pressed it and a state reached through it proves nothing.
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace testsupport {

// The object name of a key's button: "save" and "use" (the two top buttons), "send", "clear",
// "del", "cancel", or a single digit.
inline QString key_button_name(const QString& key) {
    if (key == "save")
        return QStringLiteral("pushSaveButton");
    if (key == "use")
        return QStringLiteral("pushUseButton");
    if (key == "send" || key == "clear" || key == "del" || key == "cancel")
        return key + QStringLiteral("Button");
    return QStringLiteral("pushButton_") + key;
}

// Presses the keys separated by blanks in `keys`; a run of digits ("01012345678") is one press per
// digit. Returns what stopped the sequence (a missing or hidden button), or "" when every key was
// pressed; tests compare it with "" so that the message names the key.
[[nodiscard]] inline QString press_keys(QWidget* window, const QString& keys) {
    for (const QString& word : keys.split(' ', Qt::SkipEmptyParts)) {
        QStringList presses;
        if (word.front().isDigit())
            for (const QChar d : word)
                presses << QString(d);
        else
            presses << word;
        for (const QString& key : presses) {
            const QString name = key_button_name(key);
            auto* button = window->findChild<QPushButton*>(name);
            if (!button)
                return QStringLiteral("no button %1 for the key \"%2\"").arg(name, key);
            if (!button->isVisibleTo(window))
                return QStringLiteral("the key \"%1\" is pressed while %2 is hidden").arg(key, name);
            if (!button->isEnabled())
                return QStringLiteral("the key \"%1\" is pressed while %2 is disabled").arg(key, name);
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    return QString();
}

} // namespace testsupport
