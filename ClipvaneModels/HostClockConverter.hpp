#pragma once

#include "ClipvaneModels/Geometry.hpp"
#include "Platform/Media/MediaTime.hpp"

#include <cstdint>

namespace clipvane {

// Where a screen point falls in the captured rectangle, as fractions 0…1 of it.
struct NormalizedLocation {
    bool inside = false;
    double x = 0.5;
    double y = 0.5;

    bool operator==(const NormalizedLocation&) const = default;
};

// Host-clock times (CLOCK_MONOTONIC) to seconds since the first video frame, and screen points
// into the capture rectangle.
namespace HostClockConverter {

inline constexpr double nanosecondsPerSecond = 1'000'000'000.0;
inline constexpr std::int32_t hostTimescale = 1'000'000'000;

// The current host time.
platform::MediaTime hostNow();

// The time of a host timestamp in nanoseconds; 0 means now. Timestamps beyond the signed 64-bit
// range are limited to its largest value.
platform::MediaTime hostTime(std::uint64_t nanoseconds);

// time − reference in seconds (negative when time is earlier); 0 when either is not numeric.
double secondsBetween(const platform::MediaTime& time, const platform::MediaTime& reference);

// Seconds from `origin` to the host timestamp (0 meaning now).
double secondsSinceOrigin(std::uint64_t nanoseconds, const platform::MediaTime& origin);

// The point (screen points, top-left origin, y down, like the rectangle) in the rectangle:
// inside when both fractions lie in 0…1 (bounds included), fractions clamped to 0…1. A rectangle
// without area gives (false, 0.5, 0.5).
NormalizedLocation normalizedLocation(double x, double y, const ScreenRect& rect);

}  // namespace HostClockConverter

}  // namespace clipvane
