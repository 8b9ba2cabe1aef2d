#include "ClipvaneModels/TrimCaptionSegments.hpp"

#include "ClipvaneModels/Hashing.hpp"
#include "ClipvaneModels/JsonCoding.hpp"

namespace clipvane {

Json JsonCoder<TrimSegment>::encode(const TrimSegment& value) {
    return Json{{"id", toJson(value.id)},
                {"sourceStart", value.sourceStart},
                {"sourceEnd", value.sourceEnd},
                {"reason", toJson(value.reason)},
                {"isActive", value.isActive}};
}

TrimSegment JsonCoder<TrimSegment>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    TrimSegment segment;
    segment.id = reader.required<QUuid>("id");
    segment.sourceStart = reader.required<double>("sourceStart");
    segment.sourceEnd = reader.required<double>("sourceEnd");
    segment.reason = reader.required<TrimReason>("reason");
    segment.isActive = reader.required<bool>("isActive");
    return segment;
}

Json JsonCoder<CaptionWord>::encode(const CaptionWord& value) {
    return Json{{"text", value.text},
                {"startTime", value.startTime},
                {"endTime", value.endTime},
                {"confidence", value.confidence}};
}

CaptionWord JsonCoder<CaptionWord>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    CaptionWord word;
    word.text = reader.required<std::string>("text");
    word.startTime = reader.required<double>("startTime");
    word.endTime = reader.required<double>("endTime");
    word.confidence = reader.required<double>("confidence");
    return word;
}

Json JsonCoder<CaptionSegment>::encode(const CaptionSegment& value) {
    return Json{{"id", toJson(value.id)},
                {"text", value.text},
                {"startTime", value.startTime},
                {"endTime", value.endTime},
                {"words", toJson(value.words)}};
}

CaptionSegment JsonCoder<CaptionSegment>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    CaptionSegment caption;
    caption.id = reader.required<QUuid>("id");
    caption.text = reader.required<std::string>("text");
    caption.startTime = reader.required<double>("startTime");
    caption.endTime = reader.required<double>("endTime");
    caption.words = reader.required<std::vector<CaptionWord>>("words");
    return caption;
}

}  // namespace clipvane

std::size_t std::hash<clipvane::TrimSegment>::operator()(
    const clipvane::TrimSegment& value) const noexcept {
    return clipvane::hashFields(value.id, value.sourceStart, value.sourceEnd, value.reason,
                                value.isActive);
}

std::size_t std::hash<clipvane::CaptionWord>::operator()(
    const clipvane::CaptionWord& value) const noexcept {
    return clipvane::hashFields(value.text, value.startTime, value.endTime, value.confidence);
}

std::size_t std::hash<clipvane::CaptionSegment>::operator()(
    const clipvane::CaptionSegment& value) const noexcept {
    return clipvane::hashFields(value.id, value.text, value.startTime, value.endTime, value.words);
}
