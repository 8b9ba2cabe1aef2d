#include "Clipvane/Ui/Shadow.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace clipvane::ui {
namespace {

// One horizontal or vertical box-blur pass of the alpha channel (premultiplied ARGB: the
// colour channels scale with it, so every channel is blurred alike).
void boxPass(QImage& image, int radius, bool horizontal) {
    if (radius <= 0) return;
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<std::uint32_t> source(static_cast<size_t>(length));
    const int window = 2 * radius + 1;
    for (int lineIndex = 0; lineIndex < lines; ++lineIndex) {
        auto pixelAt = [&](int i) -> QRgb* {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(lineIndex)) + i
                              : reinterpret_cast<QRgb*>(image.scanLine(i)) + lineIndex;
        };
        for (int i = 0; i < length; ++i) source[static_cast<size_t>(i)] = *pixelAt(i);
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length) return;
            const std::uint32_t p = source[static_cast<size_t>(i)];
            sum[0] += sign * static_cast<int>((p >> 24) & 0xff);
            sum[1] += sign * static_cast<int>((p >> 16) & 0xff);
            sum[2] += sign * static_cast<int>((p >> 8) & 0xff);
            sum[3] += sign * static_cast<int>(p & 0xff);
        };
        for (int i = -radius; i <= radius; ++i) add(i, 1);
        for (int i = 0; i < length; ++i) {
            *pixelAt(i) = (static_cast<std::uint32_t>(sum[0] / window) << 24) |
                          (static_cast<std::uint32_t>(sum[1] / window) << 16) |
                          (static_cast<std::uint32_t>(sum[2] / window) << 8) |
                          static_cast<std::uint32_t>(sum[3] / window);
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

}  // namespace

QMarginsF ShadowSpec::extent() const {
    if (color.alpha() == 0 || !(radius >= 0)) return {};
    // A Gaussian is invisible beyond about three standard deviations; the blur radius given
    // by the views is about two of them.
    const qreal reach = std::ceil(radius * 1.5);
    return QMarginsF(std::max<qreal>(0, reach - offset.x()), std::max<qreal>(0, reach - offset.y()),
                     std::max<qreal>(0, reach + offset.x()),
                     std::max<qreal>(0, reach + offset.y()));
}

void blurAlpha(QImage& image, qreal sigma) {
    if (!(sigma > 0) || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Three box passes of this width approximate the Gaussian (the standard construction).
    const int radius =
        std::max(1, static_cast<int>(std::lround(std::sqrt(3.0 * sigma * sigma + 1) - 1)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, radius, true);
        boxPass(image, radius, false);
    }
}

void ShadowCache::paint(QPainter& painter, const QPainterPath& shape, const ShadowSpec& look) {
    if (look.color.alpha() == 0 || shape.isEmpty()) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF bounds = shape.boundingRect();
    // The cache holds the shape at the origin, so a card that only moves keeps its shadow.
    const QPainterPath local = shape.translated(-bounds.topLeft());
    if (image_.isNull() || dpr != dpr_ || !(look == spec_) || local != shape_) {
        const qreal sigma = look.radius / 2.0;
        const qreal margin = std::ceil(sigma * 3.0) + 1;
        const QSize pixels((QSizeF(bounds.size()) + QSizeF(2 * margin, 2 * margin)).toSize() * dpr);
        image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image_.setDevicePixelRatio(dpr);
        image_.fill(Qt::transparent);
        {
            QPainter p(&image_);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            p.setBrush(look.color);
            p.translate(margin, margin);
            p.drawPath(local);
        }
        blurAlpha(image_, sigma * dpr);
        shape_ = local;
        spec_ = look;
        dpr_ = dpr;
        origin_ = QPointF(-margin, -margin);
    }
    painter.drawImage(bounds.topLeft() + origin_ + look.offset, image_);
}

void ShadowCache::clear() {
    image_ = QImage();
    shape_ = QPainterPath();
}

}  // namespace clipvane::ui
