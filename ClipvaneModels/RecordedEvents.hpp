#pragma once

#include "ClipvaneModels/EnumCases.hpp"
#include "ClipvaneModels/Geometry.hpp"

#include <QUuid>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clipvane {

// The shape of the system pointer at a sample (the recorder writes arrow).
enum class CursorKind {
    arrow,
    iBeam,
    pointingHand,
    crosshair,
    openHand,
    closedHand,
    resizeHorizontal,
    resizeVertical
};

template <>
struct EnumTraits<CursorKind> {
    static constexpr std::array<std::pair<CursorKind, std::string_view>, 8> entries{{
        {CursorKind::arrow, "arrow"},
        {CursorKind::iBeam, "iBeam"},
        {CursorKind::pointingHand, "pointingHand"},
        {CursorKind::crosshair, "crosshair"},
        {CursorKind::openHand, "openHand"},
        {CursorKind::closedHand, "closedHand"},
        {CursorKind::resizeHorizontal, "resizeHorizontal"},
        {CursorKind::resizeVertical, "resizeVertical"},
    }};
};

enum class MouseButton { left, right, other };

template <>
struct EnumTraits<MouseButton> {
    static constexpr std::array<std::pair<MouseButton, std::string_view>, 3> entries{{
        {MouseButton::left, "left"},
        {MouseButton::right, "right"},
        {MouseButton::other, "other"},
    }};
};

enum class ClickPhase { down, up };

template <>
struct EnumTraits<ClickPhase> {
    static constexpr std::array<std::pair<ClickPhase, std::string_view>, 2> entries{{
        {ClickPhase::down, "down"},
        {ClickPhase::up, "up"},
    }};
};

// The modifier keys held during an event, as a 32-bit set. Bits without a member name are
// kept and take part in every operation. Stored as the bare integer rawValue.
struct KeyModifierFlags {
    std::uint32_t rawValue = 0;

    static const KeyModifierFlags command;   // 1
    static const KeyModifierFlags shift;     // 2
    static const KeyModifierFlags option;    // 4
    static const KeyModifierFlags control;   // 8
    static const KeyModifierFlags function;  // 16

    constexpr KeyModifierFlags() = default;
    constexpr explicit KeyModifierFlags(std::uint32_t raw) : rawValue(raw) {}
    constexpr KeyModifierFlags(std::initializer_list<KeyModifierFlags> members) {
        for (KeyModifierFlags member : members) rawValue |= member.rawValue;
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(KeyModifierFlags other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr KeyModifierFlags unionWith(KeyModifierFlags other) const {
        return KeyModifierFlags(rawValue | other.rawValue);
    }
    constexpr KeyModifierFlags intersection(KeyModifierFlags other) const {
        return KeyModifierFlags(rawValue & other.rawValue);
    }
    constexpr KeyModifierFlags symmetricDifference(KeyModifierFlags other) const {
        return KeyModifierFlags(rawValue ^ other.rawValue);
    }
    constexpr KeyModifierFlags subtracting(KeyModifierFlags other) const {
        return KeyModifierFlags(rawValue & ~other.rawValue);
    }
    constexpr bool isSubset(KeyModifierFlags of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isDisjoint(KeyModifierFlags with) const {
        return (rawValue & with.rawValue) == 0;
    }
    constexpr void insert(KeyModifierFlags members) { rawValue |= members.rawValue; }
    constexpr void remove(KeyModifierFlags members) { rawValue &= ~members.rawValue; }
    constexpr void formUnion(KeyModifierFlags other) { rawValue |= other.rawValue; }
    constexpr void formIntersection(KeyModifierFlags other) { rawValue &= other.rawValue; }
    constexpr void formSymmetricDifference(KeyModifierFlags other) { rawValue ^= other.rawValue; }

    constexpr KeyModifierFlags operator|(KeyModifierFlags other) const { return unionWith(other); }
    constexpr KeyModifierFlags operator&(KeyModifierFlags other) const {
        return intersection(other);
    }
    constexpr KeyModifierFlags operator^(KeyModifierFlags other) const {
        return symmetricDifference(other);
    }

    // One symbol per member present, in the badge order ⌃ ⌥ ⇧ ⌘; function has no symbol.
    std::string glyphs() const;
    // True when command, option or control is present.
    constexpr bool isShortcutModifier() const { return (rawValue & 13u) != 0; }

    bool operator==(const KeyModifierFlags&) const = default;
};

inline constexpr KeyModifierFlags KeyModifierFlags::command(1u);
inline constexpr KeyModifierFlags KeyModifierFlags::shift(2u);
inline constexpr KeyModifierFlags KeyModifierFlags::option(4u);
inline constexpr KeyModifierFlags KeyModifierFlags::control(8u);
inline constexpr KeyModifierFlags KeyModifierFlags::function(16u);

// One point of the pointer path. Times are seconds since the recording's first video frame.
struct PointerSample {
    double timestamp = 0.0;
    NormalizedPoint position;  // clamped to 0...1
    bool isInsideCaptureBounds = false;
    CursorKind cursorKind = CursorKind::arrow;

    bool operator==(const PointerSample&) const = default;
};

// One press or release of a mouse button.
struct ClickEvent {
    QUuid id;
    double timestamp = 0.0;
    NormalizedPoint position;
    MouseButton button = MouseButton::left;
    ClickPhase phase = ClickPhase::down;
    std::int64_t clickCount = 1;
    KeyModifierFlags modifiers;

    bool operator==(const ClickEvent&) const = default;
};

// One scroll-wheel or trackpad movement; deltas in points.
struct ScrollEvent {
    double timestamp = 0.0;
    NormalizedPoint position;
    double deltaX = 0.0;
    double deltaY = 0.0;
    bool isContinuous = false;

    bool operator==(const ScrollEvent&) const = default;
};

// One key press. keyCode is the macOS virtual key code space (the input tap translates X
// keysyms into it).
struct KeystrokeEvent {
    QUuid id;
    double timestamp = 0.0;
    std::uint16_t keyCode = 0;
    std::string characters;
    std::string displayLabel;
    KeyModifierFlags modifiers;
    bool isShortcut = false;

    bool operator==(const KeystrokeEvent&) const = default;
};

// The whole recorded input of one recording, stored as "events.json". Lists are ascending by
// time as the recorder writes them; reading neither checks nor restores the order.
struct RecordedEventTrack {
    double videoOriginHostSeconds = 0.0;
    std::vector<PointerSample> pointerSamples;
    std::vector<ClickEvent> clicks;
    std::vector<ScrollEvent> scrolls;
    std::vector<KeystrokeEvent> keystrokes;

    // Number of clicks whose phase is down.
    std::int64_t clickDownCount() const;
    // Number of keystrokes marked as shortcuts.
    std::int64_t shortcutCount() const;

    bool operator==(const RecordedEventTrack&) const = default;
};

// Every event record is strict: every key required, no defaults; extra keys ignored.
template <>
struct JsonCoder<KeyModifierFlags> {
    static nlohmann::json encode(const KeyModifierFlags& value);
    static KeyModifierFlags decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<PointerSample> {
    static nlohmann::json encode(const PointerSample& value);
    static PointerSample decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<ClickEvent> {
    static nlohmann::json encode(const ClickEvent& value);
    static ClickEvent decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<ScrollEvent> {
    static nlohmann::json encode(const ScrollEvent& value);
    static ScrollEvent decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<KeystrokeEvent> {
    static nlohmann::json encode(const KeystrokeEvent& value);
    static KeystrokeEvent decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<RecordedEventTrack> {
    static nlohmann::json encode(const RecordedEventTrack& value);
    static RecordedEventTrack decode(const rapidjson::Value& json, const JsonPath& path);
};

// The bytes of "events.json" (UTF-8, pretty-printed, sorted keys). Throws JsonCodingError
// when a number is not finite.
std::string encodeEventTrackFile(const RecordedEventTrack& track);
// Throws JsonCodingError when the bytes are not JSON or do not hold a track.
RecordedEventTrack decodeEventTrackFile(std::string_view bytes);

// Fills `buffer` with up to `capacity` next bytes of a file and answers how many; 0 at its end.
using EventTrackByteSource = std::function<std::size_t(char* buffer, std::size_t capacity)>;
// Reads "events.json" as it streams in, event by event straight into the track, so memory
// follows the decoded events and not the text. The same rules and errors as
// decodeEventTrackFile; failures of `read` pass through unchanged.
RecordedEventTrack decodeEventTrackStream(const EventTrackByteSource& read);

}  // namespace clipvane

template <>
struct std::hash<clipvane::KeyModifierFlags> {
    std::size_t operator()(const clipvane::KeyModifierFlags& value) const noexcept {
        return std::hash<std::uint32_t>{}(value.rawValue);
    }
};
template <>
struct std::hash<clipvane::PointerSample> {
    std::size_t operator()(const clipvane::PointerSample& value) const noexcept;
};
template <>
struct std::hash<clipvane::ClickEvent> {
    std::size_t operator()(const clipvane::ClickEvent& value) const noexcept;
};
template <>
struct std::hash<clipvane::ScrollEvent> {
    std::size_t operator()(const clipvane::ScrollEvent& value) const noexcept;
};
template <>
struct std::hash<clipvane::KeystrokeEvent> {
    std::size_t operator()(const clipvane::KeystrokeEvent& value) const noexcept;
};
