#pragma once

// The inspector's look in one place: its fonts, colours, number texts and symbols, all taken
// from the shared Ui kit so that the inspector matches the rest of the Studio.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace clipvane::inspector {

// The system font at a size in points (= logical pixels), fractions kept.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(double points, QFont::Weight weight = QFont::Normal);
QFont roundedFont(double points, QFont::Weight weight = QFont::Normal);
// The platform's caption font (used by borderless buttons and explanatory captions).
QFont captionFont();

QColor primaryText();
QColor secondaryText();
QColor tertiaryText();
QColor accent();
QColor systemOrange();
QColor systemRed();
QColor white(double opacity);
QColor srgb(double red, double green, double blue, double opacity = 1.0);

// printf-style with one double, independent of the C locale ("%.2f×" → "2.25×").
QString fixed(const char* format, double value);
// A whole number truncated toward zero, or "–" when the value is not finite or out of range.
QString wholeNumber(double value);
// A whole 64-bit count in decimal, without grouping.
QString count(long long value);

// A symbol image drawn by the kit's icon painter, at a pixel size and colour.
QIcon symbol(const char* name, const QColor& color, int pixelSize);

}  // namespace clipvane::inspector
