#pragma once

#include <QColor>
#include <QPalette>

class QApplication;
class QWidget;

// The app's colours. Every window of the app (the Studio, the recording bar, popovers, sheets)
// draws in one dark scheme whatever the desktop's theme, so colours are fixed sRGB values here
// rather than looked up from the platform.
namespace clipvane::ui::Palette {

// A colour from sRGB components 0...1 and an opacity 0...1 (values outside are clamped).
QColor srgb(double red, double green, double blue, double opacity = 1.0);
// White or black at an opacity.
QColor white(double opacity = 1.0);
QColor black(double opacity = 1.0);
// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(const QColor& color, double opacity);

// The Studio's accent tint (0.98, 0.30, 0.42): prominent buttons, selection, slider fill.
QColor accent();

// The platform's named colours in the dark appearance, as fixed sRGB values.
QColor systemRed();
QColor systemOrange();
QColor systemYellow();
QColor systemGreen();
QColor systemMint();
QColor systemTeal();
QColor systemCyan();
QColor systemBlue();
QColor systemIndigo();
QColor systemPurple();
QColor systemPink();
QColor systemBrown();
QColor systemGray();

// Hierarchical text styles on the dark scheme.
QColor primaryText();    // white
QColor secondaryText();  // white at 0.55
QColor tertiaryText();   // white at 0.25
// The thin separator line (dividers).
QColor separator();

// Surfaces of the Studio window.
QColor studioBackground();     // (0.08, 0.09, 0.12): the detail column and the stage backdrop
QColor inspectorBackground();  // (0.10, 0.11, 0.15): the inspector column and the export sheet
QColor sidebarBackground();    // the recordings sidebar
QColor popoverBackground();    // popovers and menus
QColor windowBackground();     // the palette's Window role

// The one dark palette of the app.
QPalette darkPalette();

// Fusion style, the dark palette, and the app font (Fonts::system at 13) for the whole program.
// Call once after the QApplication exists.
void applyDarkScheme(QApplication& app);

// Sets the foreground roles (WindowText, Text, ButtonText) of one widget's palette.
void setForeground(QWidget* widget, const QColor& color);
// Sets the background role (Window) and turns on autoFillBackground.
void setBackground(QWidget* widget, const QColor& color);

}  // namespace clipvane::ui::Palette
