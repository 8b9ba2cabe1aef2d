#include "Clipvane/Ui/Separator.hpp"

#include "Clipvane/Ui/Palette.hpp"

#include <QPainter>

namespace clipvane::ui {

Separator::Separator(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), orientation_(orientation), color_(Palette::separator()) {
    if (orientation_ == Qt::Horizontal) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(1);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setFixedWidth(1);
    }
}

void Separator::setColor(const QColor& color) {
    color_ = color;
    update();
}

void Separator::setOverlay(const QColor& color) {
    overlay_ = color;
    update();
}

QSize Separator::sizeHint() const {
    return orientation_ == Qt::Horizontal ? QSize(20, 1) : QSize(1, 20);
}

void Separator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
    if (overlay_.isValid()) painter.fillRect(rect(), overlay_);
}

}  // namespace clipvane::ui
