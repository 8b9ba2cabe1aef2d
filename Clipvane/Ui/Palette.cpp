#include "Clipvane/Ui/Palette.hpp"

#include "Clipvane/Ui/Fonts.hpp"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace clipvane::ui::Palette {
namespace {

int channel(double unit) {
    if (!std::isfinite(unit)) return 0;
    return static_cast<int>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
}

QColor rgb255(int r, int g, int b) {
    return QColor(r, g, b);
}

}  // namespace

QColor srgb(double red, double green, double blue, double opacity) {
    return QColor(channel(red), channel(green), channel(blue), channel(opacity));
}
QColor white(double opacity) {
    return srgb(1, 1, 1, opacity);
}
QColor black(double opacity) {
    return srgb(0, 0, 0, opacity);
}

QColor withOpacity(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(static_cast<float>(
        std::clamp(color.alphaF() * (std::isfinite(opacity) ? opacity : 0.0), 0.0, 1.0)));
    return result;
}

QColor accent() {
    return srgb(0.98, 0.30, 0.42);
}

// The dark-appearance values of the platform's named colours.
QColor systemRed() {
    return rgb255(255, 69, 58);
}
QColor systemOrange() {
    return rgb255(255, 159, 10);
}
QColor systemYellow() {
    return rgb255(255, 214, 10);
}
QColor systemGreen() {
    return rgb255(48, 209, 88);
}
QColor systemMint() {
    return rgb255(102, 212, 207);
}
QColor systemTeal() {
    return rgb255(64, 200, 224);
}
QColor systemCyan() {
    return rgb255(100, 210, 255);
}
QColor systemBlue() {
    return rgb255(10, 132, 255);
}
QColor systemIndigo() {
    return rgb255(94, 92, 230);
}
QColor systemPurple() {
    return rgb255(191, 90, 242);
}
QColor systemPink() {
    return rgb255(255, 55, 95);
}
QColor systemBrown() {
    return rgb255(172, 142, 104);
}
QColor systemGray() {
    return rgb255(152, 152, 157);
}

QColor primaryText() {
    return white(1.0);
}
QColor secondaryText() {
    return white(0.55);
}
QColor tertiaryText() {
    return white(0.25);
}
QColor separator() {
    return white(0.12);
}

QColor studioBackground() {
    return srgb(0.08, 0.09, 0.12);
}
QColor inspectorBackground() {
    return srgb(0.10, 0.11, 0.15);
}
QColor sidebarBackground() {
    return srgb(0.11, 0.12, 0.16);
}
QColor popoverBackground() {
    return srgb(0.16, 0.17, 0.21);
}
QColor windowBackground() {
    return srgb(0.12, 0.13, 0.17);
}

QColor success() {
    return srgb(0.34, 0.88, 0.58);
}
QColor playTint() {
    return srgb(0.34, 0.82, 0.58);
}
QColor accentText() {
    return srgb(1.0, 0.46, 0.56);
}
QColor zoomHighlight() {
    return srgb(1.0, 0.44, 0.56);
}
QColor dragHighlight() {
    return srgb(1.0, 0.42, 0.54);
}
QColor zoomEditorFill() {
    return srgb(1.0, 0.30, 0.42, 0.10);
}
QColor zoomEditorBorder() {
    return srgb(1.0, 0.36, 0.48, 0.35);
}
QColor recordSymbol() {
    return srgb(1.0, 0.30, 0.42);
}
QColor exportPercent() {
    return srgb(1.0, 0.38, 0.48);
}

QColor clickMarker() {
    return srgb(1.0, 0.34, 0.46);
}
QColor shortcutMarker() {
    return srgb(0.36, 0.85, 1.0);
}
QColor zoomBar(bool selected) {
    return selected ? srgb(0.98, 0.31, 0.44, 0.88) : srgb(0.96, 0.28, 0.42, 0.45);
}
QColor zoomLegend() {
    return srgb(0.96, 0.28, 0.42, 0.65);
}
QColor zoomPillSymbol() {
    return srgb(0.38, 0.84, 1.0);
}
QColor keyPillText() {
    return srgb(1.0, 0.56, 0.64);
}
QColor keyPillFill() {
    return srgb(1.0, 0.32, 0.45, 0.24);
}

QColor barMaterial() {
    return rgb255(38, 38, 44);
}
QColor recordGradientStart() {
    return srgb(0.99, 0.28, 0.39);
}
QColor recordGradientEnd() {
    return srgb(0.92, 0.18, 0.44);
}
QColor recordingDot() {
    return srgb(1.0, 0.25, 0.35);
}
QColor countdownNumber() {
    return srgb(1.0, 0.34, 0.44);
}
QColor stopFill() {
    return srgb(0.96, 0.24, 0.35);
}
QColor microphoneOn() {
    return srgb(0.38, 0.88, 0.62);
}
QColor systemAudioOn() {
    return srgb(0.44, 0.78, 1.0);
}
QColor levelMiddle() {
    return srgb(1.0, 0.78, 0.28);
}
QColor levelHigh() {
    return srgb(1.0, 0.32, 0.38);
}
QColor regionOutline() {
    return srgb(0.98, 0.31, 0.42, 0.95);
}

QPalette darkPalette() {
    QPalette p;
    const QColor window = windowBackground();
    const QColor base = srgb(0.09, 0.10, 0.13);
    const QColor button = srgb(0.20, 0.21, 0.25);
    const QColor text = primaryText();
    const QColor disabledText = tertiaryText();

    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, srgb(0.12, 0.13, 0.17));
        p.setColor(group, QPalette::ToolTipBase, popoverBackground());
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, secondaryText());
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, systemRed());
        p.setColor(group, QPalette::Light, srgb(0.30, 0.31, 0.36));
        p.setColor(group, QPalette::Midlight, srgb(0.24, 0.25, 0.30));
        p.setColor(group, QPalette::Mid, srgb(0.16, 0.17, 0.21));
        p.setColor(group, QPalette::Dark, srgb(0.06, 0.07, 0.09));
        p.setColor(group, QPalette::Shadow, black(0.8));
        p.setColor(group, QPalette::Highlight, accent());
        p.setColor(group, QPalette::HighlightedText, text);
        p.setColor(group, QPalette::Link, systemBlue());
        p.setColor(group, QPalette::LinkVisited, systemPurple());
    }
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Button, srgb(0.16, 0.17, 0.21));
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, srgb(0.35, 0.36, 0.40));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, disabledText);
    return p;
}

void applyDarkScheme(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setPalette(darkPalette());
    app.setFont(Fonts::system(13));
}

void setForeground(QWidget* widget, const QColor& color) {
    if (!widget) return;
    QPalette p = widget->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Active, role, color);
        p.setColor(QPalette::Inactive, role, color);
    }
    widget->setPalette(p);
}

void setBackground(QWidget* widget, const QColor& color) {
    if (!widget) return;
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

}  // namespace clipvane::ui::Palette
