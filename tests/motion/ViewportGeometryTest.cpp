#include "Motion/ViewportGeometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace clipvane {
namespace {

const PixelSize kLandscapeSource{1920, 1080};
const PixelSize kPortraitCanvas{1080, 1920};

ViewportCardLayout portraitLayout(double zoom, NormalizedPoint center = NormalizedPoint::center,
                                  double bias = 0) {
    return ViewportGeometry::layout(kLandscapeSource, kPortraitCanvas, 0.055, center, zoom, bias);
}

TEST(ViewportGeometry, LandscapeSourceOnTallCanvasAtZoomOneFitsTheWidth) {
    const ViewportCardLayout layout = portraitLayout(1);
    EXPECT_DOUBLE_EQ(layout.cardRectCanvasPixels.x, 59.4);
    EXPECT_DOUBLE_EQ(layout.cardRectCanvasPixels.width, 961.2);
    EXPECT_NEAR(layout.cardRectCanvasPixels.height, 540.675, 1e-9);
    EXPECT_NEAR(layout.cardRectCanvasPixels.y, 689.6625, 1e-9);
    EXPECT_DOUBLE_EQ(layout.pixelScale, 0.500625);
    EXPECT_EQ(layout.sourceCropNormalized, NormalizedRect::full);
    EXPECT_EQ(layout.sourceCropPixels, (PixelRect{0, 0, 1920, 1080}));
    EXPECT_EQ(layout.clampedCenter, NormalizedPoint::center);
}

TEST(ViewportGeometry, ZoomGrowsTheCardTallerBeforeCroppingVertically) {
    const ViewportCardLayout two = portraitLayout(2, {0.9, 0.5});
    EXPECT_DOUBLE_EQ(two.cardRectCanvasPixels.width, 961.2);
    EXPECT_NEAR(two.cardRectCanvasPixels.height, 1081.35, 1e-9);
    EXPECT_DOUBLE_EQ(two.sourceCropNormalized.width, 0.5);
    EXPECT_DOUBLE_EQ(two.sourceCropNormalized.height, 1);
    EXPECT_DOUBLE_EQ(two.clampedCenter.x, 0.75);
    EXPECT_DOUBLE_EQ(two.sourceCropNormalized.x, 0.5);

    const ViewportCardLayout three = portraitLayout(3);
    EXPECT_NEAR(three.cardRectCanvasPixels.height, 1267.2, 1e-9);
    EXPECT_NEAR(three.sourceCropNormalized.width, 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(three.sourceCropNormalized.height, 0.78, 0.005);
    EXPECT_NEAR(three.sourceCropPixels.width, 640, 1e-9);
}

TEST(ViewportGeometry, CenterAtTheCornerIsClampedToHalfTheCrop) {
    const ViewportCardLayout layout = portraitLayout(2, {0, 0});
    EXPECT_DOUBLE_EQ(layout.sourceCropNormalized.x, 0);
    EXPECT_DOUBLE_EQ(layout.sourceCropNormalized.y, 0);
    EXPECT_DOUBLE_EQ(layout.clampedCenter.x, 0.25);
    EXPECT_DOUBLE_EQ(layout.clampedCenter.y, 0.5);
}

TEST(ViewportGeometry, MarginFractionIsLimitedToAQuarterAndToZero) {
    const auto withMargin = [](double margin) {
        return ViewportGeometry::layout(kLandscapeSource, {1920, 1080}, margin,
                                        NormalizedPoint::center, 1, 0);
    };
    EXPECT_EQ(withMargin(0.4), withMargin(0.25));
    EXPECT_EQ(withMargin(-0.3), withMargin(0));
    EXPECT_DOUBLE_EQ(withMargin(-0.3).cardRectCanvasPixels.width, 1920);
}

TEST(ViewportGeometry, ZeroSizesCountAsTwoPixels) {
    const ViewportCardLayout layout =
        ViewportGeometry::layout({0, 0}, {0, -5}, 0.055, NormalizedPoint::center, 1, 0);
    EXPECT_EQ(layout,
              ViewportGeometry::layout({2, 2}, {2, 2}, 0.055, NormalizedPoint::center, 1, 0));
    EXPECT_GT(layout.cardRectCanvasPixels.width, 0);
    EXPECT_TRUE(std::isfinite(layout.pixelScale));
    EXPECT_EQ(layout.sourceCropNormalized, NormalizedRect::full);
}

TEST(ViewportGeometry, BiasMovesTheCardDownWithinTheRoomUnderTheHeightLimit) {
    const ViewportCardLayout centred = portraitLayout(1);
    const ViewportCardLayout biased = portraitLayout(1, NormalizedPoint::center, 1);
    const double freeRoom = 1267.2 - centred.cardRectCanvasPixels.height;
    EXPECT_NEAR(biased.cardRectCanvasPixels.y - centred.cardRectCanvasPixels.y, freeRoom / 2, 1e-9);
    // A bias far beyond 1 still keeps the card off the bottom margin.
    const ViewportCardLayout extreme = portraitLayout(1, NormalizedPoint::center, 50);
    EXPECT_NEAR(extreme.cardRectCanvasPixels.y + extreme.cardRectCanvasPixels.height, 1920 - 59.4,
                1e-9);
}

TEST(ViewportGeometry, CanvasPointMapsCropCornersOntoTheCard) {
    const ViewportCardLayout layout = portraitLayout(2, {0.5, 0.5});
    const NormalizedRect& crop = layout.sourceCropNormalized;
    const PixelRect& card = layout.cardRectCanvasPixels;

    const CardCanvasPoint corner = layout.canvasPoint(crop.x, crop.y);
    EXPECT_TRUE(corner.isInsideCard);
    EXPECT_DOUBLE_EQ(corner.point.x, card.x);
    EXPECT_DOUBLE_EQ(corner.point.y, card.y);

    const CardCanvasPoint far = layout.canvasPoint(crop.x + crop.width, crop.y + crop.height);
    EXPECT_TRUE(far.isInsideCard);
    EXPECT_DOUBLE_EQ(far.point.x, card.x + card.width);

    const CardCanvasPoint left = layout.canvasPoint(crop.x - 0.1, 0.5);
    EXPECT_FALSE(left.isInsideCard);
    EXPECT_LT(left.point.x, card.x);
}

TEST(ViewportGeometry, CanvasPointOfAnEmptyCropIsTheCardCentre) {
    ViewportCardLayout layout;
    layout.cardRectCanvasPixels = {10, 20, 100, 50};
    layout.sourceCropNormalized = {0, 0, 0, 1};
    const CardCanvasPoint point = layout.canvasPoint(0.3, 0.3);
    EXPECT_FALSE(point.isInsideCard);
    EXPECT_EQ(point.point, (PixelPoint{60, 45}));
}

TEST(ViewportGeometry, BottomUpConversionsFlipAgainstTheCanvasHeight) {
    EXPECT_EQ(ViewportGeometry::coreImageRect({10, 20, 100, 50}, 1000),
              (PixelRect{10, 930, 100, 50}));
    // A negative size describes the same area.
    EXPECT_EQ(ViewportGeometry::coreImageRect({110, 70, -100, -50}, 1000),
              (PixelRect{10, 930, 100, 50}));
    EXPECT_EQ(ViewportGeometry::coreImagePoint(10, 20, 1000), (PixelPoint{10, 980}));
}

}  // namespace
}  // namespace clipvane
