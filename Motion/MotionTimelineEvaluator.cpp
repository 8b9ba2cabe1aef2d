#include "Motion/MotionTimelineEvaluator.hpp"

#include "ClipvaneModels/ShortestDuration.hpp"
#include "Motion/MotionMath.hpp"
#include "Motion/ViewportGeometry.hpp"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <utility>

namespace clipvane {

using MotionMath::clampTo;
using MotionMath::lerp;
using MotionMath::maxOf;
using MotionMath::minOf;

namespace {

constexpr double shortcutBadgeSeconds = 1.25;
constexpr double typedBadgeSeconds = 0.95;
// A typed key joins the badge on screen only while that badge is young and not about to leave.
constexpr double typedJoinWindow = 1.2;
constexpr double typedJoinBeforeEnd = 0.55;
constexpr long long typedLabelJoinLimit = 13;
constexpr double badgeFadeIn = 0.1;
constexpr double badgeFadeOut = 0.24;
constexpr double badgeStartScale = 0.86;
constexpr double badgeScaleGrowth = 0.14;

// User-perceived characters, so that an emoji or a letter with combining marks counts once.
long long graphemeCount(const std::string& text) {
    const QString string = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    long long count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

}  // namespace

PanOffset CameraFraming::maxPanOffset(double zoom) const {
    const ViewportCardLayout layout = ViewportGeometry::layout(
        sourceSize, canvasSize, paddingFraction, NormalizedPoint::center, maxOf(zoom, 1), 0);
    return {maxOf((1 - layout.sourceCropNormalized.width) / 2, 0),
            maxOf((1 - layout.sourceCropNormalized.height) / 2, 0)};
}

PanOffset MotionTimelineEvaluator::maxPanOffset(const std::optional<CameraFraming>& framing,
                                                double zoom) {
    if (framing) return framing->maxPanOffset(zoom);
    const double room = maxOf((1 - 1 / maxOf(zoom, 1)) / 2, 0);
    return {room, room};
}

MotionTimelineEvaluator::MotionTimelineEvaluator(const RecordedEventTrack& track,
                                                 std::vector<CameraSegment> segments,
                                                 MotionStylePreset motionStyle,
                                                 KeystrokePillMode keystrokePillMode,
                                                 std::optional<CameraFraming> framing,
                                                 double duration)
    : segments_(std::move(segments)),
      motionStyle_(motionStyle),
      keystrokePillMode_(keystrokePillMode),
      framing_(std::move(framing)) {
    std::stable_sort(
        segments_.begin(), segments_.end(),
        [](const CameraSegment& a, const CameraSegment& b) { return a.startTime < b.startTime; });
    for (const ClickEvent& click : track.clicks) {
        if (click.phase == ClickPhase::down) clickDowns_.push_back(click);
    }
    std::stable_sort(
        clickDowns_.begin(), clickDowns_.end(),
        [](const ClickEvent& a, const ClickEvent& b) { return a.timestamp < b.timestamp; });
    duration_ = clampedDuration(duration);
    keystrokeWindows_ = keystrokeDisplayWindows(track.keystrokes, keystrokePillMode_);
    bakedSamples_ = bakeSamples(track.pointerSamples, track.clicks, segments_, motionStyle_,
                                framing_, duration_, dt_);
}

std::vector<KeystrokeDisplayWindow> MotionTimelineEvaluator::keystrokeDisplayWindows(
    const std::vector<KeystrokeEvent>& keystrokes, KeystrokePillMode mode) {
    if (mode == KeystrokePillMode::off) return {};
    std::vector<const KeystrokeEvent*> kept;
    kept.reserve(keystrokes.size());
    for (const KeystrokeEvent& key : keystrokes) {
        if (mode == KeystrokePillMode::all || key.isShortcut) kept.push_back(&key);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const KeystrokeEvent* a, const KeystrokeEvent* b) {
                         return a->timestamp < b->timestamp;
                     });

    std::vector<KeystrokeDisplayWindow> windows;
    for (const KeystrokeEvent* key : kept) {
        const double t = key->timestamp;
        if (key->isShortcut) {
            windows.push_back({t, t + shortcutBadgeSeconds, key->displayLabel, true});
            continue;
        }
        if (!windows.empty()) {
            KeystrokeDisplayWindow& last = windows.back();
            if (!last.isShortcut && t - last.startTime <= typedJoinWindow &&
                t <= last.endTime - typedJoinBeforeEnd &&
                graphemeCount(last.label) <= typedLabelJoinLimit) {
                last.label += key->displayLabel == "Space" ? std::string(" ") : key->displayLabel;
                last.endTime = t + typedBadgeSeconds;
                continue;
            }
        }
        windows.push_back({t, t + typedBadgeSeconds, key->displayLabel, false});
    }
    return windows;
}

std::vector<ClickRippleState> MotionTimelineEvaluator::activeRipples(double time) const {
    // Click-downs are sorted, so those whose ripple has ended form a prefix and those still to
    // come a suffix; what lies between is running.
    auto first = std::partition_point(
        clickDowns_.begin(), clickDowns_.end(),
        [time](const ClickEvent& click) { return !(time - click.timestamp <= rippleDuration); });
    const auto last =
        std::partition_point(first, clickDowns_.end(),
                             [time](const ClickEvent& click) { return !(click.timestamp > time); });
    if (last - first > static_cast<std::ptrdiff_t>(maxRipplesPerFrame)) {
        first = last - static_cast<std::ptrdiff_t>(maxRipplesPerFrame);
    }
    std::vector<ClickRippleState> ripples;
    ripples.reserve(static_cast<std::size_t>(last - first));
    for (auto it = first; it != last; ++it) {
        const double age = time - it->timestamp;
        if (age <= rippleDuration) {
            ripples.push_back({it->position, clampTo(age / rippleDuration, 0, 1), it->button});
        }
    }
    return ripples;
}

std::optional<KeystrokePillState> MotionTimelineEvaluator::activePill(double time) const {
    for (auto it = keystrokeWindows_.rbegin(); it != keystrokeWindows_.rend(); ++it) {
        if (!(it->startTime <= time && time <= it->endTime)) continue;
        const double age = time - it->startTime;
        KeystrokePillState pill{it->label, it->isShortcut, 1, 1};
        if (age < badgeFadeIn) {
            pill.opacity = age / badgeFadeIn;
            pill.scale = badgeStartScale + badgeScaleGrowth * age / badgeFadeIn;
        } else {
            const double remaining = it->endTime - time;
            pill.opacity = remaining < badgeFadeOut ? maxOf(0, remaining / badgeFadeOut) : 1;
        }
        return pill;
    }
    return std::nullopt;
}

CameraFrameState MotionTimelineEvaluator::frameState(double time) const {
    // A NaN time would otherwise become a sample index; it is answered as the start.
    const double t = std::isnan(time) ? 0.0 : clampTo(time, 0, duration_);
    if (bakedSamples_.empty()) return CameraFrameState::neutral(t);

    const double lastIndex = static_cast<double>(bakedSamples_.size() - 1);
    const double scaled = sampleRate * t;
    // Limited while still a Double: times beyond the baked length hold the last sample.
    const double index = clampTo(std::floor(scaled), 0, lastIndex);
    const std::size_t i = static_cast<std::size_t>(index);
    const std::size_t j = std::min(i + 1, bakedSamples_.size() - 1);
    const double f = clampTo(scaled - index, 0, 1);
    const BakedSample& a = bakedSamples_[i];
    const BakedSample& b = bakedSamples_[j];

    CameraFrameState state;
    state.timestamp = t;
    state.viewportCenter = {clampTo(lerp(a.cameraX, b.cameraX, f), 0, 1),
                            clampTo(lerp(a.cameraY, b.cameraY, f), 0, 1)};
    state.zoomScale = maxOf(lerp(a.zoom, b.zoom, f), 1);
    state.cursorPosition = {clampTo(lerp(a.cursorX, b.cursorX, f), 0, 1),
                            clampTo(lerp(a.cursorY, b.cursorY, f), 0, 1)};
    state.cursorVisible = a.cursorVisible || b.cursorVisible;
    state.cursorScale = lerp(a.cursorScale, b.cursorScale, f);
    state.cursorTiltRadians = lerp(a.cursorTiltRadians, b.cursorTiltRadians, f);
    state.activeClickRipples = activeRipples(t);
    state.activeKeystrokePill = activePill(t);
    return state;
}

}  // namespace clipvane
