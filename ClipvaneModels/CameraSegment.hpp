#pragma once

#include "ClipvaneModels/EnumCases.hpp"
#include "ClipvaneModels/Geometry.hpp"

#include <QUuid>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace clipvane {

// What a zoom segment does: the whole card at zoom 1, or a zoom that follows the pointer
// (or holds its anchor).
enum class CameraMode { overview, followFocus };

template <>
struct EnumTraits<CameraMode> {
    static constexpr std::array<std::pair<CameraMode, std::string_view>, 2> entries{{
        {CameraMode::overview, "overview"},
        {CameraMode::followFocus, "followFocus"},
    }};
};

// How the camera moves, for the whole project.
enum class MotionStylePreset { silky, snappy, cinematic };

template <>
struct EnumTraits<MotionStylePreset> {
    static constexpr std::array<std::pair<MotionStylePreset, std::string_view>, 3> entries{{
        {MotionStylePreset::silky, "silky"},
        {MotionStylePreset::snappy, "snappy"},
        {MotionStylePreset::cinematic, "cinematic"},
    }};
};

// Localised "Smooth", "Snappy", "Cinematic" and their help texts.
std::string title(MotionStylePreset style);
std::string helpText(MotionStylePreset style);
// The camera pan spring: natural angular frequency (rad/s) and damping ratio.
double panFrequency(MotionStylePreset style);
double panDampingRatio(MotionStylePreset style);

// One zoom segment on the source timeline (seconds since the first video frame).
struct CameraSegment {
    // The zoom levels a segment can show: 1 is the whole card, 3.5 the closest the zoom editor
    // goes. A stored zoom is read into this range, so that a crafted file cannot zoom the
    // picture away to nothing; an anchor likewise into 0...1.
    static constexpr double minimumTargetZoom = 1.0;
    static constexpr double maximumTargetZoom = 3.5;

    QUuid id;
    double startTime = 0.0;
    double endTime = 0.0;
    CameraMode mode = CameraMode::overview;
    double targetZoom = 1.0;
    std::optional<NormalizedPoint> anchorPoint;
    bool isUserEdited = false;
    bool lockAnchorPoint = false;

    bool operator==(const CameraSegment&) const = default;
};

// "id", "startTime", "endTime", "mode", "targetZoom" required; "anchorPoint" optional and
// written only when present; the two flags optional (false) and always written.
template <>
struct JsonCoder<CameraSegment> {
    static nlohmann::json encode(const CameraSegment& value);
    static CameraSegment decode(const rapidjson::Value& json, const JsonPath& path);
};

}  // namespace clipvane

template <>
struct std::hash<clipvane::CameraSegment> {
    std::size_t operator()(const clipvane::CameraSegment& value) const noexcept;
};
