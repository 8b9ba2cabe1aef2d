#pragma once

#include "ClipvaneModels/CameraSegment.hpp"
#include "ClipvaneModels/Presets.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"

#include <optional>
#include <vector>

namespace clipvane::AutoCameraPlanner {

// The tuning of one plan; times in seconds.
struct Options {
    double clusterMergeGap = 0;       // a padded event starting within this of a cluster joins it
    double leadInSeconds = 0;         // the zoom starts this long before an event
    double holdTailSeconds = 0;       // and holds this long after it
    double minimumOverviewGap = 0;    // clusters closer than this merge
    double minimumFocusDuration = 0;  // shorter clusters are lengthened
    double focusZoom = 1;             // zoom of every planned focus segment

    bool operator==(const Options&) const = default;
};

// The tuning that suits a canvas: tall canvases zoom further and hold longer.
Options presetOptions(CanvasAspectPreset canvas);

// Focus segments around the track's clicks and shortcut keys (its scrolls when there are none),
// with overview segments between them, covering 0...duration without gaps. Never empty. Without
// options the canvas's preset is used.
std::vector<CameraSegment> plan(const RecordedEventTrack& track, CanvasAspectPreset canvas,
                                std::optional<Options> options, double duration);

}  // namespace clipvane::AutoCameraPlanner
