#pragma once

#include "ClipvaneModels/ShortestDuration.hpp"
#include "ClipvaneModels/TrimCaptionSegments.hpp"

#include <cstddef>
#include <functional>
#include <vector>

namespace clipvane {

// One stretch of source time that survives the cuts, and where it lands on the output clock.
struct KeptTimeRange {
    double sourceStart = 0;
    double sourceEnd = 0;
    double outputStart = 0;
    double outputEnd = 0;  // outputStart + (sourceEnd − sourceStart)

    double duration() const;

    bool operator==(const KeptTimeRange&) const = default;
};

// The mapping between source time (seconds of the recorded video) and output time (seconds of
// the video after the cuts). Built once from the trims and replaced, never edited. Every
// consumer (export frames, audio mix, preview, timeline) must agree on where a cut begins and
// ends, so the arithmetic here is exact and shared.
struct TimelineTimeMap {
    double sourceDuration = shortestDuration;  // never below it
    double outputDuration = shortestDuration;
    std::vector<KeptTimeRange> keptRanges;  // ascending, never empty for a built map
    // The effective cuts after clipping, dropping and merging, each a new segment.
    std::vector<TrimSegment> activeTrims;

    // The identity map of the shortest source.
    TimelineTimeMap();
    // With isEnabled false the trims are ignored and the map is the identity. Never fails.
    TimelineTimeMap(const std::vector<TrimSegment>& trims, bool isEnabled, double sourceDuration);

    static TimelineTimeMap identity(double sourceDuration);

    double removedDuration() const;
    bool hasCuts() const;

    // Output time to source time; a binary search without allocation, run once per frame.
    double sourceTime(double outputTime) const;
    // Source time to output time; a time inside a cut snaps to the start of the next kept range.
    double outputTime(double sourceTime) const;
    // True when a kept range holds t, both ends included; t is not clamped.
    bool isSourceTimeKept(double sourceTime) const;

    // Cuts carry fresh identifiers, so two builds from the same trims differ when anything is
    // cut. A NaN duration makes maps unequal.
    bool operator==(const TimelineTimeMap&) const = default;

  private:
    void makeIdentity(double duration);
};

}  // namespace clipvane

template <>
struct std::hash<clipvane::KeptTimeRange> {
    std::size_t operator()(const clipvane::KeptTimeRange& value) const noexcept;
};
