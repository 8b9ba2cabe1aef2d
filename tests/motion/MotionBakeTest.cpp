#include "Motion/MotionTimelineEvaluator.hpp"
#include "motion/MotionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace clipvane {
namespace {

using motiontest::click;
using motiontest::pointer;
using motiontest::segment;

constexpr double kDt = 1.0 / 120.0;

std::vector<BakedSample> bake(const std::vector<PointerSample>& pointers,
                              const std::vector<ClickEvent>& clicks,
                              const std::vector<CameraSegment>& segments, double duration,
                              MotionStylePreset style = MotionStylePreset::silky,
                              std::optional<CameraFraming> framing = std::nullopt) {
    return MotionTimelineEvaluator::bakeSamples(pointers, clicks, segments, style, framing,
                                                duration, kDt);
}

// A focus segment with the overview segments around it, as the editor and planner leave them.
std::vector<CameraSegment> focusBetweenOverviews(CameraSegment focus, double duration) {
    return {segment(0, focus.startTime, CameraMode::overview), focus,
            segment(focus.endTime, duration, CameraMode::overview)};
}

std::size_t sampleAt(double seconds) {
    return static_cast<std::size_t>(std::lround(seconds * 120));
}

TEST(MotionBake, SampleCountCoversTheDuration) {
    EXPECT_EQ(bake({}, {}, {}, 0.05).size(), 7u);
    EXPECT_EQ(bake({}, {}, {}, 0).size(), 2u);
    EXPECT_EQ(bake({}, {}, {}, 1.001).size(), 122u);
}

TEST(MotionBake, WithoutPointerOrSegmentsEverythingRestsInTheMiddle) {
    const auto samples = bake({}, {}, {}, 3);
    for (const BakedSample& s : samples) {
        ASSERT_EQ(s, (BakedSample{0.5, 0.5, 1, 0.5, 0.5, false, 1, 0}));
    }
}

TEST(MotionBake, WithoutPointerTheCameraAimsAtTheFocusAnchor) {
    const auto samples =
        bake({}, {},
             focusBetweenOverviews(
                 segment(1, 9, CameraMode::followFocus, 2, NormalizedPoint{0.7, 0.35}), 12),
             12);
    const BakedSample& inside = samples[sampleAt(8)];
    EXPECT_NEAR(inside.cameraX, 0.7, 1e-3);
    EXPECT_NEAR(inside.cameraY, 0.35, 1e-3);
    EXPECT_NEAR(inside.zoom, 2, 1e-3);
    EXPECT_EQ(inside.cursorX, 0.5);
    EXPECT_FALSE(inside.cursorVisible);
    // Back at zoom 1 the camera has no room left and sits in the middle.
    EXPECT_NEAR(samples.back().zoom, 1, 1e-3);
    EXPECT_NEAR(samples.back().cameraX, 0.5, 1e-3);
}

TEST(MotionBake, ZoomTargetSwitchesWhenTheLookAheadReachesTheSegment) {
    const auto samples =
        bake({pointer(0, {0.5, 0.5})}, {},
             focusBetweenOverviews(segment(2, 4, CameraMode::followFocus, 2), 8), 8);
    // Silky reads 24 samples ahead: the zoom starts at sample 216 (1.8 s).
    EXPECT_EQ(samples[215].zoom, 1);
    const double omega = 6.63;
    const double v1 = (omega * omega * (2 - 1)) * kDt;
    const double z1 = 1 + v1 * kDt;
    EXPECT_NEAR(samples[216].zoom, z1, 1e-12);
    const double v2 = v1 + (omega * omega * (2 - z1) - 2.0 * omega * v1) * kDt;
    EXPECT_NEAR(samples[217].zoom, z1 + v2 * kDt, 1e-12);
    EXPECT_GT(samples[456].zoom, 1.9);
    // The target returns to 1 once the look-ahead passes 4 s (sample 457).
    EXPECT_LT(samples[520].zoom, samples[457].zoom);
    EXPECT_NEAR(samples.back().zoom, 1, 1e-3);
}

TEST(MotionBake, StylesDifferInLookAhead) {
    const auto segments = focusBetweenOverviews(segment(2, 4, CameraMode::followFocus, 2), 6);
    const struct {
        MotionStylePreset style;
        std::size_t firstZoomSample;
    } cases[] = {{MotionStylePreset::silky, 216},
                 {MotionStylePreset::snappy, 226},
                 {MotionStylePreset::cinematic, 204}};
    for (const auto& c : cases) {
        const auto samples = bake({}, {}, segments, 6, c.style);
        EXPECT_EQ(samples[c.firstZoomSample - 1].zoom, 1);
        EXPECT_GT(samples[c.firstZoomSample].zoom, 1);
    }
}

TEST(MotionBake, LockedAnchorHoldsTheCameraWhateverThePointerDoes) {
    CameraSegment locked = segment(0, 10, CameraMode::followFocus, 3, NormalizedPoint{0.3, 0.7});
    locked.lockAnchorPoint = true;
    const std::vector<PointerSample> pointers = {pointer(0, {0.9, 0.1}), pointer(5, {0.8, 0.2}),
                                                 pointer(9, {0.95, 0.05})};
    const std::vector<ClickEvent> clicks = {click(3, {0.9, 0.9}), click(6, {0.1, 0.1})};
    const auto samples = bake(pointers, clicks, {locked}, 10);
    for (double t : {4.0, 6.5, 9.5}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(samples[sampleAt(t)].cameraX, 0.3, 1e-3);
        EXPECT_NEAR(samples[sampleAt(t)].cameraY, 0.7, 1e-3);
    }
}

TEST(MotionBake, EnteringAFocusAimsAtAClickThatIsAboutToHappen) {
    const std::vector<PointerSample> pointers = {pointer(0, {0.3, 0.5})};
    const auto focus = focusBetweenOverviews(segment(2, 6, CameraMode::followFocus, 2), 8);
    // Entering at t_la = 2.0 s: a click 0.5 s ahead becomes the target, one 1.0 s ahead does not.
    const auto soon = bake(pointers, {click(2.5, {0.7, 0.5})}, focus, 8);
    const auto later = bake(pointers, {click(3.0, {0.7, 0.5})}, focus, 8);
    EXPECT_GT(soon[sampleAt(2.4)].cameraX, 0.5);
    EXPECT_LT(later[sampleAt(2.4)].cameraX, 0.5);
    // Inside the focus the later click no longer moves the target: the pointer stays put.
    EXPECT_LT(later[sampleAt(3.5)].cameraX, 0.5);
    EXPECT_NEAR(later[sampleAt(5.5)].cameraX, 0.3, 1e-3);
    // After the chosen click, the dead zone lets the target follow the pointer just far enough.
    EXPECT_NEAR(soon[sampleAt(5.5)].cameraX, 0.4, 1e-3);
}

TEST(MotionBake, TargetHoldsWhileThePointerStaysInsideTheDeadZone) {
    const auto focus = focusBetweenOverviews(segment(1, 9, CameraMode::followFocus, 2), 10);
    // Silky's ellipse is 0.4 of half the crop: a radius of 0.1 at zoom 2 without framing.
    const auto small =
        bake({pointer(0, {0.5, 0.5}), pointer(4.99, {0.5, 0.5}), pointer(5, {0.55, 0.5})}, {},
             focus, 10);
    // Until the look-ahead leaves the focus segment, the camera does not move at all.
    for (std::size_t k = 0; k < sampleAt(8.75); ++k) ASSERT_EQ(small[k].cameraX, 0.5) << k;

    const auto large = bake(
        {pointer(0, {0.5, 0.5}), pointer(4.99, {0.5, 0.5}), pointer(5, {0.8, 0.5})}, {}, focus, 10);
    EXPECT_EQ(large[sampleAt(4.5)].cameraX, 0.5);
    EXPECT_NEAR(large[sampleAt(8.5)].cameraX, 0.7, 1e-3);
}

TEST(MotionBake, FramingWithoutVerticalRoomKeepsTheCameraCentredVertically) {
    const CameraFraming framing{{1920, 1080}, {1080, 1920}, 0.055};
    CameraSegment focus = segment(1, 9, CameraMode::followFocus, 2, NormalizedPoint{0.9, 0.9});
    focus.lockAnchorPoint = true;
    const auto samples =
        bake({pointer(0, {0.9, 0.9})}, {}, {focus}, 10, MotionStylePreset::silky, framing);
    for (const BakedSample& s : samples) ASSERT_EQ(s.cameraY, 0.5);
    EXPECT_NEAR(samples[sampleAt(8)].cameraX, 0.75, 1e-3);
}

TEST(MotionBake, HoldingAButtonSquashesThePointer) {
    const auto held = bake({pointer(0, {0.5, 0.5})},
                           {click(1, {0.5, 0.5}), click(3, {0.5, 0.5}, ClickPhase::up)}, {}, 5);
    EXPECT_EQ(held[sampleAt(0.9)].cursorScale, 1);
    EXPECT_NEAR(held[sampleAt(2.9)].cursorScale, 0.84, 1e-4);
    EXPECT_NEAR(held[sampleAt(4.9)].cursorScale, 1, 1e-4);

    // At equal times the later event in recorded order wins.
    const auto released =
        bake({}, {click(1, {0.5, 0.5}), click(1, {0.5, 0.5}, ClickPhase::up)}, {}, 3);
    for (const BakedSample& s : released) ASSERT_EQ(s.cursorScale, 1);
    const auto pressed =
        bake({}, {click(1, {0.5, 0.5}, ClickPhase::up), click(1, {0.5, 0.5})}, {}, 3);
    EXPECT_NEAR(pressed.back().cursorScale, 0.84, 1e-3);
}

TEST(MotionBake, PointerSamplesOutOfOrderBakeAsInOrder) {
    const std::vector<PointerSample> ordered = {pointer(0, {0.1, 0.1}), pointer(1, {0.4, 0.2}),
                                                pointer(1, {0.45, 0.25}), pointer(2.5, {0.9, 0.7}),
                                                pointer(4, {0.2, 0.6}, false)};
    std::vector<PointerSample> shuffled = {ordered[3], ordered[1], ordered[4], ordered[0],
                                           ordered[2]};
    const std::vector<CameraSegment> segments = {segment(1.5, 3.5, CameraMode::followFocus, 2.2)};
    EXPECT_EQ(bake(shuffled, {}, segments, 5), bake(ordered, {}, segments, 5));
}

TEST(MotionBake, PointerFollowsTheRawPathAndTiltsWithSpeed) {
    // Two captured-area widths per second to the right, then at rest.
    const auto samples = bake({pointer(0, {0.1, 0.5}), pointer(0.4, {0.9, 0.5})}, {}, {}, 3);
    EXPECT_EQ(samples[sampleAt(0.35)].cursorTiltRadians, 0.14);
    EXPECT_LT(samples[sampleAt(0.35)].cursorX, 0.9);
    EXPECT_NEAR(samples[sampleAt(2.9)].cursorX, 0.9, 1e-6);
    EXPECT_NEAR(samples[sampleAt(2.9)].cursorTiltRadians, 0, 1e-6);
    for (const BakedSample& s : samples) {
        ASSERT_GE(s.cursorTiltRadians, -0.14);
        ASSERT_LE(s.cursorTiltRadians, 0.14);
        ASSERT_GE(s.cursorX, 0);
        ASSERT_LE(s.cursorX, 1);
    }
}

TEST(MotionBake, FiltersCutTheirWindowAtTheEnds) {
    EXPECT_EQ(MotionTimelineEvaluator::movingAverage({1, 2, 3, 4, 5}, 1),
              (std::vector<double>{1.5, 2, 3, 4, 4.5}));
    EXPECT_EQ(MotionTimelineEvaluator::movingAverage({}, 3), std::vector<double>{});
    EXPECT_EQ(MotionTimelineEvaluator::movingAverage({4, 8}, 5), (std::vector<double>{6, 6}));
    const auto filtered = MotionTimelineEvaluator::minThenAverage({5, 1, 5, 5, 5, 0}, 1);
    // Moving minimum {1, 1, 1, 5, 0, 0}, then averaged.
    const std::vector<double> expected = {1, 1, 7.0 / 3, 2, 5.0 / 3, 0};
    ASSERT_EQ(filtered.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(filtered[i], expected[i], 1e-12);
}

TEST(MotionBake, CoarseStepShowsTheBakedLengthIsBounded) {
    const double step = 60;
    const auto samples = MotionTimelineEvaluator::bakeSamples({}, {}, {}, MotionStylePreset::silky,
                                                              std::nullopt, 1e12, step);
    EXPECT_EQ(samples.size(),
              static_cast<std::size_t>(MotionTimelineEvaluator::maxBakedDuration / step) + 1);
    EXPECT_TRUE(MotionTimelineEvaluator::bakeSamples({}, {}, {}, MotionStylePreset::silky,
                                                     std::nullopt, 10, 0)
                    .empty());
}

}  // namespace
}  // namespace clipvane
