#pragma once

#include "Platform/Imaging/ImageGeometry.hpp"

#include <QImage>
#include <QRegion>

#include <optional>
#include <vector>

class QPainter;

namespace clipvane::platform {

// An immutable picture placed on the bottom-up plane: a raster (ARGB32 premultiplied, sRGB)
// with a placement, an optional crop and an opacity. Cropping, transforming and fading only
// change the description; pixels are resampled once, when the image is drawn onto a Canvas.
// Copies share the raster, so an image is cheap to pass around and safe to read from any thread.
class Image {
  public:
    Image() = default;

    // A raster drawn upright: its top row is the top of the extent (0, 0, width, height).
    static Image fromRaster(QImage raster);
    // A uniform colour over a rectangle (whole pixels).
    static Image solid(ImageColor color, ImageRect rect);

    bool isEmpty() const { return extent().isEmpty(); }
    // The part of the plane the image covers; an empty rectangle for the empty image.
    ImageRect extent() const;

    Image cropped(const ImageRect& rect) const;
    // With highQualityDownsampling, a shrinking transform first reduces the raster by area
    // averaging, so that fine detail (text in a screen recording) does not alias.
    Image transformed(const AffineTransform& transform, bool highQualityDownsampling = false) const;
    // The colour matrix with alpha vector (0, 0, 0, opacity): alpha times opacity.
    Image applyingOpacity(double opacity) const;

    // Draws into a raster of whole pixels covering the extent; used by filters that need
    // pixels (blur) and by tests.
    Image materialized() const;
    // The image's pixels inside `rect` (whole pixels), as a top-down raster.
    QImage rendered(const ImageRect& rect) const;

    const QImage& raster() const { return raster_; }
    const AffineTransform& placement() const { return placement_; }
    double opacity() const { return opacity_; }

    // Source-over onto a raster whose top-down pixels map to the plane by `planeToRaster`,
    // touching only pixels inside `within` (raster coordinates) when one is given.
    void paint(QPainter& painter, const AffineTransform& planeToRaster,
               const QRegion* within = nullptr) const;

  private:
    friend class Canvas;

    // The raster to resample onto a target raster and its map there: the image's own raster,
    // or, for a high-quality shrink, the part of it that shows (`visible`, target pixels)
    // reduced by area averaging into `reduced`.
    const QImage& rasterForTarget(const AffineTransform& planeToRaster, const QRect& visible,
                                  QImage& reduced, QTransform& toTarget) const;

    QImage raster_;
    AffineTransform placement_;  // raster's bottom-up pixel coordinates -> plane
    std::optional<ImageRect> crop_;
    double opacity_ = 1;
    bool highQuality_ = false;
};

// The output frame under construction: a W×H raster that images are composited onto, in
// place. It may write straight into a caller's BGRA buffer (little-endian ARGB32 premultiplied
// has the byte order B, G, R, A).
class Canvas {
  public:
    Canvas(int width, int height);
    // Draws into `bgra` (width × height pixels, `bytesPerRow` apart); the buffer must outlive
    // the canvas.
    Canvas(unsigned char* bgra, int width, int height, qsizetype bytesPerRow);
    // Draws into `raster` (ARGB32 premultiplied), whose old pixels do not matter: it is
    // cleared only if not drawn over whole. For reusing a buffer from frame to frame.
    explicit Canvas(QImage raster);

    int width() const { return raster_.width(); }
    int height() const { return raster_.height(); }
    ImageRect bounds() const { return {0, 0, double(width()), double(height())}; }

    // Source-over: `image` on top of what is there. Whole pixels inside the `keepOut`
    // rectangles are left alone; a caller that covers them opaquely next saves drawing there
    // twice. (On a canvas not yet drawn on, what they hold is undefined until then.)
    void drawOver(const Image& image, const std::vector<ImageRect>& keepOut = {});
    // Interpolates between what is there (mask alpha 0) and `image` (mask alpha 1) by the
    // alpha of `mask`. Outside the mask's extent nothing changes. The mask is taken to be
    // convex (as the rounded-rectangle generator's is): in each row, everything between its
    // first and last fully opaque pixel counts as opaque.
    void blendWithAlphaMask(const Image& image, const Image& mask);
    // The same through the rounded-rectangle generator's mask (white, `rect`, `radius`), in
    // one pass over the rectangle's rows with the mask computed from its geometry. Every
    // whole pixel inside the rounded rectangle is replaced by the image.
    void blendWithRoundedRectangle(const Image& image, const ImageRect& rect, double radius);

    // The canvas as an image with extent (0, 0, width, height). It shares the pixels until the
    // canvas is drawn on again.
    Image image() const { return Image::fromRaster(raster_); }
    const QImage& raster() const { return raster_; }

  private:
    void clearIfPending();
    // Source-over of an image scaled along the axes, resampled here, on the pixels of
    // `within` (inside `visible`, the image's pixels on the canvas); false for any other
    // (moved only, turned, faded).
    bool drawResampled(const Image& image, const QRect& visible, const QRegion& within);

    QImage raster_;
    bool clear_ = true;
    bool pendingClear_ = false;  // a caller's buffer is cleared only if not drawn over whole
};

// The rounded-rectangle generator: `color` inside `rect` with corner radius `radius`
// (antialiased edges), transparent elsewhere. Empty when the rectangle is.
Image roundedRectangle(ImageColor color, const ImageRect& rect, double radius);

// A Gaussian blur of standard deviation `sigma` pixels; transparent outside the input, so the
// extent grows by about three sigma on every side. Separable and linear in the pixel count
// whatever the sigma (three box passes per axis whose variances add up to sigma²).
Image gaussianBlur(const Image& image, double sigma);

// Area-averaging reduction of a raster to `width` × `height` pixels (each output pixel is the
// coverage-weighted mean of the input pixels under it); enlargement falls back to bilinear.
// Done here, on the calling thread: Qt's smooth scaling would hand slices of it to Qt's own
// thread pool, beside the threads of ours that already share the cores.
QImage areaAveragedScale(const QImage& raster, int width, int height);
// The same into `into` (ARGB32 premultiplied), at its size, reusing its pixels; false when
// either image is empty or `into` has another format.
bool areaAveragedScale(const QImage& raster, QImage& into);

}  // namespace clipvane::platform
