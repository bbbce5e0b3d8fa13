#pragma once
// Every message box of the program goes through here: the plain boxes that do not wait, the
// blocking Yes/No question, and the server-failure box with the support number. Tests answer the
// next question through a seam instead of a timer hunting for the modal widget. Every box shows its
// text as plain text, whatever it holds.
#include "counter/no_answer.h" // the failure texts the boxes show

#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace windows {

// A plain box with one OK button, owned by parent, shown without waiting; it deletes itself when
// closed. Returns the box (tests read its title and text).
QMessageBox* show_info(QWidget* parent, const QString& title, const QString& text,
                       QMessageBox::Icon icon = QMessageBox::NoIcon);

// The standard server-failure box under a title that names the action.
QMessageBox* show_server_failure(QWidget* parent, const QString& title);

// An application-modal question with the given buttons, owned by parent; waits for the answer in a
// nested event loop. Returns the button pressed (Escape or closing the box give the escape button).
QMessageBox::StandardButton ask(QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// A box that comes on its own (a later look-up, not a key or click of staff's) never takes the
// keyboard from the keypad or from another program: it is shown on top without activation and
// without blocking other windows, and staff click into it. show_notice() has one OK button;
// ask_unbidden() asks Yes/No with No as the default and hands the answer to `answered` when staff
// give it (never if the box goes with its parent).
QMessageBox* show_notice(QWidget* parent, const QString& title, const QString& text);
QMessageBox* ask_unbidden(QWidget* parent, const QString& title, const QString& text,
                          std::function<void(bool yes)> answered);

// Test seam. While an answerer is set, ask() shows nothing and returns what the answerer gives for
// (title, text); clear it with std::nullopt. ask_unbidden() then answers at once.
using Answerer = std::function<QMessageBox::StandardButton(const QString& title, const QString& text)>;
void set_answerer(std::optional<Answerer> answerer);

} // namespace windows
