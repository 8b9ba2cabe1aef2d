#include "Clipvane/Ui/ToggleSwitch.hpp"

#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"

#include <QPainter>
#include <QtMath>

namespace clipvane::ui {
namespace {
constexpr int labelGap = 8;
}

ToggleSwitch::ToggleSwitch(QWidget* parent) : ToggleSwitch(QString(), parent) {}

ToggleSwitch::ToggleSwitch(const QString& label, QWidget* parent)
    : QAbstractButton(parent), onColor_(Palette::accent()) {
    setCheckable(true);
    setText(label);
    setFont(Fonts::system(12));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ToggleSwitch::setControlSize(ControlSize size) {
    size_ = size;
    updateGeometry();
    update();
}

void ToggleSwitch::setOnColor(const QColor& color) {
    onColor_ = color;
    update();
}

void ToggleSwitch::setLabelFont(const QFont& font) {
    setFont(font);
    updateGeometry();
}

QSize ToggleSwitch::trackSize() const {
    switch (size_) {
        case ControlSize::Mini:
            return QSize(26, 15);
        case ControlSize::Small:
            return QSize(32, 18);
        case ControlSize::Regular:
        case ControlSize::Large:
            return QSize(38, 22);
    }
    return QSize(32, 18);
}

QSize ToggleSwitch::sizeHint() const {
    const QSize track = trackSize();
    if (text().isEmpty()) return track;
    const QFontMetricsF metrics(font());
    // A pixel of slack: elidedText measures a little wider than the rounded advance.
    return QSize(qCeil(PlainText::hintWidth(metrics, text())) + 2 + labelGap + track.width(),
                 std::max(track.height(), qCeil(metrics.height())));
}

QSize ToggleSwitch::minimumSizeHint() const {
    const QSize track = trackSize();
    if (text().isEmpty()) return track;
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QStringLiteral("…")) + labelGap + track.width(),
                 std::max(track.height(), metrics.height()));
}

bool ToggleSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QSize track = trackSize();
    const QRectF trackRect(width() - track.width(), (height() - track.height()) / 2.0,
                           track.width(), track.height());
    if (!text().isEmpty()) {
        const QFontMetrics metrics(font());
        const int available = static_cast<int>(trackRect.left()) - labelGap;
        painter.setFont(font());
        painter.setPen(isEnabled() ? Palette::primaryText() : Palette::tertiaryText());
        painter.drawText(QRectF(0, 0, available, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         PlainText::elided(metrics, text(), Qt::ElideRight, available));
    }
    const qreal r = trackRect.height() / 2;
    QColor fill = isChecked() ? onColor_ : Palette::white(0.16);
    if (!isEnabled()) fill = Palette::withOpacity(fill, 0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(trackRect, r, r);
    const qreal knob = trackRect.height() - 4;
    const qreal x = isChecked() ? trackRect.right() - 2 - knob : trackRect.left() + 2;
    painter.setBrush(isDown() ? Palette::white(0.85) : Palette::white(isEnabled() ? 1.0 : 0.6));
    painter.drawEllipse(QRectF(x, trackRect.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(Palette::withOpacity(onColor_, 0.7), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(trackRect.adjusted(-1.5, -1.5, 1.5, 1.5), r + 1.5, r + 1.5);
    }
}

}  // namespace clipvane::ui
