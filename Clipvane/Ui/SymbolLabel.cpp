#include "Clipvane/Ui/SymbolLabel.hpp"

#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"

#include <QPainter>
#include <QtMath>

namespace clipvane::ui {

SymbolLabel::SymbolLabel(QWidget* parent)
    : SymbolLabel(QString(), QString(), Fonts::system(13), {}, parent) {}

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QFont& font,
                         const QColor& color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), text_(text), font_(font), color_(color) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground, false);
}

void SymbolLabel::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    updateGeometry();
    update();
}

void SymbolLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void SymbolLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

void SymbolLabel::setSymbolColor(const QColor& color) {
    symbolColor_ = color;
    update();
}

void SymbolLabel::setLabelFont(const QFont& font) {
    font_ = font;
    updateGeometry();
    update();
}

void SymbolLabel::setSymbolFont(const QFont& font) {
    symbolFont_ = font;
    updateGeometry();
    update();
}

void SymbolLabel::setSpacing(int spacing) {
    spacing_ = spacing;
    updateGeometry();
    update();
}

void SymbolLabel::setSymbolTrailing(bool trailing) {
    trailing_ = trailing;
    update();
}

void SymbolLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

qreal SymbolLabel::symbolSide() const {
    if (symbol_.isEmpty()) return 0;
    return Icons::sizeForFont(Fonts::pixelSize(symbolFont_ ? *symbolFont_ : font_));
}

QSize SymbolLabel::sizeHint() const {
    const QFontMetricsF metrics(font_);
    const qreal side = symbolSide();
    const qreal gap = (side > 0 && !text_.isEmpty()) ? spacing_ : 0;
    return QSize(qCeil(side + gap + PlainText::hintWidth(metrics, text_)),
                 qCeil(std::max(side, metrics.height())));
}

QSize SymbolLabel::minimumSizeHint() const {
    const QSize hint = sizeHint();
    const qreal side = symbolSide();
    const QFontMetricsF metrics(font_);
    const qreal gap = (side > 0 && !text_.isEmpty()) ? spacing_ : 0;
    const qreal shortest = text_.isEmpty()
                               ? 0
                               : std::min(PlainText::hintWidth(metrics, text_),
                                          metrics.horizontalAdvance(QStringLiteral("…")));
    return QSize(qCeil(side + gap + shortest), hint.height());
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor color = color_.isValid() ? color_ : palette().color(QPalette::WindowText);
    if (!isEnabled()) color = Palette::withOpacity(color, 0.4);
    QColor symbolColor = symbolColor_.isValid() ? symbolColor_ : color;
    if (!isEnabled() && symbolColor_.isValid())
        symbolColor = Palette::withOpacity(symbolColor, 0.4);
    const QFontMetricsF metrics(font_);
    const qreal side = symbolSide();
    const qreal gap = (side > 0 && !text_.isEmpty()) ? spacing_ : 0;
    const qreal available = std::max<qreal>(0, width() - side - gap);
    const QString shown = PlainText::elided(metrics, text_, Qt::ElideRight, available + 0.5);
    const qreal total = side + gap + metrics.horizontalAdvance(shown);
    qreal x = 0;
    if (alignment_ & Qt::AlignHCenter)
        x = (width() - total) / 2;
    else if (alignment_ & Qt::AlignRight)
        x = width() - total;
    const qreal centreY = height() / 2.0;
    const qreal textX = trailing_ ? x : x + side + gap;
    const qreal symbolX = trailing_ ? x + metrics.horizontalAdvance(shown) + gap : x;
    if (side > 0) {
        Icons::paint(painter, symbol_, QRectF(symbolX, centreY - side / 2, side, side),
                     symbolColor);
    }
    if (!shown.isEmpty()) {
        painter.setFont(font_);
        painter.setPen(color);
        painter.drawText(QRectF(textX, 0, metrics.horizontalAdvance(shown) + 1, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
}

SymbolView::SymbolView(const QString& symbol, qreal points, const QColor& color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), points_(points), color_(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void SymbolView::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

void SymbolView::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

QSize SymbolView::sizeHint() const {
    const int side = qCeil(Icons::sizeForFont(points_));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Icons::paint(painter, symbol_, QRectF(rect()), color_);
}

}  // namespace clipvane::ui
