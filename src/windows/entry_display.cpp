#include "windows/entry_display.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QStringList>
#include <QTextLayout>

namespace windows {

QString button_text(const QString& text) {
    QString shown = text;
    return shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

namespace {

// The families that text is drawn in with font, in the order of their first use.
QStringList drawing_families(const QFont& font, const QString& text) {
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(oneLine, font);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(1e6);
    }
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QString family = run.rawFont().familyName();
        if (!families.contains(family))
            families << family;
    }
    return families;
}

// Asked of the family's own face: font metrics would count the fallback families' characters too.
bool draws_all(const QFont& font, const QString& text) {
    const QRawFont face = QRawFont::fromFont(font);
    for (const char32_t c : text.toUcs4())
        if (c != U'\n' && !face.supportsCharacter(c))
            return false;
    return true;
}

} // namespace

// A family without Hangul hands a mixed line to a Korean fallback family only in part: digits and
// punctuation after Hangul go with the Hangul, Latin letters go back to the first family. With
// DejaVu Sans and NanumGothic a server time then shows "2026-03-05" in one face and "T07:08:09" in
// a heavier one. Drawing the whole text in the family that has every character avoids the seam.
QFont single_family_font(const QFont& font, const QString& text) {
    const QStringList families = drawing_families(font, text);
    if (families.size() < 2)
        return font;
    for (const QString& family : families) {
        QFont candidate = font;
        candidate.setFamilies({family});
        if (draws_all(candidate, text))
            return candidate;
    }
    return font;
}

} // namespace windows
