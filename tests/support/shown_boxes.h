#pragma once
// The message boxes on screen, found as a person would see them: visible top-level boxes.
#include <QApplication>
#include <QList>
#include <QMessageBox>

namespace testsupport {

inline QList<QMessageBox*> shown_boxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes << box;
    return boxes;
}

} // namespace testsupport
