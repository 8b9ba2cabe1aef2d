// A project of a newer version opened and edited in this one keeps what this one does not know.

#include "AppStateFixtures.hpp"
#include "ClipvaneModels/JsonCoding.hpp"

#include <fstream>
#include <sstream>

namespace clipvane {
namespace {

namespace fs = std::filesystem;
using testing::makeProject;
using testing::TempDir;
using testing::waitUntil;

Json readJsonFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return Json::parse(bytes.str(), nullptr, false);
}

// The save made at opening (the zooms planned for a project without any) and the save of an
// edit both write back the newer version's keys and its version.
TEST(AppStateNewerProject, OpeningAndEditingKeepTheKeysOfANewerVersion) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto summary = makeProject(store, {.withSegments = false, .withMovie = true});
    const fs::path file = summary.bundleURL / "project.json";
    Json newer = readJsonFile(file);
    newer["schemaVersion"] = 4;
    newer["futureChapters"] = Json::array({Json{{"title", "Intro"}, {"at", 0.5}}});
    newer["recording"]["futureHdr"] = true;
    newer["theme"]["futureGrain"] = 0.25;
    newer["exportSettings"]["futureContainer"] = "mkv";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << newer.dump(2);

    const auto keepsNewerKeys = [&](const Json& saved) {
        EXPECT_EQ(saved["schemaVersion"], 4);
        EXPECT_EQ(saved["futureChapters"], newer["futureChapters"]);
        EXPECT_EQ(saved["recording"]["futureHdr"], true);
        EXPECT_EQ(saved["theme"]["futureGrain"], 0.25);
        EXPECT_EQ(saved["exportSettings"]["futureContainer"], "mkv");
    };

    AppState state{ProjectStore(store)};
    ASSERT_TRUE(waitUntil([&] {
        const Json saved = readJsonFile(file);
        return !state.isOpeningProject() && saved.is_object() && !saved["cameraSegments"].empty();
    }));
    ASSERT_TRUE(state.activeProject());
    keepsNewerKeys(readJsonFile(file));

    state.setMicGain(1.5, true);
    state.flushPendingSave();
    ASSERT_TRUE(waitUntil([&] {
        const Json saved = readJsonFile(file);
        return saved.is_object() &&
               saved.value(Json::json_pointer("/exportSettings/micGain"), 0.0) == 1.5;
    }));
    keepsNewerKeys(readJsonFile(file));
}

}  // namespace
}  // namespace clipvane
