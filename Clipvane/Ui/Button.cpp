#include "Clipvane/Ui/Button.hpp"

#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/Spinner.hpp"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QtMath>

namespace clipvane::ui {
namespace {

constexpr int symbolGap = 5;

QMargins defaultPadding(ControlSize size) {
    switch (size) {
        case ControlSize::Mini:
            return QMargins(6, 1, 6, 1);
        case ControlSize::Small:
            return QMargins(8, 2, 8, 2);
        case ControlSize::Regular:
            return QMargins(12, 3, 12, 3);
        case ControlSize::Large:
            return QMargins(16, 5, 16, 5);
    }
    return QMargins(12, 3, 12, 3);
}

qreal cornerRadius(ControlSize size) {
    switch (size) {
        case ControlSize::Mini:
            return 4;
        case ControlSize::Small:
            return 5;
        case ControlSize::Regular:
            return 6;
        case ControlSize::Large:
            return 8;
    }
    return 6;
}

}  // namespace

Button::Button(QWidget* parent) : QPushButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

Button::Button(const QString& text, Style style, QWidget* parent) : Button(parent) {
    setText(text);
    style_ = style;
}

Button::Button(const QString& text, Style style, ControlSize size, QWidget* parent)
    : Button(text, style, parent) {
    size_ = size;
}

Button::Button(const QString& text, const QString& symbol, Style style, QWidget* parent)
    : Button(text, style, parent) {
    symbol_ = symbol;
}

void Button::setButtonStyle(Style style) {
    style_ = style;
    updateGeometry();
    update();
}

void Button::setControlSize(ControlSize size) {
    size_ = size;
    updateGeometry();
    update();
}

void Button::setTint(const QColor& color) {
    tint_ = color;
    update();
}

void Button::setLabelColor(const QColor& color) {
    labelColor_ = color;
    update();
}

void Button::setDestructive(bool destructive) {
    destructive_ = destructive;
    update();
}

void Button::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

void Button::setLabelFont(const QFont& font) {
    font_ = font;
    updateGeometry();
    update();
}

void Button::setPadding(const QMargins& padding) {
    padding_ = padding;
    updateGeometry();
    update();
}

void Button::setCapsule(bool capsule) {
    capsule_ = capsule;
    update();
}

void Button::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    if (busy_)
        spinTimer_ = startTimer(100);
    else if (spinTimer_) {
        killTimer(spinTimer_);
        spinTimer_ = 0;
    }
    update();
}

QFont Button::effectiveFont() const {
    if (font_) return *font_;
    return Fonts::system(labelPointSize(size_),
                         style_ == Style::Prominent ? QFont::DemiBold : QFont::Normal);
}

QMargins Button::effectivePadding() const {
    if (padding_) return *padding_;
    // A plain button is its label alone, with a pixel to spare for the pressed look.
    return style_ == Style::Plain ? QMargins(1, 1, 1, 1) : defaultPadding(size_);
}

QSize Button::labelSize() const {
    const QFontMetricsF metrics(effectiveFont());
    qreal width = PlainText::hintWidth(metrics, text());
    qreal height = metrics.height();
    if (!symbol_.isEmpty()) {
        const qreal side = Icons::sizeForFont(Fonts::pixelSize(effectiveFont()));
        width += side + (text().isEmpty() ? 0 : symbolGap);
        height = std::max(height, side);
    }
    return QSize(qCeil(width), qCeil(height));
}

QSize Button::sizeHint() const {
    const QSize label = labelSize();
    const QMargins padding = effectivePadding();
    int height = label.height() + padding.top() + padding.bottom();
    if (!padding_ && style_ != Style::Plain) height = std::max(height, controlHeight(size_));
    return QSize(label.width() + padding.left() + padding.right(), height);
}

QSize Button::minimumSizeHint() const {
    const QSize hint = sizeHint();
    const QMargins padding = effectivePadding();
    return QSize(std::min(hint.width(), padding.left() + padding.right() + hint.height()),
                 hint.height());
}

bool Button::event(QEvent* event) {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
    return QPushButton::event(event);
}

void Button::timerEvent(QTimerEvent* event) {
    if (event->timerId() == spinTimer_) {
        spinPhase_ = (spinPhase_ + 1) % 8;
        update();
        return;
    }
    QPushButton::timerEvent(event);
}

void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule_ ? box.height() / 2 : cornerRadius(size_);
    const bool enabled = isEnabled();
    const bool pressed = isDown();
    const bool hovered = underMouse();

    QColor label = labelColor_.isValid() ? labelColor_ : Palette::primaryText();
    if (!labelColor_.isValid() && destructive_ && style_ != Style::Prominent) {
        label = Palette::systemRed();
    }
    QColor fill = Qt::transparent;
    switch (style_) {
        case Style::Prominent: {
            fill =
                tint_.isValid() ? tint_ : (destructive_ ? Palette::systemRed() : Palette::accent());
            if (pressed)
                fill = fill.darker(120);
            else if (hovered)
                fill = fill.lighter(108);
            if (!enabled) fill = Palette::withOpacity(fill, 0.35);
            break;
        }
        case Style::Bordered:
            fill = Palette::white(pressed ? 0.24 : hovered ? 0.18 : 0.13);
            if (!enabled) fill = Palette::white(0.06);
            break;
        case Style::Borderless:
        case Style::Plain:
            if (pressed) label = Palette::withOpacity(label, 0.6);
            break;
    }
    if (!enabled) label = Palette::withOpacity(label, style_ == Style::Prominent ? 0.55 : 0.4);

    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
    }
    if (hasFocus()) {
        painter.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.8), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }

    const QMargins padding = effectivePadding();
    const QRectF content = QRectF(rect()).marginsRemoved(QMarginsF(padding));
    if (busy_) {
        const qreal side =
            std::min<qreal>(content.height(), QFontMetricsF(effectiveFont()).height());
        Spinner::paintFrame(
            painter,
            QRectF(content.center().x() - side / 2, content.center().y() - side / 2, side, side),
            spinPhase_, label);
        return;
    }

    const QFont font = effectiveFont();
    const QFontMetricsF metrics(font);
    const qreal side = symbol_.isEmpty() ? 0 : Icons::sizeForFont(Fonts::pixelSize(font));
    const qreal gapWidth = (!symbol_.isEmpty() && !text().isEmpty()) ? symbolGap : 0;
    const qreal available =
        std::max<qreal>(0, rect().width() - padding.left() - padding.right() - side - gapWidth);
    const QString shown = PlainText::elided(metrics, text(), Qt::ElideRight, available + 0.5);
    const qreal total = side + gapWidth + metrics.horizontalAdvance(shown);
    qreal x = rect().width() / 2.0 - total / 2;
    if (!symbol_.isEmpty()) {
        Icons::paint(painter, symbol_, QRectF(x, content.center().y() - side / 2, side, side),
                     label);
        x += side + gapWidth;
    }
    painter.setFont(font);
    painter.setPen(label);
    painter.drawText(QRectF(x, content.top(), total + 2, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace clipvane::ui
