// Opening a project off the main thread, the lengths it shows, and packages as the library tells
// them apart: by folder, also when a copy carries the same project id or a folder disappears.

#include "AppStateFixtures.hpp"
#include "Platform/Media/VideoFileReader.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

namespace clipvane {
namespace {

namespace fs = std::filesystem;
using testing::makeProject;
using testing::SaveCounter;
using testing::settle;
using testing::spinEventLoop;
using testing::TempDir;

const SavedProjectSummary& entryAt(const AppState& state, const fs::path& bundle) {
    for (const SavedProjectSummary& summary : state.savedProjects()) {
        if (summary.bundleURL == bundle) return summary;
    }
    ADD_FAILURE() << "the library does not list " << bundle;
    return state.savedProjects().front();
}

TEST(AppStateOpening, TheOpenProjectStaysUntilTheReadOneIsInstalledAndTheNewestAskWins) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto first = makeProject(store, {.title = "First", .ageSeconds = 300});
    const auto second = makeProject(store, {.title = "Second", .ageSeconds = 200});
    const auto open = makeProject(store, {.title = "Open", .track = testing::sampleTrack()});
    AppState state{ProjectStore(store)};
    settle(state);
    ASSERT_EQ(state.activeProject()->bundleURL, open.bundleURL);
    const auto revision = state.eventTrackRevision();
    int projectSignals = 0;
    QObject::connect(&state, &AppState::activeProjectChanged, [&] { ++projectSignals; });

    // The read happens elsewhere: until it is installed the previous project is still open,
    // whole (markers and motion included), and the list shows which one is coming.
    int done = 0;
    state.openProject(entryAt(state, first.bundleURL), [&] { ++done; });
    EXPECT_EQ(state.activeProject()->bundleURL, open.bundleURL);
    EXPECT_EQ(state.activeClickMarkerTimes(), (std::vector<double>{1.0, 3.5}));
    EXPECT_EQ(state.openingProjectURL(), std::optional<fs::path>(first.bundleURL));
    // A second ask before the first arrives: only the second lands.
    state.openProject(entryAt(state, second.bundleURL), [&] { ++done; });
    EXPECT_EQ(state.openingProjectURL(), std::optional<fs::path>(second.bundleURL));
    settle(state);
    // The first read, passed over, may end after the second was installed: it still ends.
    EXPECT_TRUE(testing::waitUntil([&] { return done == 2; }));
    ASSERT_EQ(state.activeProject()->bundleURL, second.bundleURL);
    EXPECT_EQ(projectSignals, 1);
    EXPECT_EQ(state.eventTrackRevision(), revision + 1);
    EXPECT_TRUE(state.activeClickMarkerTimes().empty());
    EXPECT_EQ(state.lastMotionInputs()->eventTrackRevision, state.eventTrackRevision());
    spinEventLoop(std::chrono::milliseconds(100));
    EXPECT_EQ(state.activeProject()->bundleURL, second.bundleURL);

    // Closing overtakes an open under way, too.
    state.openProject(entryAt(state, first.bundleURL));
    state.openProject(std::nullopt);
    EXPECT_FALSE(state.isOpeningProject());
    spinEventLoop(std::chrono::milliseconds(300));
    EXPECT_FALSE(state.activeProject());
}

TEST(AppStateOpening, EditsMadeWhileAnotherProjectIsReadStayWithTheirOwnProject) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto other = makeProject(store, {.title = "Other", .ageSeconds = 100});
    const auto open = makeProject(store, {.title = "Open"});
    AppState state{ProjectStore(store)};
    settle(state);
    const double otherRadius = store.loadProject(other.bundleURL).theme.cornerRadiusPoints;

    state.openProject(entryAt(state, other.bundleURL));
    state.setCornerRadiusPoints(31, true);
    settle(state);
    ASSERT_EQ(state.activeProject()->bundleURL, other.bundleURL);
    EXPECT_DOUBLE_EQ(store.loadProject(open.bundleURL).theme.cornerRadiusPoints, 31);
    EXPECT_DOUBLE_EQ(store.loadProject(other.bundleURL).theme.cornerRadiusPoints, otherRadius);
    EXPECT_DOUBLE_EQ(state.activeProject()->project.theme.cornerRadiusPoints, otherRadius);
    EXPECT_DOUBLE_EQ(entryAt(state, open.bundleURL).project.theme.cornerRadiusPoints, 31);
    EXPECT_FALSE(state.hasUnsavedProjectChanges());
    EXPECT_FALSE(state.pendingSaveTask());

    // The open project asked to open again and edited while it is read: the edit stays in the
    // editor and on disk, and the motion follows it.
    state.openProject(*state.activeProject());
    state.setPaddingFraction(0.09, true);
    settle(state);
    EXPECT_DOUBLE_EQ(state.activeProject()->project.theme.paddingFraction, 0.09);
    EXPECT_DOUBLE_EQ(store.loadProject(other.bundleURL).theme.paddingFraction, 0.09);
    EXPECT_EQ(state.lastMotionInputs(), state.currentMotionInputs());
}

TEST(AppStateOpening, EveryLengthShownOrBakedIsBoundedByTheMoviesOwn) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const double huge = 1e300;
    const struct {
        const char* name;
        double stored;
        bool withMovie;
        // Expected: the movie's length (when nullopt) or this value.
        std::optional<double> expected;
        bool readable;
    } cases[] = {
        {"a huge stored length", huge, true, std::nullopt, true},
        {"an hour over a 2 s movie", 3600, true, std::nullopt, true},
        {"a negative stored length", -5, true, std::nullopt, true},
        {"a stored length a little short of the movie", 1.9, true, 1.9, true},
        {"no movie", 6, false, 6.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        const ProjectStore library(caseDir / "Library");
        // No zooms stored: the plan made on opening runs over the bounded length too.
        const auto made = makeProject(library, {.duration = 2.0, .withSegments = false});
        if (c.withMovie)
            testing::makeMovie(made.bundleURL / "raw_screen.mov", testing::smallMovie(2.0));
        ClipvaneProject stored = made.project;
        stored.recording.durationSeconds = c.stored;
        library.saveProject(stored, made.bundleURL);
        const double expected = c.expected.value_or(
            c.withMovie ? platform::VideoFileReader(made.bundleURL / "raw_screen.mov")
                              .info()
                              .durationSeconds
                        : 0.0);

        AppState state{ProjectStore(library)};
        settle(state);
        ASSERT_TRUE(state.activeProject());
        EXPECT_DOUBLE_EQ(state.activeProject()->project.recording.durationSeconds, expected);
        EXPECT_DOUBLE_EQ(state.savedProjects().front().project.recording.durationSeconds, expected);
        EXPECT_DOUBLE_EQ(state.lastMotionInputs()->duration, expected);
        EXPECT_DOUBLE_EQ(state.activeTimeMap()->sourceDuration, expected);
        for (const CameraSegment& segment : state.activeProject()->project.cameraSegments) {
            EXPECT_LE(segment.endTime, std::max(expected, 0.2) + 1e-9);
        }
        EXPECT_EQ(state.activeVideoErrorMessage().has_value(), !c.readable);
        if (!c.readable) {
            EXPECT_TRUE(state.activeVideoErrorMessage()->startsWith(
                QStringLiteral("The recording's video can't be read: ")))
                << state.activeVideoErrorMessage()->toStdString();
        }
    }
}

TEST(AppStateLibraryIdentity, ACopiedPackageKeepsItsIdAndEditsGoToTheFolderTheyWereMadeIn) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto original = makeProject(store, {.title = "Original"});
    const fs::path copy = store.rootDirectory() / "Copy of original.clipvane";
    fs::copy(original.bundleURL, copy, fs::copy_options::recursive);
    AppState state{ProjectStore(store)};
    settle(state);
    ASSERT_EQ(state.savedProjects().size(), 2U);
    EXPECT_EQ(entryAt(state, copy).project.id, original.project.id);

    for (const fs::path& chosen : {copy, original.bundleURL}) {
        SCOPED_TRACE(chosen.filename().string());
        const fs::path& untouched = chosen == copy ? original.bundleURL : copy;
        const ClipvaneProject before = store.loadProject(untouched);
        state.openProject(entryAt(state, chosen));
        settle(state);
        ASSERT_EQ(state.activeProject()->bundleURL, chosen);
        const double opacity = chosen == copy ? 0.41 : 0.42;
        state.setShadowOpacity(opacity, true);
        state.flushPendingSave();
        state.waitForSaves();
        EXPECT_DOUBLE_EQ(store.loadProject(chosen).theme.shadowOpacity, opacity);
        EXPECT_EQ(store.loadProject(untouched), before);
        EXPECT_DOUBLE_EQ(entryAt(state, chosen).project.theme.shadowOpacity, opacity);
        EXPECT_EQ(entryAt(state, untouched).project, before);
    }
    // Both keep the stored id.
    EXPECT_EQ(store.loadProject(copy).id, original.project.id);
    EXPECT_EQ(store.loadProject(original.bundleURL).id, original.project.id);
}

TEST(AppStateLibraryIdentity, APackageRemovedFromOutsideIsClosedAndNeverMadeAgain) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto other = makeProject(store, {.title = "Other", .ageSeconds = 100});
    const auto open = makeProject(store, {.title = "Open"});
    AppState state{ProjectStore(store)};
    settle(state);
    ASSERT_EQ(state.activeProject()->bundleURL, open.bundleURL);
    SaveCounter saves(state);

    fs::remove_all(open.bundleURL);
    state.setShadowOpacity(0.2, true);
    state.flushPendingSave();
    state.waitForSaves();
    EXPECT_FALSE(fs::exists(open.bundleURL));
    EXPECT_EQ(state.lastErrorMessage(),
              QStringLiteral("The recording was moved or deleted outside Clipvane."));
    EXPECT_FALSE(state.activeProject());
    EXPECT_FALSE(state.activeMotionEvaluator());
    EXPECT_FALSE(state.hasUnsavedProjectChanges());
    ASSERT_EQ(state.savedProjects().size(), 1U);
    EXPECT_EQ(state.savedProjects().front().bundleURL, other.bundleURL);
    EXPECT_EQ(saves.succeeded, 0);
    // Nothing retries later either.
    spinEventLoop(std::chrono::milliseconds(600));
    EXPECT_FALSE(fs::exists(open.bundleURL));
    EXPECT_EQ(saves.failed, 1);

    // A package gone before it could be read to open: said so, and dropped from the list.
    state.setLastErrorMessage(std::nullopt);
    const SavedProjectSummary listed = state.savedProjects().front();
    fs::remove_all(other.bundleURL);
    state.openProject(listed);
    settle(state);
    EXPECT_FALSE(state.activeProject());
    EXPECT_FALSE(fs::exists(other.bundleURL));
    EXPECT_EQ(state.lastErrorMessage(),
              QStringLiteral("The recording was moved or deleted outside Clipvane."));
    EXPECT_TRUE(state.savedProjects().empty());
}

}  // namespace
}  // namespace clipvane
