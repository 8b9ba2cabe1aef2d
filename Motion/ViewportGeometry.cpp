#include "Motion/ViewportGeometry.hpp"

#include "Motion/MotionMath.hpp"

#include <algorithm>
#include <cmath>

namespace clipvane {

using MotionMath::clampTo;
using MotionMath::maxOf;
using MotionMath::minOf;

CardCanvasPoint ViewportCardLayout::canvasPoint(double x, double y) const {
    const NormalizedRect& crop = sourceCropNormalized;
    const PixelRect& card = cardRectCanvasPixels;
    if (!(crop.width > 0 && crop.height > 0)) {
        return {{card.x + card.width / 2, card.y + card.height / 2}, false};
    }
    const double dx = (x - crop.x) / crop.width;
    const double dy = (y - crop.y) / crop.height;
    const bool inside = dx >= 0 && dx <= 1 && dy >= 0 && dy <= 1;
    return {{card.x + dx * card.width, card.y + dy * card.height}, inside};
}

namespace ViewportGeometry {

ViewportCardLayout layout(PixelSize sourceSize, PixelSize canvasSize, double marginFraction,
                          NormalizedPoint center, double zoom, double verticalCenterBias) {
    const double sourceWidth = static_cast<double>(std::max<std::int64_t>(sourceSize.width, 2));
    const double sourceHeight = static_cast<double>(std::max<std::int64_t>(sourceSize.height, 2));
    const double canvasWidth = static_cast<double>(std::max<std::int64_t>(canvasSize.width, 2));
    const double canvasHeight = static_cast<double>(std::max<std::int64_t>(canvasSize.height, 2));

    const double margin = clampTo(marginFraction, 0, 0.25);
    const double marginPixels = margin * minOf(canvasWidth, canvasHeight);

    const double availableWidth = maxOf(canvasWidth - 2 * marginPixels, 2);
    const double availableHeight = maxOf(canvasHeight - 2 * marginPixels, 2);

    // On a tall canvas the card leaves room above and below it for the headline and captions.
    const bool isTall = 1.4 * canvasWidth < canvasHeight;
    const double tallLimit = 0.66 * canvasHeight;
    const double heightLimit =
        (isTall && tallLimit < availableHeight) ? tallLimit : availableHeight;
    const double widthLimit = availableWidth;

    const double aspect = sourceWidth / sourceHeight;
    double baseWidth = 0;
    double baseHeight = 0;
    if (aspect >= widthLimit / heightLimit) {
        baseWidth = widthLimit;
        baseHeight = widthLimit / aspect;
    } else {
        baseWidth = aspect * heightLimit;
        baseHeight = heightLimit;
    }

    const double effectiveZoom = maxOf(zoom, 1);
    const double cardWidth = minOf(baseWidth * effectiveZoom, widthLimit);
    const double cardHeight = minOf(baseHeight * effectiveZoom, heightLimit);
    const double pixelScale = baseWidth / sourceWidth * effectiveZoom;

    const double cardX = (canvasWidth - cardWidth) / 2;
    const double centredY = (canvasHeight - cardHeight) / 2 +
                            verticalCenterBias * maxOf(heightLimit - cardHeight, 0) / 2;
    const double cardY =
        minOf(canvasHeight - marginPixels - cardHeight, maxOf(centredY, marginPixels));

    const double cropWidth = minOf(cardWidth / (sourceWidth * pixelScale), 1);
    const double cropHeight = minOf(cardHeight / (sourceHeight * pixelScale), 1);

    const NormalizedPoint clamped{clampTo(center.x, cropWidth / 2, 1 - cropWidth / 2),
                                  clampTo(center.y, cropHeight / 2, 1 - cropHeight / 2)};
    const double originX = maxOf(minOf(clamped.x - cropWidth / 2, 1 - cropWidth), 0);
    const double originY = maxOf(minOf(clamped.y - cropHeight / 2, 1 - cropHeight), 0);

    ViewportCardLayout result;
    result.cardRectCanvasPixels = {cardX, cardY, cardWidth, cardHeight};
    result.sourceCropNormalized = {originX, originY, cropWidth, cropHeight};
    result.sourceCropPixels = {originX * sourceWidth, originY * sourceHeight,
                               cropWidth * sourceWidth, cropHeight * sourceHeight};
    result.clampedCenter = clamped;
    result.pixelScale = pixelScale;
    return result;
}

PixelRect coreImageRect(PixelRect rect, double canvasHeight) {
    // A rectangle given with a negative size is first turned into the same area with a positive
    // size, as a rectangle's edges do not depend on the sign of its size.
    if (rect.width < 0) {
        rect.x += rect.width;
        rect.width = -rect.width;
    }
    if (rect.height < 0) {
        rect.y += rect.height;
        rect.height = -rect.height;
    }
    return {rect.x, canvasHeight - rect.y - rect.height, rect.width, rect.height};
}

PixelPoint coreImagePoint(double x, double y, double canvasHeight) {
    return {x, canvasHeight - y};
}

}  // namespace ViewportGeometry

}  // namespace clipvane
