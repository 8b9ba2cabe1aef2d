#include "Clipvane/Ui/Shapes.hpp"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace clipvane::ui::Shapes {

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    return roundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QPen& pen) {
    const qreal inset = pen.widthF() / 2;
    const qreal r = std::max<qreal>(0, radius - inset);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), r, r);
}

}  // namespace clipvane::ui::Shapes
