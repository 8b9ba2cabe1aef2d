#include "AudioIntelligence/TimelineTimeMap.hpp"

#include "ClipvaneModels/Hashing.hpp"
#include "ClipvaneModels/ShortestDuration.hpp"

#include <algorithm>

namespace clipvane {

namespace {

// Cuts and kept stretches shorter than this are dropped: a frame or two is not worth a seam.
constexpr double minimumPieceLength = 0.04;
// Cuts this close together become one cut.
constexpr double mergeDistance = 0.02;
constexpr double cutsDetectedAbove = 0.005;

struct Cut {
    double start;
    double end;
};

}  // namespace

double KeptTimeRange::duration() const {
    return std::max(0.0, sourceEnd - sourceStart);
}

void TimelineTimeMap::makeIdentity(double duration) {
    const double d = clampedDuration(duration);
    sourceDuration = d;
    outputDuration = d;
    keptRanges = {KeptTimeRange{0, d, 0, d}};
    activeTrims.clear();
}

TimelineTimeMap::TimelineTimeMap() {
    makeIdentity(shortestDuration);
}

TimelineTimeMap TimelineTimeMap::identity(double sourceDuration) {
    TimelineTimeMap map;
    map.makeIdentity(sourceDuration);
    return map;
}

TimelineTimeMap::TimelineTimeMap(const std::vector<TrimSegment>& trims, bool isEnabled,
                                 double duration) {
    makeIdentity(duration);
    if (!isEnabled) return;
    const double d = sourceDuration;

    std::vector<Cut> cuts;
    for (const TrimSegment& trim : trims) {
        if (!trim.isActive) continue;
        const double s = std::min(std::max(trim.sourceStart, 0.0), d);
        const double e = std::min(std::max(trim.sourceEnd, s), d);
        // Written so that an undefined length is dropped as well.
        if (!(e - s >= minimumPieceLength)) continue;
        cuts.push_back({s, e});
    }
    std::stable_sort(cuts.begin(), cuts.end(),
                     [](const Cut& a, const Cut& b) { return a.start < b.start; });

    std::vector<Cut> merged;
    for (const Cut& cut : cuts) {
        if (!merged.empty() && cut.start <= merged.back().end + mergeDistance) {
            merged.back().end = std::max(merged.back().end, cut.end);
        } else {
            merged.push_back(cut);
        }
    }

    std::vector<KeptTimeRange> kept;
    double cursor = 0;
    double out = 0;
    for (const Cut& cut : merged) {
        const double gap = cut.start - cursor;
        if (gap >= minimumPieceLength) {
            kept.push_back({cursor, cut.start, out, out + gap});
            out = out + gap;
        }
        cursor = std::max(cursor, cut.end);
    }
    const double tail = d - cursor;
    if (tail >= minimumPieceLength) {
        kept.push_back({cursor, d, out, out + tail});
        out = out + tail;
    }
    // Cuts that would leave almost nothing of the video are ignored as a whole.
    if (kept.empty() || out < shortestDuration) return;

    outputDuration = out;
    keptRanges = std::move(kept);
    activeTrims.reserve(merged.size());
    for (const Cut& cut : merged) {
        activeTrims.push_back(
            TrimSegment{QUuid::createUuid(), cut.start, cut.end, TrimReason::silence, true});
    }
}

double TimelineTimeMap::removedDuration() const {
    return std::max(0.0, sourceDuration - outputDuration);
}

bool TimelineTimeMap::hasCuts() const {
    return removedDuration() > cutsDetectedAbove;
}

double TimelineTimeMap::sourceTime(double outputTime) const {
    const double t = outputTime <= 0 ? 0.0 : std::min(outputTime, outputDuration);
    if (keptRanges.empty()) return t;
    std::ptrdiff_t lo = 0;
    std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(keptRanges.size()) - 1;
    while (lo <= hi) {
        const std::ptrdiff_t mid = (lo + hi) / 2;
        const KeptTimeRange& range = keptRanges[static_cast<std::size_t>(mid)];
        if (range.outputStart > t) {
            hi = mid - 1;
        } else if (t > range.outputEnd) {
            lo = mid + 1;
        } else {
            return std::min(t - range.outputStart + range.sourceStart, range.sourceEnd);
        }
    }
    const auto last = static_cast<std::ptrdiff_t>(keptRanges.size()) - 1;
    return keptRanges[static_cast<std::size_t>(std::min(lo, last))].sourceEnd;
}

double TimelineTimeMap::outputTime(double sourceTime) const {
    if (keptRanges.empty()) return outputDuration;
    const double t = std::min(std::max(sourceTime, 0.0), sourceDuration);
    for (const KeptTimeRange& range : keptRanges) {
        if (range.sourceStart >= t) return range.outputStart;
        if (t <= range.sourceEnd) return t - range.sourceStart + range.outputStart;
    }
    return outputDuration;
}

bool TimelineTimeMap::isSourceTimeKept(double sourceTime) const {
    return std::any_of(keptRanges.begin(), keptRanges.end(), [&](const KeptTimeRange& range) {
        return range.sourceStart <= sourceTime && sourceTime <= range.sourceEnd;
    });
}

}  // namespace clipvane

std::size_t std::hash<clipvane::KeptTimeRange>::operator()(
    const clipvane::KeptTimeRange& value) const noexcept {
    std::size_t seed = 0;
    clipvane::hashInto(seed, value.sourceStart);
    clipvane::hashInto(seed, value.sourceEnd);
    clipvane::hashInto(seed, value.outputStart);
    clipvane::hashInto(seed, value.outputEnd);
    return seed;
}
