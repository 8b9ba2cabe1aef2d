#include "Motion/CameraTimelineEditor.hpp"

#include "Motion/MotionMath.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

namespace clipvane::CameraTimelineEditor {

using MotionMath::clampTo;
using MotionMath::maxOf;
using MotionMath::minOf;

namespace {

constexpr double durationFloor = 0.2;
constexpr double minimumEditedLength = 0.3;
constexpr double snapDistance = 0.08;
constexpr double addedMinimumZoom = 1.2;

double flooredDuration(double duration) {
    return maxOf(duration, durationFloor);
}

CameraSegment overview(double start, double end) {
    CameraSegment segment;
    segment.id = QUuid::createUuid();
    segment.startTime = start;
    segment.endTime = end;
    segment.mode = CameraMode::overview;
    segment.targetZoom = 1.0;
    segment.anchorPoint = std::nullopt;
    segment.isUserEdited = false;
    segment.lockAnchorPoint = false;
    return segment;
}

void sortByStart(std::vector<CameraSegment>& segments) {
    std::stable_sort(
        segments.begin(), segments.end(),
        [](const CameraSegment& a, const CameraSegment& b) { return a.startTime < b.startTime; });
}

// The one way a user's edit changes a focus segment: `edit(segment, previousEnd, nextStart)`
// changes the segment `id` among the normalised focus segments within the room its neighbours
// leave, the segment is marked as edited by the user, and the gaps are filled with overviews
// again. An id that is not among them changes nothing but the normalisation.
template <typename Edit>
std::vector<CameraSegment> editFocusSegment(const QUuid& id,
                                            const std::vector<CameraSegment>& segments,
                                            double duration, Edit edit) {
    const double d = flooredDuration(duration);
    std::vector<CameraSegment> focus = normalizeFocusSegments(segments, d);
    const auto found = std::find_if(focus.begin(), focus.end(),
                                    [&](const CameraSegment& s) { return s.id == id; });
    if (found != focus.end()) {
        const double previousEnd = found != focus.begin() ? std::prev(found)->endTime : 0.0;
        const double nextStart = std::next(found) != focus.end() ? std::next(found)->startTime : d;
        edit(*found, previousEnd, nextStart);
        found->isUserEdited = true;
    }
    return fillWithOverview(focus, d);
}

}  // namespace

std::vector<CameraSegment> normalizeFocusSegments(const std::vector<CameraSegment>& segments,
                                                  double clampedDuration) {
    std::vector<CameraSegment> focus;
    for (const CameraSegment& segment : segments) {
        if (segment.mode == CameraMode::followFocus) focus.push_back(segment);
    }
    sortByStart(focus);

    std::vector<CameraSegment> result;
    for (CameraSegment& segment : focus) {
        double start = minOf(maxOf(segment.startTime, 0), clampedDuration);
        const double end = minOf(maxOf(segment.endTime, start), clampedDuration);
        if (end - start < snapDistance) continue;
        if (!result.empty()) {
            const double previousEnd = result.back().endTime;
            if (previousEnd > start) {
                if (end - previousEnd >= snapDistance) {
                    start = previousEnd;
                } else {
                    continue;
                }
            }
        }
        segment.startTime = start;
        segment.endTime = end;
        result.push_back(std::move(segment));
    }
    return result;
}

std::vector<CameraSegment> fillWithOverview(const std::vector<CameraSegment>& focusSegments,
                                            double clampedDuration) {
    if (focusSegments.empty()) return {overview(0, clampedDuration)};
    std::vector<CameraSegment> result;
    result.reserve(focusSegments.size() * 2 + 1);
    double cursor = 0;
    for (CameraSegment segment : focusSegments) {
        const double focusStart = maxOf(segment.startTime, cursor);
        if (focusStart - cursor >= snapDistance) {
            result.push_back(overview(cursor, focusStart));
            cursor = focusStart;
        }
        // A gap too short for an overview is closed by starting the focus earlier.
        segment.startTime = cursor;
        segment.endTime = minOf(maxOf(segment.endTime, cursor + snapDistance), clampedDuration);
        cursor = segment.endTime;
        result.push_back(std::move(segment));
    }
    if (clampedDuration - cursor >= snapDistance) {
        result.push_back(overview(cursor, clampedDuration));
    } else {
        result.back().endTime = clampedDuration;
    }
    return result;
}

std::vector<CameraSegment> normalizedSegments(const std::vector<CameraSegment>& segments,
                                              double duration) {
    const double d = flooredDuration(duration);
    return fillWithOverview(normalizeFocusSegments(segments, d), d);
}

std::vector<CameraSegment> resizeSegmentStart(const QUuid& id,
                                              const std::vector<CameraSegment>& segments,
                                              double newStart, double duration) {
    return editFocusSegment(
        id, segments, duration, [&](CameraSegment& segment, double previousEnd, double) {
            double start = minOf(maxOf(segment.endTime - minimumEditedLength, previousEnd),
                                 maxOf(newStart, previousEnd));
            if (start - previousEnd < snapDistance) start = previousEnd;
            segment.startTime = start;
        });
}

std::vector<CameraSegment> resizeSegmentEnd(const QUuid& id,
                                            const std::vector<CameraSegment>& segments,
                                            double newEnd, double duration) {
    return editFocusSegment(
        id, segments, duration, [&](CameraSegment& segment, double, double nextStart) {
            double end =
                minOf(maxOf(newEnd, minOf(segment.startTime + minimumEditedLength, nextStart)),
                      nextStart);
            if (nextStart - end < snapDistance) end = nextStart;
            segment.endTime = end;
        });
}

std::vector<CameraSegment> moveSegment(const QUuid& id, const std::vector<CameraSegment>& segments,
                                       double newStart, double duration) {
    return editFocusSegment(
        id, segments, duration, [&](CameraSegment& segment, double previousEnd, double nextStart) {
            const double length = maxOf(segment.endTime - segment.startTime, minimumEditedLength);
            const double latestStart = maxOf(nextStart - length, previousEnd);
            const double requested = minOf(latestStart, maxOf(newStart, previousEnd));
            double start = requested;
            if (requested - previousEnd < snapDistance) {
                start = previousEnd;
            } else if (latestStart - requested < snapDistance) {
                start = latestStart;
            }
            segment.startTime = start;
            segment.endTime = minOf(start + length, nextStart);
        });
}

std::vector<CameraSegment> deleteSegment(const QUuid& id,
                                         const std::vector<CameraSegment>& segments,
                                         double duration) {
    const double d = flooredDuration(duration);
    std::vector<CameraSegment> focus = normalizeFocusSegments(segments, d);
    std::erase_if(focus, [&](const CameraSegment& s) { return s.id == id; });
    return fillWithOverview(focus, d);
}

AddedFocusSegment addFocusAtPlayhead(double playhead, const std::vector<CameraSegment>& segments,
                                     double duration, double zoom, NormalizedPoint anchor) {
    const double d = flooredDuration(duration);
    const double half = clampTo(0.14 * d, 0.5, 1.2);
    const double start = maxOf(0, minOf(playhead - 0.4 * half, d - minimumEditedLength));
    const double end = minOf(d, start + maxOf(minimumEditedLength, 2 * half));

    CameraSegment added;
    added.id = QUuid::createUuid();
    added.startTime = start;
    added.endTime = end;
    added.mode = CameraMode::followFocus;
    added.targetZoom = maxOf(zoom, addedMinimumZoom);
    added.anchorPoint = NormalizedPoint{clampTo(anchor.x, 0, 1), clampTo(anchor.y, 0, 1)};
    added.isUserEdited = true;
    added.lockAnchorPoint = false;

    std::vector<CameraSegment> kept;
    for (const CameraSegment& segment : normalizeFocusSegments(segments, d)) {
        if (segment.endTime <= start || segment.startTime >= end) {
            kept.push_back(segment);
            continue;
        }
        if (start - segment.startTime > minimumEditedLength) {
            CameraSegment left = segment;
            left.endTime = start;
            kept.push_back(std::move(left));
        }
        if (segment.endTime - end > minimumEditedLength) {
            CameraSegment right = segment;
            right.id = QUuid::createUuid();
            right.startTime = end;
            kept.push_back(std::move(right));
        }
    }
    kept.push_back(added);
    sortByStart(kept);
    return {fillWithOverview(kept, d), added.id};
}

}  // namespace clipvane::CameraTimelineEditor
