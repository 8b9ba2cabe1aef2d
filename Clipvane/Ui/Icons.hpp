#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

class QPainter;

// The symbol images the app's views name ("record.circle.fill", "scissors", ...), drawn as
// filled paths so they look the same on every desktop: no icon theme can be assumed.
namespace clipvane::ui::Icons {

// Every symbol name the painter draws, in alphabetical order.
QStringList knownNames();
bool isKnown(const QString& name);

// The symbol's outline in a 100 x 100 box (y down), to be filled with its own fill rule. An
// unknown name gives the placeholder (a rounded square outline) and is logged once.
QPainterPath path(const QString& name);

// Fills the symbol, kept square and centred in `rect`, with `color`. Antialiased; the
// painter's state is restored afterwards.
void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);

// The symbol as a pixmap `size` logical pixels large, at `devicePixelRatio` (0 = the
// application's), and as an icon holding that pixmap (also for the disabled mode, dimmed).
QPixmap pixmap(const QString& name, QSize size, const QColor& color, qreal devicePixelRatio = 0);
QIcon icon(const QString& name, QSize size, const QColor& color);
// The icon of a symbol shown next to text of `points` (its side is sizeForFont, rounded up).
QIcon iconForFont(const QString& name, qreal points, const QColor& color);

// The square size of a symbol shown "in the system font at size N" next to text of that font:
// about the height of a capital letter plus a little, as symbol images are drawn.
qreal sizeForFont(qreal points);

}  // namespace clipvane::ui::Icons
