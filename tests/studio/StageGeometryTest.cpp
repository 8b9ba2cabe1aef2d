#include "Clipvane/Studio/StageGeometry.hpp"
#include "Compositor/CompositorRenderSettings.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace clipvane {
namespace {

using StageGeometry::CardSize;

TEST(StageGeometry, CardIsTheLargestOfItsAspectInsideTheStage) {
    struct Case {
        double width, height, aspect;
        CardSize expected;
    };
    const Case cases[] = {
        // Tall canvas in a wide stage: height-bound.
        {840, 534, 0.5625, {0.5625 * 500, 500}},
        // Landscape canvas in a narrow stage: width-bound.
        {440, 600, 16.0 / 9.0, {400, 400 / (16.0 / 9.0)}},
        // A tiny stage still gets a card whose longer side is 120.
        {160, 154, 0.5625, {0.5625 * 120, 120}},
        {100, 100, 16.0 / 9.0, {120, 120 / (16.0 / 9.0)}},
        // Aspects below 0.2 draw at 0.2.
        {840, 534, 0.05, {0.2 * 500, 500}},
        // A broken stage size falls back to the floor instead of a broken card.
        {NAN, NAN, 0.75, {0.75 * 120, 120}},
    };
    for (const Case& c : cases) {
        const CardSize card = StageGeometry::cardSize(c.width, c.height, c.aspect);
        EXPECT_NEAR(card.width, c.expected.width, 1e-9) << c.width << "x" << c.height;
        EXPECT_NEAR(card.height, c.expected.height, 1e-9) << c.width << "x" << c.height;
    }
}

TEST(StageGeometry, DraggingByTheCardWidthMovesTheAnchorByTheCrop) {
    const PixelSize canvas = pixelSize(CanvasAspectPreset::vertical9x16);
    const ViewportCardLayout layout = ViewportGeometry::layout(
        {1920, 1080}, canvas, 0.08, {0.5, 0.5}, 2.0,
        CompositorRenderSettings::defaultVerticalCenterBias(CanvasAspectPreset::vertical9x16));
    const CardSize card{270, 480};
    ASSERT_LT(layout.sourceCropNormalized.width, 1.0);
    // The card's on-stage width: its canvas width times stage points per canvas pixel.
    const double onStageWidth = layout.cardRectCanvasPixels.width * card.width / canvas.width;
    const NormalizedPoint start{0.5, 0.5};
    const NormalizedPoint moved =
        StageGeometry::dragAnchor(layout, start, canvas, card, onStageWidth * 0.1, 0);
    EXPECT_NEAR(moved.x, 0.5 - 0.1 * layout.sourceCropNormalized.width, 1e-9);
    EXPECT_NEAR(moved.y, 0.5, 1e-12);
    // Never beyond half the crop from either edge, whatever the drag.
    const double half = 0.5 * layout.sourceCropNormalized.width;
    EXPECT_DOUBLE_EQ(StageGeometry::dragAnchor(layout, start, canvas, card, 1e6, 0).x, half);
    EXPECT_DOUBLE_EQ(StageGeometry::dragAnchor(layout, start, canvas, card, -1e6, 0).x, 1 - half);
    // A crop covering the whole axis keeps that axis centred.
    if (layout.sourceCropNormalized.height >= 1.0) {
        EXPECT_DOUBLE_EQ(StageGeometry::dragAnchor(layout, start, canvas, card, 0, 300).y, 0.5);
    }
}

TEST(StageGeometry, GuideOnA270By480Canvas) {
    const auto m = StageGeometry::guideMetrics(SafeAreaOverlayPreset::douyinTikTok, 270, 480);
    EXPECT_NEAR(m.topHeight, 52.8, 1e-9);
    EXPECT_NEAR(m.bottomHeight, 105.6, 1e-9);
    EXPECT_NEAR(m.rightWidth, 43.2, 1e-9);
    EXPECT_NEAR(m.tabsFontSize, 9.72, 1e-9);
    EXPECT_NEAR(m.captionFontSize, 8, 1e-9);
    EXPECT_NEAR(m.firstBarWidth, 86.4, 1e-9);
    EXPECT_NEAR(m.firstBarHeight, 6, 1e-9);
    EXPECT_NEAR(m.secondBarWidth, 167.4, 1e-9);
    EXPECT_NEAR(m.secondBarHeight, 5, 1e-9);
    EXPECT_TRUE(m.hasActionColumn);
    EXPECT_NEAR(m.circleDiameter, 22.464, 1e-9);
    EXPECT_NEAR(m.symbolSize, 10.368, 1e-9);
    EXPECT_NEAR(m.columnSpacing, 10.56, 1e-9);
    EXPECT_NEAR(m.trailingPadding, 6.048, 1e-9);
    EXPECT_NEAR(m.lowestCircleBottomInset, 115.6, 1e-9);
    EXPECT_NEAR(m.labelTop, 58.8, 1e-9);
}

TEST(StageGeometry, ActionColumnOnlyForTikTokWithRoom) {
    // 8 points or less of right band: no column.
    EXPECT_FALSE(
        StageGeometry::guideMetrics(SafeAreaOverlayPreset::douyinTikTok, 50, 480).hasActionColumn);
    EXPECT_FALSE(
        StageGeometry::guideMetrics(SafeAreaOverlayPreset::xiaohongshu, 2000, 480).hasActionColumn);
    const auto m = StageGeometry::guideMetrics(SafeAreaOverlayPreset::xiaohongshu, 270, 480);
    EXPECT_NEAR(m.topHeight, 0.09 * 480, 1e-9);
    EXPECT_NEAR(m.bottomHeight, 0.17 * 480, 1e-9);
    EXPECT_NEAR(m.rightWidth, 0.04 * 270, 1e-9);
}

}  // namespace
}  // namespace clipvane
