#include "ClipvaneModels/CameraSegment.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/Hashing.hpp"
#include "ClipvaneModels/JsonCoding.hpp"

#include <algorithm>

namespace clipvane {

std::string title(MotionStylePreset style) {
    switch (style) {
        case MotionStylePreset::silky:
            return CoreL10n::localized("Smooth");
        case MotionStylePreset::snappy:
            return CoreL10n::localized("Snappy");
        case MotionStylePreset::cinematic:
            return CoreL10n::localized("Cinematic");
    }
    return {};
}

std::string helpText(MotionStylePreset style) {
    switch (style) {
        case MotionStylePreset::silky:
            return CoreL10n::localized(
                "Moves smoothly with no bounce. Suits most software tutorials and feature demos.");
        case MotionStylePreset::snappy:
            return CoreL10n::localized(
                "Zooms in fast. Suits quick 15–30 second videos for TikTok, Reels or Shorts.");
        case MotionStylePreset::cinematic:
            return CoreL10n::localized(
                "Slow, even camera moves. Suits keynote-style or slower-paced walkthroughs.");
    }
    return {};
}

double panFrequency(MotionStylePreset style) {
    switch (style) {
        case MotionStylePreset::silky:
            return 8.5;
        case MotionStylePreset::snappy:
            return 14.0;
        case MotionStylePreset::cinematic:
            return 5.5;
    }
    return 8.5;
}

double panDampingRatio(MotionStylePreset style) {
    switch (style) {
        case MotionStylePreset::silky:
            return 0.96;
        case MotionStylePreset::snappy:
            return 0.88;
        case MotionStylePreset::cinematic:
            return 1.0;
    }
    return 0.96;
}

Json JsonCoder<CameraSegment>::encode(const CameraSegment& value) {
    Json json{{"id", toJson(value.id)},
              {"startTime", value.startTime},
              {"endTime", value.endTime},
              {"mode", toJson(value.mode)},
              {"targetZoom", value.targetZoom},
              {"isUserEdited", value.isUserEdited},
              {"lockAnchorPoint", value.lockAnchorPoint}};
    putOptional(json, "anchorPoint", value.anchorPoint);
    return json;
}

CameraSegment JsonCoder<CameraSegment>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    CameraSegment segment;
    segment.id = reader.required<QUuid>("id");
    segment.startTime = reader.required<double>("startTime");
    segment.endTime = reader.required<double>("endTime");
    segment.mode = reader.required<CameraMode>("mode");
    segment.targetZoom =
        std::clamp(reader.required<double>("targetZoom"), CameraSegment::minimumTargetZoom,
                   CameraSegment::maximumTargetZoom);
    segment.anchorPoint = reader.optional<NormalizedPoint>("anchorPoint");
    if (segment.anchorPoint) segment.anchorPoint = segment.anchorPoint->clamped();
    segment.isUserEdited = reader.value<bool>("isUserEdited", false);
    segment.lockAnchorPoint = reader.value<bool>("lockAnchorPoint", false);
    return segment;
}

}  // namespace clipvane

std::size_t std::hash<clipvane::CameraSegment>::operator()(
    const clipvane::CameraSegment& value) const noexcept {
    return clipvane::hashFields(value.id, value.startTime, value.endTime, value.mode,
                                value.targetZoom, value.anchorPoint, value.isUserEdited,
                                value.lockAnchorPoint);
}
