#include "Clipvane/Studio/StudioLook.hpp"

#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"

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

QColor rgb(double r, double g, double b, double a) {
    return ui::Palette::srgb(r, g, b, a);
}

QFont font(double points, QFont::Weight weight, Design design) {
    switch (design) {
        case Design::monospaced:
            return ui::Fonts::monospaced(points, weight);
        case Design::rounded:
            return ui::Fonts::rounded(points, weight);
        case Design::standard:
            break;
    }
    return ui::Fonts::system(points, weight);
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
    const int side = static_cast<int>(std::ceil(ui::Icons::sizeForFont(points_)));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, name_, QRectF(rect()), color_);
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

ui::Button* button(const QString& text, ButtonStyle style, ControlSize size, QWidget* parent) {
    const ui::Button::Style kitStyle =
        style == ButtonStyle::prominent  ? ui::Button::Style::Prominent
        : style == ButtonStyle::bordered ? ui::Button::Style::Bordered
                                         : ui::Button::Style::Borderless;
    auto* b = new ui::Button(text, kitStyle, parent);
    b->setControlSize(size == ControlSize::mini    ? ui::ControlSize::Mini
                      : size == ControlSize::small ? ui::ControlSize::Small
                                                   : ui::ControlSize::Regular);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}

ui::ElidedLabel* elidedLabel(const QFont& f, const QColor& color, QWidget* parent) {
    return ui::PlainText::elidedLabel(QString(), f, color, parent);
}

void paintSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
    ui::Icons::paint(painter, name, rect, color);
}

}  // namespace clipvane::StudioLook
