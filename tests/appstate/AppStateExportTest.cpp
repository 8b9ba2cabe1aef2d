#include "AppStateFixtures.hpp"
#include "support/MediaProbe.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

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

// A disk of its own, 64 KB of memory (tmpfs), that the test fills.
class SmallDisk {
  public:
    SmallDisk() {
        if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=64k,mode=0700") != 0) {
            error = std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return folder_.path(); }
    // Writes a file until the disk has at most `room` bytes left.
    void fill(std::uintmax_t room) {
        std::ofstream filler(path() / "filler", std::ios::binary);
        const std::vector<char> block(1024, 'x');
        while (std::filesystem::space(path()).available > room &&
               filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
               filler.flush()) {
        }
    }
    std::string error;

  private:
    testing::TempDir folder_;
    bool mounted_ = false;
};

// An export onto a disk with no room at all fails as the file is set up, and one onto a disk
// with a little room fails as the frames are written: either way the message names the file the
// user chose, never the hidden file the export writes first, and nothing is left behind.
TEST(AppStateExport, AFullDiskFailsNamingTheChosenFileAndLeavesNothing) {
    struct Case {
        const char* name;
        std::uintmax_t room;
        const char* start;
    };
    const Case cases[] = {
        {"no room at all", 0, "Could not set up the video encoder: "},
        {"a little room", 24 * 1024, "The export failed: "},
    };
    TempDir dir;
    const ProjectStore store(dir / "Library");
    makeProject(store, {.duration = 2.0, .withMovie = true});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk;
        ASSERT_TRUE(disk.mounted()) << "could not mount a small disk: " << disk.error;
        disk.fill(c.room);
        const auto output = disk.path() / "Launch video.mp4";
        state.startExport(output);
        ASSERT_TRUE(waitUntil([&] { return !state.isExporting(); }));

        ASSERT_TRUE(state.exportErrorMessage());
        const std::string message = state.exportErrorMessage()->toStdString();
        EXPECT_EQ(message.rfind(c.start, 0), 0U) << message;
        EXPECT_NE(message.find(output.string() + ": No space left on device"), std::string::npos)
            << message;
        EXPECT_EQ(message.find(".partial"), std::string::npos) << message;
        EXPECT_FALSE(state.lastExportResult());
        for (const auto& entry : std::filesystem::directory_iterator(disk.path())) {
            EXPECT_EQ(entry.path().filename(), "filler") << entry.path();
        }
    }
}

}  // namespace
}  // namespace clipvane
