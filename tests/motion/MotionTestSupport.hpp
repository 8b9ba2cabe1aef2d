#pragma once

#include "ClipvaneModels/CameraSegment.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"

#include <string>

namespace clipvane::motiontest {

// Short names for the two camera modes the tables of cases are written with.
inline constexpr CameraMode kOverview = CameraMode::overview;
inline constexpr CameraMode kFocus = CameraMode::followFocus;

inline ClickEvent click(double time, NormalizedPoint position, ClickPhase phase = ClickPhase::down,
                        MouseButton button = MouseButton::left) {
    ClickEvent event;
    event.id = QUuid::createUuid();
    event.timestamp = time;
    event.position = position;
    event.button = button;
    event.phase = phase;
    return event;
}

inline KeystrokeEvent key(double time, std::string label, bool isShortcut) {
    KeystrokeEvent event;
    event.id = QUuid::createUuid();
    event.timestamp = time;
    event.characters = isShortcut ? "" : label;
    event.displayLabel = std::move(label);
    event.isShortcut = isShortcut;
    if (isShortcut) event.modifiers = KeyModifierFlags::command;
    return event;
}

inline PointerSample pointer(double time, NormalizedPoint position, bool inside = true) {
    return {time, position, inside, CursorKind::arrow};
}

inline ScrollEvent scroll(double time, NormalizedPoint position) {
    return {time, position, 0, -4, true};
}

inline CameraSegment segment(double start, double end, CameraMode mode = CameraMode::followFocus,
                             double zoom = 2,
                             std::optional<NormalizedPoint> anchor = std::nullopt) {
    CameraSegment s;
    s.id = QUuid::createUuid();
    s.startTime = start;
    s.endTime = end;
    s.mode = mode;
    s.targetZoom = mode == CameraMode::followFocus ? zoom : 1.0;
    s.anchorPoint = anchor;
    return s;
}

}  // namespace clipvane::motiontest
