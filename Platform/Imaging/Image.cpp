#include "Platform/Imaging/Image.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace clipvane::platform {

// ---- geometry

ImageRect ImageRect::intersected(const ImageRect& other) const {
    const double x0 = std::max(x, other.x);
    const double y0 = std::max(y, other.y);
    const double x1 = std::min(maxX(), other.maxX());
    const double y1 = std::min(maxY(), other.maxY());
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

ImageRect ImageRect::integral() const {
    if (isEmpty()) return {};
    const double x0 = std::floor(x);
    const double y0 = std::floor(y);
    return {x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
}

AffineTransform AffineTransform::rotation(double radians) {
    const double cs = std::cos(radians);
    const double sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
}

AffineTransform AffineTransform::then(const AffineTransform& n) const {
    return {a * n.a + b * n.c, a * n.b + b * n.d,          c * n.a + d * n.c,
            c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

ImageRect AffineTransform::apply(const ImageRect& r) const {
    const ImagePoint corners[4] = {apply(ImagePoint{r.x, r.y}), apply(ImagePoint{r.maxX(), r.y}),
                                   apply(ImagePoint{r.x, r.maxY()}),
                                   apply(ImagePoint{r.maxX(), r.maxY()})};
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const auto& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

constexpr auto kFormat = QImage::Format_ARGB32_Premultiplied;

QImage newRaster(int width, int height) {
    QImage raster(std::max(width, 0), std::max(height, 0), kFormat);
    if (!raster.isNull()) raster.fill(Qt::transparent);
    return raster;
}

// Opaque RGB32 rasters (video frames) are kept as they are: their fourth byte is not alpha.
QImage asPremultiplied(QImage raster) {
    if (raster.isNull() || raster.format() == kFormat || raster.format() == QImage::Format_RGB32)
        return raster;
    return raster.convertToFormat(kFormat);
}

bool isIntegerTranslation(const QTransform& t) {
    return t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) &&
           t.dy() == std::round(t.dy());
}

QRect toPixelRect(const ImageRect& r) {
    const ImageRect i = r.integral();
    return QRect(int(i.x), int(i.y), int(i.width), int(i.height));
}

}  // namespace

// ---- Image

Image Image::fromRaster(QImage raster) {
    Image image;
    image.raster_ = asPremultiplied(std::move(raster));
    return image;
}

Image Image::solid(ImageColor color, ImageRect rect) {
    const ImageRect pixels = rect.integral();
    if (pixels.isEmpty()) return {};
    QImage raster = newRaster(int(pixels.width), int(pixels.height));
    if (raster.isNull()) return {};
    raster.fill(QColor::fromRgbF(float(color.red), float(color.green), float(color.blue),
                                 float(color.alpha)));
    Image image = fromRaster(std::move(raster));
    image.placement_ = AffineTransform::translation(pixels.x, pixels.y);
    return image;
}

ImageRect Image::extent() const {
    if (raster_.isNull()) return {};
    ImageRect bounds =
        placement_.apply(ImageRect{0, 0, double(raster_.width()), double(raster_.height())});
    if (crop_) bounds = bounds.intersected(*crop_);
    return bounds.isEmpty() ? ImageRect{} : bounds;
}

Image Image::cropped(const ImageRect& rect) const {
    if (raster_.isNull()) return {};
    Image result = *this;
    result.crop_ = crop_ ? crop_->intersected(rect) : rect;
    if (result.extent().isEmpty()) return {};
    return result;
}

Image Image::transformed(const AffineTransform& transform, bool highQualityDownsampling) const {
    if (raster_.isNull()) return {};
    if (crop_ && !transform.keepsAxes()) {
        // A crop turned off the axes is no longer a rectangle; bake it into pixels first.
        return materialized().transformed(transform, highQualityDownsampling);
    }
    Image result = *this;
    result.placement_ = placement_.then(transform);
    if (crop_) result.crop_ = transform.apply(*crop_);
    result.highQuality_ = highQualityDownsampling;
    return result;
}

Image Image::applyingOpacity(double opacity) const {
    if (raster_.isNull()) return {};
    Image result = *this;
    result.opacity_ = std::clamp(opacity_ * opacity, 0.0, 1.0);
    return result;
}

void Image::paint(QPainter& painter, const AffineTransform& planeToRaster) const {
    if (raster_.isNull() || opacity_ <= 0) return;
    const QRect target(
        QPoint(0, 0),
        painter.device() ? QSize(painter.device()->width(), painter.device()->height()) : QSize());
    QRect visible = toPixelRect(planeToRaster.apply(extent()));
    visible = visible.intersected(target);
    if (visible.isEmpty()) return;

    const QImage* source = &raster_;
    AffineTransform rasterToPlane = bottomUpFlip(raster_.height()).then(placement_);
    QTransform toTarget = rasterToPlane.then(planeToRaster).toQTransform();

    QImage reduced;
    if (highQuality_ && toTarget.type() <= QTransform::TxScale &&
        (std::abs(toTarget.m11()) < 1 || std::abs(toTarget.m22()) < 1)) {
        // Reduce only the part of the raster that shows, by area averaging, to about its size
        // on the target; the bilinear pass below then only has to place it.
        bool invertible = false;
        const QTransform back = toTarget.inverted(&invertible);
        if (invertible) {
            QRect src = back.mapRect(QRectF(visible)).toAlignedRect().adjusted(-2, -2, 2, 2);
            src = src.intersected(raster_.rect());
            const int dw = std::max(1, int(std::ceil(src.width() * std::abs(toTarget.m11()))));
            const int dh = std::max(1, int(std::ceil(src.height() * std::abs(toTarget.m22()))));
            if (!src.isEmpty() && (dw < src.width() || dh < src.height())) {
                const QImage window(raster_.constScanLine(src.y()) + src.x() * 4, src.width(),
                                    src.height(), raster_.bytesPerLine(), raster_.format());
                reduced = areaAveragedScale(window, std::min(dw, src.width()),
                                            std::min(dh, src.height()));
                if (!reduced.isNull()) {
                    const QTransform reducedToRaster =
                        QTransform::fromScale(double(src.width()) / reduced.width(),
                                              double(src.height()) / reduced.height()) *
                        QTransform::fromTranslate(src.x(), src.y());
                    toTarget = reducedToRaster * toTarget;
                    source = &reduced;
                }
            }
        }
    }

    painter.save();
    painter.setClipRect(visible);
    painter.setOpacity(opacity_);
    const bool exact = isIntegerTranslation(toTarget);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
    painter.setRenderHint(QPainter::Antialiasing, toTarget.type() > QTransform::TxScale);
    painter.setTransform(toTarget);
    painter.drawImage(QPointF(0, 0), *source);
    if (!exact && toTarget.type() <= QTransform::TxScale) {
        // Pixels only partly covered by the placed raster get its edge colour (the raster
        // clamped to its extent), so an opaque picture stays opaque right up to the soft edge
        // of a mask instead of leaving a dark seam.
        const QRectF placed = toTarget.mapRect(QRectF(source->rect()));
        const int w = source->width(), h = source->height();
        const double left = std::floor(placed.left()), right = std::ceil(placed.right());
        const double top = std::floor(placed.top()), bottom = std::ceil(placed.bottom());
        painter.resetTransform();
        const auto strip = [&](const QRectF& target, const QRectF& from) {
            if (target.width() > 0 && target.height() > 0) painter.drawImage(target, *source, from);
        };
        strip(QRectF(left, placed.top(), placed.left() - left, placed.height()),
              QRectF(0, 0, 1, h));
        strip(QRectF(placed.right(), placed.top(), right - placed.right(), placed.height()),
              QRectF(w - 1, 0, 1, h));
        strip(QRectF(placed.left(), top, placed.width(), placed.top() - top), QRectF(0, 0, w, 1));
        strip(QRectF(placed.left(), placed.bottom(), placed.width(), bottom - placed.bottom()),
              QRectF(0, h - 1, w, 1));
    }
    painter.restore();
}

QImage Image::rendered(const ImageRect& rect) const {
    const ImageRect pixels = rect.integral();
    QImage raster = newRaster(int(pixels.width), int(pixels.height));
    if (raster.isNull()) return raster;
    QPainter painter(&raster);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    paint(painter,
          AffineTransform::translation(-pixels.x, -pixels.y).then(bottomUpFlip(pixels.height)));
    return raster;
}

Image Image::materialized() const {
    const ImageRect pixels = extent().integral();
    if (pixels.isEmpty()) return {};
    if (!crop_ && opacity_ == 1 && raster_.format() == kFormat &&
        placement_ == AffineTransform::translation(pixels.x, pixels.y))
        return *this;
    Image result = fromRaster(rendered(pixels));
    if (result.raster_.isNull()) return {};
    result.placement_ = AffineTransform::translation(pixels.x, pixels.y);
    return result;
}

// ---- Canvas

Canvas::Canvas(int width, int height) : raster_(newRaster(width, height)) {}

Canvas::Canvas(unsigned char* bgra, int width, int height, qsizetype bytesPerRow)
    : raster_(bgra, width, height, bytesPerRow, kFormat) {
    raster_.fill(Qt::transparent);
}

void Canvas::drawOver(const Image& image) {
    if (raster_.isNull() || image.isEmpty()) return;
    QPainter painter(&raster_);
    // Over a clear canvas, source-over and a plain copy give the same pixels; the copy is faster.
    if (clear_) painter.setCompositionMode(QPainter::CompositionMode_Source);
    image.paint(painter, bottomUpFlip(height()));
    clear_ = false;
}

void Canvas::blendWithAlphaMask(const Image& image, const Image& mask) {
    if (raster_.isNull()) return;
    const QRect region =
        toPixelRect(bottomUpFlip(height()).apply(mask.extent())).intersected(raster_.rect());
    if (region.isEmpty()) return;
    const ImageRect planeRegion{double(region.x()), double(height() - region.bottom() - 1),
                                double(region.width()), double(region.height())};
    const QImage top = image.rendered(planeRegion);
    const QImage alpha = mask.rendered(planeRegion);
    if (top.isNull() || alpha.isNull()) return;
    for (int row = 0; row < region.height(); ++row) {
        auto* dst = reinterpret_cast<uint32_t*>(raster_.scanLine(region.y() + row)) + region.x();
        const auto* src = reinterpret_cast<const uint32_t*>(top.constScanLine(row));
        const auto* m = reinterpret_cast<const uint32_t*>(alpha.constScanLine(row));
        for (int col = 0; col < region.width(); ++col) {
            const uint32_t weight = m[col] >> 24;
            if (weight == 255) {
                dst[col] = src[col];
            } else if (weight != 0) {
                const uint32_t inverse = 255 - weight;
                const uint32_t s = src[col];
                const uint32_t d = dst[col];
                // Both lanes at once: (s·w + d·(255−w)) / 255 for the 0x00ff00ff channels,
                // then for the 0xff00ff00 ones.
                uint32_t lo =
                    (s & 0x00ff00ffu) * weight + (d & 0x00ff00ffu) * inverse + 0x00800080u;
                lo = ((lo + ((lo >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
                uint32_t hi = ((s >> 8) & 0x00ff00ffu) * weight +
                              ((d >> 8) & 0x00ff00ffu) * inverse + 0x00800080u;
                hi = (hi + ((hi >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
                dst[col] = lo | hi;
            }
        }
    }
    clear_ = false;
}

// ---- generators and filters

Image roundedRectangle(ImageColor color, const ImageRect& rect, double radius) {
    const ImageRect pixels = rect.integral();
    if (pixels.isEmpty()) return {};
    QImage raster = newRaster(int(pixels.width), int(pixels.height));
    if (raster.isNull()) return {};
    {
        QPainter painter(&raster);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(bottomUpFlip(pixels.height).toQTransform());
        QPainterPath path;
        const double r = std::isfinite(radius)
                             ? std::clamp(radius, 0.0, std::min(rect.width, rect.height) / 2)
                             : 0.0;
        path.addRoundedRect(QRectF(rect.x - pixels.x, rect.y - pixels.y, rect.width, rect.height),
                            r, r);
        painter.fillPath(path, QColor::fromRgbF(float(color.red), float(color.green),
                                                float(color.blue), float(color.alpha)));
    }
    return Image::fromRaster(std::move(raster))
        .transformed(AffineTransform::translation(pixels.x, pixels.y));
}

namespace {

// Widths of three box filters whose combined variance is closest to sigma² (odd widths, the
// narrower ones first).
std::vector<int> boxRadiiForGaussian(double sigma) {
    constexpr int passes = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m =
        (12 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) /
        (-4.0 * lower - 4);
    const int narrowCount = int(std::lround(m));
    std::vector<int> radii;
    for (int i = 0; i < passes; ++i) radii.push_back(((i < narrowCount ? lower : upper) - 1) / 2);
    return radii;
}

// One box pass along rows: out[x] = mean of in[x−r … x+r], pixels outside being transparent.
void boxRows(const QImage& in, QImage& out, int r) {
    const int w = in.width();
    const uint32_t reciprocal = (1u << 16) / uint32_t(2 * r + 1) + 1;
    for (int y = 0; y < in.height(); ++y) {
        const auto* s = reinterpret_cast<const uint8_t*>(in.constScanLine(y));
        auto* d = reinterpret_cast<uint8_t*>(out.scanLine(y));
        uint32_t sum[4] = {0, 0, 0, 0};
        for (int x = 0; x < std::min(r, w); ++x)
            for (int k = 0; k < 4; ++k) sum[k] += s[4 * x + k];
        for (int x = 0; x < w; ++x) {
            const int enter = x + r;
            const int leave = x - r - 1;
            for (int k = 0; k < 4; ++k) {
                if (enter < w) sum[k] += s[4 * enter + k];
                if (leave >= 0) sum[k] -= s[4 * leave + k];
                d[4 * x + k] = uint8_t(std::min<uint32_t>((sum[k] * reciprocal) >> 16, 255));
            }
        }
    }
}

// The same along columns, with one running sum per column so that memory is read row by row.
void boxColumns(const QImage& in, QImage& out, int r) {
    const int w = in.width();
    const int h = in.height();
    const uint32_t reciprocal = (1u << 16) / uint32_t(2 * r + 1) + 1;
    std::vector<uint32_t> sum(size_t(w) * 4, 0);
    for (int y = 0; y < std::min(r, h); ++y) {
        const auto* s = in.constScanLine(y);
        for (int i = 0; i < 4 * w; ++i) sum[size_t(i)] += s[i];
    }
    for (int y = 0; y < h; ++y) {
        const int enter = y + r;
        const int leave = y - r - 1;
        if (enter < h) {
            const auto* s = in.constScanLine(enter);
            for (int i = 0; i < 4 * w; ++i) sum[size_t(i)] += s[i];
        }
        if (leave >= 0) {
            const auto* s = in.constScanLine(leave);
            for (int i = 0; i < 4 * w; ++i) sum[size_t(i)] -= s[i];
        }
        auto* d = out.scanLine(y);
        for (int i = 0; i < 4 * w; ++i)
            d[i] = uint8_t(std::min<uint32_t>((sum[size_t(i)] * reciprocal) >> 16, 255));
    }
}

}  // namespace

Image gaussianBlur(const Image& image, double sigma) {
    const Image base = image.materialized();
    if (base.isEmpty() || !(sigma > 0) || !std::isfinite(sigma)) return base;
    // Past a few hundred pixels a blur is a flat tint at any size we draw; the cap keeps an
    // absurd radius from a project file from allocating a huge raster.
    const std::vector<int> radii = boxRadiiForGaussian(std::min(sigma, 256.0));
    int pad = 0;
    for (int r : radii) pad += r;
    if (pad == 0) return base;

    const QImage& src = base.raster();
    QImage a = newRaster(src.width() + 2 * pad, src.height() + 2 * pad);
    if (a.isNull()) return {};
    for (int y = 0; y < src.height(); ++y)
        std::memcpy(a.scanLine(y + pad) + 4 * pad, src.constScanLine(y), size_t(src.width()) * 4);
    QImage b = newRaster(a.width(), a.height());
    if (b.isNull()) return {};
    for (int r : radii) {
        if (r == 0) continue;
        boxRows(a, b, r);
        boxColumns(b, a, r);
    }
    return Image::fromRaster(std::move(a))
        .transformed(
            AffineTransform::translation(base.placement().tx - pad, base.placement().ty - pad));
}

QImage areaAveragedScale(const QImage& raster, int width, int height) {
    if (raster.isNull() || width <= 0 || height <= 0) return {};
    // Qt's smooth scaling averages every covered source pixel, weighted by coverage, when it
    // shrinks; that is the area-averaging reduction.
    return asPremultiplied(
        raster.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace clipvane::platform
