#include "windows/message_boxes.h"

#include <QWidget>

namespace windows {

using namespace counter;

namespace {
std::optional<Answerer>& answerer() {
    static std::optional<Answerer> current;
    return current;
}

// Box texts carry coupon names and other words the server chose. Left to guess its format, a box
// would draw "<h1>" as a heading and load an "<img src=...>" from the disk, and a name could hide or
// mimic the question staff answer; so every box shows its text exactly as written.
void set_plain_text(QMessageBox& box, const QString& text) {
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
}
} // namespace

QMessageBox* show_info(QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon) {
    auto* box = new QMessageBox(icon, title, QString(), QMessageBox::Ok, parent);
    set_plain_text(*box, text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    return box;
}

QMessageBox* show_server_failure(QWidget* parent, const QString& title) {
    return show_info(parent, title, server_failure_text());
}

QMessageBox::StandardButton ask(QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton) {
    if (answerer())
        return (*answerer())(title, text);
    QMessageBox box(QMessageBox::Question, title, QString(), buttons, parent);
    set_plain_text(box, text);
    box.setWindowModality(Qt::ApplicationModal);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    const int answer = box.exec();
    return static_cast<QMessageBox::StandardButton>(answer);
}

namespace {
QMessageBox* unbidden(QMessageBox* box) {
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Not even a window manager that focuses new windows gives it the keys: staff click it.
    box->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    box->show();
    return box;
}
} // namespace

QMessageBox* show_notice(QWidget* parent, const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, title, QString(), QMessageBox::Ok, parent);
    set_plain_text(*box, text);
    return unbidden(box);
}

QMessageBox* ask_unbidden(QWidget* parent, const QString& title, const QString& text,
                          std::function<void(bool yes)> answered) {
    if (answerer()) {
        answered((*answerer())(title, text) == QMessageBox::Yes);
        return nullptr;
    }
    auto* box =
        new QMessageBox(QMessageBox::Question, title, QString(), QMessageBox::Yes | QMessageBox::No, parent);
    set_plain_text(*box, text);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    QObject::connect(box, &QMessageBox::finished, box, [box, answered = std::move(answered)](int) {
        answered(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    return unbidden(box);
}

void set_answerer(std::optional<Answerer> next) {
    answerer() = std::move(next);
}

} // namespace windows
