#pragma once

#include "ClipvaneModels/Geometry.hpp"

namespace clipvane {

// A rectangle in pixels (of the canvas or of the source), origin at the top left, y downwards
// unless converted by ViewportGeometry::coreImageRect.
struct PixelRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const PixelRect&) const = default;
};

struct PixelPoint {
    double x = 0;
    double y = 0;

    bool operator==(const PixelPoint&) const = default;
};

// A source point placed on the canvas, and whether it falls on the card.
struct CardCanvasPoint {
    PixelPoint point;
    bool isInsideCard = false;

    bool operator==(const CardCanvasPoint&) const = default;
};

// Where the card sits on the canvas for one frame and which part of the source it shows.
struct ViewportCardLayout {
    PixelRect cardRectCanvasPixels;
    NormalizedRect sourceCropNormalized;
    PixelRect sourceCropPixels;
    NormalizedPoint clampedCenter;
    double pixelScale = 1;

    // A normalised source point (origin top left) on the canvas.
    CardCanvasPoint canvasPoint(double x, double y) const;

    bool operator==(const ViewportCardLayout&) const = default;
};

namespace ViewportGeometry {

// The card grows with the zoom into the free room of the canvas, up to its limits, before it
// crops into the source along that axis. Sizes below 2 pixels count as 2, the margin fraction is
// limited to 0...0.25, zooms below 1 count as 1; a positive bias moves the card down.
ViewportCardLayout layout(PixelSize sourceSize, PixelSize canvasSize, double marginFraction,
                          NormalizedPoint center, double zoom, double verticalCenterBias);

// Flips from the layout's top-left canvas coordinates into bottom-up coordinates of a canvas
// that is canvasHeight pixels high.
PixelRect coreImageRect(PixelRect rect, double canvasHeight);
PixelPoint coreImagePoint(double x, double y, double canvasHeight);

}  // namespace ViewportGeometry

}  // namespace clipvane
