// The compact bar and the expanded keypad: switching between them and scaling the keypad font.
#include "windows/assist_main_window.h"

#include "counter/mode_texts.h"
#include "windows/window_geometry.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

namespace windows {

namespace {

// Run after each switch has set the layout's geometry: `asked` is the size the switch asked for,
// `held` the least the layout lets the window take (the compact bar's two buttons hold it a pixel
// wider than asked, and a layout still settling may hold it larger for a while); the larger one is
// what must fit. A window that is hidden and was never moved is left where the window manager will
// put it.
void keep_on_screen(QWidget* window, const QSize& asked, const QSize& held) {
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Moved))
        return;
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QRect inside = window->geometry();
    const QRect outside = window->frameGeometry();
    const QMargins frame(inside.left() - outside.left(), inside.top() - outside.top(),
                         outside.right() - inside.right(), outside.bottom() - inside.bottom());
    const QRect client(inside.topLeft(), held.expandedTo(window->minimumSize()));
    const QRect fitted = windows::on_screen(client, frame, screens);
    if (fitted != client)
        window->setGeometry(QRect(fitted.topLeft(), fitted.size() == client.size() ? asked : fitted.size()));
}

} // namespace

QList<QWidget*> AssistMainWindow::keypadWidgets() const {
    QList<QWidget*> widgets;
    for (int i = 0; i < gridLayout->count(); ++i)
        if (QWidget* w = gridLayout->itemAt(i)->widget())
            widgets.append(w);
    return widgets;
}

void AssistMainWindow::sizeChange() {
    if (CHANGE_BOOL) {
        if (!START_BOOL)
            windows::write_geometry_file(windows::EXPANDED_GEOMETRY_FILE, widgetMain->geometry());
        else
            START_BOOL = false;
        SIZE_CHANGE_BOOL = false;
        if (const auto stored = windows::read_geometry_file(windows::COMPACT_GEOMETRY_FILE))
            widgetMain->setGeometry(*stored);
        pushSaveButton->setText(QStringLiteral("적립"));
        pushUseButton->setText(QStringLiteral("사용"));
        pushUseButton->show();
        BUTTON_MODE = "USE";
        widgetMain->setMinimumSize(0, 0);
        SIZE_CHANGE_BOOL = false;
        widgetMain->resize(160, compactHeight());
        widget->setMinimumSize(0, 0);
        widget->resize(160, 59);
        for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(label_2),
                           static_cast<QWidget*>(stamp_count), static_cast<QWidget*>(status_label)})
            w->hide();
        for (QWidget* w : keypadWidgets())
            w->hide();
        const QSize compact(160, compactHeight());
        keep_on_screen(widgetMain, compact,
                       compact.expandedTo(widget->minimumSizeHint() + QSize(0, compact.height() - 59)));
        CHANGE_BOOL = false;
        return;
    }

    SIZE_CHANGE_BOOL = true;
    windows::write_geometry_file(windows::COMPACT_GEOMETRY_FILE, widgetMain->geometry());
    if (const auto stored = windows::read_geometry_file(windows::EXPANDED_GEOMETRY_FILE))
        widgetMain->setGeometry(*stored);
    widgetMain->setMinimumSize(234, 462);
    widget->setMinimumSize(234, 158);
    widget->resize(234, 158);
    label->show();
    label_2->show();
    stamp_count->show();
    status_label->setText(QString());
    status_label->show();
    pushSaveButton->setText(QStringLiteral("최소화"));
    const counter::TopRightButton topRight = counter::top_right_button(entry.mode(), HOME_BUTTON);
    if (topRight.caption)
        pushUseButton->setText(*topRight.caption);
    if (!topRight.shown)
        pushUseButton->hide();
    BUTTON_MODE = "HOME";
    for (QWidget* w : keypadWidgets())
        w->show();
    gridLayout->activate();
    keep_on_screen(widgetMain, widgetMain->size(), widgetMain->size());
    // A busy window manager may frame the grown window after this, with no resize to tell of it:
    // looked at once more when it has had time to.
    std::weak_ptr<void> alive = m_alive;
    QTimer::singleShot(300, widgetMain, [this, alive] {
        if (!alive.expired() && widgetMain && BUTTON_MODE == "HOME")
            keep_on_screen(widgetMain, widgetMain->size(), widgetMain->size());
    });
    CHANGE_BOOL = true;
}

void AssistMainWindow::rememberPlace() const {
    if (!widgetMain)
        return;
    windows::write_geometry_file(BUTTON_MODE == "HOME" ? windows::EXPANDED_GEOMETRY_FILE
                                                       : windows::COMPACT_GEOMETRY_FILE,
                                 widgetMain->geometry());
}

void AssistMainWindow::resizeEvent(QResizeEvent* event) {
    const int points = windows::keypad_font_points(event->size().height());
    if (!SIZE_CHANGE_BOOL) {
        SIZE_CHANGE_BOOL = true;
        return;
    }
    for (QWidget* w : keypadWidgets())
        w->setFont(QFont(QStringLiteral("Gulim"), points));
    // The window manager can confirm the keypad's size after the switch has placed it (a busy
    // display answers late): the size it really took is kept on the screen again.
    if (BUTTON_MODE == "HOME" && widgetMain)
        keep_on_screen(widgetMain, event->size(), event->size());
}

} // namespace windows
