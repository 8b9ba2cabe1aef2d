#include "Clipvane/Shell/HudChip.hpp"

#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Shadow.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace clipvane::shell {

HudChip::Part HudChip::Part::symbol(const QString& name, const QFont& font, const QColor& color) {
    return {Kind::symbol, name, font, color};
}

HudChip::Part HudChip::Part::text(const QString& text, const QFont& font, const QColor& color) {
    return {Kind::text, text, font, color};
}

HudChip::Part HudChip::Part::dot(qreal side, const QColor& color) {
    Part part;
    part.kind = Kind::dot;
    part.side = side;
    part.color = color;
    return part;
}

HudChip::Part HudChip::Part::roundedSquare(qreal side, qreal radius, const QColor& color) {
    Part part;
    part.kind = Kind::roundedSquare;
    part.side = side;
    part.radius = radius;
    part.color = color;
    return part;
}

HudChip::HudChip(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

void HudChip::setParts(std::vector<Part> parts) {
    parts_ = std::move(parts);
    QString accessible;
    for (const Part& part : parts_) {
        if (part.kind == Part::Kind::text)
            accessible += (accessible.isEmpty() ? "" : " ") + part.value;
    }
    setAccessibleName(accessible);
    updateGeometry();
    update();
}

void HudChip::setSpacing(qreal spacing) {
    spacing_ = spacing;
    updateGeometry();
    update();
}

void HudChip::setPadding(const QMarginsF& padding) {
    padding_ = padding;
    updateGeometry();
    update();
}

void HudChip::setShape(Shape shape, qreal cornerRadius) {
    shape_ = shape;
    cornerRadius_ = cornerRadius;
    update();
}

void HudChip::setFill(const QColor& color) {
    fill_ = color;
    gradientFrom_ = QColor();
    update();
}

void HudChip::setGradient(const QColor& from, const QColor& to) {
    gradientFrom_ = from;
    gradientTo_ = to;
    update();
}

void HudChip::setFixedFrame(const QSize& size) {
    fixedFrame_ = size;
    updateGeometry();
    update();
}

void HudChip::setDecorative(bool decorative) {
    setAttribute(Qt::WA_TransparentForMouseEvents, decorative);
}

QSizeF HudChip::partSize(const Part& part) const {
    switch (part.kind) {
        case Part::Kind::symbol: {
            const qreal side = ui::Icons::sizeForFont(ui::Fonts::pixelSize(part.font));
            return QSizeF(side, side);
        }
        case Part::Kind::text: {
            const QFontMetricsF metrics(part.font);
            return QSizeF(std::ceil(metrics.horizontalAdvance(part.value)),
                          std::ceil(metrics.height()));
        }
        case Part::Kind::dot:
        case Part::Kind::roundedSquare:
            return QSizeF(part.side, part.side);
    }
    return {};
}

QSizeF HudChip::contentSize() const {
    qreal width = 0.0;
    qreal height = 0.0;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const QSizeF size = partSize(parts_[i]);
        width += size.width() + (i > 0 ? spacing_ : 0.0);
        height = std::max(height, size.height());
    }
    return QSizeF(width, height);
}

QSize HudChip::sizeHint() const {
    if (fixedFrame_.isValid()) return fixedFrame_;
    const QSizeF content = contentSize();
    return QSize(
        static_cast<int>(std::ceil(content.width() + padding_.left() + padding_.right())),
        static_cast<int>(std::ceil(content.height() + padding_.top() + padding_.bottom())));
}

void HudChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds = rect();

    QPainterPath background;
    switch (shape_) {
        case Shape::roundedRect:
            background.addRoundedRect(bounds, cornerRadius_, cornerRadius_);
            break;
        case Shape::capsule: {
            const qreal radius = bounds.height() / 2.0;
            background.addRoundedRect(bounds, radius, radius);
            break;
        }
        case Shape::circle:
            background.addEllipse(bounds);
            break;
    }
    if (gradientFrom_.isValid()) {
        QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
        gradient.setColorAt(0.0, gradientFrom_);
        gradient.setColorAt(1.0, gradientTo_);
        painter.fillPath(background, gradient);
    } else if (fill_.alpha() > 0) {
        painter.fillPath(background, fill_);
    }

    // Pressed: the label dims, as a plain button's does.
    if (isDown()) painter.setOpacity(0.6);
    const QSizeF content = contentSize();
    qreal x = fixedFrame_.isValid() ? (bounds.width() - content.width()) / 2.0 : padding_.left();
    const qreal centreY =
        fixedFrame_.isValid()
            ? bounds.height() / 2.0
            : padding_.top() + (bounds.height() - padding_.top() - padding_.bottom()) / 2.0;
    for (const Part& part : parts_) {
        const QSizeF size = partSize(part);
        const QRectF box(x, centreY - size.height() / 2.0, size.width(), size.height());
        switch (part.kind) {
            case Part::Kind::symbol:
                ui::Icons::paint(painter, part.value, box, part.color);
                break;
            case Part::Kind::text:
                painter.setFont(part.font);
                painter.setPen(part.color);
                painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 part.value);
                break;
            case Part::Kind::dot: {
                if (part.glowOpacity > 0.0) {
                    QPainterPath glow;
                    glow.addEllipse(box);
                    QColor glowColor = part.color;
                    glowColor.setAlphaF(static_cast<float>(part.glowOpacity));
                    glowCache_.paint(painter, glow, ui::ShadowSpec{glowColor, part.glowRadius, {}});
                }
                QPainterPath dot;
                dot.addEllipse(box);
                painter.fillPath(dot, part.color);
                break;
            }
            case Part::Kind::roundedSquare: {
                QPainterPath square;
                square.addRoundedRect(box, part.radius, part.radius);
                painter.fillPath(square, part.color);
                break;
            }
        }
        x += size.width() + spacing_;
    }
}

}  // namespace clipvane::shell
