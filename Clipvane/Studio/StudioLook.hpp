#pragma once

#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <functional>

// The Studio's few drawing helpers on top of the shared look: colours the Studio views name,
// fonts by point size, symbol glyphs and plain-text labels that elide.
namespace clipvane::StudioLook {

QColor rgb(double r, double g, double b, double a = 1.0);

enum class Design { standard, monospaced, rounded };

// The system font at `points` (one point is one logical pixel), fractions kept.
QFont font(double points, QFont::Weight weight = QFont::Normal, Design design = Design::standard);

// A rectangle with continuous-looking corners.
QPainterPath roundedRect(const QRectF& rect, double radius);
QPainterPath capsule(const QRectF& rect);

// Draws the named symbol centred in `rect`.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);

// A symbol drawn at a font size, as a small fixed-size widget.
class SymbolView : public QWidget {
  public:
    SymbolView(const QString& name, double points, const QColor& color, QWidget* parent = nullptr);
    void setSymbol(const QString& name);
    void setColor(const QColor& color);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString name_;
    double points_;
    QColor color_;
};

// A label for fixed text that may wrap, never rich text.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color,
                   QWidget* parent = nullptr, bool wrap = false);

// Paints a capsule, rounded rectangle or plain rectangle behind its children.
class Backdrop : public QWidget {
  public:
    enum class Shape { rectangle, rounded, capsule };
    Backdrop(Shape shape, QColor fill, QWidget* parent = nullptr, double radius = 0,
             QColor stroke = Qt::transparent);
    void setFill(const QColor& fill);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Shape shape_;
    QColor fill_;
    double radius_;
    QColor stroke_;
};

}  // namespace clipvane::StudioLook

namespace clipvane::StudioLook {

enum class ButtonStyle { bordered, prominent, borderless };
enum class ControlSize { mini, small, regular };

// A kit button in one of the three looks the Studio uses.
ui::Button* button(const QString& text, ButtonStyle style, ControlSize size,
                   QWidget* parent = nullptr);

// A one-line plain-text label for data, elided to its width.
ui::ElidedLabel* elidedLabel(const QFont& font, const QColor& color, QWidget* parent = nullptr);

}  // namespace clipvane::StudioLook
