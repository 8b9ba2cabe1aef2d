#include "AppStateFixtures.hpp"
#include "Clipvane/AppState/AppL10n.hpp"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace clipvane {
namespace {

using testing::makeProject;
using testing::ProjectSpec;
using testing::SaveCounter;
using testing::spinEventLoop;
using testing::TempDir;
using testing::waitUntil;

ClipvaneProject storedProject(const ProjectStore& store, const SavedProjectSummary& summary) {
    return store.loadProject(summary.bundleURL);
}

TEST(AppStateStartUp, EmptyLibraryOpensNothing) {
    TempDir dir;
    AppState state(ProjectStore(dir / "Library"));
    EXPECT_TRUE(state.savedProjects().empty());
    EXPECT_FALSE(state.activeProject());
    EXPECT_FALSE(state.activeEventTrack());
    EXPECT_FALSE(state.activeMotionEvaluator());
    EXPECT_FALSE(state.activeTimeMap());
    EXPECT_TRUE(state.activeClickMarkerTimes().empty());
    EXPECT_EQ(state.eventTrackRevision(), 0);
    EXPECT_FALSE(state.lastErrorMessage());
    EXPECT_FALSE(state.lifecycleObservers().empty());
}

TEST(AppStateStartUp, OpensTheNewestAndPlansAProjectWithoutZoomsOnce) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    makeProject(store, {.title = "Old", .ageSeconds = 300});
    makeProject(store, {.title = "Middle", .ageSeconds = 200});
    const SavedProjectSummary newest = makeProject(
        store,
        {.title = "New", .ageSeconds = 10, .withSegments = false, .track = testing::sampleTrack()});

    AppState state{ProjectStore(store)};
    testing::settle(state);
    ASSERT_EQ(state.savedProjects().size(), 3U);
    ASSERT_TRUE(state.activeProject());
    EXPECT_EQ(state.activeProject()->project.id, newest.project.id);
    EXPECT_EQ(state.eventTrackRevision(), 1);
    // Click releases and ordinary typing give no markers.
    EXPECT_EQ(state.activeClickMarkerTimes(), (std::vector<double>{1.0, 3.5}));
    EXPECT_EQ(state.activeShortcutMarkerTimes(), (std::vector<double>{2.5}));
    ASSERT_TRUE(state.activeMotionEvaluator());
    ASSERT_TRUE(state.activeTimeMap());

    // The plan was written at once, and the library entry shows it.
    const auto planned = state.activeProject()->project.cameraSegments;
    ASSERT_FALSE(planned.empty());
    EXPECT_EQ(storedProject(store, newest).cameraSegments, planned);
    EXPECT_EQ(state.savedProjects().front().project.cameraSegments, planned);
    EXPECT_FALSE(state.hasUnsavedProjectChanges());

    // Opening it again neither plans nor writes.
    SaveCounter saves(state);
    state.openProject(state.savedProjects().front());
    testing::settle(state);
    EXPECT_EQ(state.activeProject()->project.cameraSegments, planned);
    EXPECT_EQ(saves.succeeded + saves.failed, 0);
    EXPECT_EQ(state.eventTrackRevision(), 2);
}

TEST(AppStateStartUp, UnreadableLibraryShowsTheLibraryError) {
    TempDir dir;
    // A file where the folder should be cannot be listed.
    std::ofstream(dir / "Library") << "not a folder";
    AppState state(ProjectStore(dir / "Library"));
    EXPECT_TRUE(state.savedProjects().empty());
    EXPECT_FALSE(state.activeProject());
    ASSERT_TRUE(state.lastErrorMessage());
    EXPECT_TRUE(state.lastErrorMessage()->startsWith(
        QStringLiteral("Could not read the recordings folder: ")))
        << state.lastErrorMessage()->toStdString();
}

TEST(AppStateStartUp, MissingEventsFileOpensQuietlyWithoutMarkers) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto summary = makeProject(store, {.track = testing::sampleTrack()});
    std::filesystem::remove(summary.bundleURL / "events.json");
    AppState state{ProjectStore(store)};
    testing::settle(state);
    ASSERT_TRUE(state.activeProject());
    EXPECT_TRUE(state.activeClickMarkerTimes().empty());
    EXPECT_FALSE(state.lastErrorMessage());
    EXPECT_TRUE(state.activeMotionEvaluator());
}

TEST(AppStateSaving, ABurstOfEditsIsWrittenOnceAfterTheQuietTime) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto summary = makeProject(store, {});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    SaveCounter saves(state);

    QElapsedTimer sinceLastEdit;
    for (double margin : {0.05, 0.06, 0.07}) {
        state.setPaddingFraction(margin, true);
        sinceLastEdit.start();
        spinEventLoop(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(state.hasUnsavedProjectChanges());
    ASSERT_TRUE(waitUntil([&] { return saves.succeeded == 1; }));
    // A timer never fires early: the write came at least the quiet time after the last edit.
    EXPECT_GE(sinceLastEdit.elapsed(), 340);
    EXPECT_FALSE(state.hasUnsavedProjectChanges());
    EXPECT_DOUBLE_EQ(storedProject(store, summary).theme.paddingFraction, 0.07);
    spinEventLoop(std::chrono::milliseconds(800));
    EXPECT_EQ(saves.succeeded, 1);
}

TEST(AppStateSaving, OpeningAnotherProjectWritesTheWaitingEditFirst) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto other = makeProject(store, {.title = "Other", .ageSeconds = 100});
    const auto first = makeProject(store, {.title = "First"});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    ASSERT_EQ(state.activeProject()->project.id, first.project.id);
    SaveCounter saves(state);

    state.setCornerRadiusPoints(31, true);
    state.openProject(state.savedProjects().back());
    testing::settle(state);
    EXPECT_EQ(saves.succeeded, 1);
    EXPECT_DOUBLE_EQ(storedProject(store, first).theme.cornerRadiusPoints, 31);
    EXPECT_EQ(state.activeProject()->project.id, other.project.id);
    EXPECT_FALSE(state.pendingSaveTask());
    spinEventLoop(std::chrono::milliseconds(700));
    EXPECT_EQ(saves.succeeded, 1);
}

TEST(AppStateSaving, QuitWritesTheWaitingEdit) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto summary = makeProject(store, {});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    state.setShadowOpacity(0.9, true);
    // The application's loop ends and announces it is about to quit.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_FALSE(state.hasUnsavedProjectChanges());
    EXPECT_DOUBLE_EQ(storedProject(store, summary).theme.shadowOpacity, 0.9);
}

// Writing happens on the save queue's thread: the flush only asks for it, and the outcome comes
// back through the event loop, so the window never waits for the encoder or the disk.
TEST(AppStateSaving, AFlushAsksForTheWriteAndItsOutcomeComesBackLater) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto summary = makeProject(store, {});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    SaveCounter saves(state);

    state.setCornerRadiusPoints(29, true);
    state.flushPendingSave();
    EXPECT_FALSE(state.hasUnsavedProjectChanges());
    EXPECT_EQ(saves.succeeded + saves.failed, 0);
    ASSERT_TRUE(waitUntil([&] { return saves.succeeded == 1; }));
    EXPECT_DOUBLE_EQ(storedProject(store, summary).theme.cornerRadiusPoints, 29);
    EXPECT_FALSE(state.lastErrorMessage());
}

// Saves asked for in a row land in that order, whatever the writer passes over: the file ends
// with the newest, a listing read before they land already shows it, and a failed older write
// neither leaves its message nor marks the edits a newer write carries as unsaved.
TEST(AppStateSaving, SavesLandInOrderAndAStaleOutcomeNeverOverridesANewerOne) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto other = makeProject(store, {.title = "Other", .ageSeconds = 100});
    const auto summary = makeProject(store, {.title = "Open"});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    ASSERT_EQ(state.activeProject()->bundleURL, summary.bundleURL);
    SaveCounter saves(state);

    for (int radius = 1; radius <= 30; ++radius) {
        state.setCornerRadiusPoints(radius, true);
        state.flushPendingSave();
    }
    // A number that cannot be written fails its write; the edit after it can be written.
    state.updateProject(
        true, [](ClipvaneProject& project) { project.exportSettings.micGain = std::nan(""); });
    state.flushPendingSave();
    state.setMicGain(1.25, true);
    state.flushPendingSave();
    state.reloadProjects();
    const auto listed = std::find_if(
        state.savedProjects().begin(), state.savedProjects().end(),
        [&](const SavedProjectSummary& item) { return item.bundleURL == summary.bundleURL; });
    ASSERT_NE(listed, state.savedProjects().end());
    EXPECT_DOUBLE_EQ(listed->project.theme.cornerRadiusPoints, 30);
    EXPECT_DOUBLE_EQ(listed->project.exportSettings.micGain, 1.25);

    ASSERT_TRUE(waitUntil([&] {
        return saves.succeeded > 0 && storedProject(store, summary).exportSettings.micGain == 1.25;
    }));
    state.waitForSaves();
    EXPECT_DOUBLE_EQ(storedProject(store, summary).theme.cornerRadiusPoints, 30);
    EXPECT_FALSE(state.hasUnsavedProjectChanges());
    EXPECT_FALSE(state.lastErrorMessage());
    EXPECT_EQ(store.loadProject(other.bundleURL), other.project);
    // Nothing more lands afterwards.
    const int outcomes = saves.succeeded + saves.failed;
    spinEventLoop(std::chrono::milliseconds(500));
    EXPECT_EQ(saves.succeeded + saves.failed, outcomes);
    EXPECT_DOUBLE_EQ(storedProject(store, summary).exportSettings.micGain, 1.25);
}

// A save asked for just before the app state goes (the end of the program) is on disk when it
// has gone, as is the last one of a burst.
TEST(AppStateSaving, SavesAskedForBeforeTheEndAreWrittenBeforeItEnds) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto summary = makeProject(store, {});
    {
        AppState state{ProjectStore(store)};
        testing::settle(state);
        for (double opacity : {0.1, 0.2, 0.3}) {
            state.setShadowOpacity(opacity, true);
            state.flushPendingSave();
        }
        state.setCornerRadiusPoints(33, true);
        state.flushPendingSave();
    }
    EXPECT_DOUBLE_EQ(storedProject(store, summary).theme.shadowOpacity, 0.3);
    EXPECT_DOUBLE_EQ(storedProject(store, summary).theme.cornerRadiusPoints, 33);
}

TEST(AppStateSaving, AFailedWriteKeepsTheEditsForTheNextFlush) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto summary = makeProject(store, {});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    SaveCounter saves(state);

    // A folder where "project.json" goes makes every write fail.
    const auto projectFile = summary.bundleURL / "project.json";
    std::filesystem::remove(projectFile);
    std::filesystem::create_directory(projectFile);
    state.setMicGain(1.5, true);
    state.flushPendingSave();
    state.waitForSaves();
    EXPECT_EQ(saves.failed, 1);
    ASSERT_TRUE(state.lastErrorMessage());
    const QString message = *state.lastErrorMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral(
        "Could not save your changes (check free disk space and folder permissions): ")));
    EXPECT_TRUE(state.hasUnsavedProjectChanges());
    EXPECT_FALSE(state.pendingSaveTask());

    // The same failure again within three seconds is not shown again.
    state.setLastErrorMessage(QStringLiteral("something else"));
    state.flushPendingSave();
    state.waitForSaves();
    EXPECT_EQ(saves.failed, 2);
    EXPECT_EQ(state.lastErrorMessage(), QStringLiteral("something else"));
    // Once more than three seconds have passed (on the monotonic clock) it is shown again.
    spinEventLoop(std::chrono::milliseconds(3100));
    state.flushPendingSave();
    state.waitForSaves();
    EXPECT_EQ(saves.failed, 3);
    EXPECT_EQ(state.lastErrorMessage(), message);

    // Once the disk accepts it, the next flush writes the edit and clears the save message.
    std::filesystem::remove(projectFile);
    state.flushPendingSave();
    state.waitForSaves();
    EXPECT_EQ(saves.succeeded, 1);
    EXPECT_FALSE(state.hasUnsavedProjectChanges());
    EXPECT_FALSE(state.lastErrorMessage());
    EXPECT_DOUBLE_EQ(storedProject(store, summary).exportSettings.micGain, 1.5);
}

TEST(AppStateTrash, TrashingTheOpenProjectDropsItsEditsAndOpensTheNewestLeft) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto older = makeProject(store, {.title = "Older", .ageSeconds = 100});
    const auto open = makeProject(store, {.title = "Open"});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    SaveCounter saves(state);
    state.setShadowOpacity(0.2, true);

    state.moveProjectToTrash(*state.activeProject());
    testing::settle(state);
    EXPECT_EQ(saves.succeeded + saves.failed, 0);
    EXPECT_FALSE(std::filesystem::exists(open.bundleURL));
    ASSERT_EQ(state.savedProjects().size(), 1U);
    ASSERT_TRUE(state.activeProject());
    EXPECT_EQ(state.activeProject()->project.id, older.project.id);
    EXPECT_FALSE(state.hasUnsavedProjectChanges());
    spinEventLoop(std::chrono::milliseconds(600));
    EXPECT_EQ(saves.succeeded + saves.failed, 0);
}

TEST(AppStateTrash, AFailedMoveKeepsTheProjectOpenAndWritesItsEdits) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto summary = makeProject(store, {});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    state.setShadowOpacity(0.25, true);

    // The store refuses a package that is not one of its own folders.
    SavedProjectSummary elsewhere = *state.activeProject();
    elsewhere.bundleURL = dir / "elsewhere.clipvane";
    state.moveProjectToTrash(elsewhere);
    testing::settle(state);
    ASSERT_TRUE(state.lastErrorMessage());
    EXPECT_TRUE(
        state.lastErrorMessage()->startsWith(QStringLiteral("Could not move it to the Trash: ")));
    ASSERT_TRUE(state.activeProject());
    EXPECT_EQ(state.savedProjects().size(), 1U);
    EXPECT_FALSE(state.hasUnsavedProjectChanges());
    EXPECT_DOUBLE_EQ(storedProject(store, summary).theme.shadowOpacity, 0.25);
}

TEST(AppStateTrash, TrashingAnotherProjectWritesTheOpenOneFirst) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto older = makeProject(store, {.title = "Older", .ageSeconds = 100});
    const auto open = makeProject(store, {.title = "Open"});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    state.setShadowOpacity(0.3, true);
    state.moveProjectToTrash(state.savedProjects().back());
    testing::settle(state);
    EXPECT_DOUBLE_EQ(storedProject(store, open).theme.shadowOpacity, 0.3);
    ASSERT_TRUE(state.activeProject());
    EXPECT_EQ(state.activeProject()->project.id, open.project.id);
    EXPECT_EQ(state.savedProjects().size(), 1U);
    EXPECT_FALSE(std::filesystem::exists(older.bundleURL));
}

}  // namespace
}  // namespace clipvane
