#include "Clipvane/Ui/CardFrame.hpp"

#include "Clipvane/Ui/Shapes.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace clipvane::ui {

CardFrame::CardFrame(QWidget* parent) : QWidget(parent) {
    updateMargins();
}

CardFrame::CardFrame(const QColor& fill, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), radius_(cornerRadius), fill_(fill) {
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

void CardFrame::setOverlay(const QColor& color) {
    overlay_ = color;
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
    return capsule_ ? Shapes::capsule(box) : Shapes::roundedRect(box, radius_);
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath shape = cardShape();
    cache_.paint(painter, shape, shadow_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawPath(shape);
    if (overlay_.isValid()) {
        painter.setBrush(overlay_);
        painter.drawPath(shape);
    }
    if (border_.alpha() > 0 && borderWidth_ > 0) {
        const QRectF box = cardRect();
        const qreal radius = capsule_ ? std::min(box.width(), box.height()) / 2 : radius_;
        Shapes::strokeInside(painter, box, radius, QPen(border_, borderWidth_));
    }
}

}  // namespace clipvane::ui
