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

// Colours that one part of the interface names, each kept here once.
QColor success();           // (0.34, 0.88, 0.58): ready, allowed, a finished export, a low level
QColor playTint();          // (0.34, 0.82, 0.58): Play on the finished export
QColor accentText();        // (1.0, 0.46, 0.56): accent-coloured text on an accent-tinted fill
QColor zoomHighlight();     // (1.0, 0.44, 0.56): the selected zoom segment, a locked framing
QColor dragHighlight();     // (1.0, 0.42, 0.54): the card being dragged, the zoom hint's hand
QColor zoomEditorFill();    // (1.0, 0.30, 0.42) at 0.10: the zoom segment editor's card
QColor zoomEditorBorder();  // (1.0, 0.36, 0.48) at 0.35
QColor recordSymbol();      // (1.0, 0.30, 0.42): "New recording"
QColor exportPercent();     // (1.0, 0.38, 0.48): the export's percentage

// The timeline.
QColor clickMarker();           // (1.0, 0.34, 0.46)
QColor shortcutMarker();        // (0.36, 0.85, 1.0)
QColor zoomBar(bool selected);  // (0.98, 0.31, 0.44) at 0.88, else (0.96, 0.28, 0.42) at 0.45
QColor zoomLegend();            // (0.96, 0.28, 0.42) at 0.65
QColor zoomPillSymbol();        // (0.38, 0.84, 1.0)
QColor keyPillText();           // (1.0, 0.56, 0.64)
QColor keyPillFill();           // (1.0, 0.32, 0.45) at 0.24

// The recording bar and the region overlay.
QColor barMaterial();          // (38, 38, 44): the card under its black layer
QColor recordGradientStart();  // (0.99, 0.28, 0.39)
QColor recordGradientEnd();    // (0.92, 0.18, 0.44)
QColor recordingDot();         // (1.0, 0.25, 0.35)
QColor countdownNumber();      // (1.0, 0.34, 0.44)
QColor stopFill();             // (0.96, 0.24, 0.35)
QColor microphoneOn();         // (0.38, 0.88, 0.62)
QColor systemAudioOn();        // (0.44, 0.78, 1.0)
QColor levelMiddle();          // (1.0, 0.78, 0.28)
QColor levelHigh();            // (1.0, 0.32, 0.38)
QColor regionOutline();        // (0.98, 0.31, 0.42) at 0.95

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
