#include "AppStateFixtures.hpp"
#include "support/MediaProbe.hpp"

namespace clipvane {
namespace {

using testing::makeProject;
using testing::TempDir;
using testing::waitUntil;

TEST(AppStateExport, ExportsWithProgressAndACanvasOverride) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    makeProject(store, {.duration = 2.0, .withMovie = true});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    state.setExportTargetFPS(24, true);
    state.presentExportSheet();
    EXPECT_TRUE(state.isExportSheetPresented());

    std::vector<ExportJobProgress> reports;
    QObject::connect(&state, &AppState::exportProgressChanged,
                     [&] { reports.push_back(state.exportProgress()); });
    const auto output = dir / "out.mp4";
    state.startExport(output, CanvasAspectPreset::landscape16x9);
    // The edit before the start was written at once.
    EXPECT_FALSE(state.hasUnsavedProjectChanges());
    EXPECT_TRUE(state.isExporting());
    EXPECT_DOUBLE_EQ(state.exportProgress().fractionCompleted, 0.01);
    ASSERT_TRUE(waitUntil([&] { return !state.isExporting(); }));

    ASSERT_TRUE(state.lastExportResult()) << state.exportErrorMessage()->toStdString();
    EXPECT_FALSE(state.exportErrorMessage());
    EXPECT_EQ(state.exportProgress().phase, ExportPhase::finalizing);
    EXPECT_DOUBLE_EQ(state.exportProgress().fractionCompleted, 1.0);
    EXPECT_GT(reports.size(), 2U);
    EXPECT_EQ(state.activeProject()->project.canvas, CanvasAspectPreset::vertical9x16);
    const auto info = testing::probe(output, {"-show_entries", "stream=width,height"});
    ASSERT_FALSE(info["streams"].empty());
    EXPECT_EQ(info["streams"][0]["width"], 1920);
}

TEST(AppStateExport, CancellingLeavesNoFileAndNoMessage) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    makeProject(store, {.duration = 30.0, .withMovie = true});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    const auto output = dir / "out.mp4";
    state.startExport(output);
    ASSERT_TRUE(
        waitUntil([&] { return state.exportProgress().phase == ExportPhase::renderingFrames; }));

    // A second start while one runs is ignored.
    state.startExport(dir / "second.mp4");
    const AppTaskHandle running = state.exportTask();
    ASSERT_TRUE(running);
    running->cancel();
    ASSERT_TRUE(waitUntil([&] { return !state.isExporting(); }));
    EXPECT_EQ(state.exportProgress(), ExportJobProgress{});
    EXPECT_FALSE(state.lastExportResult());
    EXPECT_FALSE(state.exportErrorMessage());
    // No late report brings the progress back.
    testing::spinEventLoop(std::chrono::milliseconds(500));
    EXPECT_EQ(state.exportProgress(), ExportJobProgress{});
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename(), "Library") << entry.path();
    }
}

TEST(AppStateExport, AMissingRecordingIsTheExportError) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto summary = makeProject(store, {});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    state.startExport(dir / "out.mp4");
    ASSERT_TRUE(waitUntil([&] { return !state.isExporting(); }));
    ASSERT_TRUE(state.exportErrorMessage());
    EXPECT_EQ(*state.exportErrorMessage(),
              QStringLiteral("The original recording file was not found: ") +
                  QString::fromStdString((summary.bundleURL / "raw_screen.mov").string()));
    EXPECT_FALSE(state.lastExportResult());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mp4"));

    // Opening the sheet again clears the outcome.
    state.presentExportSheet();
    EXPECT_FALSE(state.exportErrorMessage());
    EXPECT_EQ(state.exportProgress(), ExportJobProgress{});
}

}  // namespace
}  // namespace clipvane
