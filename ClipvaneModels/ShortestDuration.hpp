#pragma once

namespace clipvane {

// The shortest length a recording, its time map, its timeline or its export is ever given: a
// recording of no length (or of one whose length is unknown) still has a frame's worth of time
// to plan, draw, play and export.
inline constexpr double shortestDuration = 0.05;

// `seconds` raised to at least shortestDuration; a NaN becomes shortestDuration too.
constexpr double clampedDuration(double seconds) {
    return seconds >= shortestDuration ? seconds : shortestDuration;
}

}  // namespace clipvane
