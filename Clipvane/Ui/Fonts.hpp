#pragma once

#include <QFont>

// Fonts by the sizes a designer gives in points, where one point is one logical pixel: a
// 13 pt font is 13 logical pixels tall on every screen whatever its DPI. Fractional sizes stay
// fractional (11.5 pt is not 11 or 12).
namespace clipvane::ui::Fonts {

enum class Design { Default, Monospaced, Rounded };

// The point size that makes a font `pixels` logical pixels tall on the primary screen
// (pixels * 72 / logicalDpiY).
qreal pointSizeForPixels(qreal pixels);

// The system font (fontconfig's sans: Noto Sans, then DejaVu Sans).
QFont system(qreal points, QFont::Weight weight = QFont::Normal);
// DejaVu Sans Mono.
QFont monospaced(qreal points, QFont::Weight weight = QFont::Normal);
// A rounded design where one is installed, else the system font.
QFont rounded(qreal points, QFont::Weight weight = QFont::Normal);
QFont font(qreal points, QFont::Weight weight, Design design);
// The platform's caption style: the system font at 10 points (explanatory captions, small
// borderless buttons).
QFont caption();

// The pixel size a font of `font` was made for (the inverse of pointSizeForPixels).
qreal pixelSize(const QFont& font);

}  // namespace clipvane::ui::Fonts
