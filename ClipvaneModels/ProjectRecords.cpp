#include "ClipvaneModels/ProjectRecords.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/Hashing.hpp"
#include "ClipvaneModels/JsonCoding.hpp"
#include "Platform/Log/Log.hpp"

#include <cmath>
#include <limits>

namespace clipvane {

namespace {

constexpr const char* defaultVideoFileName = "raw_screen.mov";
constexpr const char* defaultEventsFileName = "events.json";

// The size text of a label: the value truncated toward zero. A value that is not finite or
// lies outside the 64-bit range cannot be truncated to an integer; it is limited first.
std::string wholeNumberText(double value) {
    if (std::isnan(value)) return "0";
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (value >= limit) return std::to_string(std::numeric_limits<std::int64_t>::max());
    if (value < -limit) return std::to_string(std::numeric_limits<std::int64_t>::min());
    return std::to_string(static_cast<std::int64_t>(value));
}

// A file name from "project.json" is joined to the package folder only when it cannot lead
// out of it; anything else is replaced, so a crafted package cannot point the program at
// files elsewhere.
std::string bareOr(std::string name, const char* fallback, const char* key) {
    if (isBareFileName(name)) return name;
    qCWarning(platform::coreLog()).nospace()
        << "project.json: " << key << " is not a bare file name; using " << fallback;
    return fallback;
}

std::optional<std::string> bareOrNone(std::optional<std::string> name, const char* key) {
    if (!name || isBareFileName(*name)) return name;
    qCWarning(platform::coreLog()).nospace()
        << "project.json: " << key << " is not a bare file name; the track is left out";
    return std::nullopt;
}

}  // namespace

bool isBareFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string CaptureSourceDescriptor::displayLabel() const {
    const std::string size =
        wholeNumberText(captureRectPoints.width) + "×" + wholeNumberText(captureRectPoints.height);
    switch (kind) {
        case CaptureKind::display:
            return CoreL10n::localized("Full screen (%@)", {size});
        case CaptureKind::region:
            return CoreL10n::localized("Region (%@)", {size});
        case CaptureKind::window: {
            std::string label = appName ? *appName : CoreL10n::localized("Window");
            if (windowTitle && !windowTitle->empty()) label += " — " + *windowTitle;
            return label;
        }
    }
    return {};
}

std::filesystem::path SavedProjectSummary::videoURL() const {
    const std::string& name = project.recording.videoFileName;
    return bundleURL / (isBareFileName(name) ? name : std::string(defaultVideoFileName));
}

std::optional<std::filesystem::path> SavedProjectSummary::systemAudioURL() const {
    const auto& name = project.recording.systemAudioFileName;
    if (!name || !isBareFileName(*name)) return std::nullopt;
    return bundleURL / *name;
}

std::optional<std::filesystem::path> SavedProjectSummary::micAudioURL() const {
    const auto& name = project.recording.micAudioFileName;
    if (!name || !isBareFileName(*name)) return std::nullopt;
    return bundleURL / *name;
}

std::filesystem::path SavedProjectSummary::eventsURL() const {
    const std::string& name = project.recording.eventsFileName;
    return bundleURL / (isBareFileName(name) ? name : std::string(defaultEventsFileName));
}

Json JsonCoder<CaptureSourceDescriptor>::encode(const CaptureSourceDescriptor& value) {
    Json json{{"kind", toJson(value.kind)},
              {"displayID", value.displayID},
              {"captureRectPoints", toJson(value.captureRectPoints)},
              {"backingScaleFactor", value.backingScaleFactor}};
    putOptional(json, "windowID", value.windowID);
    putOptional(json, "appName", value.appName);
    putOptional(json, "windowTitle", value.windowTitle);
    return json;
}

CaptureSourceDescriptor JsonCoder<CaptureSourceDescriptor>::decode(const JsonValue& json,
                                                                   const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    const CaptureSourceDescriptor fallback;
    CaptureSourceDescriptor source;
    source.kind = reader.value<CaptureKind>("kind", fallback.kind);
    source.displayID = reader.value<std::uint32_t>("displayID", fallback.displayID);
    source.windowID = reader.optional<std::uint32_t>("windowID");
    source.appName = reader.optional<std::string>("appName");
    source.windowTitle = reader.optional<std::string>("windowTitle");
    source.captureRectPoints =
        reader.value<ScreenRect>("captureRectPoints", fallback.captureRectPoints);
    source.backingScaleFactor =
        reader.value<double>("backingScaleFactor", fallback.backingScaleFactor);
    return source;
}

Json JsonCoder<RecordingMetadata>::encode(const RecordingMetadata& value) {
    Json json{{"createdAt", toJson(value.createdAt)},
              {"durationSeconds", value.durationSeconds},
              {"videoSize", toJson(value.videoSize)},
              {"nominalFPS", value.nominalFPS},
              {"videoFrameCount", value.videoFrameCount},
              {"hasSystemAudio", value.hasSystemAudio},
              {"hasMicAudio", value.hasMicAudio},
              {"systemAudioStartOffset", value.systemAudioStartOffset},
              {"micAudioStartOffset", value.micAudioStartOffset},
              {"captureSource", toJson(value.captureSource)},
              {"videoFileName", value.videoFileName},
              {"eventsFileName", value.eventsFileName}};
    putOptional(json, "systemAudioFileName", value.systemAudioFileName);
    putOptional(json, "micAudioFileName", value.micAudioFileName);
    putOptional(json, "videoEncoder", value.videoEncoder);
    if (value.inputLimitation) {
        json["inputLimitation"] = std::string(toString(*value.inputLimitation));
    }
    if (value.fullVideoSize) json["fullVideoSize"] = toJson(*value.fullVideoSize);
    return json;
}

RecordingMetadata JsonCoder<RecordingMetadata>::decode(const JsonValue& json,
                                                       const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    RecordingMetadata recording;
    recording.createdAt = reader.value<std::chrono::system_clock::time_point>(
        "createdAt", std::chrono::system_clock::now());
    recording.durationSeconds = reader.required<double>("durationSeconds");
    recording.videoSize = reader.required<PixelSize>("videoSize");
    recording.nominalFPS = reader.value<double>("nominalFPS", 60.0);
    recording.videoFrameCount = reader.value<std::int64_t>("videoFrameCount", 0);
    recording.hasSystemAudio = reader.value<bool>("hasSystemAudio", false);
    recording.hasMicAudio = reader.value<bool>("hasMicAudio", false);
    recording.systemAudioStartOffset = reader.value<double>("systemAudioStartOffset", 0.0);
    recording.micAudioStartOffset = reader.value<double>("micAudioStartOffset", 0.0);
    // Without a stored source the whole video is taken as the captured rectangle.
    CaptureSourceDescriptor sourceFallback;
    sourceFallback.captureRectPoints = {0.0, 0.0, static_cast<double>(recording.videoSize.width),
                                        static_cast<double>(recording.videoSize.height)};
    recording.captureSource =
        reader.value<CaptureSourceDescriptor>("captureSource", sourceFallback);
    recording.videoFileName =
        bareOr(reader.value<std::string>("videoFileName", defaultVideoFileName),
               defaultVideoFileName, "videoFileName");
    recording.systemAudioFileName =
        bareOrNone(reader.optional<std::string>("systemAudioFileName"), "systemAudioFileName");
    recording.micAudioFileName =
        bareOrNone(reader.optional<std::string>("micAudioFileName"), "micAudioFileName");
    recording.eventsFileName =
        bareOr(reader.value<std::string>("eventsFileName", defaultEventsFileName),
               defaultEventsFileName, "eventsFileName");
    if (const auto limitation = reader.optional<std::string>("inputLimitation")) {
        recording.inputLimitation = fromString<RecordedInputLimitation>(*limitation);
    }
    // Only a size the movie was scaled down from says anything.
    if (const auto full = reader.optional<PixelSize>("fullVideoSize");
        full && full->width > 0 && full->height > 0) {
        recording.fullVideoSize = full;
    }
    recording.videoEncoder = reader.optional<std::string>("videoEncoder");
    return recording;
}

Json JsonCoder<ClipvaneProject>::encode(const ClipvaneProject& value) {
    Json json{{"schemaVersion", value.schemaVersion},
              {"id", toJson(value.id)},
              {"title", value.title},
              {"recording", toJson(value.recording)},
              {"canvas", toJson(value.canvas)},
              {"safeArea", toJson(value.safeArea)},
              {"theme", toJson(value.theme)},
              {"motionStyle", toJson(value.motionStyle)},
              {"cameraSegments", toJson(value.cameraSegments)},
              {"trimSegments", toJson(value.trimSegments)},
              {"captions", toJson(value.captions)},
              {"exportSettings", toJson(value.exportSettings)}};
    if (!value.unknownMembers.empty()) {
        // Set only by a read, so it parses; anything else is left out rather than written.
        const Json unknown = Json::parse(value.unknownMembers, nullptr, false);
        if (!unknown.is_discarded()) UnreadMembers::restore(json, unknown);
    }
    return json;
}

namespace {

ClipvaneProject decodeKnownMembers(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    ClipvaneProject project;
    // Versions below 2 are all read as the first one; later versions are kept as stored.
    const auto version = reader.optional<std::int64_t>("schemaVersion");
    project.schemaVersion = version && *version >= 2 ? *version : 1;
    if (auto id = reader.optional<QUuid>("id")) {
        project.id = *id;
    } else {
        project.id = QUuid::createUuid();
    }
    if (auto title = reader.optional<std::string>("title")) {
        project.title = std::move(*title);
    } else {
        project.title = CoreL10n::localized("Untitled recording");
    }
    project.recording = reader.required<RecordingMetadata>("recording");
    project.canvas = reader.value<CanvasAspectPreset>("canvas", CanvasAspectPreset::vertical9x16);
    project.safeArea = reader.value<SafeAreaOverlayPreset>("safeArea", SafeAreaOverlayPreset::none);
    project.theme = reader.value<BackgroundTheme>("theme", BackgroundTheme::defaultTheme());
    project.motionStyle = reader.value<MotionStylePreset>("motionStyle", MotionStylePreset::silky);
    project.cameraSegments = reader.value<std::vector<CameraSegment>>("cameraSegments", {});
    project.trimSegments = reader.value<std::vector<TrimSegment>>("trimSegments", {});
    project.captions = reader.value<std::vector<CaptionSegment>>("captions", {});
    project.exportSettings = reader.value<ExportSettings>("exportSettings", ExportSettings{});
    return project;
}

}  // namespace

ClipvaneProject JsonCoder<ClipvaneProject>::decode(const JsonValue& json, const JsonPath& path) {
    // A file of a newer version keeps what this one does not know across its saves.
    const UnreadMembers unread;
    ClipvaneProject project = decodeKnownMembers(json, path);
    const Json unknown = unread.byObject(json);
    if (!unknown.empty()) {
        project.unknownMembers = unknown.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return project;
}

std::string encodeProjectFile(const ClipvaneProject& project) {
    return encodeJsonDocument(toJson(project));
}

ClipvaneProject decodeProjectFile(std::string_view bytes) {
    // Parsed in a copy of its own: copying the bytes once costs less than copying every text.
    std::string text(bytes);
    const JsonDocument document = parseStoredJsonInPlace(text);
    return fromJson<ClipvaneProject>(document);
}

}  // namespace clipvane

std::size_t std::hash<clipvane::CaptureSourceDescriptor>::operator()(
    const clipvane::CaptureSourceDescriptor& value) const noexcept {
    return clipvane::hashFields(value.kind, value.displayID, value.windowID, value.appName,
                                value.windowTitle, value.captureRectPoints,
                                value.backingScaleFactor);
}

std::size_t std::hash<clipvane::RecordingMetadata>::operator()(
    const clipvane::RecordingMetadata& value) const noexcept {
    return clipvane::hashFields(
        value.createdAt.time_since_epoch().count(), value.durationSeconds, value.videoSize,
        value.nominalFPS, value.videoFrameCount, value.hasSystemAudio, value.hasMicAudio,
        value.systemAudioStartOffset, value.micAudioStartOffset, value.captureSource,
        value.videoFileName, value.systemAudioFileName, value.micAudioFileName,
        value.eventsFileName, value.inputLimitation ? int(*value.inputLimitation) : -1,
        value.fullVideoSize.value_or(clipvane::PixelSize{-1, -1}), value.videoEncoder);
}
