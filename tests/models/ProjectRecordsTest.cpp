#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/JsonCoding.hpp"
#include "ClipvaneModels/ProjectRecords.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace clipvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

ClipvaneProject readProject(const Json& json) {
    return CoreL10n::withLanguageOverride("en", [&] { return decodeProjectFile(json.dump()); });
}

Json minimalFile(std::int64_t width = 1920, std::int64_t height = 1080) {
    return Json{
        {"recording",
         {{"durationSeconds", 12.5}, {"videoSize", {{"width", width}, {"height", height}}}}}};
}

ClipvaneProject fullProject() {
    ClipvaneProject project;
    project.schemaVersion = 1;
    project.id = QUuid::createUuid();
    project.title = "Demo — «quoted» \"text\"";
    RecordingMetadata& recording = project.recording;
    recording.createdAt = Clock::time_point(1709647629s);
    recording.durationSeconds = 42.125;
    recording.videoSize = {3024, 1964};
    recording.nominalFPS = 30.0;
    recording.videoFrameCount = 1264;
    recording.hasSystemAudio = true;
    recording.hasMicAudio = true;
    recording.systemAudioStartOffset = 0.021;
    recording.micAudioStartOffset = -0.004;
    recording.captureSource = {
        CaptureKind::window, 2, 4711u, "Mail", "Inbox", ScreenRect{100.5, 40, 1512, 982}, 2.0};
    recording.systemAudioFileName = "sys_audio.caf";
    recording.micAudioFileName = "mic_audio.caf";
    project.canvas = CanvasAspectPreset::landscape16x9_4K;
    project.safeArea = SafeAreaOverlayPreset::xiaohongshu;
    project.theme = BackgroundTheme::mintAurora();
    project.motionStyle = MotionStylePreset::snappy;
    project.cameraSegments = {
        {QUuid::createUuid(), 0, 2, CameraMode::overview, 1.0, std::nullopt, false, false},
        {QUuid::createUuid(), 2, 5, CameraMode::followFocus, 2.0, NormalizedPoint{0.25, 0.75}, true,
         true}};
    project.trimSegments = {{QUuid::createUuid(), 7.5, 9.0, TrimReason::silence, true}};
    project.captions = {{QUuid::createUuid(), "hello", 1, 2, {{"hello", 1, 2, 0.8}}}};
    project.exportSettings.codec = ExportCodec::hevc;
    return project;
}

TEST(ProjectRecordsTest, MinimalFileTakesEveryDefault) {
    const auto before = Clock::now() - 1s;
    const ClipvaneProject project = readProject(minimalFile());
    const auto after = Clock::now() + 1s;

    EXPECT_EQ(project.schemaVersion, 1);
    EXPECT_FALSE(project.id.isNull());
    EXPECT_EQ(project.title, "Untitled recording");
    EXPECT_EQ(project.canvas, CanvasAspectPreset::vertical9x16);
    EXPECT_EQ(project.safeArea, SafeAreaOverlayPreset::none);
    EXPECT_EQ(project.theme, BackgroundTheme::defaultTheme());
    EXPECT_EQ(project.motionStyle, MotionStylePreset::silky);
    EXPECT_TRUE(project.cameraSegments.empty());
    EXPECT_TRUE(project.trimSegments.empty());
    EXPECT_TRUE(project.captions.empty());
    EXPECT_EQ(project.exportSettings,
              (ExportSettings{ExportCodec::h264, 60, 14.0, 1.0, 0.65, true, -38.0, 0.65}));

    const RecordingMetadata& recording = project.recording;
    EXPECT_GE(recording.createdAt, before);
    EXPECT_LE(recording.createdAt, after);
    EXPECT_EQ(recording.durationSeconds, 12.5);
    EXPECT_EQ(recording.videoSize, (PixelSize{1920, 1080}));
    EXPECT_EQ(recording.nominalFPS, 60.0);
    EXPECT_EQ(recording.videoFrameCount, 0);
    EXPECT_FALSE(recording.hasSystemAudio);
    EXPECT_FALSE(recording.hasMicAudio);
    EXPECT_EQ(recording.systemAudioStartOffset, 0.0);
    EXPECT_EQ(recording.micAudioStartOffset, 0.0);
    EXPECT_EQ(recording.videoFileName, "raw_screen.mov");
    EXPECT_EQ(recording.eventsFileName, "events.json");
    EXPECT_FALSE(recording.systemAudioFileName);
    EXPECT_FALSE(recording.micAudioFileName);
    EXPECT_EQ(recording.captureSource,
              (CaptureSourceDescriptor{CaptureKind::display, 0, std::nullopt, std::nullopt,
                                       std::nullopt, ScreenRect{0, 0, 1920, 1080}, 2.0}));

    // A file without an id gets a new one at every read.
    EXPECT_NE(readProject(minimalFile()).id, project.id);
}

TEST(ProjectRecordsTest, SourceRectangleDefaultsDifferByWhatIsMissing) {
    EXPECT_EQ(readProject(minimalFile(3024, 1964)).recording.captureSource.captureRectPoints,
              (ScreenRect{0, 0, 3024, 1964}));
    Json withEmptySource = minimalFile(3024, 1964);
    withEmptySource["recording"]["captureSource"] = Json::object();
    EXPECT_EQ(readProject(withEmptySource).recording.captureSource.captureRectPoints,
              (ScreenRect{0, 0, 1920, 1080}));
}

TEST(ProjectRecordsTest, SchemaVersions) {
    struct Case {
        Json stored;
        std::int64_t read;
    };
    const Case cases[] = {{0, 1}, {-3, 1}, {nullptr, 1}, {1, 1}, {2, 2}, {7, 7}, {7.0, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        Json json = minimalFile();
        json["schemaVersion"] = c.stored;
        const ClipvaneProject project = readProject(json);
        EXPECT_EQ(project.schemaVersion, c.read);
        EXPECT_EQ(Json::parse(encodeProjectFile(project))["schemaVersion"], c.read);
    }
}

// Each case changes one member of a minimal file; none of them may be read.
TEST(ProjectRecordsTest, UnreadableFiles) {
    struct Case {
        const char* name;
        std::function<void(Json&)> damage;
    };
    const Case cases[] = {
        {"no recording", [](Json& j) { j.erase("recording"); }},
        {"null recording", [](Json& j) { j["recording"] = nullptr; }},
        {"no duration", [](Json& j) { j["recording"].erase("durationSeconds"); }},
        {"no video size", [](Json& j) { j["recording"].erase("videoSize"); }},
        {"fractional width", [](Json& j) { j["recording"]["videoSize"]["width"] = 1920.5; }},
        {"width beyond 64 bits", [](Json& j) { j["recording"]["videoSize"]["width"] = 1e19; }},
        {"huge frame count", [](Json& j) { j["recording"]["videoFrameCount"] = 1e300; }},
        {"negative display id", [](Json& j) { j["recording"]["captureSource"]["displayID"] = -1; }},
        {"display id beyond 32 bits",
         [](Json& j) { j["recording"]["captureSource"]["displayID"] = 4294967296.0; }},
        {"window id as text", [](Json& j) { j["recording"]["captureSource"]["windowID"] = "7"; }},
        {"unknown capture kind",
         [](Json& j) { j["recording"]["captureSource"]["kind"] = "screen"; }},
        {"unknown canvas", [](Json& j) { j["canvas"] = "square"; }},
        {"unknown guide", [](Json& j) { j["safeArea"] = "tiktok"; }},
        {"style stored as its title", [](Json& j) { j["motionStyle"] = "Smooth"; }},
        {"title as number", [](Json& j) { j["title"] = 5; }},
        {"bad id", [](Json& j) { j["id"] = "1234"; }},
        {"fractional schema version", [](Json& j) { j["schemaVersion"] = 1.5; }},
        {"bad date", [](Json& j) { j["recording"]["createdAt"] = "yesterday"; }},
        {"date with fraction",
         [](Json& j) { j["recording"]["createdAt"] = "2024-03-05T14:07:09.5Z"; }},
        {"date without zone", [](Json& j) { j["recording"]["createdAt"] = "2024-03-05T14:07:09"; }},
        {"impossible date", [](Json& j) { j["recording"]["createdAt"] = "2024-02-30T14:07:09Z"; }},
        {"date as number", [](Json& j) { j["recording"]["createdAt"] = 1709647629; }},
        {"segments as object", [](Json& j) { j["cameraSegments"] = Json::object(); }},
        {"one bad trim segment",
         [](Json& j) { j["trimSegments"] = Json::array({Json::object()}); }},
        {"caption without words",
         [](Json& j) {
             j["captions"] = Json::array({{{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                                           {"text", ""},
                                           {"startTime", 0},
                                           {"endTime", 1}}});
         }},
        {"theme with unknown cursor",
         [](Json& j) {
             j["theme"] = {{"cursorStyle", "arrow"}};
         }},
        {"export fps fraction",
         [](Json& j) {
             j["exportSettings"] = {{"targetFPS", 29.97}};
         }},
        {"top level array", [](Json& j) { j = Json::array({j}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json damaged = minimalFile();
        c.damage(damaged);
        EXPECT_THROW(readProject(damaged), JsonCodingError);
    }
    EXPECT_THROW(decodeProjectFile(""), JsonCodingError);
    EXPECT_THROW(decodeProjectFile("{\"recording\": "), JsonCodingError);
    EXPECT_THROW(decodeProjectFile("not json"), JsonCodingError);
}

TEST(ProjectRecordsTest, ReadingErrorsNameThePlaceInTheFile) {
    struct Case {
        const char* name;
        std::function<void(Json&)> damage;
        const char* place;  // the start of the error's detail
    };
    const Case cases[] = {
        {"no recording", [](Json& j) { j.erase("recording"); }, "top level: missing key"},
        {"null recording", [](Json& j) { j["recording"] = nullptr; }, "recording: null"},
        {"no width", [](Json& j) { j["recording"]["videoSize"].erase("width"); },
         "recording.videoSize: missing key \"width\""},
        {"fractional version", [](Json& j) { j["schemaVersion"] = 1.5; }, "schemaVersion: 1.5"},
        {"unknown zoom mode",
         [](Json& j) {
             j["cameraSegments"] = Json::array({toJson(CameraSegment{}), toJson(CameraSegment{})});
             j["cameraSegments"][1]["mode"] = "zoomy";
         },
         "cameraSegments[1].mode: unknown value"},
        {"word time as text",
         [](Json& j) {
             CaptionSegment caption{QUuid::createUuid(), "a b", 0, 1, {{"a", 0, 0.5, 1}}};
             j["captions"] = Json::array({toJson(caption), toJson(caption)});
             j["captions"][1]["words"][0]["startTime"] = "soon";
         },
         "captions[1].words[0].startTime: expected a number"},
        {"bad theme colour",
         [](Json& j) {
             j["theme"] = {{"gradientStart", {{"red", true}}}};
         },
         "theme.gradientStart.red"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json damaged = minimalFile();
        c.damage(damaged);
        try {
            readProject(damaged);
            ADD_FAILURE();
        } catch (const JsonCodingError& error) {
            EXPECT_EQ(error.detail().rfind(c.place, 0), 0u) << error.detail();
        }
    }
}

TEST(ProjectRecordsTest, AKeyGivenTwiceCountsWithItsLastValue) {
    const ClipvaneProject project = decodeProjectFile(R"({
        "title": "first",
        "recording": {"durationSeconds": 1, "videoSize": {"width": 8, "height": 8}},
        "title": "second",
        "recording": {"durationSeconds": 2, "videoSize": {"width": 4, "height": 4},
                      "videoSize": {"width": 640, "height": 360}}
    })");
    EXPECT_EQ(project.title, "second");
    EXPECT_EQ(project.recording.durationSeconds, 2.0);
    EXPECT_EQ(project.recording.videoSize, (PixelSize{640, 360}));
}

TEST(ProjectRecordsTest, AFileSavedWithAByteOrderMarkReads) {
    const ClipvaneProject project =
        decodeProjectFile("\xEF\xBB\xBF" + minimalFile(640, 360).dump() + "\n");
    EXPECT_EQ(project.recording.videoSize, (PixelSize{640, 360}));
    EXPECT_THROW(decodeProjectFile("\xEF\xBB" + minimalFile().dump()), JsonCodingError);
}

TEST(ProjectRecordsTest, NullsAndUnknownKeysAreHarmless) {
    Json json = minimalFile();
    json["canvas"] = nullptr;
    json["theme"] = nullptr;
    json["exportSettings"] = nullptr;
    json["cameraSegments"] = nullptr;
    json["someday"] = {{"nested", true}};
    json["recording"]["systemAudioFileName"] = nullptr;
    json["recording"]["captureSource"] = {{"appName", nullptr}, {"extra", 1}};
    json["recording"]["createdAt"] = "2024-03-05T15:07:09+01:00";
    const ClipvaneProject project = readProject(json);
    EXPECT_EQ(project.canvas, CanvasAspectPreset::vertical9x16);
    EXPECT_EQ(project.theme, BackgroundTheme::defaultTheme());
    EXPECT_FALSE(project.recording.systemAudioFileName);
    EXPECT_FALSE(project.recording.captureSource.appName);
    EXPECT_EQ(project.recording.createdAt, Clock::time_point(1709647629s));
}

TEST(ProjectRecordsTest, FullProjectRoundTripsAndDropsTheFractionOfASecond) {
    ClipvaneProject project = fullProject();
    project.recording.createdAt += 750ms;
    const ClipvaneProject read = readProject(Json::parse(encodeProjectFile(project)));
    EXPECT_EQ(read.recording.createdAt, Clock::time_point(1709647629s));
    ClipvaneProject expected = project;
    expected.recording.createdAt = Clock::time_point(1709647629s);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(encodeProjectFile(read), encodeProjectFile(expected));
}

TEST(ProjectRecordsTest, WhatARecordingsInputLacksIsKeptAndAnUnknownReasonIsNone) {
    ClipvaneProject project = fullProject();
    EXPECT_FALSE(Json::parse(encodeProjectFile(project))["recording"].contains("inputLimitation"));
    for (const auto limitation : allCases<RecordedInputLimitation>()) {
        project.recording.inputLimitation = limitation;
        const Json written = Json::parse(encodeProjectFile(project));
        EXPECT_EQ(written["recording"]["inputLimitation"], std::string(toString(limitation)));
        EXPECT_EQ(readProject(written).recording.inputLimitation, limitation);
    }
    Json json = minimalFile();
    json["recording"]["inputLimitation"] = "aReasonOfANewerVersion";
    EXPECT_EQ(readProject(json).recording.inputLimitation, std::nullopt);
}

// The capture's own size of a movie written smaller is stored only when there is one; a reader
// that knows the key nothing else about the file changes, and a size that says nothing is none.
TEST(ProjectRecordsTest, TheSizeAMovieWasScaledDownFromIsKeptWhenThereIsOne) {
    ClipvaneProject project = fullProject();
    EXPECT_FALSE(Json::parse(encodeProjectFile(project))["recording"].contains("fullVideoSize"));
    EXPECT_EQ(readProject(Json::parse(encodeProjectFile(project))).recording.fullVideoSize,
              std::nullopt);

    project.recording.videoSize = {2560, 1440};
    project.recording.fullVideoSize = PixelSize{3840, 2160};
    const Json written = Json::parse(encodeProjectFile(project));
    EXPECT_EQ(written["recording"]["fullVideoSize"], (Json{{"width", 3840}, {"height", 2160}}));
    const ClipvaneProject read = readProject(written);
    EXPECT_EQ(read.recording.fullVideoSize, (PixelSize{3840, 2160}));
    EXPECT_TRUE(read.unknownMembers.empty());
    EXPECT_EQ(encodeProjectFile(read), encodeProjectFile(project));

    for (const Json& meaningless : {Json{{"width", 0}, {"height", 2160}},
                                    Json{{"width", 3840}, {"height", -1}}, Json(nullptr)}) {
        Json json = minimalFile();
        json["recording"]["fullVideoSize"] = meaningless;
        EXPECT_EQ(readProject(json).recording.fullVideoSize, std::nullopt) << meaningless.dump();
    }
}

TEST(ProjectRecordsTest, TheEncoderOfTheScreenMovieIsKeptAndNoneWhenNotSaid) {
    ClipvaneProject project = fullProject();
    project.recording.videoEncoder.reset();
    EXPECT_FALSE(Json::parse(encodeProjectFile(project))["recording"].contains("videoEncoder"));
    EXPECT_EQ(readProject(Json::parse(encodeProjectFile(project))).recording.videoEncoder,
              std::nullopt);
    for (const char* encoder : {"libx264", "hevc_vaapi", "h264_nvenc", "libx265"}) {
        project.recording.videoEncoder = encoder;
        const Json written = Json::parse(encodeProjectFile(project));
        EXPECT_EQ(written["recording"]["videoEncoder"], encoder);
        const ClipvaneProject read = readProject(written);
        EXPECT_EQ(read.recording.videoEncoder, encoder);
        // Known to this version: not one of the members kept for a newer one.
        EXPECT_TRUE(read.unknownMembers.empty()) << read.unknownMembers;
        EXPECT_EQ(encodeProjectFile(read), encodeProjectFile(project));
    }
    // A file of an earlier version says nothing about it.
    EXPECT_EQ(readProject(minimalFile()).recording.videoEncoder, std::nullopt);
}

TEST(ProjectRecordsTest, FileLayout) {
    ClipvaneProject project = fullProject();
    project.recording.systemAudioFileName.reset();
    project.recording.captureSource.windowID.reset();
    project.recording.captureSource.windowTitle.reset();
    const std::string text = encodeProjectFile(project);
    const Json json = Json::parse(text);

    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> expectedKeys{
        "cameraSegments", "canvas",   "captions",      "exportSettings", "id",    "motionStyle",
        "recording",      "safeArea", "schemaVersion", "theme",          "title", "trimSegments"};
    EXPECT_EQ(keys, expectedKeys);
    EXPECT_LT(text.find("\"cameraSegments\""), text.find("\"canvas\""));
    EXPECT_LT(text.find("\"canvas\""), text.find("\"captions\""));
    EXPECT_NE(text.find("\n  \"canvas\": \"landscape16x9_4K\""), std::string::npos);

    const Json& recording = json["recording"];
    EXPECT_FALSE(recording.contains("systemAudioFileName"));
    EXPECT_EQ(recording["micAudioFileName"], "mic_audio.caf");
    EXPECT_EQ(recording["createdAt"], "2024-03-05T14:07:09Z");
    EXPECT_FALSE(recording["captureSource"].contains("windowID"));
    EXPECT_FALSE(recording["captureSource"].contains("windowTitle"));
    EXPECT_EQ(recording["captureSource"]["appName"], "Mail");
    EXPECT_TRUE(recording["videoSize"]["width"].is_number_integer());
    EXPECT_TRUE(recording["videoFrameCount"].is_number_integer());
    EXPECT_EQ(json["id"], project.id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(text.find("null"), std::string::npos);

    const ClipvaneProject read = readProject(json);
    EXPECT_FALSE(read.recording.systemAudioFileName);
    EXPECT_EQ(read, project);
}

TEST(ProjectRecordsTest, NonFiniteNumbersAreRefusedBeforeWriting) {
    const std::function<void(ClipvaneProject&)> damages[] = {
        [](ClipvaneProject& p) { p.recording.durationSeconds = std::nan(""); },
        [](ClipvaneProject& p) { p.theme.gradientStart.red = INFINITY; },
        [](ClipvaneProject& p) { p.cameraSegments[1].anchorPoint->y = -INFINITY; },
        [](ClipvaneProject& p) { p.captions[0].words[0].confidence = std::nan(""); },
        [](ClipvaneProject& p) { p.exportSettings.micGain = INFINITY; },
        [](ClipvaneProject& p) { p.recording.captureSource.backingScaleFactor = std::nan(""); },
    };
    for (const auto& damage : damages) {
        ClipvaneProject project = fullProject();
        damage(project);
        try {
            encodeProjectFile(project);
            ADD_FAILURE() << "a non-finite number was written";
        } catch (const JsonCodingError& error) {
            EXPECT_EQ(error.code(), JsonCodingError::Code::invalidValue);
        }
    }
    ClipvaneProject badText = fullProject();
    badText.title = std::string("cut \xE2\x80", 6);
    EXPECT_THROW(encodeProjectFile(badText), JsonCodingError);
}

// A file name from the project file is only ever joined to the package as a bare name.
TEST(ProjectRecordsTest, HostileFileNamesNeverLeaveThePackage) {
    struct Case {
        std::string name;
        bool bare;
    };
    const Case cases[] = {
        {"raw_screen.mov", true},
        {"..mov", true},
        {"mic audio.caf", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../../.ssh/id_rsa", false},
        {"/etc/passwd", false},
        {"media/raw_screen.mov", false},
        {"raw_screen.mov/", false},
        {std::string("raw\0.mov", 8), false},
    };
    const std::filesystem::path bundle = "/library/Demo.clipvane";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isBareFileName(c.name), c.bare);

        Json json = minimalFile();
        json["recording"]["videoFileName"] = c.name;
        json["recording"]["eventsFileName"] = c.name;
        json["recording"]["systemAudioFileName"] = c.name;
        json["recording"]["micAudioFileName"] = c.name;
        json["recording"]["hasSystemAudio"] = true;
        const SavedProjectSummary summary{bundle, readProject(json)};
        const RecordingMetadata& recording = summary.project.recording;
        if (c.bare) {
            EXPECT_EQ(summary.videoURL(), bundle / c.name);
            EXPECT_EQ(summary.eventsURL(), bundle / c.name);
            EXPECT_EQ(summary.systemAudioURL(), bundle / c.name);
            EXPECT_EQ(summary.micAudioURL(), bundle / c.name);
        } else {
            EXPECT_EQ(recording.videoFileName, "raw_screen.mov");
            EXPECT_EQ(recording.eventsFileName, "events.json");
            EXPECT_FALSE(recording.systemAudioFileName);
            EXPECT_FALSE(recording.micAudioFileName);
            EXPECT_EQ(summary.videoURL(), bundle / "raw_screen.mov");
            EXPECT_EQ(summary.eventsURL(), bundle / "events.json");
            EXPECT_FALSE(summary.systemAudioURL());
            EXPECT_FALSE(summary.micAudioURL());
        }

        // A summary built in memory is held to the same rule.
        SavedProjectSummary built{bundle, fullProject()};
        built.project.recording.videoFileName = c.name;
        built.project.recording.micAudioFileName = c.name;
        EXPECT_EQ(built.videoURL(), bundle / (c.bare ? c.name : std::string("raw_screen.mov")));
        EXPECT_EQ(built.micAudioURL().has_value(), c.bare);
    }
    const SavedProjectSummary none{bundle, readProject(minimalFile())};
    EXPECT_FALSE(none.systemAudioURL());
    EXPECT_FALSE(none.micAudioURL());
}

TEST(ProjectRecordsTest, DisplayLabels) {
    struct Case {
        CaptureSourceDescriptor source;
        const char* language;
        std::string label;
    };
    const auto source = [](CaptureKind kind, double w, double h,
                           std::optional<std::string> app = std::nullopt,
                           std::optional<std::string> title = std::nullopt) {
        return CaptureSourceDescriptor{
            kind, 1, std::nullopt, std::move(app), std::move(title), ScreenRect{10, 10, w, h}, 2.0};
    };
    const Case cases[] = {
        {source(CaptureKind::display, 800.0, 500.0), "en", "Full screen (800×500)"},
        {source(CaptureKind::region, 640.9, 360.2), "en", "Region (640×360)"},
        {source(CaptureKind::region, -3.7, 0.9), "en", "Region (-3×0)"},
        {source(CaptureKind::window, 640, 480, "Mail", "Inbox"), "en", "Mail — Inbox"},
        {source(CaptureKind::window, 640, 480, "Mail", ""), "en", "Mail"},
        {source(CaptureKind::window, 640, 480, std::nullopt, ""), "en", "Window"},
        {source(CaptureKind::window, 640, 480, std::nullopt, "Notes"), "en", "Window — Notes"},
        {source(CaptureKind::display, 800.0, 500.0), "zh-Hans", "全屏（800×500）"},
        {source(CaptureKind::window, 1, 1), "zh-Hans", "窗口"},
        // Sizes that cannot become an integer still give a label.
        {source(CaptureKind::display, std::nan(""), INFINITY), "en",
         "Full screen (0×9223372036854775807)"},
        {source(CaptureKind::region, -1e300, 1e19), "en",
         "Region (-9223372036854775808×9223372036854775807)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CoreL10n::withLanguageOverride(c.language,
                                       [&] { EXPECT_EQ(c.source.displayLabel(), c.label); });
    }
}

TEST(ProjectRecordsTest, RecordHashesFollowEquality) {
    CaptureSourceDescriptor a;
    CaptureSourceDescriptor b;
    b.captureRectPoints.x = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<CaptureSourceDescriptor>{}(a), std::hash<CaptureSourceDescriptor>{}(b));
    const ClipvaneProject project = fullProject();
    EXPECT_EQ(std::hash<RecordingMetadata>{}(project.recording),
              std::hash<RecordingMetadata>{}(ClipvaneProject(project).recording));
}

}  // namespace
}  // namespace clipvane
