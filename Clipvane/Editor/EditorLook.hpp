#pragma once

// The few looks the timeline and the export sheet share on top of the app's kit: their named
// colours, fonts sized in points, and a symbol followed by a text drawn centred in a rectangle.

#include "Clipvane/Ui/Palette.hpp"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace clipvane::EditorLook {

// The timeline's and the sheet's background (0.1, 0.11, 0.15).
QColor background();

// The system font (or DejaVu Sans Mono) at a size in points.
QFont font(double points, QFont::Weight weight = QFont::Normal, bool monospaced = false);
QFont roundedFont(double points, QFont::Weight weight = QFont::Normal);

// The square a symbol "at N pt" takes next to text of that size.
double symbolSide(double points);
// A symbol of the app's icon painter, filling `square`.
void paintSymbol(QPainter& painter, const char* symbol, const QRectF& square, const QColor& color);
QIcon symbolIcon(const char* symbol, double points, const QColor& color);
// A symbol, 3 pt, then a one-line text, the pair centred in `rect`.
void paintSymbolAndText(QPainter& painter, const QRectF& rect, const char* symbol,
                        double symbolPoints, const QString& text, double textPoints,
                        QFont::Weight weight, const QColor& color);

QString fullLabel();
// "2.0×", not localised.
QString zoomLabel(double zoom);

}  // namespace clipvane::EditorLook
