#include "ClipvaneModels/HostClockConverter.hpp"

#include <algorithm>
#include <limits>

namespace clipvane::HostClockConverter {

using platform::MediaTime;

MediaTime hostNow() {
    return MediaTime::make(platform::hostClockNanoseconds(), hostTimescale);
}

MediaTime hostTime(std::uint64_t nanoseconds) {
    if (nanoseconds == 0) {
        return hostNow();
    }
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return MediaTime::make(static_cast<std::int64_t>(std::min(nanoseconds, largest)),
                           hostTimescale);
}

double secondsBetween(const MediaTime& time, const MediaTime& reference) {
    if (!time.isNumeric() || !reference.isNumeric()) {
        return 0.0;
    }
    return (time - reference).seconds();
}

double secondsSinceOrigin(std::uint64_t nanoseconds, const MediaTime& origin) {
    return secondsBetween(hostTime(nanoseconds), origin);
}

NormalizedLocation normalizedLocation(double x, double y, const ScreenRect& rect) {
    // Written as "not greater than zero" so that a rectangle of NaN size counts as empty too.
    if (!(rect.width > 0) || !(rect.height > 0)) {
        return {false, 0.5, 0.5};
    }
    const double nx = (x - rect.x) / rect.width;
    const double ny = (y - rect.y) / rect.height;
    const bool inside = nx >= 0 && nx <= 1 && ny >= 0 && ny <= 1;
    const auto clamp = [](double v) { return v <= 0 ? 0.0 : (v > 1 ? 1.0 : v); };
    return {inside, clamp(nx), clamp(ny)};
}

}  // namespace clipvane::HostClockConverter
