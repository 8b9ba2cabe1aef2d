#pragma once

#include <cstdint>

namespace clipvane::platform {

// A rational media time: value / timescale seconds, with flags for the non-numeric times
// (invalid, indefinite, ±infinity). Every capture timestamp lives on the host clock below,
// in nanoseconds at timescale 1,000,000,000.
struct MediaTime {
    enum Flag : std::uint32_t {
        Valid = 1u << 0,
        HasBeenRounded = 1u << 1,
        PositiveInfinity = 1u << 2,
        NegativeInfinity = 1u << 3,
        Indefinite = 1u << 4,
    };

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;  // a default-constructed time is invalid

    static constexpr std::int32_t nanosecondTimescale = 1'000'000'000;
    // The timescale fromSeconds uses unless told otherwise; fine enough for any frame rate.
    static constexpr std::int32_t defaultTimescale = 600'000;

    static MediaTime invalid() { return {}; }
    static MediaTime zero() { return make(0, 1); }
    static MediaTime indefinite() { return {0, 0, Valid | Indefinite}; }
    static MediaTime positiveInfinity() { return {0, 0, Valid | PositiveInfinity}; }
    static MediaTime negativeInfinity() { return {0, 0, Valid | NegativeInfinity}; }
    // A timescale of 0 or below gives an invalid time.
    static MediaTime make(std::int64_t value, std::int32_t timescale);
    // Non-finite seconds give the matching infinity (NaN gives an invalid time); values beyond
    // the 64-bit range at that timescale give the infinity of their sign.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale = defaultTimescale);

    bool isValid() const { return (flags & Valid) != 0 && (isSpecial() || timescale > 0); }
    bool isIndefinite() const { return isValid() && (flags & Indefinite) != 0; }
    bool isPositiveInfinity() const { return isValid() && (flags & PositiveInfinity) != 0; }
    bool isNegativeInfinity() const { return isValid() && (flags & NegativeInfinity) != 0; }
    bool isInfinite() const { return isPositiveInfinity() || isNegativeInfinity(); }
    // Valid and neither indefinite nor infinite.
    bool isNumeric() const { return isValid() && !isSpecial(); }

    // Seconds as a Double: NaN for invalid and indefinite times, ±infinity for the infinities.
    double seconds() const;
    // The same time at another timescale, rounded half away from zero.
    MediaTime convertScale(std::int32_t newTimescale) const;

    // Field-wise equality (1/2 and 2/4 differ); use compare() to order times by their instant.
    bool operator==(const MediaTime&) const = default;

    // -1, 0 or 1. Invalid times sort before every valid one, then −∞ < numeric < +∞ < indefinite.
    static int compare(const MediaTime& a, const MediaTime& b);

  private:
    bool isSpecial() const {
        return (flags & (Indefinite | PositiveInfinity | NegativeInfinity)) != 0;
    }
};

// Exact where the two timescales allow it, otherwise on the larger timescale with the
// HasBeenRounded flag. Invalid beats everything, then indefinite; ∞ − ∞ of the same sign is
// invalid; a result beyond the 64-bit range becomes the infinity of its sign.
MediaTime operator+(const MediaTime& a, const MediaTime& b);
MediaTime operator-(const MediaTime& a, const MediaTime& b);

// The host clock: clock_gettime(CLOCK_MONOTONIC) in nanoseconds.
std::int64_t hostClockNanoseconds();
// The host clock as a media time at the nanosecond timescale.
MediaTime hostClockNow();

}  // namespace clipvane::platform
