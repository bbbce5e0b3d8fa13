#pragma once
// How a list entry's text goes onto its button, so that staff see it exactly as the server sent it
// and in one face.
#include <QFont>
#include <QString>

namespace windows {

// The button text that shows text unchanged: a single "&" would turn into an Alt shortcut and
// vanish, "&&" would show as "&".
QString button_text(const QString& text);

// font, with its family replaced by one that draws every character of text where the font's own
// family leaves part of the text to a fallback family; font itself when one family draws it all
// already, or when no family that takes part draws every character.
QFont single_family_font(const QFont& font, const QString& text);

} // namespace windows
