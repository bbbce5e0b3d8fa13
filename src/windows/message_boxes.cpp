#include "windows/message_boxes.h"

#include <QWidget>

namespace dialogs {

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

void set_answerer(std::optional<Answerer> next) {
    answerer() = std::move(next);
}

} // namespace dialogs
