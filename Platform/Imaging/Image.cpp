#include "Platform/Imaging/Image.hpp"

#include "Platform/Imaging/SeparableFilter.hpp"

#include <QPainter>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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

const QImage& Image::rasterForTarget(const AffineTransform& planeToRaster, const QRect& visible,
                                     QImage& reduced, QTransform& toTarget) const {
    const AffineTransform rasterToPlane = bottomUpFlip(raster_.height()).then(placement_);
    toTarget = rasterToPlane.then(planeToRaster).toQTransform();
    if (!highQuality_ || toTarget.type() > QTransform::TxScale ||
        (std::abs(toTarget.m11()) >= 1 && std::abs(toTarget.m22()) >= 1))
        return raster_;
    // The part of the raster that shows, reduced by area averaging to about its size on the
    // target, then placed there bilinearly: both in one pass, straight onto the target's pixels
    // `visible`, so that nothing is resampled twice.
    bool invertible = false;
    const QTransform back = toTarget.inverted(&invertible);
    if (!invertible || visible.isEmpty()) return raster_;
    QRect src = back.mapRect(QRectF(visible)).toAlignedRect().adjusted(-2, -2, 2, 2);
    src = src.intersected(raster_.rect());
    const int dw = std::max(1, int(std::ceil(src.width() * std::abs(toTarget.m11()))));
    const int dh = std::max(1, int(std::ceil(src.height() * std::abs(toTarget.m22()))));
    if (src.isEmpty() || (dw >= src.width() && dh >= src.height())) return raster_;
    const int rw = std::min(dw, src.width()), rh = std::min(dh, src.height());
    // The reduced pixels lie on the target `scale` pixels apart from `offset` on.
    const double scaleX = toTarget.m11() * src.width() / rw;
    const double scaleY = toTarget.m22() * src.height() / rh;
    const double offsetX = toTarget.m11() * src.x() + toTarget.dx();
    const double offsetY = toTarget.m22() * src.y() + toTarget.dy();
    const detail::Taps columns = detail::placedTaps(detail::areaTaps(src.width(), rw), visible.x(),
                                                    visible.width(), scaleX, offsetX);
    const detail::Taps rows = detail::placedTaps(detail::areaTaps(src.height(), rh), visible.y(),
                                                 visible.height(), scaleY, offsetY);
    const QImage window(raster_.constScanLine(src.y()) + src.x() * 4, src.width(), src.height(),
                        raster_.bytesPerLine(), raster_.format());
    // Into memory kept by the thread from call to call (the raster lives until the caller's next
    // call): a card that grows while the camera zooms needs another size every frame, and fresh
    // memory would have its pages cleared by the kernel each time.
    thread_local std::vector<uint32_t> scratch;
    const size_t pixels = size_t(visible.width()) * size_t(visible.height());
    if (scratch.size() < pixels) scratch.resize(pixels);
    reduced = QImage(reinterpret_cast<uchar*>(scratch.data()), visible.width(), visible.height(),
                     qsizetype(visible.width()) * 4, kFormat);
    if (!detail::resample(window, columns, rows, reduced)) {
        reduced = QImage();
        return raster_;
    }
    toTarget = QTransform::fromTranslate(visible.x(), visible.y());
    return reduced;
}

void Image::paint(QPainter& painter, const AffineTransform& planeToRaster,
                  const QRegion* within) const {
    if (raster_.isNull() || opacity_ <= 0) return;
    const QRect target(
        QPoint(0, 0),
        painter.device() ? QSize(painter.device()->width(), painter.device()->height()) : QSize());
    QRect visible = toPixelRect(planeToRaster.apply(extent()));
    visible = visible.intersected(target);
    if (visible.isEmpty()) return;

    QImage reduced;
    QTransform toTarget;
    const QImage* source = &rasterForTarget(planeToRaster, visible, reduced, toTarget);

    painter.save();
    if (within) {
        const QRegion clip = within->intersected(visible);
        if (clip.isEmpty()) {
            painter.restore();
            return;
        }
        painter.setClipRegion(clip);
    } else {
        painter.setClipRect(visible);
    }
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
        const auto strip = [&](const QRectF& into, const QRectF& from) {
            if (into.width() > 0 && into.height() > 0) painter.drawImage(into, *source, from);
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

namespace {

// A copy of many pixels into the frame: past the cache, so that the frame (mostly drawn once
// and then handed on) does not first have to be read in. The copies are ordered before
// anything after finishCopies().
void copyPixels(uchar* to, const uchar* from, size_t bytes) {
#if defined(__SSE2__)
    if (bytes >= 1024) {
        const size_t head = (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
        std::memcpy(to, from, head);
        size_t i = head;
        for (; i + 64 <= bytes; i += 64) {
            const auto* s = reinterpret_cast<const __m128i*>(from + i);
            auto* d = reinterpret_cast<__m128i*>(to + i);
            const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1);
            const __m128i c = _mm_loadu_si128(s + 2), e = _mm_loadu_si128(s + 3);
            _mm_stream_si128(d, a);
            _mm_stream_si128(d + 1, b);
            _mm_stream_si128(d + 2, c);
            _mm_stream_si128(d + 3, e);
        }
        std::memcpy(to + i, from + i, bytes - i);
        return;
    }
#endif
    std::memcpy(to, from, bytes);
}

void finishCopies() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace

Canvas::Canvas(int width, int height) : raster_(newRaster(width, height)) {}

Canvas::Canvas(unsigned char* bgra, int width, int height, qsizetype bytesPerRow)
    : raster_(bgra, width, height, bytesPerRow, kFormat), pendingClear_(true) {}

Canvas::Canvas(QImage raster) : pendingClear_(true) {
    if (raster.format() == kFormat) raster_ = std::move(raster);
}

void Canvas::clearIfPending() {
    if (!pendingClear_) return;
    raster_.fill(Qt::transparent);
    pendingClear_ = false;
}

void Canvas::drawOver(const Image& image, const std::vector<ImageRect>& keepOut) {
    if (raster_.isNull()) return;
    if (pendingClear_) {
        // Drawn with a plain copy over every pixel, the first image leaves nothing to clear.
        const ImageRect e = image.extent();
        const AffineTransform& p = image.placement();
        const bool coversAll = !image.isEmpty() && image.opacity() == 1 && p.keepsAxes() &&
                               p.a == 1 && p.d == 1 && p.tx == std::round(p.tx) &&
                               p.ty == std::round(p.ty) && e.x <= 0 && e.y <= 0 &&
                               e.maxX() >= width() && e.maxY() >= height();
        if (!coversAll) clearIfPending();
    }
    pendingClear_ = false;
    if (image.isEmpty()) return;
    const AffineTransform flip = bottomUpFlip(height());
    const QRect visible = toPixelRect(flip.apply(image.extent())).intersected(raster_.rect());
    if (visible.isEmpty()) return;
    QRegion within(visible);
    for (const ImageRect& k : keepOut) {
        // Only whole pixels inside the rectangle are kept out.
        const ImageRect r = flip.apply(k);
        within -= QRect(int(std::ceil(r.x)), int(std::ceil(r.y)),
                        int(std::floor(r.maxX()) - std::ceil(r.x)),
                        int(std::floor(r.maxY()) - std::ceil(r.y)));
    }
    if (within.isEmpty()) return;

    const AffineTransform& p = image.placement_;
    const QImage& src = image.raster_;
    if (clear_ && image.opacity_ == 1 && src.format() == kFormat && p.keepsAxes() && p.a == 1 &&
        p.d == 1 && p.tx == std::round(p.tx) && p.ty == std::round(p.ty)) {
        // Over a clear canvas source-over is a copy, and whole-pixel placement needs no
        // resampling: copy the rows (a background is a whole canvas of them).
        const int dx = int(p.tx);
        const int dy = height() - src.height() - int(p.ty);
        for (const QRect& r : within) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                copyPixels(raster_.scanLine(y) + 4 * r.left(),
                           src.constScanLine(y - dy) + 4 * (r.left() - dx), size_t(r.width()) * 4);
        }
        finishCopies();
        clear_ = false;
        return;
    }
    if (image.opacity_ == 1 && drawResampled(image, visible, within)) {
        clear_ = false;
        return;
    }
    QPainter painter(&raster_);
    // Over a clear canvas, source-over and a plain copy give the same pixels; the copy is faster.
    if (clear_) painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (keepOut.empty()) {
        image.paint(painter, flip);
    } else {
        image.paint(painter, flip, &within);
    }
    clear_ = false;
}

namespace {

// Premultiplied source-over: s + d · (255 − alpha of s) / 255, rounded, two channels per
// operation.
inline uint32_t sourceOver(uint32_t d, uint32_t s) {
    const uint32_t alpha = s >> 24;
    if (alpha == 255) return s;
    if (s == 0) return d;
    const uint32_t inverse = 255 - alpha;
    uint32_t lo = (d & 0x00ff00ffu) * inverse;
    lo = ((lo + ((lo >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
    uint32_t hi = ((d >> 8) & 0x00ff00ffu) * inverse;
    hi = (hi + ((hi >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
    return s + (lo | hi);
}

// sourceOver along a row, four pixels at a time where SSE2 is there: the same arithmetic per
// channel (c · (255 − alpha) rounded by (t + t / 256 + 128) / 256, which stays within 16 bits)
// and the same 32-bit addition of the source, so the pixels are exactly those of sourceOver.
inline void sourceOverRow(uint32_t* d, const uint32_t* s, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(0x80);
    for (; i + 4 <= count; i += 4) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        // Each pixel's alpha in all four of its 16-bit channel lanes.
        const __m128i alpha = _mm_srli_epi32(src, 24);
        const __m128i alpha16 = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
        const __m128i inverseLow = _mm_sub_epi16(full, _mm_unpacklo_epi32(alpha16, alpha16));
        const __m128i inverseHigh = _mm_sub_epi16(full, _mm_unpackhi_epi32(alpha16, alpha16));
        const auto scale = [&](__m128i channels, __m128i inverse) {
            const __m128i t = _mm_mullo_epi16(channels, inverse);
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
        };
        const __m128i low = scale(_mm_unpacklo_epi8(dst, zero), inverseLow);
        const __m128i high = scale(_mm_unpackhi_epi8(dst, zero), inverseHigh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_add_epi32(src, _mm_packus_epi16(low, high)));
    }
#endif
    for (; i < count; ++i) d[i] = sourceOver(d[i], s[i]);
}

// Linear interpolation of premultiplied pixels by weight/255, two channels per operation.
inline uint32_t lerpPixel(uint32_t d, uint32_t s, uint32_t weight) {
    const uint32_t inverse = 255 - weight;
    uint32_t lo = (s & 0x00ff00ffu) * weight + (d & 0x00ff00ffu) * inverse + 0x00800080u;
    lo = ((lo + ((lo >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    uint32_t hi =
        ((s >> 8) & 0x00ff00ffu) * weight + ((d >> 8) & 0x00ff00ffu) * inverse + 0x00800080u;
    hi = (hi + ((hi >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
    return lo | hi;
}

}  // namespace

void Canvas::blendWithAlphaMask(const Image& image, const Image& mask) {
    if (raster_.isNull()) return;
    clearIfPending();
    const Image maskPixels = mask.materialized();
    if (maskPixels.isEmpty()) return;
    const AffineTransform flip = bottomUpFlip(height());
    const QImage& m = maskPixels.raster();
    // The mask raster's top-left pixel in canvas raster coordinates.
    const ImageRect maskExtent = maskPixels.extent();
    const int mx = int(maskExtent.x);
    const int my = int(std::lround(height() - maskExtent.maxY()));
    const QRect region = QRect(mx, my, m.width(), m.height()).intersected(raster_.rect());
    if (region.isEmpty()) return;

    // Per row: the fully opaque span is a plain copy of the image; only the soft pixels
    // around it need the interpolation. Collect the opaque spans as a region and the soft
    // pixels as up to four bands.
    QRegion opaque;
    QRect band[4];  // caps (rows without an opaque pixel) above and below, left and right
    QRect run;      // opaque spans of consecutive rows with equal ends, merged
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(m.constScanLine(y - my)) - mx;
        int first = region.left(), last = region.right();
        while (first <= last && (row[first] >> 24) == 0) ++first;
        while (last >= first && (row[last] >> 24) == 0) --last;
        if (first > last) continue;
        int a = first, b = last;
        while (a <= last && (row[a] >> 24) != 255) ++a;
        while (b >= a && (row[b] >> 24) != 255) --b;
        if (a > b) {
            QRect& cap = opaque.isEmpty() && run.isNull() ? band[0] : band[1];
            cap = cap.united(QRect(first, y, last - first + 1, 1));
            continue;
        }
        if (a > first) band[2] = band[2].united(QRect(first, y, a - first, 1));
        if (b < last) band[3] = band[3].united(QRect(b + 1, y, last - b, 1));
        const QRect span(a, y, b - a + 1, 1);
        if (!run.isNull() && run.left() == span.left() && run.right() == span.right() &&
            run.bottom() + 1 == y) {
            run.setBottom(y);
        } else {
            if (!run.isNull()) opaque += run;
            run = span;
        }
    }
    if (!run.isNull()) opaque += run;

    if (!opaque.isEmpty()) {
        QPainter painter(&raster_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        image.paint(painter, flip, &opaque);
    }
    for (const QRect& b : band) {
        if (b.isEmpty()) continue;
        const ImageRect planeBand{double(b.x()), double(height() - b.bottom() - 1),
                                  double(b.width()), double(b.height())};
        const QImage top = image.rendered(planeBand);
        if (top.isNull()) continue;
        for (int row = 0; row < b.height(); ++row) {
            auto* dst = reinterpret_cast<uint32_t*>(raster_.scanLine(b.y() + row)) + b.x();
            const auto* src = reinterpret_cast<const uint32_t*>(top.constScanLine(row));
            const auto* w =
                reinterpret_cast<const uint32_t*>(m.constScanLine(b.y() + row - my)) + (b.x() - mx);
            for (int col = 0; col < b.width(); ++col) {
                const uint32_t weight = w[col] >> 24;
                if (weight == 255) {
                    dst[col] = src[col];
                } else if (weight != 0) {
                    dst[col] = lerpPixel(dst[col], src[col], weight);
                }
            }
        }
    }
    clear_ = false;
}

namespace {

// Coverage of pixels by a rounded rectangle (raster coordinates), as exact areas: the pixel's
// overlap with the rectangle less, at each corner, the part of the corner's square outside
// its quarter circle.
class RoundedRectCoverage {
  public:
    RoundedRectCoverage(double x0, double y0, double x1, double y1, double radius)
        : x0_(x0), y0_(y0), x1_(x1), y1_(y1), r_(radius) {}

    double radius() const { return r_; }
    // Overlap of the pixel row [y, y + 1) with the rectangle's height.
    double rowOverlap(int y) const { return overlap(y, y0_, y1_); }
    // Whether the row reaches into the corners' squares.
    bool rowInCorners(int y) const { return y < y0_ + r_ || y + 1 > y1_ - r_; }

    double pixel(int x, int y) const {
        const double rowPart = rowOverlap(y);
        double area = overlap(x, x0_, x1_) * rowPart;
        if (r_ <= 0 || area <= 0) return std::max(area, 0.0);
        // Distances outwards from each corner's circle centre, across the pixel.
        const double left0 = x0_ + r_ - (x + 1), right0 = x - (x1_ - r_);
        const double top0 = y0_ + r_ - (y + 1), bottom0 = y - (y1_ - r_);
        area -= outsideArc(left0, top0) + outsideArc(right0, top0) + outsideArc(left0, bottom0) +
                outsideArc(right0, bottom0);
        return std::clamp(area, 0.0, 1.0);
    }

  private:
    static double overlap(int p, double a, double b) {
        return std::max(0.0, std::min(p + 1.0, b) - std::max(double(p), a));
    }

    // ∫ sqrt(r² − t²) dt.
    double arcIntegral(double t) const {
        const double rr = r_ * r_;
        return 0.5 * (t * std::sqrt(std::max(rr - t * t, 0.0)) +
                      rr * std::asin(std::clamp(t / r_, -1.0, 1.0)));
    }

    // The area of the unit square [u0, u0 + 1] × [v0, v0 + 1], within the corner square
    // [0, r]², that lies outside the circle u² + v² ≤ r².
    double outsideArc(double u0, double v0) const {
        const double u1 = std::min(u0 + 1, r_), v1 = std::min(v0 + 1, r_);
        u0 = std::max(u0, 0.0);
        v0 = std::max(v0, 0.0);
        if (!(u1 > u0) || !(v1 > v0)) return 0;
        const double rr = r_ * r_;
        // The circle's height over u is at least v1 up to ua and at most v0 from ub on.
        const double ua = std::sqrt(std::max(rr - v1 * v1, 0.0));
        const double ub = std::sqrt(std::max(rr - v0 * v0, 0.0));
        double inside = std::max(std::min(u1, ua) - u0, 0.0) * (v1 - v0);
        const double a = std::max(u0, ua), b = std::min(u1, ub);
        if (b > a) inside += arcIntegral(b) - arcIntegral(a) - v0 * (b - a);
        return std::max((u1 - u0) * (v1 - v0) - inside, 0.0);
    }

    double x0_, y0_, x1_, y1_, r_;
};

uint8_t coverageWeight(double coverage) {
    return uint8_t(std::clamp(int(coverage * 255 + 0.5), 0, 255));
}

// Bilinear interpolation of two premultiplied pixels, weight/256 of the second.
inline uint32_t interpolatePixel(uint32_t p0, uint32_t p1, uint32_t weight) {
    const uint32_t inverse = 256 - weight;
    const uint32_t rb =
        (((p0 & 0x00ff00ffu) * inverse + (p1 & 0x00ff00ffu) * weight) >> 8) & 0x00ff00ffu;
    const uint32_t ag =
        (((p0 >> 8) & 0x00ff00ffu) * inverse + ((p1 >> 8) & 0x00ff00ffu) * weight) & 0xff00ff00u;
    return rb | ag;
}

// Rows a[i] + (b[i] − a[i]) · weight/256, byte by byte (vectorises). Kept out of line so that
// the loop keeps its pointers in registers.
[[gnu::noinline]] void interpolateRows(const uint8_t* __restrict a, const uint8_t* __restrict b,
                                       uint8_t* __restrict out, int bytes, uint32_t weight) {
    const uint16_t w = uint16_t(weight), inverse = uint16_t(256 - weight);
    for (int i = 0; i < bytes; ++i)
        out[i] = uint8_t(uint16_t(uint16_t(a[i] * inverse) + uint16_t(b[i] * w)) >> 8);
}

// Where one output coordinate samples the source: the two neighbouring source pixels
// (clamped to the raster, as if its edge pixels went on outwards) and the second's weight.
struct Sample {
    int first;
    int second;
    uint32_t weight;  // 0…256
};

Sample sampleAt(double targetCentre, double scale, double offset, int size) {
    const double f = (targetCentre - offset) / scale - 0.5;
    const double lower = std::floor(f);
    const uint32_t weight = uint32_t(std::clamp(int((f - lower) * 256), 0, 256));
    const double clampedLower = std::clamp(lower, 0.0, double(size - 1));
    const int first = int(clampedLower);
    const int second = int(std::clamp(lower + 1, 0.0, double(size - 1)));
    return {first, second, weight};
}

// Bilinear resampling of a raster placed on a target raster by a scale and a translation
// (`toTarget`), for the target columns [left, left + width), row by row; outside the raster
// its edge pixels go on outwards. Enlarging rows, each source row resampled across the columns
// serves several target rows: rows are resampled first (two kept) and interpolated between.
// Shrinking, the two source rows are interpolated first, over the columns sampled, and that
// is resampled once.
class AxisAlignedResampler {
  public:
    AxisAlignedResampler(const QImage& source, const QTransform& toTarget, int left, int width)
        : source_(source),
          toTarget_(toTarget),
          // Video frames keep an undefined fourth byte; they are opaque.
          alphaFill_(source.format() == QImage::Format_RGB32 ? 0xff000000u : 0),
          width_(width),
          rowsFirst_(std::abs(toTarget.m22()) >= 1),
          columns_(static_cast<size_t>(width)),
          weights_(static_cast<size_t>(width)) {
        spanFirst_ = source.width();
        for (int i = 0; i < width; ++i) {
            const Sample c =
                sampleAt(left + i + 0.5, toTarget.m11(), toTarget.dx(), source.width());
            columns_[size_t(i)] = c;
            weights_[size_t(i)] = 0x0001000100010001ull * c.weight;
            spanFirst_ = std::min({spanFirst_, c.first, c.second});
            spanLast_ = std::max({spanLast_, c.first, c.second});
            unmoved_ = unmoved_ && c.weight == 0 && c.first == columns_[0].first + i;
        }
        buffer_.resize(rowsFirst_ ? size_t(width) * 2 : size_t(spanLast_ - spanFirst_ + 1));
    }

    // Moves to target row y.
    void setRow(int y) {
        if (y == row_) return;
        row_ = y;
        rows_ = sampleAt(y + 0.5, toTarget_.m22(), toTarget_.dy(), source_.height());
        const bool twoRows = rows_.weight != 0 && rows_.second != rows_.first;
        if (rowsFirst_) {
            upper_ = resampledSourceRow(rows_.first, twoRows ? rows_.second : -1);
            lower_ = twoRows ? resampledSourceRow(rows_.second, rows_.first) : nullptr;
        } else if (twoRows) {
            interpolateRows(reinterpret_cast<const uint8_t*>(sourceLine(rows_.first) + spanFirst_),
                            reinterpret_cast<const uint8_t*>(sourceLine(rows_.second) + spanFirst_),
                            reinterpret_cast<uint8_t*>(buffer_.data()),
                            4 * (spanLast_ - spanFirst_ + 1), rows_.weight);
        } else {
            std::memcpy(buffer_.data(), sourceLine(rows_.first) + spanFirst_,
                        size_t(spanLast_ - spanFirst_ + 1) * 4);
        }
    }

    // The current row's pixels for columns [from, to) (counted from `left`), into `out`.
    void produce(int from, int to, uint32_t* out) const {
        if (to <= from) return;
        if (!rowsFirst_) {
            resampleLine(buffer_.data(), spanFirst_, from, to, out);
        } else if (!lower_) {
            std::memcpy(out, upper_ + from, size_t(to - from) * 4);
        } else {
            interpolateRows(reinterpret_cast<const uint8_t*>(upper_ + from),
                            reinterpret_cast<const uint8_t*>(lower_ + from),
                            reinterpret_cast<uint8_t*>(out), 4 * (to - from), rows_.weight);
        }
    }

  private:
    const uint32_t* sourceLine(int y) const {
        return reinterpret_cast<const uint32_t*>(source_.constScanLine(y));
    }

    // A line of source pixels (from source column `base` on) resampled across columns
    // [from, to) into `out` (indexed from `from`).
    void resampleLine(const uint32_t* in, int base, int from, int to, uint32_t* out) const {
        if (unmoved_) {
            // Placed on whole pixels (a raster already resampled onto the target's): copied.
            const uint32_t* s = in + (columns_[size_t(from)].first - base);
            if (alphaFill_ == 0) {
                std::memcpy(out, s, size_t(to - from) * 4);
            } else {
                for (int i = 0; i < to - from; ++i) out[i] = s[i] | alphaFill_;
            }
            return;
        }
        int i = from;
#if defined(__SSE2__)
        // Two pixels at a time, channels in 16-bit lanes: the same arithmetic as
        // interpolatePixel, whose channel products and sums never reach 2¹⁶.
        const __m128i fill = _mm_set1_epi32(int(alphaFill_));
        const __m128i zero = _mm_setzero_si128();
        const __m128i whole = _mm_set1_epi16(256);
        for (; i + 1 < to; i += 2) {
            const Sample& c0 = columns_[size_t(i)];
            const Sample& c1 = columns_[size_t(i) + 1];
            // Each pixel's two neighbours side by side: one load where they are adjacent.
            const auto pair = [&](const Sample& c) {
                if (c.second == c.first + 1)
                    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + (c.first - base)));
                return _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(in[c.first - base])),
                                          _mm_cvtsi32_si128(int(in[c.second - base])));
            };
            const __m128i a = _mm_unpacklo_epi8(_mm_or_si128(pair(c0), fill), zero);
            const __m128i b = _mm_unpacklo_epi8(_mm_or_si128(pair(c1), fill), zero);
            const __m128i left = _mm_unpacklo_epi64(a, b);
            const __m128i right = _mm_unpackhi_epi64(a, b);
            const __m128i weight = _mm_unpacklo_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&weights_[size_t(i)])),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&weights_[size_t(i) + 1])));
            const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(left, _mm_sub_epi16(whole, weight)),
                                              _mm_mullo_epi16(right, weight));
            const __m128i packed = _mm_packus_epi16(_mm_srli_epi16(sum, 8), zero);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (i - from)), packed);
        }
#endif
        for (; i < to; ++i) {
            const Sample& c = columns_[size_t(i)];
            out[i - from] = interpolatePixel(in[c.first - base] | alphaFill_,
                                             in[c.second - base] | alphaFill_, c.weight);
        }
    }

    // Source row y resampled, kept in the slot that does not hold row `keep`.
    const uint32_t* resampledSourceRow(int y, int keep) {
        for (int k = 0; k < 2; ++k)
            if (resampledRow_[k] == y) return buffer_.data() + size_t(k) * size_t(width_);
        const int slot = resampledRow_[0] == keep ? 1 : 0;
        uint32_t* out = buffer_.data() + size_t(slot) * size_t(width_);
        resampleLine(sourceLine(y), 0, 0, width_, out);
        resampledRow_[slot] = y;
        return out;
    }

    const QImage& source_;
    QTransform toTarget_;
    uint32_t alphaFill_;
    int width_;
    bool rowsFirst_;
    std::vector<Sample> columns_;
    std::vector<uint64_t> weights_;     // each column's weight in four 16-bit lanes
    bool unmoved_ = true;               // every column one source pixel, in order
    int spanFirst_ = 0, spanLast_ = 0;  // the source columns sampled
    std::vector<uint32_t> buffer_;
    int resampledRow_[2] = {-1, -1};
    int row_ = std::numeric_limits<int>::min();
    Sample rows_{};
    const uint32_t* upper_ = nullptr;
    const uint32_t* lower_ = nullptr;
};

// Whether `resampledOnto` can place the raster: scaled along the axes, premultiplied or opaque.
bool isAxisAligned(const QImage& raster, const QTransform& toTarget) {
    return toTarget.type() <= QTransform::TxScale && toTarget.m11() != 0 && toTarget.m22() != 0 &&
           std::isfinite(toTarget.m11()) && std::isfinite(toTarget.m22()) &&
           std::isfinite(toTarget.dx()) && std::isfinite(toTarget.dy()) &&
           (raster.format() == kFormat || raster.format() == QImage::Format_RGB32);
}

}  // namespace

bool Canvas::drawResampled(const Image& image, const QRect& visible, const QRegion& within) {
    QImage reduced;
    QTransform toTarget;
    const QImage& source =
        image.rasterForTarget(bottomUpFlip(height()), visible, reduced, toTarget);
    // Moved only, an image keeps being placed by the painter, which puts it on whole pixels;
    // one resampled onto the target's pixels is laid over them here.
    const bool placed = &source == &reduced;
    if ((toTarget.type() != QTransform::TxScale && !placed) || !isAxisAligned(source, toTarget))
        return false;
    std::vector<uint32_t> pixels(static_cast<size_t>(visible.width()));
    // The region's rectangles come in bands of equal rows, left to right within a band. Each
    // is resampled on its own: a border around a part kept out (a card's shadow around the
    // card) then resamples only its sides, not whole rows across the middle.
    for (const QRect& span : within) {
        AxisAlignedResampler resampler(source, toTarget, span.left(), span.width());
        for (int y = span.top(); y <= span.bottom(); ++y) {
            resampler.setRow(y);
            uint32_t* d = reinterpret_cast<uint32_t*>(raster_.scanLine(y)) + span.left();
            if (clear_) {
                // Over a clear canvas source-over is a copy.
                resampler.produce(0, span.width(), d);
                continue;
            }
            resampler.produce(0, span.width(), pixels.data());
            sourceOverRow(d, pixels.data(), span.width());
        }
    }
    return true;
}

void Canvas::blendWithRoundedRectangle(const Image& image, const ImageRect& rect, double radius) {
    if (raster_.isNull()) return;
    clearIfPending();
    const ImageRect pixels = rect.integral();
    if (pixels.isEmpty()) return;
    const double r = std::isfinite(radius)
                         ? std::clamp(radius, 0.0, std::min(rect.width, rect.height) / 2)
                         : 0.0;
    const AffineTransform flip = bottomUpFlip(height());
    const QRect maskRect = toPixelRect(flip.apply(pixels)).intersected(raster_.rect());
    if (maskRect.isEmpty()) return;

    // Resampled here only an opaque-in-place image scaled along the axes that covers the whole
    // mask; anything else goes through the generator's mask.
    const QRect visible = image.isEmpty()
                              ? QRect()
                              : toPixelRect(flip.apply(image.extent())).intersected(raster_.rect());
    QImage reduced;
    QTransform toTarget;
    const QImage* source = image.isEmpty() || !visible.contains(maskRect)
                               ? nullptr
                               : &image.rasterForTarget(flip, visible, reduced, toTarget);
    if (!source || image.opacity_ != 1 || !isAxisAligned(*source, toTarget)) {
        blendWithAlphaMask(image, roundedRectangle({1, 1, 1, 1}, rect, radius));
        return;
    }
    const int left = maskRect.left(), width = maskRect.width();
    AxisAlignedResampler resampler(*source, toTarget, left, width);
    std::vector<uint32_t> scratch(static_cast<size_t>(width));

    const ImageRect flipped = flip.apply(rect);
    const RoundedRectCoverage coverage(flipped.x, flipped.y, flipped.maxX(), flipped.maxY(), r);
    for (int y = maskRect.top(); y <= maskRect.bottom(); ++y) {
        const uint8_t middle = coverageWeight(coverage.rowOverlap(y));
        if (middle == 0) continue;
        resampler.setRow(y);
        // Mask columns: exact coverage at the ends of the row (edges and corners), the row's
        // overlap with the rectangle in between.
        const double reach = coverage.rowInCorners(y) ? r : 0;
        const int innerLeft = std::clamp(int(std::ceil(flipped.x + reach)) - left, 0, width);
        const int innerRight =
            std::clamp(int(std::floor(flipped.maxX() - reach)) - left, innerLeft, width);
        auto* dst = reinterpret_cast<uint32_t*>(raster_.scanLine(y)) + left;
        if (middle == 255) {
            resampler.produce(innerLeft, innerRight, dst + innerLeft);
        } else {
            resampler.produce(innerLeft, innerRight, scratch.data());
            for (int x = innerLeft; x < innerRight; ++x)
                dst[x] = lerpPixel(dst[x], scratch[size_t(x - innerLeft)], middle);
        }
        for (const auto& [from, to] : {std::pair{0, innerLeft}, std::pair{innerRight, width}}) {
            resampler.produce(from, to, scratch.data());
            for (int x = from; x < to; ++x) {
                const uint8_t weight = coverageWeight(coverage.pixel(left + x, y));
                if (weight == 255) {
                    dst[x] = scratch[size_t(x - from)];
                } else if (weight != 0) {
                    dst[x] = lerpPixel(dst[x], scratch[size_t(x - from)], weight);
                }
            }
        }
    }
    clear_ = false;
}

// ---- generators and filters

Image roundedRectangle(ImageColor color, const ImageRect& rect, double radius) {
    const ImageRect pixels = rect.integral();
    if (pixels.isEmpty()) return {};
    const int w = int(pixels.width), h = int(pixels.height);
    QImage raster(w, h, kFormat);
    if (raster.isNull()) return {};
    // Each pixel gets the colour by the exact area of it that the shape covers, computed here
    // rather than painted: the painter's antialiased fill hands its rows to Qt's thread pool,
    // which would compete with the threads of ours that compose frames (a moving card draws
    // its shadow's shape for every frame).
    const double r = std::isfinite(radius)
                         ? std::clamp(radius, 0.0, std::min(rect.width, rect.height) / 2)
                         : 0.0;
    const double x0 = rect.x - pixels.x;
    const double y0 = pixels.height - (rect.y - pixels.y) - rect.height;  // top-down
    const RoundedRectCoverage coverage(x0, y0, x0 + rect.width, y0 + rect.height, r);
    const uint32_t full = qPremultiply(QColor::fromRgbF(float(color.red), float(color.green),
                                                        float(color.blue), float(color.alpha))
                                           .rgba());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(raster.scanLine(y));
        const uint8_t middle = coverageWeight(coverage.rowOverlap(y));
        if (middle == 0) {
            std::fill(row, row + w, 0u);
            continue;
        }
        // Inside the straight part of the row only the row's own overlap counts.
        const double reach = coverage.rowInCorners(y) ? r : 0;
        const int innerLeft = std::clamp(int(std::ceil(x0 + reach)), 0, w);
        const int innerRight = std::clamp(int(std::floor(x0 + rect.width - reach)), innerLeft, w);
        std::fill(row + innerLeft, row + innerRight,
                  middle == 255 ? full : lerpPixel(0, full, middle));
        for (const auto& [from, to] : {std::pair{0, innerLeft}, std::pair{innerRight, w}}) {
            for (int x = from; x < to; ++x)
                row[x] = lerpPixel(0, full, coverageWeight(coverage.pixel(x, y)));
        }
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
// The row is walked in three stretches (window entering, inside, leaving) so that the inner
// loop has no bounds tests.
void boxRows(const QImage& in, QImage& out, int r) {
    const int w = in.width();
    const uint32_t reciprocal = ((1u << 16) + uint32_t(r)) / uint32_t(2 * r + 1);
    const auto mean = [reciprocal](uint32_t sum) {
        return uint8_t(std::min<uint32_t>((sum * reciprocal + 0x8000) >> 16, 255));
    };
    int y = 0;
#if defined(__SSE2__)
    // Window sums of up to 255 · (2r + 1) fit 16 bits for r < 128: then two rows at a time,
    // the four channels of a pixel side by side, with the same rounding as below.
    if (r < 128) {
        const __m128i factor = _mm_set1_epi16(int16_t(reciprocal));
        const __m128i zero = _mm_setzero_si128();
        const auto pair = [](const uint8_t* a, const uint8_t* b, int x) {
            uint32_t pa, pb;
            std::memcpy(&pa, a + 4 * x, 4);
            std::memcpy(&pb, b + 4 * x, 4);
            return _mm_unpacklo_epi8(
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(pa)), _mm_cvtsi32_si128(int(pb))),
                _mm_setzero_si128());
        };
        for (; y + 1 < in.height(); y += 2) {
            const auto* s0 = in.constScanLine(y);
            const auto* s1 = in.constScanLine(y + 1);
            auto* d0 = out.scanLine(y);
            auto* d1 = out.scanLine(y + 1);
            __m128i sum = zero;
            for (int x = 0; x < std::min(r, w); ++x) sum = _mm_add_epi16(sum, pair(s0, s1, x));
            const auto store = [&](int x) {
                // (sum · reciprocal + 0x8000) >> 16 from the two halves of the product.
                const __m128i high = _mm_mulhi_epu16(sum, factor);
                const __m128i low = _mm_mullo_epi16(sum, factor);
                const __m128i m =
                    _mm_packus_epi16(_mm_add_epi16(high, _mm_srli_epi16(low, 15)), zero);
                const uint32_t p0 = uint32_t(_mm_cvtsi128_si32(m));
                const uint32_t p1 = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(m, 4)));
                std::memcpy(d0 + 4 * x, &p0, 4);
                std::memcpy(d1 + 4 * x, &p1, 4);
            };
            int x = 0;
            for (; x < w && x <= r; ++x) {  // nothing leaves yet
                if (x + r < w) sum = _mm_add_epi16(sum, pair(s0, s1, x + r));
                store(x);
            }
            for (; x + r < w; ++x) {
                sum =
                    _mm_sub_epi16(_mm_add_epi16(sum, pair(s0, s1, x + r)), pair(s0, s1, x - r - 1));
                store(x);
            }
            for (; x < w; ++x) {  // nothing enters any more
                sum = _mm_sub_epi16(sum, pair(s0, s1, x - r - 1));
                store(x);
            }
        }
    }
#endif
    for (; y < in.height(); ++y) {
        const auto* s = reinterpret_cast<const uint8_t*>(in.constScanLine(y));
        auto* d = reinterpret_cast<uint8_t*>(out.scanLine(y));
        uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int x = 0; x < std::min(r, w); ++x) {
            s0 += s[4 * x];
            s1 += s[4 * x + 1];
            s2 += s[4 * x + 2];
            s3 += s[4 * x + 3];
        }
        int x = 0;
        for (; x < w && x <= r; ++x) {  // nothing leaves yet
            if (x + r < w) {
                const uint8_t* e = s + 4 * (x + r);
                s0 += e[0], s1 += e[1], s2 += e[2], s3 += e[3];
            }
            d[4 * x] = mean(s0), d[4 * x + 1] = mean(s1), d[4 * x + 2] = mean(s2),
                  d[4 * x + 3] = mean(s3);
        }
        for (; x + r < w; ++x) {
            const uint8_t* e = s + 4 * (x + r);
            const uint8_t* l = s + 4 * (x - r - 1);
            s0 += e[0] - l[0], s1 += e[1] - l[1], s2 += e[2] - l[2], s3 += e[3] - l[3];
            d[4 * x] = mean(s0), d[4 * x + 1] = mean(s1), d[4 * x + 2] = mean(s2),
                  d[4 * x + 3] = mean(s3);
        }
        for (; x < w; ++x) {  // nothing enters any more
            const uint8_t* l = s + 4 * (x - r - 1);
            s0 -= l[0], s1 -= l[1], s2 -= l[2], s3 -= l[3];
            d[4 * x] = mean(s0), d[4 * x + 1] = mean(s1), d[4 * x + 2] = mean(s2),
                  d[4 * x + 3] = mean(s3);
        }
    }
}

// The same along columns, with one running sum per column so that memory is read row by row.
void boxColumns(const QImage& in, QImage& out, int r) {
    const int w = in.width();
    const int h = in.height();
    const uint32_t reciprocal = ((1u << 16) + uint32_t(r)) / uint32_t(2 * r + 1);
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
            d[i] = uint8_t(std::min<uint32_t>((sum[size_t(i)] * reciprocal + 0x8000) >> 16, 255));
    }
}

// The same box passes over one channel (a shadow's alpha), with the same arithmetic. Along
// rows, four rows at once: their running sums are independent, so they overlap in time.
void boxRowsOfChannel(const uint8_t* in, uint8_t* out, int w, int h, int r) {
    const uint32_t reciprocal = ((1u << 16) + uint32_t(r)) / uint32_t(2 * r + 1);
    const auto mean = [reciprocal](uint32_t sum) {
        return uint8_t(std::min<uint32_t>((sum * reciprocal + 0x8000) >> 16, 255));
    };
    constexpr int rows = 4;
    for (int y = 0; y < h; y += rows) {
        const int count = std::min(rows, h - y);
        const uint8_t* s[rows];
        uint8_t* d[rows];
        uint32_t sum[rows] = {};
        for (int k = 0; k < rows; ++k) {
            // Rows past the end repeat the last one and are not stored.
            const int row = y + std::min(k, count - 1);
            s[k] = in + std::ptrdiff_t(row) * w;
            d[k] = out + std::ptrdiff_t(row) * w;
        }
        for (int x = 0; x < std::min(r, w); ++x)
            for (int k = 0; k < rows; ++k) sum[k] += s[k][x];
        for (int x = 0; x < w; ++x) {
            const bool enters = x + r < w, leaves = x - r - 1 >= 0;
            for (int k = 0; k < rows; ++k) {
                if (enters) sum[k] += s[k][x + r];
                if (leaves) sum[k] -= s[k][x - r - 1];
            }
            for (int k = count - 1; k >= 0; --k) d[k][x] = mean(sum[k]);
        }
    }
}

void boxColumnsOfChannel(const uint8_t* in, uint8_t* out, int w, int h, int r) {
    const uint32_t reciprocal = ((1u << 16) + uint32_t(r)) / uint32_t(2 * r + 1);
    std::vector<uint32_t> sum(size_t(w), 0);
    for (int y = 0; y < std::min(r, h); ++y)
        for (int x = 0; x < w; ++x) sum[size_t(x)] += in[std::ptrdiff_t(y) * w + x];
    for (int y = 0; y < h; ++y) {
        if (y + r < h) {
            const uint8_t* s = in + std::ptrdiff_t(y + r) * w;
            for (int x = 0; x < w; ++x) sum[size_t(x)] += s[x];
        }
        if (y - r - 1 >= 0) {
            const uint8_t* s = in + std::ptrdiff_t(y - r - 1) * w;
            for (int x = 0; x < w; ++x) sum[size_t(x)] -= s[x];
        }
        uint8_t* d = out + std::ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x)
            d[x] = uint8_t(std::min<uint32_t>((sum[size_t(x)] * reciprocal + 0x8000) >> 16, 255));
    }
}

// Whether every pixel is black or clear (premultiplied: no colour at all), as a shadow is.
bool isColourless(const QImage& raster) {
    for (int y = 0; y < raster.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(raster.constScanLine(y));
        uint32_t colour = 0;
        for (int x = 0, w = raster.width(); x < w; ++x) colour |= row[x];
        if (colour & 0x00ffffffu) return false;
    }
    return true;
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
    const AffineTransform placed =
        AffineTransform::translation(base.placement().tx - pad, base.placement().ty - pad);
    if (isColourless(src)) {
        // Only the alpha channel moves: blurred alone, a quarter of the work.
        const int w = src.width() + 2 * pad, h = src.height() + 2 * pad;
        std::vector<uint8_t> a(size_t(w) * size_t(h), 0), b(a.size());
        for (int y = 0; y < src.height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
            uint8_t* out = a.data() + std::ptrdiff_t(y + pad) * w + pad;
            for (int x = 0, sw = src.width(); x < sw; ++x) out[x] = uint8_t(row[x] >> 24);
        }
        for (int r : radii) {
            if (r == 0) continue;
            boxRowsOfChannel(a.data(), b.data(), w, h, r);
            boxColumnsOfChannel(b.data(), a.data(), w, h, r);
        }
        QImage blurred(w, h, kFormat);
        if (blurred.isNull()) return {};
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(blurred.scanLine(y));
            const uint8_t* alpha = a.data() + std::ptrdiff_t(y) * w;
            for (int x = 0; x < w; ++x) row[x] = uint32_t(alpha[x]) << 24;
        }
        return Image::fromRaster(std::move(blurred)).transformed(placed);
    }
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
    return Image::fromRaster(std::move(a)).transformed(placed);
}

bool areaAveragedScale(const QImage& raster, QImage& into) {
    if (raster.isNull() || into.isNull()) return false;
    return detail::resample(raster, detail::areaTaps(raster.width(), into.width()),
                            detail::areaTaps(raster.height(), into.height()), into);
}

QImage areaAveragedScale(const QImage& raster, int width, int height) {
    if (raster.isNull() || width <= 0 || height <= 0) return {};
    QImage into(width, height, kFormat);
    if (into.isNull() || !areaAveragedScale(raster, into)) return {};
    return into;
}

}  // namespace clipvane::platform
