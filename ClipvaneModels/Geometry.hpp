#pragma once

#include "ClipvaneModels/JsonCoder.hpp"
#include "Platform/ScreenRect.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace clipvane {

// A position as fractions of the captured area or the canvas: origin top left, x to the
// right, y downwards, no axis flip anywhere. Values outside 0...1 are representable.
struct NormalizedPoint {
    double x = 0.0;
    double y = 0.0;

    static const NormalizedPoint zero;
    // (0.5, 0.5): the default framing centre and fallback position.
    static const NormalizedPoint center;

    // Each coordinate limited to 0...1 (<= 0 gives 0, > 1 gives 1); NaN stays NaN.
    NormalizedPoint clamped() const;
    // Euclidean distance in normalised units, without aspect correction.
    double distance(const NormalizedPoint& other) const;

    bool operator==(const NormalizedPoint&) const = default;
};

inline constexpr NormalizedPoint NormalizedPoint::zero{0.0, 0.0};
inline constexpr NormalizedPoint NormalizedPoint::center{0.5, 0.5};

// A rectangle as fractions of the captured area or the canvas, origin top left.
struct NormalizedRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    static const NormalizedRect full;

    NormalizedPoint center() const { return {x + width * 0.5, y + height * 0.5}; }

    bool operator==(const NormalizedRect&) const = default;
};

inline constexpr NormalizedRect NormalizedRect::full{0.0, 0.0, 1.0, 1.0};

// A width and height as two Doubles, for drawing code.
struct DoubleSize {
    double width = 0.0;
    double height = 0.0;

    bool operator==(const DoubleSize&) const = default;
};

// A width and height in whole pixels.
struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    // width / height; exactly 1.0 when the height is 0 or negative.
    double aspectRatio() const;
    DoubleSize cgSize() const { return {static_cast<double>(width), static_cast<double>(height)}; }

    bool operator==(const PixelSize&) const = default;
};

// Stored forms: strict objects, every key required ({"x","y"}, {"x","y","width","height"},
// {"width","height"} as integers); extra keys ignored.
template <>
struct JsonCoder<NormalizedPoint> {
    static nlohmann::json encode(const NormalizedPoint& value);
    static NormalizedPoint decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<NormalizedRect> {
    static nlohmann::json encode(const NormalizedRect& value);
    static NormalizedRect decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<PixelSize> {
    static nlohmann::json encode(const PixelSize& value);
    static PixelSize decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<ScreenRect> {
    static nlohmann::json encode(const ScreenRect& value);
    static ScreenRect decode(const rapidjson::Value& json, const JsonPath& path);
};

}  // namespace clipvane

// Hashes agree with equality: -0.0 hashes as 0.0.
template <>
struct std::hash<clipvane::NormalizedPoint> {
    std::size_t operator()(const clipvane::NormalizedPoint& value) const noexcept;
};
template <>
struct std::hash<clipvane::NormalizedRect> {
    std::size_t operator()(const clipvane::NormalizedRect& value) const noexcept;
};
template <>
struct std::hash<clipvane::PixelSize> {
    std::size_t operator()(const clipvane::PixelSize& value) const noexcept;
};
template <>
struct std::hash<clipvane::ScreenRect> {
    std::size_t operator()(const clipvane::ScreenRect& value) const noexcept;
};
