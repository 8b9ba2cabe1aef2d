#include "Clipvane/Studio/InspectorStyle.hpp"

#include <charconv>
#include <cmath>

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace clipvane::inspector {

namespace {

double logicalDpi() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->logicalDotsPerInchY();
    return 96.0;
}

QFont fontOf(const QString& family, double points, QFont::Weight weight) {
    QFont font(family);
    font.setPointSizeF(points * 72.0 / logicalDpi());
    font.setWeight(weight);
    return font;
}

}  // namespace

QFont systemFont(double points, QFont::Weight weight) {
    return fontOf(QStringLiteral("Noto Sans"), points, weight);
}
QFont monospacedFont(double points, QFont::Weight weight) {
    return fontOf(QStringLiteral("DejaVu Sans Mono"), points, weight);
}
QFont roundedFont(double points, QFont::Weight weight) {
    return systemFont(points, weight);
}
QFont captionFont() {
    return systemFont(10);
}

QColor primaryText() {
    return QColor(255, 255, 255, 217);
}
QColor secondaryText() {
    return white(0.55);
}
QColor tertiaryText() {
    return white(0.25);
}
QColor accent() {
    return QColor::fromRgbF(0.98f, 0.30f, 0.42f);
}
QColor systemOrange() {
    return QColor(255, 159, 10);
}
QColor systemRed() {
    return QColor(255, 69, 58);
}
QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}
QColor srgb(double red, double green, double blue, double opacity) {
    return QColor::fromRgbF(float(red), float(green), float(blue), float(opacity));
}

QString fixed(const char* format, double value) {
    const QString pattern = QString::fromUtf8(format);
    const qsizetype at = pattern.indexOf(QStringLiteral("%."));
    if (at < 0 || at + 3 >= pattern.size() || pattern[at + 3] != QLatin1Char('f')) return pattern;
    const int precision = pattern[at + 2].digitValue();
    char buffer[64];
    QString number = QStringLiteral("–");
    if (std::isfinite(value)) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                          std::chars_format::fixed, precision);
        if (result.ec == std::errc()) number = QString::fromLatin1(buffer, result.ptr - buffer);
    }
    return pattern.left(at) + number + pattern.mid(at + 4);
}

QString wholeNumber(double value) {
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18) return QStringLiteral("–");
    return QString::number(static_cast<long long>(std::trunc(value)));
}

QString count(long long value) {
    return QString::number(value);
}

QIcon symbol(const char* name, const QColor& color, int pixelSize) {
    (void)name;
    QPixmap pixmap(pixelSize, pixelSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.4));
    painter.drawEllipse(QRectF(1.5, 1.5, pixelSize - 3, pixelSize - 3));
    return QIcon(pixmap);
}

}  // namespace clipvane::inspector
