#include "Clipvane/Studio/StudioLook.hpp"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace clipvane::StudioLook {

QColor rgb(double r, double g, double b, double a) { return QColor::fromRgbF(r, g, b, a); }

QColor accent() { return rgb(0.98, 0.30, 0.42); }
QColor systemOrange() { return QColor(255, 159, 10); }
QColor systemYellow() { return QColor(255, 214, 10); }
QColor systemRed() { return QColor(255, 69, 58); }
QColor secondaryText() { return rgb(1, 1, 1, 0.55); }
QColor tertiaryText() { return rgb(1, 1, 1, 0.25); }

QFont font(double points, QFont::Weight weight, Design design) {
    QFont f = design == Design::monospaced ? QFont(QStringLiteral("DejaVu Sans Mono"))
                                           : QGuiApplication::font();
    if (design == Design::monospaced) f.setStyleHint(QFont::Monospace);
    double dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        dpi = screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
    }
    f.setPointSizeF(points * 72.0 / dpi);
    f.setWeight(weight);
    return f;
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    return roundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

SymbolView::SymbolView(const QString& name, double points, const QColor& color, QWidget* parent)
    : QWidget(parent), name_(name), points_(points), color_(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void SymbolView::setSymbol(const QString& name) {
    if (name_ == name) return;
    name_ = name;
    update();
}

void SymbolView::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

QSize SymbolView::sizeHint() const {
    const int side = static_cast<int>(std::ceil(points_ * 1.2));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, name_, QRectF(rect()), color_);
}

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent), color_(palette().color(QPalette::WindowText)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const {
    QString oneLine = text_;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(oneLine, Qt::ElideRight, width());
}

void ElidedLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    return {fm.horizontalAdvance(text_), fm.height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    // drawText with a plain QString never interprets markup.
    painter.drawText(rect(), static_cast<int>(alignment_) | Qt::TextSingleLine, shownText());
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

QLabel* plainLabel(const QString& text, const QFont& f, const QColor& color, QWidget* parent,
                   bool wrap) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->setWordWrap(wrap);
    return label;
}

Backdrop::Backdrop(Shape shape, QColor fill, QWidget* parent, double radius, QColor stroke)
    : QWidget(parent), shape_(shape), fill_(fill), radius_(radius), stroke_(stroke) {}

void Backdrop::setFill(const QColor& fill) {
    if (fill_ == fill) return;
    fill_ = fill;
    update();
}

void Backdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    switch (shape_) {
        case Shape::rectangle:
            path.addRect(rect());
            break;
        case Shape::rounded:
            path = roundedRect(r, radius_);
            break;
        case Shape::capsule:
            path = capsule(r);
            break;
    }
    painter.fillPath(path, fill_);
    if (stroke_.alpha() > 0) {
        painter.setPen(QPen(stroke_, 1));
        painter.drawPath(path);
    }
}

StudioButton::StudioButton(const QString& text, ButtonStyle style, ControlSize size,
                           QWidget* parent)
    : QWidget(parent),
      text_(text),
      style_(style),
      size_(size),
      tint_(accent()),
      font_(StudioLook::font(size == ControlSize::mini ? 10.5 : size == ControlSize::small ? 11.5 : 13)),
      padX_(size == ControlSize::mini ? 6 : size == ControlSize::small ? 8 : 10),
      padY_(size == ControlSize::mini ? 2 : size == ControlSize::small ? 3 : 5) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StudioButton::setSymbol(const QString& name) {
    symbol_ = name;
    updateGeometry();
    update();
}

void StudioButton::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void StudioButton::setFont(const QFont& f) {
    font_ = f;
    updateGeometry();
    update();
}

void StudioButton::setPadding(double horizontal, double vertical) {
    padX_ = horizontal;
    padY_ = vertical;
    updateGeometry();
}

QSize StudioButton::sizeHint() const {
    const QFontMetricsF fm(font_);
    double w = fm.horizontalAdvance(text_);
    if (!symbol_.isEmpty()) w += fm.height() + 5;
    return {static_cast<int>(std::ceil(w + 2 * padX_)),
            static_cast<int>(std::ceil(fm.height() + 2 * padY_))};
}

void StudioButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = size_ == ControlSize::mini ? 4 : 6;
    QColor textColor = Qt::white;
    if (style_ == ButtonStyle::prominent) {
        QColor fill = tint_;
        if (pressed_) fill = fill.darker(120);
        else if (hovered_) fill = fill.lighter(110);
        painter.fillPath(roundedRect(r, radius), fill);
    } else if (style_ == ButtonStyle::bordered) {
        painter.fillPath(roundedRect(r, radius),
                         rgb(1, 1, 1, pressed_ ? 0.22 : hovered_ ? 0.16 : 0.11));
    } else {
        textColor = pressed_ ? secondaryText() : palette().color(QPalette::Link);
        if (!hovered_) textColor = textColor.lighter(100);
    }
    if (hasFocus()) {
        painter.setPen(QPen(accent(), 1.5));
        painter.drawPath(roundedRect(r, radius));
    }
    const QFontMetricsF fm(font_);
    const double contentWidth =
        fm.horizontalAdvance(text_) + (symbol_.isEmpty() ? 0 : fm.height() + 5);
    double x = (width() - contentWidth) / 2;
    if (!symbol_.isEmpty()) {
        const double side = fm.height() * 0.9;
        paintSymbol(painter, symbol_, QRectF(x, (height() - side) / 2, side, side), textColor);
        x += fm.height() + 5;
    }
    painter.setFont(font_);
    painter.setPen(textColor);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text_);
}

void StudioButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    update();
}

void StudioButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    if (wasPressed && rect().contains(event->position().toPoint()) && onClicked) onClicked();
}

void StudioButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void StudioButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void StudioButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && onClicked) {
        onClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Stand-in glyphs: a few simple shapes per family of symbols, enough to tell them apart.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    const QRectF inner = box.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1);
    QPen pen(color, std::max(1.0, s * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (name == QLatin1String("xmark")) {
        painter.drawLine(inner.topLeft(), inner.bottomRight());
        painter.drawLine(inner.topRight(), inner.bottomLeft());
    } else if (name == QLatin1String("checkmark")) {
        painter.drawPolyline(QPolygonF({QPointF(inner.left(), inner.center().y()),
                                        QPointF(inner.left() + inner.width() * 0.38, inner.bottom()),
                                        QPointF(inner.right(), inner.top())}));
    } else if (name.startsWith(QLatin1String("exclamationmark.triangle"))) {
        QPainterPath tri;
        tri.moveTo(inner.center().x(), inner.top());
        tri.lineTo(inner.right(), inner.bottom());
        tri.lineTo(inner.left(), inner.bottom());
        tri.closeSubpath();
        painter.fillPath(tri, color);
    } else if (name == QLatin1String("arrow.clockwise")) {
        painter.drawArc(inner, 60 * 16, 300 * 16);
    } else if (name.startsWith(QLatin1String("folder"))) {
        painter.drawRoundedRect(inner.adjusted(0, s * 0.15, 0, -s * 0.05), s * 0.08, s * 0.08);
    } else if (name.startsWith(QLatin1String("eye"))) {
        painter.drawEllipse(inner.adjusted(0, s * 0.2, 0, -s * 0.2));
        painter.setBrush(color);
        painter.drawEllipse(inner.center(), s * 0.12, s * 0.12);
    } else if (name.endsWith(QLatin1String(".fill"))) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(inner);
    } else {
        painter.drawEllipse(inner);
    }
    painter.restore();
}

}  // namespace clipvane::StudioLook
