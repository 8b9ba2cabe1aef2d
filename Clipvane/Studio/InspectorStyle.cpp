#include "Clipvane/Studio/InspectorStyle.hpp"

#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Formatting.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"

#include <cstdio>

namespace clipvane::inspector {

QFont systemFont(double points, QFont::Weight weight) {
    return ui::Fonts::system(points, weight);
}
QFont monospacedFont(double points, QFont::Weight weight) {
    return ui::Fonts::monospaced(points, weight);
}
QFont roundedFont(double points, QFont::Weight weight) {
    return ui::Fonts::rounded(points, weight);
}
// The platform's caption style is 10 points.
QFont captionFont() {
    return ui::Fonts::system(10);
}

QColor primaryText() {
    return ui::Palette::primaryText();
}
QColor secondaryText() {
    return ui::Palette::secondaryText();
}
QColor tertiaryText() {
    return ui::Palette::tertiaryText();
}
QColor accent() {
    return ui::Palette::accent();
}
QColor systemOrange() {
    return ui::Palette::systemOrange();
}
QColor systemRed() {
    return ui::Palette::systemRed();
}
QColor white(double opacity) {
    return ui::Palette::white(opacity);
}
QColor srgb(double red, double green, double blue, double opacity) {
    return ui::Palette::srgb(red, green, blue, opacity);
}

QString fixed(const char* format, double value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    return ui::Formatting::format(format, value);
#pragma GCC diagnostic pop
}

QString wholeNumber(double value) {
    return ui::Formatting::whole(value);
}

QString count(long long value) {
    return ui::Formatting::format("%lld", value);
}

QIcon symbol(const char* name, const QColor& color, int pixelSize) {
    return ui::Icons::icon(QString::fromLatin1(name), QSize(pixelSize, pixelSize), color);
}

}  // namespace clipvane::inspector
