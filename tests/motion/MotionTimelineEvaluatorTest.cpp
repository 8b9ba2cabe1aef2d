#include "Motion/MotionTimelineEvaluator.hpp"
#include "motion/MotionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace clipvane {
namespace {

using motiontest::click;
using motiontest::key;
using motiontest::pointer;
using motiontest::segment;

MotionTimelineEvaluator evaluatorFor(const RecordedEventTrack& track,
                                     std::vector<CameraSegment> segments = {}, double duration = 10,
                                     KeystrokePillMode mode = KeystrokePillMode::all,
                                     std::optional<CameraFraming> framing = std::nullopt) {
    return MotionTimelineEvaluator(track, std::move(segments), MotionStylePreset::silky, mode,
                                   framing, duration);
}

RecordedEventTrack movingPointerTrack() {
    RecordedEventTrack track;
    track.pointerSamples = {pointer(0, {0.2, 0.3}), pointer(2, {0.8, 0.6}),
                            pointer(4, {0.4, 0.9}, false), pointer(6, {0.6, 0.1})};
    track.clicks = {click(1.0, {0.3, 0.3}), click(1.2, {0.3, 0.3}, ClickPhase::up)};
    return track;
}

void expectSameMotion(const CameraFrameState& a, const CameraFrameState& b) {
    EXPECT_EQ(a.viewportCenter, b.viewportCenter);
    EXPECT_EQ(a.zoomScale, b.zoomScale);
    EXPECT_EQ(a.cursorPosition, b.cursorPosition);
    EXPECT_EQ(a.cursorVisible, b.cursorVisible);
    EXPECT_EQ(a.cursorScale, b.cursorScale);
    EXPECT_EQ(a.cursorTiltRadians, b.cursorTiltRadians);
}

TEST(MotionTimelineEvaluator, TimesOutsideTheRecordingAreClamped) {
    const auto evaluator =
        evaluatorFor(movingPointerTrack(), {segment(2, 5, CameraMode::followFocus, 2)}, 8);
    EXPECT_EQ(evaluator.frameState(-1), evaluator.frameState(0));
    EXPECT_EQ(evaluator.frameState(13), evaluator.frameState(8));
    EXPECT_EQ(evaluator.frameState(13).timestamp, 8);
    // A NaN time is answered as the start instead of becoming a sample index.
    EXPECT_EQ(evaluator.frameState(std::nan("")), evaluator.frameState(0));
}

TEST(MotionTimelineEvaluator, TimeOnASampleReturnsThatSample) {
    RecordedEventTrack track;
    track.pointerSamples = {pointer(0, {0.2, 0.3}, false), pointer(1.0, {0.6, 0.4}, true)};
    const auto evaluator = evaluatorFor(track, {segment(0.5, 3)}, 4);
    const auto& samples = evaluator.bakedSamples();
    // Sample indices whose time k / 120 gives back k when multiplied by 120.
    for (std::size_t k : {0u, 60u, 100u, 119u, 240u}) {
        SCOPED_TRACE(k);
        const double t = static_cast<double>(k) / 120.0;
        ASSERT_EQ(std::floor(120 * t), static_cast<double>(k));
        const CameraFrameState state = evaluator.frameState(t);
        EXPECT_EQ(state.viewportCenter.x, samples[k].cameraX);
        EXPECT_EQ(state.viewportCenter.y, samples[k].cameraY);
        EXPECT_EQ(state.zoomScale, samples[k].zoom);
        EXPECT_EQ(state.cursorPosition.x, samples[k].cursorX);
        EXPECT_EQ(state.cursorScale, samples[k].cursorScale);
        EXPECT_EQ(state.cursorTiltRadians, samples[k].cursorTiltRadians);
    }
    // Sample 119 is outside the capture area and 120 inside: the frame on 119 shows the pointer.
    EXPECT_FALSE(samples[119].cursorVisible);
    EXPECT_TRUE(samples[120].cursorVisible);
    EXPECT_TRUE(evaluator.frameState(119.0 / 120.0).cursorVisible);
    EXPECT_FALSE(evaluator.frameState(118.0 / 120.0).cursorVisible);
}

TEST(MotionTimelineEvaluator, BetweenSamplesValuesAreInterpolated) {
    const auto evaluator = evaluatorFor(movingPointerTrack(), {segment(1, 5)}, 8);
    const auto& samples = evaluator.bakedSamples();
    const double t = (300 + 0.25) / 120.0;
    const CameraFrameState state = evaluator.frameState(t);
    const double f = 120 * t - 300;
    EXPECT_NEAR(state.zoomScale, samples[300].zoom + (samples[301].zoom - samples[300].zoom) * f,
                1e-12);
    EXPECT_NEAR(state.cursorPosition.x,
                samples[300].cursorX + (samples[301].cursorX - samples[300].cursorX) * f, 1e-12);
}

TEST(MotionTimelineEvaluator, DurationIsRaisedToTheMinimum) {
    for (double duration : {0.0, -3.0, 0.05, std::nan("")}) {
        SCOPED_TRACE(duration);
        const auto evaluator = evaluatorFor({}, {}, duration);
        EXPECT_EQ(evaluator.duration(), 0.05);
        EXPECT_EQ(evaluator.bakedSamples().size(), 7u);
        EXPECT_EQ(evaluator.dt(), 1.0 / 120.0);
    }
    EXPECT_EQ(evaluatorFor({}, {}, 10).bakedSamples().size(), 1201u);
}

TEST(MotionTimelineEvaluator, ClickRipplesRunForTheirDuration) {
    RecordedEventTrack track;
    track.clicks = {click(3.0, {0.4, 0.6}, ClickPhase::down, MouseButton::right),
                    click(3.1, {0.4, 0.6}, ClickPhase::up), click(3.3, {0.5, 0.5})};
    const auto evaluator = evaluatorFor(track);
    EXPECT_TRUE(evaluator.frameState(2.99).activeClickRipples.empty());

    const auto atStart = evaluator.frameState(3.0).activeClickRipples;
    ASSERT_EQ(atStart.size(), 1u);
    EXPECT_EQ(atStart[0], (ClickRippleState{{0.4, 0.6}, 0, MouseButton::right}));

    const auto both = evaluator.activeRipples(3.32);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NEAR(both[0].progress, 0.32 / 0.44, 1e-9);
    EXPECT_EQ(both[0].button, MouseButton::right);
    EXPECT_NEAR(both[1].progress, 0.02 / 0.44, 1e-9);

    EXPECT_NEAR(evaluator.activeRipples(3.22)[0].progress, 0.5, 1e-9);
    EXPECT_NEAR(evaluator.activeRipples(3.44)[0].progress, 1.0, 1e-9);
    const auto late = evaluator.activeRipples(3.45);
    ASSERT_EQ(late.size(), 1u);  // only the second click's ripple is left
    EXPECT_EQ(late[0].position, (NormalizedPoint{0.5, 0.5}));
}

// Thousands of clicks within one ripple's time (a crafted track) still give a frame no more than
// the newest few dozen ripples to draw.
TEST(MotionTimelineEvaluator, RipplesPerFrameAreBoundedToTheNewest) {
    RecordedEventTrack track;
    for (int i = 0; i < 20000; ++i) {
        track.clicks.push_back(click(1.0 + i * 1e-5, {0.5, 0.5}));
    }
    track.clicks.push_back(click(1.3, {0.9, 0.1}, ClickPhase::down, MouseButton::right));
    const auto evaluator = evaluatorFor(track, {}, 3);
    const auto ripples = evaluator.activeRipples(1.35);
    ASSERT_EQ(ripples.size(), MotionTimelineEvaluator::maxRipplesPerFrame);
    // Oldest first, the newest last.
    EXPECT_EQ(ripples.back().position, (NormalizedPoint{0.9, 0.1}));
    EXPECT_EQ(ripples.back().button, MouseButton::right);
    EXPECT_NEAR(ripples.back().progress, 0.05 / 0.44, 1e-9);
    EXPECT_NEAR(ripples.front().progress, (1.35 - (1.0 + 19969 * 1e-5)) / 0.44, 1e-9);
    EXPECT_EQ(evaluator.frameState(1.35).activeClickRipples.size(),
              MotionTimelineEvaluator::maxRipplesPerFrame);
    EXPECT_TRUE(evaluator.activeRipples(0.5).empty());
    EXPECT_EQ(evaluator.activeRipples(1.0).size(), 1u);
}

std::vector<KeystrokeDisplayWindow> windowsFor(const std::vector<KeystrokeEvent>& keys,
                                               KeystrokePillMode mode = KeystrokePillMode::all) {
    return MotionTimelineEvaluator::keystrokeDisplayWindows(keys, mode);
}

TEST(MotionTimelineEvaluator, EachShortcutGetsItsOwnBadgeAndTheLatestWins) {
    RecordedEventTrack track;
    track.keystrokes = {key(1.6, "⌘V", true), key(1.0, "⌘C", true), key(1.3, "⌘X", true)};
    const auto evaluator = evaluatorFor(track);
    ASSERT_EQ(evaluator.keystrokeWindows().size(), 3u);
    EXPECT_EQ(evaluator.keystrokeWindows()[0].label, "⌘C");
    EXPECT_DOUBLE_EQ(evaluator.keystrokeWindows()[0].endTime, 2.25);
    const auto pill = evaluator.frameState(2.0).activeKeystrokePill;
    ASSERT_TRUE(pill.has_value());
    EXPECT_EQ(*pill, (KeystrokePillState{"⌘V", true, 1, 1}));
    EXPECT_FALSE(evaluator.frameState(0.9).activeKeystrokePill.has_value());
    EXPECT_FALSE(evaluator.frameState(2.9).activeKeystrokePill.has_value());
}

TEST(MotionTimelineEvaluator, TypedKeysJoinOneBadgeWhileItIsYoung) {
    const auto hi = windowsFor({key(5.0, "h", false), key(5.25, "i", false), key(5.9, "!", false)});
    ASSERT_EQ(hi.size(), 2u);
    EXPECT_EQ(hi[0], (KeystrokeDisplayWindow{5.0, 6.2, "hi", false}));
    EXPECT_EQ(hi[1].label, "!");

    std::vector<KeystrokeEvent> steady;
    const char* letters[] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 6; ++i) steady.push_back(key(5.0 + 0.25 * i, letters[i], false));
    const auto joined = windowsFor(steady);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].label, "abcde");
    EXPECT_EQ(joined[1].label, "f");
    EXPECT_EQ(joined[1].startTime, 6.25);
}

TEST(MotionTimelineEvaluator, SpaceJoinsAsASpaceButOpensAsItsName) {
    const auto windows = windowsFor({key(1.0, "Space", false), key(1.1, "a", false),
                                     key(1.2, "Space", false), key(1.3, "b", false)});
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].label, "Spacea b");
}

TEST(MotionTimelineEvaluator, ShortcutsInterruptTypedBadges) {
    const auto windows =
        windowsFor({key(1.0, "a", false), key(1.1, "⌘S", true), key(1.2, "b", false)});
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[2].label, "b");
}

TEST(MotionTimelineEvaluator, TypedLabelsStopGrowingAtFourteenCharacters) {
    struct Case {
        const char* name;
        std::string unit;  // one user-perceived character
    };
    for (const Case& c : {Case{"letter", "x"}, Case{"combining accent", "e\u0301"},
                          Case{"family emoji", "👨‍👩‍👧"}, Case{"flag", "🇩🇪"}}) {
        SCOPED_TRACE(c.name);
        std::vector<KeystrokeEvent> keys;
        for (int i = 0; i < 16; ++i) keys.push_back(key(1.0 + 0.05 * i, c.unit, false));
        const auto windows = windowsFor(keys);
        ASSERT_EQ(windows.size(), 2u);
        std::string fourteen;
        for (int i = 0; i < 14; ++i) fourteen += c.unit;
        EXPECT_EQ(windows[0].label, fourteen);
        EXPECT_EQ(windows[1].label, c.unit + c.unit);
    }
}

TEST(MotionTimelineEvaluator, BadgeModesChooseTheKeys) {
    const std::vector<KeystrokeEvent> keys = {key(1.0, "a", false), key(3.0, "⌘C", true)};
    EXPECT_TRUE(windowsFor(keys, KeystrokePillMode::off).empty());
    const auto shortcuts = windowsFor(keys, KeystrokePillMode::shortcutsOnly);
    ASSERT_EQ(shortcuts.size(), 1u);
    EXPECT_EQ(shortcuts[0].label, "⌘C");
    EXPECT_EQ(windowsFor(keys, KeystrokePillMode::all).size(), 2u);

    RecordedEventTrack track;
    track.keystrokes = keys;
    const auto off = evaluatorFor(track, {}, 10, KeystrokePillMode::off);
    for (double t : {1.0, 1.5, 3.0, 3.5}) EXPECT_FALSE(off.frameState(t).activeKeystrokePill);
}

TEST(MotionTimelineEvaluator, BadgesFadeInGrowingAndFadeOut) {
    RecordedEventTrack track;
    track.keystrokes = {key(1.0, "⌘C", true)};
    const auto evaluator = evaluatorFor(track);
    const auto entering = evaluator.activePill(1.05);
    ASSERT_TRUE(entering);
    EXPECT_NEAR(entering->opacity, 0.5, 1e-9);
    EXPECT_NEAR(entering->scale, 0.93, 1e-9);
    EXPECT_EQ(evaluator.activePill(1.0)->opacity, 0);
    EXPECT_EQ(evaluator.activePill(1.0)->scale, 0.86);
    const auto leaving = evaluator.activePill(2.25 - 0.12);
    ASSERT_TRUE(leaving);
    EXPECT_NEAR(leaving->opacity, 0.5, 1e-9);
    EXPECT_EQ(leaving->scale, 1);
    EXPECT_EQ(evaluator.activePill(2.25)->opacity, 0);
}

TEST(MotionTimelineEvaluator, PanRoomWithoutFramingFollowsTheZoom) {
    const auto room = [](double zoom) {
        return MotionTimelineEvaluator::maxPanOffset(std::nullopt, zoom);
    };
    EXPECT_EQ(room(1), (PanOffset{0, 0}));
    EXPECT_EQ(room(0.5), (PanOffset{0, 0}));
    EXPECT_DOUBLE_EQ(room(2).x, 0.25);
    EXPECT_DOUBLE_EQ(room(3).y, 1.0 / 3.0);
}

TEST(MotionTimelineEvaluator, PanRoomWithFramingStaysZeroWhileTheCardGrows) {
    const CameraFraming framing{{1920, 1080}, {1080, 1920}, 0.055};
    const PanOffset two = MotionTimelineEvaluator::maxPanOffset(framing, 2);
    EXPECT_DOUBLE_EQ(two.x, 0.25);
    EXPECT_EQ(two.y, 0);
    EXPECT_EQ(framing.maxPanOffset(2), two);
    const PanOffset three = framing.maxPanOffset(3);
    EXPECT_NEAR(three.y, (1 - 1267.2 / (1080 * 0.500625 * 3)) / 2, 1e-12);
    EXPECT_EQ(framing.maxPanOffset(0.3), (PanOffset{0, 0}));
}

TEST(MotionTimelineEvaluator, SegmentsAreSortedAndOnlyClickDownsKept) {
    RecordedEventTrack track;
    track.clicks = {click(4, {0.1, 0.1}), click(2, {0.2, 0.2}),
                    click(3, {0.2, 0.2}, ClickPhase::up)};
    const auto evaluator =
        evaluatorFor(track, {segment(5, 6), segment(1, 2, CameraMode::overview), segment(3, 4)});
    ASSERT_EQ(evaluator.segments().size(), 3u);
    EXPECT_EQ(evaluator.segments()[0].startTime, 1);
    EXPECT_EQ(evaluator.segments()[2].startTime, 5);
    ASSERT_EQ(evaluator.clickDowns().size(), 2u);
    EXPECT_EQ(evaluator.clickDowns()[0].timestamp, 2);
    EXPECT_EQ(evaluator.clickDowns()[1].timestamp, 4);
}

TEST(MotionTimelineEvaluator, AbsurdDurationIsBakedOnlyUpToTheBoundAndHoldsTheLastSample) {
    const auto track = movingPointerTrack();
    const double absurd = 1e9;
    const auto evaluator = evaluatorFor(track, {segment(2, 5)}, absurd);
    EXPECT_EQ(evaluator.duration(), absurd);
    const std::size_t expectedCount =
        static_cast<std::size_t>(MotionTimelineEvaluator::maxBakedDuration * 120) + 1;
    ASSERT_EQ(evaluator.bakedSamples().size(), expectedCount);

    const CameraFrameState atBound =
        evaluator.frameState(MotionTimelineEvaluator::maxBakedDuration);
    for (double t : {MotionTimelineEvaluator::maxBakedDuration + 1.0, 1e6, absurd, 1e300}) {
        SCOPED_TRACE(t);
        const CameraFrameState later = evaluator.frameState(t);
        EXPECT_EQ(later.timestamp, std::min(t, absurd));
        expectSameMotion(later, atBound);
    }
    const BakedSample& last = evaluator.bakedSamples().back();
    EXPECT_EQ(atBound.cursorPosition, (NormalizedPoint{last.cursorX, last.cursorY}));
}

}  // namespace
}  // namespace clipvane
