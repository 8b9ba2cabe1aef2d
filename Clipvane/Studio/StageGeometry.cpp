#include "Clipvane/Studio/StageGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace clipvane::StageGeometry {

double canvasAspectRatio(CanvasAspectPreset canvas) {
    const PixelSize size = pixelSize(canvas);
    return static_cast<double>(size.width) /
           static_cast<double>(std::max<std::int64_t>(size.height, 1));
}

CardSize cardSize(double areaWidth, double areaHeight, double aspectRatio) {
    // Written as comparisons that a NaN fails, so a broken size falls back to the floor.
    const double availableWidth = areaWidth - 40 > 120 ? areaWidth - 40 : 120;
    const double availableHeight = areaHeight - 34 > 120 ? areaHeight - 34 : 120;
    const double aspect = aspectRatio >= 0.2 ? aspectRatio : 0.2;
    CardSize card{aspect * availableHeight, availableHeight};
    if (card.width > availableWidth) {
        card.width = availableWidth;
        card.height = availableWidth / aspect;
    }
    return card;
}

namespace {

double anchorAxis(double start, double translation, double canvasPixels, double cardPoints,
                  double cardCanvasPixels, double crop) {
    const double scale = canvasPixels / std::max(cardPoints, 1.0);
    const double card = std::max(cardCanvasPixels, 1.0);
    const double half = 0.5 * crop;
    const double delta = translation * scale / card * crop;
    double p = start - delta;
    if (p <= half) p = half;
    if (p > 1 - half) p = 1 - half;
    return p;
}

double nonNegativeOrZero(double value) {
    return value >= 0 ? value : 0;  // NaN fails the comparison too
}

}  // namespace

NormalizedPoint dragAnchor(const ViewportCardLayout& layout, NormalizedPoint startCenter,
                           PixelSize canvasPixels, CardSize card, double translationX,
                           double translationY) {
    return {
        anchorAxis(startCenter.x, translationX, static_cast<double>(canvasPixels.width), card.width,
                   layout.cardRectCanvasPixels.width, layout.sourceCropNormalized.width),
        anchorAxis(startCenter.y, translationY, static_cast<double>(canvasPixels.height),
                   card.height, layout.cardRectCanvasPixels.height,
                   layout.sourceCropNormalized.height)};
}

GuideMetrics guideMetrics(SafeAreaOverlayPreset preset, double width, double height) {
    const NormalizedRect clear = safeRect(preset);
    GuideMetrics m;
    m.topHeight = clear.y * height;
    m.bottomHeight = nonNegativeOrZero((1 - (clear.y + clear.height)) * height);
    m.rightWidth = nonNegativeOrZero((1 - (clear.x + clear.width)) * width);
    m.tabsFontSize = std::max(0.036 * width, 9.0);
    m.captionFontSize = std::max(0.028 * width, 8.0);
    m.firstBarWidth = 0.32 * width;
    m.firstBarHeight = std::max(0.012 * height, 6.0);
    m.secondBarWidth = 0.62 * width;
    m.secondBarHeight = std::max(0.01 * height, 5.0);
    m.hasActionColumn = preset == SafeAreaOverlayPreset::douyinTikTok && m.rightWidth > 8;
    m.circleDiameter = std::max(0.52 * m.rightWidth, 18.0);
    m.symbolSize = std::max(0.24 * m.rightWidth, 8.0);
    m.columnSpacing = std::max(0.022 * height, 8.0);
    m.trailingPadding = std::max(0.14 * m.rightWidth, 4.0);
    m.lowestCircleBottomInset = m.bottomHeight + 10;
    m.labelTop = m.topHeight + 6;
    return m;
}

}  // namespace clipvane::StageGeometry
