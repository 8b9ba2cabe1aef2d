#include "ClipvaneModels/RecordedEvents.hpp"

#include "ClipvaneModels/Hashing.hpp"
#include "ClipvaneModels/JsonCoding.hpp"

#include <algorithm>

namespace clipvane {

std::string KeyModifierFlags::glyphs() const {
    std::string text;
    if (contains(control)) text += "⌃";
    if (contains(option)) text += "⌥";
    if (contains(shift)) text += "⇧";
    if (contains(command)) text += "⌘";
    return text;
}

std::int64_t RecordedEventTrack::clickDownCount() const {
    return std::count_if(clicks.begin(), clicks.end(),
                         [](const ClickEvent& click) { return click.phase == ClickPhase::down; });
}

std::int64_t RecordedEventTrack::shortcutCount() const {
    return std::count_if(keystrokes.begin(), keystrokes.end(),
                         [](const KeystrokeEvent& key) { return key.isShortcut; });
}

Json JsonCoder<KeyModifierFlags>::encode(const KeyModifierFlags& value) {
    return Json(value.rawValue);
}

KeyModifierFlags JsonCoder<KeyModifierFlags>::decode(const JsonValue& json, const JsonPath& path) {
    return KeyModifierFlags(JsonCoder<std::uint32_t>::decode(json, path));
}

Json JsonCoder<PointerSample>::encode(const PointerSample& value) {
    return Json{{"timestamp", value.timestamp},
                {"position", toJson(value.position)},
                {"isInsideCaptureBounds", value.isInsideCaptureBounds},
                {"cursorKind", toJson(value.cursorKind)}};
}

PointerSample JsonCoder<PointerSample>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    PointerSample sample;
    sample.timestamp = reader.required<double>("timestamp");
    sample.position = reader.required<NormalizedPoint>("position");
    sample.isInsideCaptureBounds = reader.required<bool>("isInsideCaptureBounds");
    sample.cursorKind = reader.required<CursorKind>("cursorKind");
    return sample;
}

Json JsonCoder<ClickEvent>::encode(const ClickEvent& value) {
    return Json{{"id", toJson(value.id)},
                {"timestamp", value.timestamp},
                {"position", toJson(value.position)},
                {"button", toJson(value.button)},
                {"phase", toJson(value.phase)},
                {"clickCount", value.clickCount},
                {"modifiers", toJson(value.modifiers)}};
}

ClickEvent JsonCoder<ClickEvent>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    ClickEvent click;
    click.id = reader.required<QUuid>("id");
    click.timestamp = reader.required<double>("timestamp");
    click.position = reader.required<NormalizedPoint>("position");
    click.button = reader.required<MouseButton>("button");
    click.phase = reader.required<ClickPhase>("phase");
    click.clickCount = reader.required<std::int64_t>("clickCount");
    click.modifiers = reader.required<KeyModifierFlags>("modifiers");
    return click;
}

Json JsonCoder<ScrollEvent>::encode(const ScrollEvent& value) {
    return Json{{"timestamp", value.timestamp},
                {"position", toJson(value.position)},
                {"deltaX", value.deltaX},
                {"deltaY", value.deltaY},
                {"isContinuous", value.isContinuous}};
}

ScrollEvent JsonCoder<ScrollEvent>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    ScrollEvent scroll;
    scroll.timestamp = reader.required<double>("timestamp");
    scroll.position = reader.required<NormalizedPoint>("position");
    scroll.deltaX = reader.required<double>("deltaX");
    scroll.deltaY = reader.required<double>("deltaY");
    scroll.isContinuous = reader.required<bool>("isContinuous");
    return scroll;
}

Json JsonCoder<KeystrokeEvent>::encode(const KeystrokeEvent& value) {
    return Json{{"id", toJson(value.id)},
                {"timestamp", value.timestamp},
                {"keyCode", value.keyCode},
                {"characters", value.characters},
                {"displayLabel", value.displayLabel},
                {"modifiers", toJson(value.modifiers)},
                {"isShortcut", value.isShortcut}};
}

KeystrokeEvent JsonCoder<KeystrokeEvent>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    KeystrokeEvent key;
    key.id = reader.required<QUuid>("id");
    key.timestamp = reader.required<double>("timestamp");
    key.keyCode = reader.required<std::uint16_t>("keyCode");
    key.characters = reader.required<std::string>("characters");
    key.displayLabel = reader.required<std::string>("displayLabel");
    key.modifiers = reader.required<KeyModifierFlags>("modifiers");
    key.isShortcut = reader.required<bool>("isShortcut");
    return key;
}

Json JsonCoder<RecordedEventTrack>::encode(const RecordedEventTrack& value) {
    return Json{{"videoOriginHostSeconds", value.videoOriginHostSeconds},
                {"pointerSamples", toJson(value.pointerSamples)},
                {"clicks", toJson(value.clicks)},
                {"scrolls", toJson(value.scrolls)},
                {"keystrokes", toJson(value.keystrokes)}};
}

RecordedEventTrack JsonCoder<RecordedEventTrack>::decode(const JsonValue& json,
                                                         const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    RecordedEventTrack track;
    track.videoOriginHostSeconds = reader.required<double>("videoOriginHostSeconds");
    track.pointerSamples = reader.required<std::vector<PointerSample>>("pointerSamples");
    track.clicks = reader.required<std::vector<ClickEvent>>("clicks");
    track.scrolls = reader.required<std::vector<ScrollEvent>>("scrolls");
    track.keystrokes = reader.required<std::vector<KeystrokeEvent>>("keystrokes");
    return track;
}

std::string encodeEventTrackFile(const RecordedEventTrack& track) {
    return encodeJsonDocument(toJson(track));
}

}  // namespace clipvane

std::size_t std::hash<clipvane::PointerSample>::operator()(
    const clipvane::PointerSample& value) const noexcept {
    return clipvane::hashFields(value.timestamp, value.position, value.isInsideCaptureBounds,
                                value.cursorKind);
}

std::size_t std::hash<clipvane::ClickEvent>::operator()(
    const clipvane::ClickEvent& value) const noexcept {
    return clipvane::hashFields(value.id, value.timestamp, value.position, value.button,
                                value.phase, value.clickCount, value.modifiers);
}

std::size_t std::hash<clipvane::ScrollEvent>::operator()(
    const clipvane::ScrollEvent& value) const noexcept {
    return clipvane::hashFields(value.timestamp, value.position, value.deltaX, value.deltaY,
                                value.isContinuous);
}

std::size_t std::hash<clipvane::KeystrokeEvent>::operator()(
    const clipvane::KeystrokeEvent& value) const noexcept {
    return clipvane::hashFields(value.id, value.timestamp, value.keyCode, value.characters,
                                value.displayLabel, value.modifiers, value.isShortcut);
}
