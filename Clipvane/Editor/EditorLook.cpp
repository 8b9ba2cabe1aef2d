#include "Clipvane/Editor/EditorLook.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Formatting.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace clipvane::EditorLook {

QColor background() {
    return QColor::fromRgbF(0.1f, 0.11f, 0.15f);
}

QFont font(double points, QFont::Weight weight, bool monospaced) {
    return monospaced ? ui::Fonts::monospaced(points, weight) : ui::Fonts::system(points, weight);
}

QFont roundedFont(double points, QFont::Weight weight) {
    return ui::Fonts::rounded(points, weight);
}

double symbolSide(double points) {
    return ui::Icons::sizeForFont(points);
}

void paintSymbol(QPainter& painter, const char* symbol, const QRectF& square, const QColor& color) {
    ui::Icons::paint(painter, QString::fromLatin1(symbol), square, color);
}

QIcon symbolIcon(const char* symbol, double points, const QColor& color) {
    const int side = static_cast<int>(std::ceil(symbolSide(points)));
    return ui::Icons::icon(QString::fromLatin1(symbol), QSize(side, side), color);
}

void paintSymbolAndText(QPainter& painter, const QRectF& rect, const char* symbol,
                        double symbolPoints, const QString& text, double textPoints,
                        QFont::Weight weight, const QColor& color) {
    const QFont textFont = roundedFont(textPoints, weight);
    const QFontMetricsF metrics(textFont);
    const double textWidth = metrics.horizontalAdvance(text);
    const double side = symbolSide(symbolPoints);
    const double total = side + 3 + textWidth;
    double x = rect.center().x() - total / 2;
    paintSymbol(painter, symbol, QRectF(x, rect.center().y() - side / 2, side, side), color);
    x += side + 3;
    painter.setFont(textFont);
    painter.setPen(color);
    painter.drawText(QRectF(x, rect.top(), textWidth + 1, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

QString fullLabel() {
    return AppL10n::text("Full");
}

QString zoomLabel(double zoom) {
    return ui::Formatting::format("%.1f×", zoom);
}

}  // namespace clipvane::EditorLook
