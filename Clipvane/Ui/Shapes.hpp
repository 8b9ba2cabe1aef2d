#pragma once

#include <QPainterPath>
#include <QRectF>

class QPainter;
class QPen;

// The outlines the views draw their cards, capsules and bars with.
namespace clipvane::ui::Shapes {

// A rounded rectangle whose corner radius is at most half its shorter side.
QPainterPath roundedRect(const QRectF& rect, qreal radius);
// A capsule: round ends on the shorter side.
QPainterPath capsule(const QRectF& rect);

// Strokes the rounded rectangle `rect` with `pen` entirely inside its outline, so a border
// never spills over the shape's edge or past the widget.
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QPen& pen);

}  // namespace clipvane::ui::Shapes
