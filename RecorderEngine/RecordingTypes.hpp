#pragma once

#include "ClipvaneModels/Geometry.hpp"
#include "ClipvaneModels/Presets.hpp"
#include "Platform/Error.hpp"
#include "RecorderEngine/CaptureSourceDiscovery.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace clipvane {

// What to record: a whole display, one window on its own, or a rectangle of one display.
class CaptureSourceSelection {
  public:
    enum class Kind { display, window, region };

    struct DisplaySource {
        CaptureDisplay display;
        bool operator==(const DisplaySource&) const = default;
    };
    struct WindowSource {
        CaptureWindow window;
        bool operator==(const WindowSource&) const = default;
    };
    struct RegionSource {
        CaptureDisplay display;
        ScreenRect globalRect;  // global points, origin at the top left of the primary display
        bool operator==(const RegionSource&) const = default;
    };

    static CaptureSourceSelection display(CaptureDisplay display);
    static CaptureSourceSelection window(CaptureWindow window);
    static CaptureSourceSelection region(CaptureDisplay display, ScreenRect globalRect);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    // The associated values of the case; null for the other cases.
    const DisplaySource* asDisplay() const { return std::get_if<DisplaySource>(&value_); }
    const WindowSource* asWindow() const { return std::get_if<WindowSource>(&value_); }
    const RegionSource* asRegion() const { return std::get_if<RegionSource>(&value_); }

    // The display's name, the window's app name, or "Region recording" in the interface
    // language.
    std::string title() const;

    bool operator==(const CaptureSourceSelection&) const = default;

  private:
    explicit CaptureSourceSelection(std::variant<DisplaySource, WindowSource, RegionSource> value)
        : value_(std::move(value)) {}
    std::variant<DisplaySource, WindowSource, RegionSource> value_;
};

// What the app asks the recording session to record, and how.
struct RecordingConfiguration {
    CaptureSourceSelection source;
    std::int64_t targetFPS = 60;
    bool captureSystemAudio = false;
    bool captureMicrophone = false;
    // The chosen microphone's id (MicrophoneDevice::id); absent or empty means the default.
    std::optional<std::string> microphoneDeviceID;
    bool recordPlainTyping = false;
    CanvasAspectPreset canvasPreset = CanvasAspectPreset::vertical9x16;
    SafeAreaOverlayPreset safeAreaPreset = SafeAreaOverlayPreset::none;
    // Absent, or only blanks and line breaks, means the source's title.
    std::optional<std::string> projectTitle;
    bool operator==(const RecordingConfiguration&) const = default;
};

// The live figures of a running recording.
struct RecordingLiveMetrics {
    double elapsedSeconds = 0.0;
    std::int64_t videoFrames = 0;
    std::int64_t clickCount = 0;
    std::int64_t keystrokeCount = 0;
    float micLevel = 0.0F;
    float systemAudioLevel = 0.0F;
    bool isInputTapActive = false;
    // Field by field by value: a not-a-number level is never equal.
    bool operator==(const RecordingLiveMetrics&) const = default;
};

enum class ScreenRecorderErrorCode {
    sourceNotFound,
    writerSetupFailed,
    videoWritingFailed,
    alreadyRecording,
    notRecording,
    screenRecordingPermissionDenied,
    noVideoFramesCaptured,
    // The writer failed before the movie held a single frame: the package was removed.
    videoWritingFailedNothingKept,
    // In a Wayland session, where the screen comes through the desktop's ScreenCast portal:
    screenCastUnavailable,        // no portal answers on the session bus
    screenCastWindowUnavailable,  // the portal offers no single windows
    screenCastCancelled,          // the user cancelled the desktop's chooser
    screenCastTimedOut,           // the portal did not answer in time
    screenCastFailed,             // the portal refused, or its stream did not start (detail)
    screenStreamEnded,            // the stream ended while recording (detail)
};

// Why the recording session could not start, record or stop. sourceNotFound, writerSetupFailed,
// videoWritingFailed, videoWritingFailedNothingKept and screenCastFailed carry a detail text that
// is part of their description.
class ScreenRecorderError
    : public platform::CodedError<ScreenRecorderError, ScreenRecorderErrorCode,
                                  std::optional<std::string>> {
  public:
    using CodedError::CodedError;
    // The user-facing text in the interface language.
    static std::string describe(Code code, const std::optional<std::string>& detail);
};

}  // namespace clipvane

template <>
struct std::hash<clipvane::CaptureSourceSelection> {
    std::size_t operator()(const clipvane::CaptureSourceSelection& value) const noexcept;
};
