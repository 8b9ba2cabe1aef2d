#pragma once

#include "ClipvaneModels/Geometry.hpp"
#include "Platform/Audio/PulseDevices.hpp"
#include "Platform/X11/ShareableContent.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace clipvane {

// A recordable display.
struct CaptureDisplay {
    std::uint32_t id = 0;
    std::string name;
    std::int64_t widthPoints = 0;
    std::int64_t heightPoints = 0;
    ScreenRect frame;  // global points, origin at the top left of the primary display
    double scaleFactor = 1.0;
    bool isMain = false;

    // "3024×1964": points × scale, each with the fraction dropped.
    std::string pixelSizeLabel() const;
    bool operator==(const CaptureDisplay&) const = default;
};

// A recordable window.
struct CaptureWindow {
    std::uint32_t id = 0;
    std::string title;    // trimmed; empty when the window has none
    std::string appName;  // trimmed; never empty
    std::string bundleIdentifier;
    std::optional<std::int32_t> ownerPID;
    ScreenRect frame;
    std::uint32_t displayID = 0;
    double scaleFactor = 1.0;

    // The app name, then " — " and the title when there is one.
    std::string displayTitle() const;
    bool operator==(const CaptureWindow&) const = default;
};

// An audio input device.
struct MicrophoneDevice {
    std::string id;  // the PulseAudio source name
    std::string name;
    bool isDefault = false;
    bool operator==(const MicrophoneDevice&) const = default;
};

struct DiscoveredCaptureSources {
    std::vector<CaptureDisplay> displays;
    std::vector<CaptureWindow> windows;
    std::vector<MicrophoneDevice> microphones;
    bool operator==(const DiscoveredCaptureSources&) const = default;
};

namespace CaptureSourceDiscovery {

// Windows of these applications are never offered.
const std::vector<std::string>& systemBundleIdentifiers();

// The displays, the recordable windows and the microphones. Windows of the application
// `excludingBundleIdentifier` names are left out. Throws the platform's error when the screen
// cannot be listed (no X display). Blocks for a few server round trips; call it off the main
// thread.
DiscoveredCaptureSources discover(const std::optional<std::string>& excludingBundleIdentifier);

// The microphones alone: the default first, then by name.
std::vector<MicrophoneDevice> discoverMicrophones();

// The rules of discover over one listing of the screen and the sound server.
DiscoveredCaptureSources sourcesFrom(const platform::ShareableContent& content,
                                     const platform::PulseSourceList& sources,
                                     const std::optional<std::string>& excludingBundleIdentifier);
std::vector<MicrophoneDevice> microphonesFrom(const platform::PulseSourceList& sources);

}  // namespace CaptureSourceDiscovery

namespace CaptureGeometryHelper {

// The recorded video's pixel size: points × scale (a scale below 1 counts as 1), fitted into
// maxWidth × maxHeight without growing, rounded, made even, at least 2 × 2.
PixelSize outputPixelSize(double widthPoints, double heightPoints, double scale,
                          std::int64_t maxWidth, std::int64_t maxHeight);

// A region's rectangle relative to its display's top-left corner, moved onto the display and
// cut at its edges, no side below 2 points.
ScreenRect displayLocalRect(const ScreenRect& globalRect, const ScreenRect& displayFrame);

}  // namespace CaptureGeometryHelper

}  // namespace clipvane

template <>
struct std::hash<clipvane::CaptureDisplay> {
    std::size_t operator()(const clipvane::CaptureDisplay& value) const noexcept;
};
template <>
struct std::hash<clipvane::CaptureWindow> {
    std::size_t operator()(const clipvane::CaptureWindow& value) const noexcept;
};
template <>
struct std::hash<clipvane::MicrophoneDevice> {
    std::size_t operator()(const clipvane::MicrophoneDevice& value) const noexcept;
};
