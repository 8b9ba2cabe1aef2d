#pragma once

#include "ClipvaneModels/Geometry.hpp"
#include "ClipvaneModels/Presets.hpp"
#include "Motion/ViewportGeometry.hpp"

// The arithmetic of the preview stage and of the platform guide drawn over it, kept apart from
// the widgets so that it can be checked number by number.
namespace clipvane::StageGeometry {

struct CardSize {
    double width = 0;
    double height = 0;
    bool operator==(const CardSize&) const = default;
};

// Width over height of the canvas in pixels.
double canvasAspectRatio(CanvasAspectPreset canvas);

// The largest card of the canvas's aspect (never narrower than 0.2) that fits the stage area
// less 40 points across and 34 down, each side at least 120 points.
CardSize cardSize(double areaWidth, double areaHeight, double aspectRatio);

// The anchor a framing drag asks for: the start centre moved against the translation (in stage
// points) by the part of the source the card shows, computed afresh from the layout frozen at
// the start, so the picture follows the pointer; each axis kept inside [half, 1 - half] of the
// visible crop.
NormalizedPoint dragAnchor(const ViewportCardLayout& layout, NormalizedPoint startCenter,
                           PixelSize canvasPixels, CardSize card, double translationX,
                           double translationY);

// A press and release that moved less than this many points is a click.
inline constexpr double clickSlop = 4.0;

// Sizes of the platform guide over a W x H canvas, in points.
struct GuideMetrics {
    double topHeight = 0;     // the top bar
    double bottomHeight = 0;  // the caption and title area
    double rightWidth = 0;    // the action column's strip
    double tabsFontSize = 0;
    double captionFontSize = 0;
    double firstBarWidth = 0;
    double firstBarHeight = 0;
    double secondBarWidth = 0;
    double secondBarHeight = 0;
    bool hasActionColumn = false;
    double circleDiameter = 0;
    double symbolSize = 0;
    double columnSpacing = 0;
    double trailingPadding = 0;
    // Distance from the canvas bottom to the bottom of the lowest circle.
    double lowestCircleBottomInset = 0;
    // Top of the label capsule from the canvas top.
    double labelTop = 0;
};

GuideMetrics guideMetrics(SafeAreaOverlayPreset preset, double width, double height);

}  // namespace clipvane::StageGeometry
