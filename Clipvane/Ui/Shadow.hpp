#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

class QPainter;

namespace clipvane::ui {

// A soft shadow under a shape, as the views describe one: a colour, a blur radius and an
// offset. Blurring is costly, so the blurred image is kept and reused until the shape's size,
// the shadow or the device pixel ratio changes; widgets that repaint often stay cheap.
struct ShadowSpec {
    QColor color = QColor(0, 0, 0, 115);
    qreal radius = 0.0;  // blur radius in logical pixels
    QPointF offset;

    bool operator==(const ShadowSpec&) const = default;
    // How far the shadow reaches beyond the shape on each side (left, top, right, bottom).
    QMarginsF extent() const;
};

// Blurs the alpha of `image` (ARGB32 premultiplied) in place with a Gaussian of the given
// standard deviation in pixels (three box passes).
void blurAlpha(QImage& image, qreal sigma);

class ShadowCache {
  public:
    // Paints the shadow of `shape` (in the painter's logical coordinates).
    void paint(QPainter& painter, const QPainterPath& shape, const ShadowSpec& look);
    void clear();

  private:
    QImage image_;
    QPainterPath shape_;
    ShadowSpec spec_;
    qreal dpr_ = 0.0;
    QPointF origin_;
};

}  // namespace clipvane::ui
