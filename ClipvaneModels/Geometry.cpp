#include "ClipvaneModels/Geometry.hpp"

#include "ClipvaneModels/Hashing.hpp"
#include "ClipvaneModels/JsonCoding.hpp"

#include <cmath>

namespace clipvane {

namespace {

// NaN passes through unchanged: neither comparison holds for it.
double clampUnit(double value) {
    if (value <= 0.0) return 0.0;
    if (value > 1.0) return 1.0;
    return value;
}

}  // namespace

NormalizedPoint NormalizedPoint::clamped() const {
    return {clampUnit(x), clampUnit(y)};
}

double NormalizedPoint::distance(const NormalizedPoint& other) const {
    return std::hypot(x - other.x, y - other.y);
}

double PixelSize::aspectRatio() const {
    if (height <= 0) return 1.0;
    return static_cast<double>(width) / static_cast<double>(height);
}

Json JsonCoder<NormalizedPoint>::encode(const NormalizedPoint& value) {
    return Json{{"x", value.x}, {"y", value.y}};
}

NormalizedPoint JsonCoder<NormalizedPoint>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    return {reader.required<double>("x"), reader.required<double>("y")};
}

Json JsonCoder<NormalizedRect>::encode(const NormalizedRect& value) {
    return Json{{"x", value.x}, {"y", value.y}, {"width", value.width}, {"height", value.height}};
}

NormalizedRect JsonCoder<NormalizedRect>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    NormalizedRect rect;
    rect.x = reader.required<double>("x");
    rect.y = reader.required<double>("y");
    rect.width = reader.required<double>("width");
    rect.height = reader.required<double>("height");
    return rect;
}

Json JsonCoder<PixelSize>::encode(const PixelSize& value) {
    return Json{{"width", value.width}, {"height", value.height}};
}

PixelSize JsonCoder<PixelSize>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    PixelSize size;
    size.width = reader.required<std::int64_t>("width");
    size.height = reader.required<std::int64_t>("height");
    return size;
}

Json JsonCoder<ScreenRect>::encode(const ScreenRect& value) {
    return Json{{"x", value.x}, {"y", value.y}, {"width", value.width}, {"height", value.height}};
}

ScreenRect JsonCoder<ScreenRect>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    ScreenRect rect;
    rect.x = reader.required<double>("x");
    rect.y = reader.required<double>("y");
    rect.width = reader.required<double>("width");
    rect.height = reader.required<double>("height");
    return rect;
}

}  // namespace clipvane

std::size_t std::hash<clipvane::NormalizedPoint>::operator()(
    const clipvane::NormalizedPoint& value) const noexcept {
    return clipvane::hashFields(value.x, value.y);
}

std::size_t std::hash<clipvane::NormalizedRect>::operator()(
    const clipvane::NormalizedRect& value) const noexcept {
    return clipvane::hashFields(value.x, value.y, value.width, value.height);
}

std::size_t std::hash<clipvane::PixelSize>::operator()(
    const clipvane::PixelSize& value) const noexcept {
    return clipvane::hashFields(value.width, value.height);
}

std::size_t std::hash<clipvane::ScreenRect>::operator()(
    const clipvane::ScreenRect& value) const noexcept {
    return clipvane::hashFields(value.x, value.y, value.width, value.height);
}
