#pragma once

#include "ClipvaneModels/BackgroundTheme.hpp"
#include "ClipvaneModels/CameraSegment.hpp"
#include "ClipvaneModels/EnumCases.hpp"
#include "ClipvaneModels/ExportSettings.hpp"
#include "ClipvaneModels/Geometry.hpp"
#include "ClipvaneModels/Presets.hpp"
#include "ClipvaneModels/TrimCaptionSegments.hpp"

#include <QUuid>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clipvane {

// What was recorded.
enum class CaptureKind { display, window, region };

template <>
struct EnumTraits<CaptureKind> {
    static constexpr std::array<std::pair<CaptureKind, std::string_view>, 3> entries{{
        {CaptureKind::display, "display"},
        {CaptureKind::window, "window"},
        {CaptureKind::region, "region"},
    }};
};

// The recorded source. A default-constructed descriptor holds the values a stored
// "captureSource" object with no keys reads as.
struct CaptureSourceDescriptor {
    CaptureKind kind = CaptureKind::display;
    std::uint32_t displayID = 0;
    std::optional<std::uint32_t> windowID;
    std::optional<std::string> appName;
    std::optional<std::string> windowTitle;
    ScreenRect captureRectPoints{0.0, 0.0, 1920.0, 1080.0};
    double backingScaleFactor = 2.0;

    // The source as one line for the interface: "Full screen (800×500)", "Region (640×360)",
    // or for a window the app name (else "Window") and " — " and the title when there is one.
    std::string displayLabel() const;

    bool operator==(const CaptureSourceDescriptor&) const = default;
};

// What the recording produced. File names are bare names inside the package.
// Why a recording's input lacks what the automatic zoom plans from, kept so that the Studio can
// say so. Stored as the raw string; a reader that does not know one takes it as none.
enum class RecordedInputLimitation {
    // In a Wayland session the input devices could not be read: the clicks and keys of Wayland
    // programs are missing.
    noInputDeviceAccess,
    // Clicks were seen, but where the pointer was could not be known (no cursor metadata in the
    // stream, and a Wayland program), so they were left out.
    noPointerPositions,
};

template <>
struct EnumTraits<RecordedInputLimitation> {
    static constexpr std::array<std::pair<RecordedInputLimitation, std::string_view>, 2> entries{{
        {RecordedInputLimitation::noInputDeviceAccess, "noInputDeviceAccess"},
        {RecordedInputLimitation::noPointerPositions, "noPointerPositions"},
    }};
};

struct RecordingMetadata {
    std::chrono::system_clock::time_point createdAt;
    double durationSeconds = 0.0;
    PixelSize videoSize;
    // The capture's own size, when the movie was written smaller because this computer's
    // encoder could not keep that size at the frame rate; none otherwise. Stored only when
    // present ("fullVideoSize"); earlier versions keep it as a member they do not read.
    std::optional<PixelSize> fullVideoSize;
    double nominalFPS = 60.0;
    std::int64_t videoFrameCount = 0;
    bool hasSystemAudio = false;
    bool hasMicAudio = false;
    double systemAudioStartOffset = 0.0;
    double micAudioStartOffset = 0.0;
    CaptureSourceDescriptor captureSource;
    std::string videoFileName = "raw_screen.mov";
    std::optional<std::string> systemAudioFileName;
    std::optional<std::string> micAudioFileName;
    std::string eventsFileName = "events.json";
    // None for a recording whose input is whole (every recording made on X11).
    std::optional<RecordedInputLimitation> inputLimitation;
    // The FFmpeg encoder that made the screen movie ("libx264", "hevc_vaapi", …); none for a
    // recording that did not say.
    std::optional<std::string> videoEncoder;

    bool operator==(const RecordingMetadata&) const = default;
};

// The root record of "project.json".
struct ClipvaneProject {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    QUuid id;
    std::string title;
    RecordingMetadata recording;
    CanvasAspectPreset canvas = CanvasAspectPreset::vertical9x16;
    SafeAreaOverlayPreset safeArea = SafeAreaOverlayPreset::none;
    BackgroundTheme theme = BackgroundTheme::defaultTheme();
    MotionStylePreset motionStyle = MotionStylePreset::silky;
    std::vector<CameraSegment> cameraSegments;
    std::vector<TrimSegment> trimSegments;
    std::vector<CaptionSegment> captions;
    ExportSettings exportSettings;
    // The members of the stored file that this version does not read (a newer version's keys,
    // at the top level or inside its objects), written back unchanged by every save: compact
    // JSON, from the JSON pointer of each object that held some to those members. Empty when
    // every key was read.
    std::string unknownMembers;

    bool operator==(const ClipvaneProject&) const = default;
};

// True when `name` can be joined to a package folder without leaving it: one non-empty path
// component, not "." or "..", without "/" or NUL.
bool isBareFileName(std::string_view name);

// A readable project of the library with its package folder. Identified by its folder: a
// package copied in the file manager keeps the project id of its original.
struct SavedProjectSummary {
    std::filesystem::path bundleURL;
    ClipvaneProject project;

    // The package's files, formed whether or not they exist. A stored name that is not a bare
    // file name is never joined: the video and events fall back to their default names and
    // an audio file to none.
    std::filesystem::path videoURL() const;
    std::optional<std::filesystem::path> systemAudioURL() const;
    std::optional<std::filesystem::path> micAudioURL() const;
    std::filesystem::path eventsURL() const;

    bool operator==(const SavedProjectSummary&) const = default;
};

// How a package of the library is damaged.
enum class CorruptedProjectKind { incompleteRecording, corruptedMetadata };

template <>
struct EnumTraits<CorruptedProjectKind> {
    static constexpr std::array<std::pair<CorruptedProjectKind, std::string_view>, 2> entries{{
        {CorruptedProjectKind::incompleteRecording, "incompleteRecording"},
        {CorruptedProjectKind::corruptedMetadata, "corruptedMetadata"},
    }};
};

// A damaged package of the library. Identified by the path of bundleURL.
struct CorruptedProjectSummary {
    std::filesystem::path bundleURL;
    std::string folderName;
    CorruptedProjectKind kind = CorruptedProjectKind::incompleteRecording;
    bool hasRecoverableVideo = false;
    std::string errorDescription;

    bool operator==(const CorruptedProjectSummary&) const = default;
};

// A listing of the library: readable projects newest first, damaged packages by folder name
// descending.
struct ProjectLibrarySnapshot {
    std::vector<SavedProjectSummary> projects;
    std::vector<CorruptedProjectSummary> corrupted;

    bool operator==(const ProjectLibrarySnapshot&) const = default;
};

// Lenient readers: missing or null keys take their defaults; "recording", and inside it
// "durationSeconds" and "videoSize", are required.
template <>
struct JsonCoder<CaptureSourceDescriptor> {
    static nlohmann::json encode(const CaptureSourceDescriptor& value);
    static CaptureSourceDescriptor decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<RecordingMetadata> {
    static nlohmann::json encode(const RecordingMetadata& value);
    static RecordingMetadata decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<ClipvaneProject> {
    static nlohmann::json encode(const ClipvaneProject& value);
    static ClipvaneProject decode(const rapidjson::Value& json, const JsonPath& path);
};

// The bytes of "project.json" (UTF-8, pretty-printed, sorted keys, ISO 8601 dates). Throws
// JsonCodingError when a number is not finite.
std::string encodeProjectFile(const ClipvaneProject& project);
// Throws JsonCodingError when the bytes are not JSON or do not hold a project.
ClipvaneProject decodeProjectFile(std::string_view bytes);

}  // namespace clipvane

template <>
struct std::hash<clipvane::CaptureSourceDescriptor> {
    std::size_t operator()(const clipvane::CaptureSourceDescriptor& value) const noexcept;
};
template <>
struct std::hash<clipvane::RecordingMetadata> {
    std::size_t operator()(const clipvane::RecordingMetadata& value) const noexcept;
};
