#pragma once

#include "ClipvaneModels/Geometry.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"

#include <optional>
#include <string>
#include <vector>

namespace clipvane {

// One click ripple running in a frame.
struct ClickRippleState {
    NormalizedPoint position;
    double progress = 0;  // 0 at the click-down, 1 once the ripple has run its course
    MouseButton button = MouseButton::left;

    bool operator==(const ClickRippleState&) const = default;
};

// The keystroke badge shown in a frame.
struct KeystrokePillState {
    std::string label;
    bool isShortcut = false;
    double opacity = 0;  // 0...1
    double scale = 1;    // 0.86...1

    bool operator==(const KeystrokePillState&) const = default;
};

// The motion state of one frame: what the camera shows, where the redrawn pointer is and how it
// looks, and the ripples and badge running at that time.
struct CameraFrameState {
    double timestamp = 0;
    NormalizedPoint viewportCenter{0.5, 0.5};
    double zoomScale = 1;
    NormalizedPoint cursorPosition{0.5, 0.5};
    bool cursorVisible = true;
    double cursorScale = 1;
    double cursorTiltRadians = 0;
    std::vector<ClickRippleState> activeClickRipples;  // oldest first
    std::optional<KeystrokePillState> activeKeystrokePill;

    // Centred camera at zoom 1, a visible pointer in the middle at rest, nothing running.
    static CameraFrameState neutral(double timestamp) {
        CameraFrameState state;
        state.timestamp = timestamp;
        return state;
    }

    bool operator==(const CameraFrameState&) const = default;
};

}  // namespace clipvane
