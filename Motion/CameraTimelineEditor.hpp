#pragma once

#include "ClipvaneModels/CameraSegment.hpp"
#include "ClipvaneModels/Geometry.hpp"

#include <QUuid>

#include <vector>

// The editing rules of the zoom-segment track. Every operation takes the whole list and returns
// a new list in normal form: it covers [0, max(duration, 0.2)] in time order without gaps or
// overlaps, focus segments are at least 0.08 s long, and the stretches between them are fresh
// overview segments (overview ids never survive an edit). Nothing fails: unknown ids leave the
// list normalised, times are clamped into the recording.
namespace clipvane::CameraTimelineEditor {

struct AddedFocusSegment {
    std::vector<CameraSegment> segments;
    QUuid id;  // the new segment, for the caller to select

    bool operator==(const AddedFocusSegment&) const = default;
};

std::vector<CameraSegment> normalizedSegments(const std::vector<CameraSegment>& segments,
                                              double duration);

// Moves the start of a focus segment; it never passes the previous focus segment and keeps
// 0.3 s to its own end where there is room, snapping to the previous segment within 0.08 s.
std::vector<CameraSegment> resizeSegmentStart(const QUuid& id,
                                              const std::vector<CameraSegment>& segments,
                                              double newStart, double duration);

// Moves the end of a focus segment under the same rules against the next focus segment.
std::vector<CameraSegment> resizeSegmentEnd(const QUuid& id,
                                            const std::vector<CameraSegment>& segments,
                                            double newEnd, double duration);

// Moves a focus segment between its neighbours, keeping its length (at least 0.3 s) unless the
// neighbours squeeze it, snapping to either neighbour within 0.08 s.
std::vector<CameraSegment> moveSegment(const QUuid& id, const std::vector<CameraSegment>& segments,
                                       double newStart, double duration);

std::vector<CameraSegment> deleteSegment(const QUuid& id,
                                         const std::vector<CameraSegment>& segments,
                                         double duration);

// A user-edited focus segment around the playhead; the focus segments it overlaps are cut back,
// and only pieces longer than 0.3 s survive.
AddedFocusSegment addFocusAtPlayhead(double playhead, const std::vector<CameraSegment>& segments,
                                     double duration, double zoom, NormalizedPoint anchor);

// The focus segments only: sorted, clamped into [0, D], overlaps cut, slivers dropped.
std::vector<CameraSegment> normalizeFocusSegments(const std::vector<CameraSegment>& segments,
                                                  double clampedDuration);

// Sorted, non-overlapping focus segments with overview segments in the gaps, covering [0, D].
std::vector<CameraSegment> fillWithOverview(const std::vector<CameraSegment>& focusSegments,
                                            double clampedDuration);

}  // namespace clipvane::CameraTimelineEditor
