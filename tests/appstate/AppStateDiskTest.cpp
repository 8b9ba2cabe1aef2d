// The app state on a disk that fills up and over recordings that were cut short.

#include "AppStateFixtures.hpp"
#include "RecorderEngine/CaptureSourceDiscovery.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"
#include "support/MediaProbe.hpp"

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace clipvane {
namespace {

namespace fs = std::filesystem;
using testing::makeProject;
using testing::SaveCounter;
using testing::TempDir;
using testing::waitUntil;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Records the test display until the movie holds two fragments and lets the session go
// without a stop: the package is left as a recording cut short leaves it.
fs::path abandonedRecording(const ProjectStore& store) {
    const auto displays = CaptureSourceDiscovery::discover(std::nullopt).displays;
    EXPECT_FALSE(displays.empty());
    RecordingConfiguration configuration{CaptureSourceSelection::display(displays.front())};
    configuration.targetFPS = 15;
    configuration.projectTitle = "Cut short";
    ScreenRecorderSession session(store);
    session.start(configuration, {}, {}, {});
    // The only package of the library, which lists no package that is being recorded.
    const fs::path bundle = fs::directory_iterator(store.rootDirectory())->path();
    // Three of the movie's one-second fragments on disk decode to two seconds.
    EXPECT_TRUE(waitUntil(
        [&] { return clipvane::testing::fragmentCount(bundle / "raw_screen.mov") >= 3; }));
    return bundle;
}

// A save that the disk has no room for shows the save message and leaves the file as it was;
// the edit is written once there is room again.
TEST(AppStateSaving, ASaveOnAFullDiskShowsTheSaveMessageAndKeepsTheFile) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto summary = makeProject(store, {});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    SaveCounter saves(state);
    const std::string before = readFile(summary.bundleURL / "project.json");

    // A file-size limit makes the disk full for this process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit unlimited{};
    getrlimit(RLIMIT_FSIZE, &unlimited);
    rlimit full = unlimited;
    full.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    state.setMicGain(1.5, true);
    state.flushPendingSave();
    state.waitForSaves();
    setrlimit(RLIMIT_FSIZE, &unlimited);

    EXPECT_EQ(saves.failed, 1);
    EXPECT_EQ(saves.succeeded, 0);
    ASSERT_TRUE(state.lastErrorMessage());
    EXPECT_TRUE(state.lastErrorMessage()->startsWith(QStringLiteral(
        "Could not save your changes (check free disk space and folder permissions): ")))
        << state.lastErrorMessage()->toStdString();
    EXPECT_EQ(readFile(summary.bundleURL / "project.json"), before);
    EXPECT_TRUE(state.hasUnsavedProjectChanges());

    state.flushPendingSave();
    state.waitForSaves();
    EXPECT_EQ(saves.succeeded, 1);
    EXPECT_FALSE(state.lastErrorMessage());
    EXPECT_DOUBLE_EQ(store.loadProject(summary.bundleURL).exportSettings.micGain, 1.5);
}

// At launch a recording that was cut short is finished, announced with its length and opened;
// one whose movie cannot be read stays damaged, saying why.
TEST(AppStateRecovery, AnInterruptedRecordingIsFinishedAtLaunchAnnouncedAndOpened) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const fs::path interrupted = abandonedRecording(store);
    const auto older = makeProject(store, {.title = "Older", .ageSeconds = 100});
    const fs::path broken = store.rootDirectory() / "20000101-000000_Broken_AAAAAA.clipvane";
    fs::copy(interrupted, broken, fs::copy_options::recursive);
    std::ofstream(broken / "raw_screen.mov", std::ios::trunc) << "not a movie";

    AppState state{ProjectStore(store)};
    ASSERT_TRUE(waitUntil([&] {
        return state.savedProjects().size() == 2 && !state.isOpeningProject() &&
               state.activeProject() && state.activeProject()->bundleURL == interrupted;
    }));
    // The zooms planned at opening are written by then too.
    state.waitForSaves();
    const SavedProjectSummary& recovered = *state.activeProject();
    EXPECT_EQ(recovered.project.title, "Cut short");
    EXPECT_GE(recovered.project.recording.durationSeconds, 2.0);
    EXPECT_EQ(store.loadProject(interrupted), recovered.project);
    EXPECT_EQ(state.lastErrorMessage(),
              QStringLiteral("An interrupted recording was recovered (%1 s long).")
                  .arg(recovered.project.recording.durationSeconds, 0, 'f', 1));

    const auto expectBrokenDamaged = [&] {
        ASSERT_EQ(state.corruptedProjects().size(), 1u);
        EXPECT_EQ(state.corruptedProjects()[0].bundleURL, broken);
        EXPECT_TRUE(state.corruptedProjects()[0].errorDescription.starts_with(
            "The recording’s video can’t be read: "))
            << state.corruptedProjects()[0].errorDescription;
    };
    expectBrokenDamaged();
    // The reason stays when the library is read again.
    state.reloadProjects();
    expectBrokenDamaged();
    EXPECT_TRUE(fs::exists(broken / "events.journal"));
    EXPECT_FALSE(fs::exists(broken / "events.json"));
}

// A recording cut short before its movie held a single fragment can never open: the launch
// removes its package instead of listing it as damaged for good, and the banner says so.
TEST(AppStateRecovery, AnInterruptedRecordingWithoutAFragmentIsRemovedAtLaunchAndTheBannerSaysSo) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const fs::path interrupted = abandonedRecording(store);
    const fs::path movie = interrupted / "raw_screen.mov";
    const std::string bytes = readFile(movie);
    // Only the header and a hundred bytes of the first fragment's header, as a disk that filled
    // at once leaves it.
    fs::resize_file(movie, bytes.find("moof") - 4 + 100);
    const auto older = makeProject(store, {.title = "Older", .ageSeconds = 100});

    AppState state{ProjectStore(store)};
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(interrupted) && state.lastErrorMessage(); }));
    EXPECT_EQ(state.lastErrorMessage(),
              QStringLiteral("An interrupted recording held no video and was removed."));
    ASSERT_TRUE(waitUntil([&] { return state.savedProjects().size() == 1; }));
    EXPECT_EQ(state.savedProjects()[0].bundleURL, older.bundleURL);
    EXPECT_TRUE(state.corruptedProjects().empty());
}

}  // namespace
}  // namespace clipvane
