#include "Clipvane/Ui/CardFrame.hpp"

#include <QPainter>

#include <cmath>

namespace clipvane::ui {

CardFrame::CardFrame(QWidget* parent) : QWidget(parent) {
    updateMargins();
}

void CardFrame::setCornerRadius(qreal radius) {
    radius_ = radius;
    update();
}

void CardFrame::setCapsule(bool capsule) {
    capsule_ = capsule;
    update();
}

void CardFrame::setFill(const QColor& color) {
    fill_ = color;
    update();
}

void CardFrame::setBorder(const QColor& color, qreal width) {
    border_ = color;
    borderWidth_ = width;
    update();
}

void CardFrame::setShadow(const ShadowSpec& shadow) {
    shadow_ = shadow;
    cache_.clear();
    updateMargins();
    update();
}

void CardFrame::setPadding(const QMargins& padding) {
    padding_ = padding;
    updateMargins();
}

QMargins CardFrame::shadowMargins() const {
    const QMarginsF extent = shadow_.extent();
    return QMargins(
        static_cast<int>(std::ceil(extent.left())), static_cast<int>(std::ceil(extent.top())),
        static_cast<int>(std::ceil(extent.right())), static_cast<int>(std::ceil(extent.bottom())));
}

void CardFrame::updateMargins() {
    setContentsMargins(shadowMargins() + padding_);
}

QRectF CardFrame::cardRect() const {
    return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
}

QPainterPath CardFrame::cardShape() const {
    const QRectF box = cardRect();
    const qreal r =
        capsule_ ? box.height() / 2 : std::min(radius_, std::min(box.width(), box.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(box, r, r);
    return path;
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath shape = cardShape();
    cache_.paint(painter, shape, shadow_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawPath(shape);
    if (border_.alpha() > 0 && borderWidth_ > 0) {
        // Inside the edge: stroke a shape inset by half the width.
        const qreal half = borderWidth_ / 2;
        const QRectF box = cardRect().adjusted(half, half, -half, -half);
        const qreal r =
            capsule_ ? box.height() / 2
                     : std::max<qreal>(
                           0, std::min(radius_ - half, std::min(box.width(), box.height()) / 2));
        painter.setPen(QPen(border_, borderWidth_));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, r, r);
    }
}

}  // namespace clipvane::ui
