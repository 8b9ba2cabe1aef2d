#include "Clipvane/Ui/Spinner.hpp"

#include "Clipvane/Ui/Palette.hpp"

#include <QPainter>
#include <QTimerEvent>
#include <QtMath>

namespace clipvane::ui {
namespace {
constexpr int spokes = 8;
}

Spinner::Spinner(ControlSize size, QWidget* parent)
    : QWidget(parent), size_(size), color_(Palette::white(0.9)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Spinner::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize Spinner::sizeHint() const {
    switch (size_) {
        case ControlSize::Mini:
            return QSize(10, 10);
        case ControlSize::Small:
            return QSize(16, 16);
        case ControlSize::Regular:
            return QSize(24, 24);
        case ControlSize::Large:
            return QSize(32, 32);
    }
    return QSize(16, 16);
}

void Spinner::paintFrame(QPainter& painter, const QRectF& rect, int phase, const QColor& color) {
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(rect.center());
    const qreal outer = side / 2;
    const qreal inner = outer * 0.45;
    const qreal width = std::max<qreal>(1.2, side * 0.1);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the phase is the brightest; the ones behind it fade out.
        const int age = (phase - i + spokes) % spokes;
        QColor c = color;
        c.setAlphaF(color.alphaF() * static_cast<float>(1.0 - age * 0.8 / spokes));
        painter.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = 2 * M_PI * i / spokes - M_PI / 2;
        painter.drawLine(
            QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
            QPointF(std::cos(angle) * (outer - width / 2), std::sin(angle) * (outer - width / 2)));
    }
    painter.restore();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFrame(painter, QRectF(rect()), phase_, color_);
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start(100, this);
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void Spinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
    phase_ = (phase_ + 1) % spokes;
    update();
}

}  // namespace clipvane::ui
