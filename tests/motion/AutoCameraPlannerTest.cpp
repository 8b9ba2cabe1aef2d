#include "Motion/AutoCameraPlanner.hpp"
#include "motion/MotionTestSupport.hpp"

#include <gtest/gtest.h>

#include <set>

namespace clipvane {
namespace {

using motiontest::click;
using motiontest::key;
using motiontest::kFocus;
using motiontest::kOverview;
using motiontest::pointer;
using motiontest::scroll;

struct Expected {
    double start;
    double end;
    CameraMode mode;
};

void expectSegments(const std::vector<CameraSegment>& actual,
                    const std::vector<Expected>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i].startTime, expected[i].start, 1e-12);
        EXPECT_NEAR(actual[i].endTime, expected[i].end, 1e-12);
        EXPECT_EQ(actual[i].mode, expected[i].mode);
        EXPECT_FALSE(actual[i].isUserEdited);
        EXPECT_FALSE(actual[i].lockAnchorPoint);
        if (expected[i].mode == CameraMode::overview) {
            EXPECT_EQ(actual[i].targetZoom, 1.0);
            EXPECT_FALSE(actual[i].anchorPoint.has_value());
        }
    }
}

TEST(AutoCameraPlanner, PresetsPerCanvas) {
    using P = AutoCameraPlanner::Options;
    EXPECT_EQ(AutoCameraPlanner::presetOptions(CanvasAspectPreset::vertical9x16),
              (P{2.3, 0.35, 0.9, 1.6, 1.1, 2.25}));
    EXPECT_EQ(AutoCameraPlanner::presetOptions(CanvasAspectPreset::xiaohongshu3x4),
              (P{2.1, 0.35, 0.85, 1.6, 1.1, 1.9}));
    EXPECT_EQ(AutoCameraPlanner::presetOptions(CanvasAspectPreset::landscape16x9),
              (P{1.8, 0.32, 0.8, 1.5, 1.0, 1.75}));
    EXPECT_EQ(AutoCameraPlanner::presetOptions(CanvasAspectPreset::landscape16x9_4K),
              AutoCameraPlanner::presetOptions(CanvasAspectPreset::landscape16x9));
}

TEST(AutoCameraPlanner, TooShortOrUnknownDurationGivesOneShortOverview) {
    RecordedEventTrack track;
    track.clicks = {click(0.01, {0.2, 0.2})};
    for (double duration : {0.03, 0.05, -4.0, std::nan("")}) {
        SCOPED_TRACE(duration);
        expectSegments(AutoCameraPlanner::plan(track, CanvasAspectPreset::vertical9x16,
                                               std::nullopt, duration),
                       {{0, 0.05, kOverview}});
    }
}

TEST(AutoCameraPlanner, WithoutAnchorsOnlyTallCanvasesZoomOnAMovingPointer) {
    RecordedEventTrack track;
    track.pointerSamples = {pointer(0, {0.1, 0.1}), pointer(3, {0.9, 0.9})};
    const auto tall =
        AutoCameraPlanner::plan(track, CanvasAspectPreset::vertical9x16, std::nullopt, 12);
    expectSegments(tall, {{0, 12, kFocus}});
    EXPECT_EQ(tall[0].targetZoom, 1.75);
    EXPECT_FALSE(tall[0].anchorPoint.has_value());

    const auto feed =
        AutoCameraPlanner::plan(track, CanvasAspectPreset::xiaohongshu3x4, std::nullopt, 12);
    EXPECT_EQ(feed[0].targetZoom, 1.75);

    expectSegments(
        AutoCameraPlanner::plan(track, CanvasAspectPreset::landscape16x9, std::nullopt, 12),
        {{0, 12, kOverview}});
    expectSegments(AutoCameraPlanner::plan({}, CanvasAspectPreset::vertical9x16, std::nullopt, 12),
                   {{0, 12, kOverview}});
}

TEST(AutoCameraPlanner, SingleClickInLandscape) {
    RecordedEventTrack track;
    track.clicks = {click(5.0, {0.3, 0.7}), click(5.1, {0.3, 0.7}, ClickPhase::up)};
    const auto segments =
        AutoCameraPlanner::plan(track, CanvasAspectPreset::landscape16x9, std::nullopt, 20);
    expectSegments(segments, {{0, 4.68, kOverview}, {4.68, 5.8, kFocus}, {5.8, 20, kOverview}});
    EXPECT_EQ(segments[1].targetZoom, 1.75);
    EXPECT_EQ(segments[1].anchorPoint, (NormalizedPoint{0.3, 0.7}));
    // Every segment is a new identity.
    std::set<QString> ids;
    for (const auto& s : segments) ids.insert(s.id.toString());
    EXPECT_EQ(ids.size(), segments.size());
}

TEST(AutoCameraPlanner, EarlyClickStartsTheFocusAtZero) {
    RecordedEventTrack track;
    track.clicks = {click(0.6, {0.5, 0.5})};
    const auto segments =
        AutoCameraPlanner::plan(track, CanvasAspectPreset::vertical9x16, std::nullopt, 10);
    expectSegments(segments, {{0, 1.5, kFocus}, {1.5, 10, kOverview}});
}

TEST(AutoCameraPlanner, NearbyClicksFormOneFocusAnchoredAtTheirMean) {
    RecordedEventTrack track;
    track.clicks = {click(2.0, {0.2, 0.4}), click(5.0, {0.6, 0.8})};
    const auto segments =
        AutoCameraPlanner::plan(track, CanvasAspectPreset::vertical9x16, std::nullopt, 20);
    expectSegments(segments, {{0, 1.65, kOverview}, {1.65, 5.9, kFocus}, {5.9, 20, kOverview}});
    ASSERT_TRUE(segments[1].anchorPoint.has_value());
    EXPECT_NEAR(segments[1].anchorPoint->x, 0.4, 1e-12);
    EXPECT_NEAR(segments[1].anchorPoint->y, 0.6, 1e-12);
    EXPECT_EQ(segments[1].targetZoom, 2.25);
}

TEST(AutoCameraPlanner, ClustersCloserThanTheOverviewGapMerge) {
    // Two clicks whose 1.0 s long clusters lie 1.4 s or 1.55 s apart.
    AutoCameraPlanner::Options options{0.5, 0.0, 1.0, 1.5, 1.0, 2.0};
    const auto planFor = [&](double gap) {
        RecordedEventTrack track;
        track.clicks = {click(2.0, {0.5, 0.5}), click(3.0 + gap, {0.5, 0.5})};
        return AutoCameraPlanner::plan(track, CanvasAspectPreset::landscape16x9, options, 20);
    };
    expectSegments(planFor(1.4), {{0, 2, kOverview}, {2, 5.4, kFocus}, {5.4, 20, kOverview}});
    expectSegments(planFor(1.55), {{0, 2, kOverview},
                                   {2, 3, kFocus},
                                   {3, 4.55, kOverview},
                                   {4.55, 5.55, kFocus},
                                   {5.55, 20, kOverview}});
}

TEST(AutoCameraPlanner, ShortClusterIsLengthenedAndShortTailJoinsTheFocus) {
    AutoCameraPlanner::Options options{0.5, 0.1, 0.1, 1.5, 1.0, 2.0};
    RecordedEventTrack track;
    track.clicks = {click(5.0, {0.5, 0.5})};
    // The 0.2 s padded span grows to 1.0 s: 4.9...5.9.
    expectSegments(AutoCameraPlanner::plan(track, CanvasAspectPreset::landscape16x9, options, 20),
                   {{0, 4.9, kOverview}, {4.9, 5.9, kFocus}, {5.9, 20, kOverview}});
    // Ending 0.3 s before the recording's end, the focus runs to the end instead.
    expectSegments(AutoCameraPlanner::plan(track, CanvasAspectPreset::landscape16x9, options, 6.2),
                   {{0, 4.9, kOverview}, {4.9, 6.2, kFocus}});
}

TEST(AutoCameraPlanner, ScrollsAreUsedOnlyWithoutClicksAndAreThinned) {
    RecordedEventTrack track;
    track.scrolls = {scroll(1.0, {0.1, 0.1}), scroll(1.5, {0.9, 0.9}), scroll(1.9, {0.3, 0.5}),
                     scroll(2.6, {0.9, 0.9})};
    const auto segments =
        AutoCameraPlanner::plan(track, CanvasAspectPreset::landscape16x9, std::nullopt, 20);
    ASSERT_EQ(segments.size(), 3u);
    // Anchors at 1.0 and 1.9 only.
    EXPECT_NEAR(segments[1].anchorPoint->x, 0.2, 1e-12);
    EXPECT_NEAR(segments[1].anchorPoint->y, 0.3, 1e-12);
    EXPECT_NEAR(segments[1].startTime, 0.68, 1e-12);
    EXPECT_NEAR(segments[1].endTime, 2.7, 1e-12);

    track.clicks = {click(10.0, {0.7, 0.7})};
    const auto withClick =
        AutoCameraPlanner::plan(track, CanvasAspectPreset::landscape16x9, std::nullopt, 20);
    ASSERT_EQ(withClick.size(), 3u);
    EXPECT_EQ(withClick[1].anchorPoint, (NormalizedPoint{0.7, 0.7}));
}

TEST(AutoCameraPlanner, ShortcutsAreAnchoredAtThePointer) {
    RecordedEventTrack track;
    track.keystrokes = {key(5.0, "⌘C", true), key(9.0, "a", false)};
    const auto centred =
        AutoCameraPlanner::plan(track, CanvasAspectPreset::landscape16x9, std::nullopt, 20);
    ASSERT_EQ(centred.size(), 3u);
    EXPECT_EQ(centred[1].anchorPoint, NormalizedPoint::center);

    track.pointerSamples = {pointer(4.0, {0.2, 0.2}), pointer(6.0, {0.6, 0.4})};
    const auto atPointer =
        AutoCameraPlanner::plan(track, CanvasAspectPreset::landscape16x9, std::nullopt, 20);
    ASSERT_EQ(atPointer.size(), 3u);
    EXPECT_NEAR(atPointer[1].anchorPoint->x, 0.4, 1e-12);
    EXPECT_NEAR(atPointer[1].anchorPoint->y, 0.3, 1e-12);
}

TEST(AutoCameraPlanner, ReleasesAndEventsOutsideTheRecordingAreNoAnchors) {
    RecordedEventTrack track;
    track.pointerSamples = {pointer(0, {0.5, 0.5})};
    track.clicks = {click(5.0, {0.2, 0.2}, ClickPhase::up), click(25.0, {0.2, 0.2}),
                    click(-1.0, {0.2, 0.2})};
    expectSegments(
        AutoCameraPlanner::plan(track, CanvasAspectPreset::landscape16x9, std::nullopt, 20),
        {{0, 20, kOverview}});
}

TEST(AutoCameraPlanner, PlanCoversTheRecordingWithoutGaps) {
    RecordedEventTrack track;
    for (int i = 0; i < 40; ++i) {
        track.clicks.push_back(click(0.3 + i * 1.7 + (i % 3) * 0.9, {0.1 * (i % 10), 0.5}));
    }
    for (CanvasAspectPreset canvas :
         {CanvasAspectPreset::vertical9x16, CanvasAspectPreset::landscape16x9}) {
        const auto segments = AutoCameraPlanner::plan(track, canvas, std::nullopt, 80);
        ASSERT_FALSE(segments.empty());
        EXPECT_EQ(segments.front().startTime, 0);
        EXPECT_EQ(segments.back().endTime, 80);
        for (std::size_t i = 1; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].startTime, segments[i - 1].endTime);
            EXPECT_NE(segments[i].mode, segments[i - 1].mode);
            EXPECT_GT(segments[i].endTime, segments[i].startTime);
        }
    }
}

}  // namespace
}  // namespace clipvane
