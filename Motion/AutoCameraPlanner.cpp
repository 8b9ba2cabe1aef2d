#include "Motion/AutoCameraPlanner.hpp"

#include "ClipvaneModels/ShortestDuration.hpp"
#include "Motion/MotionMath.hpp"

#include <algorithm>
#include <cstddef>

namespace clipvane::AutoCameraPlanner {

using MotionMath::clampTo;
using MotionMath::maxOf;
using MotionMath::minOf;

namespace {

// Overview stretches shorter than this would only flicker between two zooms.
constexpr double minimumOverviewStretch = 0.45;
constexpr double minimumFocusStretch = 0.1;
constexpr double minimumTailOverview = 0.35;
constexpr double minimumScrollSpacing = 0.8;
constexpr double fallbackZoomLimit = 1.75;

struct AttentionAnchor {
    double timestamp = 0;
    NormalizedPoint position;
};

struct RawInterval {
    double start = 0;
    double end = 0;
    std::vector<AttentionAnchor> anchors;
};

CameraSegment makeSegment(double start, double end, CameraMode mode, double zoom,
                          std::optional<NormalizedPoint> anchor) {
    CameraSegment segment;
    segment.id = QUuid::createUuid();
    segment.startTime = start;
    segment.endTime = end;
    segment.mode = mode;
    segment.targetZoom = zoom;
    segment.anchorPoint = anchor;
    segment.isUserEdited = false;
    segment.lockAnchorPoint = false;
    return segment;
}

CameraSegment overview(double start, double end) {
    return makeSegment(start, end, CameraMode::overview, 1.0, std::nullopt);
}

bool isWithin(double time, double duration) {
    return time >= 0 && time <= duration;
}

// Where the pointer was at a time, interpolated between the recorded samples around it.
std::optional<NormalizedPoint> pointerPosition(const std::vector<PointerSample>& samples,
                                               double time) {
    if (samples.empty()) return std::nullopt;
    if (time <= samples.front().timestamp) return samples.front().position;
    if (time >= samples.back().timestamp) return samples.back().position;
    std::size_t lo = 0;
    std::size_t hi = samples.size() - 1;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (samples[mid].timestamp <= time) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const PointerSample& a = samples[lo];
    const PointerSample& b = samples[hi];
    const double span = b.timestamp - a.timestamp;
    if (!(span > 1e-6)) return a.position;
    const double f = (time - a.timestamp) / span;
    return NormalizedPoint{MotionMath::lerp(a.position.x, b.position.x, f),
                           MotionMath::lerp(a.position.y, b.position.y, f)};
}

std::vector<AttentionAnchor> collectAttentionAnchors(
    const std::vector<PointerSample>& pointerSamples, const std::vector<ClickEvent>& clicks,
    const std::vector<ScrollEvent>& scrolls, const std::vector<KeystrokeEvent>& keystrokes,
    double duration) {
    std::vector<AttentionAnchor> anchors;
    for (const ClickEvent& click : clicks) {
        if (click.phase == ClickPhase::down && isWithin(click.timestamp, duration)) {
            anchors.push_back({click.timestamp, click.position});
        }
    }
    for (const KeystrokeEvent& key : keystrokes) {
        if (key.isShortcut && isWithin(key.timestamp, duration)) {
            anchors.push_back(
                {key.timestamp,
                 pointerPosition(pointerSamples, key.timestamp).value_or(NormalizedPoint::center)});
        }
    }
    // Scrolling only steers the camera when the user neither clicked nor used a shortcut; a
    // long scroll gesture is thinned so it does not pin the zoom to every wheel step.
    if (anchors.empty()) {
        std::optional<double> lastTaken;
        for (const ScrollEvent& scroll : scrolls) {
            if (!isWithin(scroll.timestamp, duration)) continue;
            if (!lastTaken || scroll.timestamp - *lastTaken >= minimumScrollSpacing) {
                anchors.push_back({scroll.timestamp, scroll.position});
                lastTaken = scroll.timestamp;
            }
        }
    }
    std::stable_sort(anchors.begin(), anchors.end(),
                     [](const AttentionAnchor& a, const AttentionAnchor& b) {
                         return a.timestamp < b.timestamp;
                     });
    return anchors;
}

NormalizedPoint meanPosition(const std::vector<AttentionAnchor>& anchors) {
    if (anchors.empty()) return NormalizedPoint::center;
    double sumX = 0;
    double sumY = 0;
    for (const AttentionAnchor& anchor : anchors) {
        sumX += anchor.position.x;
        sumY += anchor.position.y;
    }
    const double count = static_cast<double>(anchors.size());
    return {clampTo(sumX / count, 0, 1), clampTo(sumY / count, 0, 1)};
}

}  // namespace

Options presetOptions(CanvasAspectPreset canvas) {
    switch (canvas) {
        case CanvasAspectPreset::vertical9x16:
            return {2.3, 0.35, 0.9, 1.6, 1.1, 2.25};
        case CanvasAspectPreset::xiaohongshu3x4:
            return {2.1, 0.35, 0.85, 1.6, 1.1, 1.9};
        case CanvasAspectPreset::landscape16x9:
        case CanvasAspectPreset::landscape16x9_4K:
            break;
    }
    return {1.8, 0.32, 0.8, 1.5, 1.0, 1.75};
}

std::vector<CameraSegment> plan(const RecordedEventTrack& track, CanvasAspectPreset canvas,
                                std::optional<Options> options, double duration) {
    if (!(duration > shortestDuration)) {
        return {overview(0, shortestDuration)};
    }
    const Options opts = options.value_or(presetOptions(canvas));

    const std::vector<AttentionAnchor> anchors = collectAttentionAnchors(
        track.pointerSamples, track.clicks, track.scrolls, track.keystrokes, duration);
    if (anchors.empty()) {
        // A portrait canvas shows a landscape recording small, so a pointer that moved is worth
        // a mild zoom even when nothing was clicked.
        if (!track.pointerSamples.empty() && isPortrait(canvas)) {
            return {makeSegment(0, duration, CameraMode::followFocus,
                                minOf(fallbackZoomLimit, opts.focusZoom), std::nullopt)};
        }
        return {overview(0, duration)};
    }

    std::vector<RawInterval> clusters;
    for (const AttentionAnchor& anchor : anchors) {
        const double spanStart = maxOf(0, anchor.timestamp - opts.leadInSeconds);
        const double spanEnd = minOf(duration, anchor.timestamp + opts.holdTailSeconds);
        if (!clusters.empty() && clusters.back().end + opts.clusterMergeGap >= spanStart) {
            RawInterval& previous = clusters.back();
            previous.end = maxOf(previous.end, spanEnd);
            previous.anchors.push_back(anchor);
        } else {
            clusters.push_back({spanStart, spanEnd, {anchor}});
        }
    }

    std::vector<RawInterval> merged;
    for (RawInterval& cluster : clusters) {
        if (cluster.end - cluster.start < opts.minimumFocusDuration) {
            cluster.end = minOf(cluster.start + opts.minimumFocusDuration, duration);
        }
        if (!merged.empty() && cluster.start - merged.back().end < opts.minimumOverviewGap) {
            RawInterval& previous = merged.back();
            previous.end = maxOf(previous.end, cluster.end);
            previous.anchors.insert(previous.anchors.end(), cluster.anchors.begin(),
                                    cluster.anchors.end());
        } else {
            merged.push_back(std::move(cluster));
        }
    }

    std::vector<CameraSegment> segments;
    double cursor = 0;
    for (const RawInterval& cluster : merged) {
        double start = maxOf(cluster.start, cursor);
        if (start - cursor >= minimumOverviewStretch) {
            segments.push_back(overview(cursor, start));
        } else if (start > cursor && !segments.empty()) {
            segments.back().endTime = start;
        }
        if (segments.empty() && start < minimumOverviewStretch) start = 0;
        const double end = maxOf(cluster.end, start + minimumFocusStretch);
        segments.push_back(makeSegment(start, minOf(end, duration), CameraMode::followFocus,
                                       opts.focusZoom, meanPosition(cluster.anchors)));
        cursor = minOf(end, duration);
    }
    if (duration - cursor >= minimumTailOverview) {
        segments.push_back(overview(cursor, duration));
    } else {
        segments.back().endTime = duration;
    }
    return segments;
}

}  // namespace clipvane::AutoCameraPlanner
