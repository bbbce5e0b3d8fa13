#pragma once
// Leaked windows for the leak checks: Qt keeps every widget in a registry of its own for the
// process's life, so LeakSanitizer never sees a window that was closed and forgotten. A test that
// opens windows (one per look-up, say) closes them as a user would and then asks for these.
#include <QApplication>
#include <QWidget>

#include <vector>

namespace testsupport {

// Top-level widgets that are closed (hidden) yet still alive, other than those the test names as
// kept on purpose (a hidden window its controller reuses).
inline std::vector<QWidget*> closed_windows_still_alive(const std::vector<const QWidget*>& kept = {}) {
    std::vector<QWidget*> stray;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() || widget->windowType() == Qt::Desktop)
            continue;
        bool expected = false;
        for (const QWidget* k : kept)
            expected = expected || k == widget;
        if (!expected)
            stray.push_back(widget);
    }
    return stray;
}

} // namespace testsupport
