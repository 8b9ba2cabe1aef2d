#include "Platform/Media/MediaTime.hpp"

#include <cmath>
#include <ctime>
#include <limits>
#include <numeric>

namespace clipvane::platform {

namespace {

__extension__ typedef __int128 Wide;

constexpr Wide int64Max = std::numeric_limits<std::int64_t>::max();
constexpr Wide int64Min = std::numeric_limits<std::int64_t>::min();

// n / d rounded half away from zero; d > 0.
Wide divideRounded(Wide n, Wide d) {
    const Wide q = n / d;
    const Wide r = n % d;
    if (r == 0) {
        return q;
    }
    const Wide twiceRemainder = r < 0 ? -2 * r : 2 * r;
    if (twiceRemainder >= d) {
        return n < 0 ? q - 1 : q + 1;
    }
    return q;
}

MediaTime fromWide(Wide value, std::int32_t timescale, std::uint32_t extraFlags) {
    if (value > int64Max) {
        return MediaTime::positiveInfinity();
    }
    if (value < int64Min) {
        return MediaTime::negativeInfinity();
    }
    MediaTime t = MediaTime::make(static_cast<std::int64_t>(value), timescale);
    t.flags |= extraFlags;
    return t;
}

MediaTime addNumeric(const MediaTime& a, const MediaTime& b, bool subtract) {
    const Wide sign = subtract ? -1 : 1;
    if (a.timescale == b.timescale) {
        return fromWide(Wide(a.value) + sign * Wide(b.value), a.timescale,
                        (a.flags | b.flags) & MediaTime::HasBeenRounded);
    }
    const std::int64_t common = std::lcm(std::int64_t(a.timescale), std::int64_t(b.timescale));
    if (common <= std::numeric_limits<std::int32_t>::max()) {
        const Wide va = Wide(a.value) * (common / a.timescale);
        const Wide vb = Wide(b.value) * (common / b.timescale);
        return fromWide(va + sign * vb, static_cast<std::int32_t>(common),
                        (a.flags | b.flags) & MediaTime::HasBeenRounded);
    }
    // No exact common timescale fits: work on the finer of the two and say so.
    const std::int32_t target = std::max(a.timescale, b.timescale);
    const Wide va = divideRounded(Wide(a.value) * target, a.timescale);
    const Wide vb = divideRounded(Wide(b.value) * target, b.timescale);
    return fromWide(va + sign * vb, target, MediaTime::HasBeenRounded);
}

MediaTime combine(const MediaTime& a, const MediaTime& b, bool subtract) {
    if (!a.isValid() || !b.isValid()) {
        return MediaTime::invalid();
    }
    if (a.isIndefinite() || b.isIndefinite()) {
        return MediaTime::indefinite();
    }
    // Infinities: the sign of b flips when subtracting.
    const bool bPos = subtract ? b.isNegativeInfinity() : b.isPositiveInfinity();
    const bool bNeg = subtract ? b.isPositiveInfinity() : b.isNegativeInfinity();
    if (a.isInfinite() || bPos || bNeg) {
        const bool pos = a.isPositiveInfinity() || bPos;
        const bool neg = a.isNegativeInfinity() || bNeg;
        if (pos && neg) {
            return MediaTime::invalid();
        }
        return pos ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    }
    return addNumeric(a, b, subtract);
}

int rank(const MediaTime& t) {
    if (!t.isValid()) {
        return 0;
    }
    if (t.isNegativeInfinity()) {
        return 1;
    }
    if (t.isNumeric()) {
        return 2;
    }
    if (t.isPositiveInfinity()) {
        return 3;
    }
    return 4;  // indefinite
}

}  // namespace

MediaTime MediaTime::make(std::int64_t value, std::int32_t timescale) {
    if (timescale <= 0) {
        return invalid();
    }
    return {value, timescale, Valid};
}

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
    if (timescale <= 0 || std::isnan(seconds)) {
        return invalid();
    }
    if (std::isinf(seconds)) {
        return seconds > 0 ? positiveInfinity() : negativeInfinity();
    }
    const long double scaled = std::round(static_cast<long double>(seconds) * timescale);
    if (scaled >= 9223372036854775808.0L) {
        return positiveInfinity();
    }
    if (scaled < -9223372036854775808.0L) {
        return negativeInfinity();
    }
    return make(static_cast<std::int64_t>(scaled), timescale);
}

double MediaTime::seconds() const {
    if (!isValid() || isIndefinite()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (isPositiveInfinity()) {
        return std::numeric_limits<double>::infinity();
    }
    if (isNegativeInfinity()) {
        return -std::numeric_limits<double>::infinity();
    }
    // Whole seconds and the remainder apart, so large nanosecond values keep their precision.
    const std::int64_t whole = value / timescale;
    const std::int64_t rest = value % timescale;
    return static_cast<double>(whole) + static_cast<double>(rest) / timescale;
}

MediaTime MediaTime::convertScale(std::int32_t newTimescale) const {
    if (!isNumeric()) {
        return *this;
    }
    if (newTimescale <= 0) {
        return invalid();
    }
    if (newTimescale == timescale) {
        return *this;
    }
    const Wide scaled = Wide(value) * newTimescale;
    const bool exact = scaled % timescale == 0;
    return fromWide(divideRounded(scaled, timescale), newTimescale,
                    (flags & HasBeenRounded) | (exact ? 0u : HasBeenRounded));
}

int MediaTime::compare(const MediaTime& a, const MediaTime& b) {
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb || ra != 2) {
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    }
    const Wide lhs = Wide(a.value) * b.timescale;
    const Wide rhs = Wide(b.value) * a.timescale;
    return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
    return combine(a, b, false);
}

MediaTime operator-(const MediaTime& a, const MediaTime& b) {
    return combine(a, b, true);
}

std::int64_t hostClockNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

MediaTime hostClockNow() {
    return MediaTime::make(hostClockNanoseconds(), MediaTime::nanosecondTimescale);
}

}  // namespace clipvane::platform
