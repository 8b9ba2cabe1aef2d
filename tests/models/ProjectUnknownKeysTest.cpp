// A project file of a newer version keeps, across every save of this one, the keys this
// version does not read.

#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/JsonCoding.hpp"
#include "ClipvaneModels/ProjectStore.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace clipvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

Json readJsonFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return Json::parse(bytes.str());
}

// A project as this version writes it, with a segment of each kind and a middle colour.
Json projectOfThisVersion() {
    ClipvaneProject project;
    project.id = QUuid::createUuid();
    project.title = "Launch";
    project.recording.durationSeconds = 8.5;
    project.recording.videoSize = {1920, 1080};
    project.recording.captureSource.windowTitle = "Inbox";
    project.theme = BackgroundTheme::mintAurora();
    project.cameraSegments = {
        {QUuid::createUuid(), 0, 8.5, CameraMode::overview, 1.0, std::nullopt, false, false}};
    project.trimSegments = {{QUuid::createUuid(), 1, 2, TrimReason::silence, true}};
    return Json::parse(encodeProjectFile(project));
}

// Where a newer version put what this one does not know, and what it put there.
struct Unknown {
    Json::json_pointer at;
    Json value;
};

std::vector<Unknown> newerKeys() {
    return {
        {Json::json_pointer("/futureLayout"), Json{{"tracks", {1, 2, {{"gap", nullptr}}}}}},
        {Json::json_pointer("/futureFlag"), false},
        {Json::json_pointer("/futureNote"), nullptr},
        {Json::json_pointer("/recording/futureCodecInfo"), "hvc1 main10"},
        {Json::json_pointer("/recording/captureSource/futureDisplayName"), "Built-in"},
        {Json::json_pointer("/recording/videoSize/futureDepth"), 10},
        {Json::json_pointer("/theme/futureGrain"), Json{{"amount", 0.25}}},
        {Json::json_pointer("/theme/gradientMid/futureColorSpace"), "display-p3"},
        {Json::json_pointer("/theme/hookBanner/futureFont"), "Serif"},
        {Json::json_pointer("/exportSettings/futureContainer"), Json::array({"mkv", 2})},
    };
}

// Read a newer file, edit it as the app does, save it through the store: every unknown key is
// in the file unchanged, the edits have their new values, the version stays. Files of this
// version keep unknown keys the same way.
TEST(ProjectUnknownKeys, ASaveWritesBackEveryKeyItDidNotReadUnchanged) {
    for (const std::int64_t version : {std::int64_t{3}, ClipvaneProject::currentSchemaVersion}) {
        SCOPED_TRACE(version);
        TempDir dir;
        const ProjectStore store(dir / "Library");
        const fs::path bundle = dir / "Library" / "newer.clipvane";
        fs::create_directories(bundle);

        Json file = projectOfThisVersion();
        file["schemaVersion"] = version;
        for (const Unknown& unknown : newerKeys()) file[unknown.at] = unknown.value;
        std::ofstream(bundle / "project.json", std::ios::binary) << file.dump(2);

        ClipvaneProject project = store.loadProject(bundle);
        EXPECT_EQ(project.schemaVersion, version);
        // The opening's save, then edits of known keys, each saved.
        store.saveProject(project, bundle);
        project.title = "Launch, cut";
        project.recording.captureSource.windowTitle = "Drafts";
        project.theme.paddingFraction = 0.1;
        project.theme.hookBanner.headline = "New";
        project.exportSettings.targetFPS = 30;
        project.cameraSegments.push_back(project.cameraSegments.front());
        project.cameraSegments.back().id = QUuid::createUuid();
        store.saveProject(project, bundle);

        const Json saved = readJsonFile(bundle / "project.json");
        for (const Unknown& unknown : newerKeys()) {
            SCOPED_TRACE(unknown.at.to_string());
            ASSERT_TRUE(saved.contains(unknown.at));
            EXPECT_EQ(saved[unknown.at], unknown.value);
        }
        EXPECT_EQ(saved["schemaVersion"], version);
        EXPECT_EQ(saved["title"], "Launch, cut");
        EXPECT_EQ(saved["recording"]["captureSource"]["windowTitle"], "Drafts");
        EXPECT_EQ(saved["theme"]["paddingFraction"], 0.1);
        EXPECT_EQ(saved["theme"]["hookBanner"]["headline"], "New");
        EXPECT_EQ(saved["exportSettings"]["targetFPS"], 30);
        EXPECT_EQ(saved["cameraSegments"].size(), 2u);
        EXPECT_EQ(saved["trimSegments"], file["trimSegments"]);
        // Read again, it is the project that was saved.
        EXPECT_EQ(store.loadProject(bundle), project);

        // An object an edit took away takes its unknown keys with it: the file still reads.
        project.theme.gradientMid.reset();
        store.saveProject(project, bundle);
        const Json withoutMid = readJsonFile(bundle / "project.json");
        EXPECT_FALSE(withoutMid["theme"].contains("gradientMid"));
        EXPECT_EQ(withoutMid["theme"]["futureGrain"], file["theme"]["futureGrain"]);
        EXPECT_EQ(encodeProjectFile(store.loadProject(bundle)), encodeProjectFile(project));
    }
}

// Keys this version reads are never taken for unknown ones, whatever their value: an edit that
// removes an optional key removes it from the file, and a value read as absent is not written
// back as it was.
TEST(ProjectUnknownKeys, KnownKeysFollowTheEditsOnly) {
    Json file = projectOfThisVersion();
    file["recording"]["systemAudioFileName"] = "sys_audio.caf";
    file["recording"]["micAudioFileName"] = "../elsewhere.caf";
    file["recording"]["captureSource"]["appName"] = nullptr;
    const ClipvaneProject read = decodeProjectFile(file.dump());
    EXPECT_TRUE(read.unknownMembers.empty()) << read.unknownMembers;

    ClipvaneProject edited = read;
    edited.recording.systemAudioFileName.reset();
    const Json saved = Json::parse(encodeProjectFile(edited));
    EXPECT_FALSE(saved["recording"].contains("systemAudioFileName"));
    EXPECT_FALSE(saved["recording"].contains("micAudioFileName"));
    EXPECT_FALSE(saved["recording"]["captureSource"].contains("appName"));
}

// The file's text as it is, for what a value built in memory cannot hold: a key given twice,
// nesting deeper than the writer goes.
std::string withMembers(std::string text, const std::string& object, const std::string& members) {
    const std::size_t at = object.empty() ? 0 : text.find("\"" + object + "\":{");
    const std::size_t brace = text.find('{', at);
    return text.insert(brace + 1, members + ",");
}

// A key given twice counts with its last value, known or not: a known one is not taken for an
// unknown one, and an unknown one is written back with its last value only.
TEST(ProjectUnknownKeys, AKeyGivenTwiceKeepsItsLastValue) {
    const Json file = projectOfThisVersion();
    const std::string text =
        withMembers(withMembers(file.dump(), "", R"("title":"Old","futureMode":"first")"),
                    "videoSize", R"("width":1,"futureDepth":8,"futureDepth":12)");
    const ClipvaneProject read = decodeProjectFile(text);
    EXPECT_EQ(read.title, "Launch");
    EXPECT_EQ(read.recording.videoSize.width, 1920);
    const Json saved = Json::parse(encodeProjectFile(read));
    EXPECT_EQ(saved["futureMode"], "first");
    EXPECT_EQ(saved["recording"]["videoSize"]["futureDepth"], 12);
    EXPECT_EQ(saved["title"], "Launch");
    EXPECT_EQ(saved["recording"]["videoSize"]["width"], 1920);
    const Json unknown = Json::parse(read.unknownMembers);
    EXPECT_EQ(unknown, (Json{{"", {{"futureMode", "first"}}},
                             {"/recording/videoSize", {{"futureDepth", 12}}}}));
}

// An unknown value nested far deeper than any file of the app goes is not kept (writing it
// back would recurse as deep), but it fails neither the read nor the save, and the unknown
// keys beside it are kept.
TEST(ProjectUnknownKeys, AnUnknownValueNestedTooDeeplyIsLeftOutOfTheSave) {
    const Json file = projectOfThisVersion();
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const std::string text =
        withMembers(file.dump(), "theme", R"("futureGrain":1,"futureDeep":)" + deep);
    const ClipvaneProject read = decodeProjectFile(text);
    const Json saved = Json::parse(encodeProjectFile(read));
    EXPECT_EQ(saved["theme"]["futureGrain"], 1);
    EXPECT_FALSE(saved["theme"].contains("futureDeep"));
    EXPECT_EQ(decodeProjectFile(encodeProjectFile(read)), read);
}

}  // namespace
}  // namespace clipvane
