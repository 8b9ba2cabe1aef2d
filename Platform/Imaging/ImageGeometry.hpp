#pragma once

#include <QTransform>

namespace clipvane::platform {

// Everything in the imaging layer lives on one plane with its origin at the bottom left and y
// upwards, one unit per output pixel. Rasters (QImage) store their rows top-down; the only
// conversion between the two is bottomUpFlip().

struct ImagePoint {
    double x = 0;
    double y = 0;

    bool operator==(const ImagePoint&) const = default;
};

struct ImageRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const ImageRect&) const = default;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }

    ImageRect intersected(const ImageRect& other) const;
    // The smallest rectangle of whole pixels that covers this one.
    ImageRect integral() const;
};

// An sRGB colour with straight (not premultiplied) components 0…1.
struct ImageColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const ImageColor&) const = default;
};

// An affine map in the row-vector convention: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    bool operator==(const AffineTransform&) const = default;

    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // A positive angle turns counter-clockwise on the bottom-up plane.
    static AffineTransform rotation(double radians);

    // This map followed by `next`.
    AffineTransform then(const AffineTransform& next) const;
    ImagePoint apply(ImagePoint p) const {
        return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
    }
    // The bounding box of the mapped rectangle.
    ImageRect apply(const ImageRect& r) const;
    bool keepsAxes() const { return b == 0 && c == 0; }

    QTransform toQTransform() const { return QTransform(a, b, c, d, tx, ty); }
};

// Maps a raster's top-down pixel coordinates onto the bottom-up plane of the same height, and
// back (the map is its own inverse).
inline AffineTransform bottomUpFlip(double height) {
    return {1, 0, 0, -1, 0, height};
}

}  // namespace clipvane::platform
