#pragma once

#include <cmath>

namespace clipvane::MotionMath {

// The motion code compares Doubles in one fixed way, so that a NaN that slips in from a caller
// travels through every formula the same way instead of depending on how each call site
// happened to be written: `minOf` keeps its first argument unless the second is smaller, and
// `maxOf` keeps its first argument unless the second is at least as large. A NaN in the first
// place therefore survives, a NaN in the second place is ignored, and maxOf(-0.0, 0.0) is +0.0.
// The argument order of every formula matters and follows the order the formulas are written in.
constexpr double minOf(double x, double y) {
    return y < x ? y : x;
}
constexpr double maxOf(double x, double y) {
    return y >= x ? y : x;
}

// The one clamp of the motion engine: maxOf first, then minOf. A NaN value stays NaN; the bound
// checks never turn it into a bound. Callers that turn a result into an index or a count check
// for NaN themselves.
constexpr double clampTo(double value, double lower, double upper) {
    return minOf(maxOf(value, lower), upper);
}

// Linear interpolation in the order a + (b - a) * f.
constexpr double lerp(double a, double b, double f) {
    return a + (b - a) * f;
}

}  // namespace clipvane::MotionMath
