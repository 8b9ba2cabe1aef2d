#include "AppStateFixtures.hpp"

#include <fstream>

namespace clipvane {
namespace {

using testing::makeProject;
using testing::TempDir;
using testing::waitUntil;

TEST(AppStateVoice, WithoutAMicrophoneTrackNothingRuns) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    makeProject(store, {});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    int busySignals = 0;
    QObject::connect(&state, &AppState::isAnalyzingSilenceChanged, [&] { ++busySignals; });
    QObject::connect(&state, &AppState::isTranscribingCaptionsChanged, [&] { ++busySignals; });

    state.detectPauses();
    EXPECT_EQ(
        state.lastErrorMessage(),
        QStringLiteral("This recording has no microphone track, so pauses cannot be detected."));
    state.transcribeCaptions();
    EXPECT_EQ(
        state.lastErrorMessage(),
        QStringLiteral("This recording has no microphone track, so captions cannot be written."));
    EXPECT_EQ(busySignals, 0);
    EXPECT_FALSE(state.hasUnsavedProjectChanges());

    // A stored name that leaves the package is never followed, even to a file that exists.
    std::ofstream(dir / "Library" / "outside.caf") << "not audio";
    state.updateProject(false, [](ClipvaneProject& project) {
        project.recording.hasMicAudio = true;
        project.recording.micAudioFileName = "../outside.caf";
    });
    state.setLastErrorMessage(std::nullopt);
    state.detectPauses();
    EXPECT_EQ(
        state.lastErrorMessage(),
        QStringLiteral("This recording has no microphone track, so pauses cannot be detected."));
    EXPECT_EQ(busySignals, 0);
}

TEST(AppStateVoice, ANewerPauseRunWinsAndCaptionsAreWritten) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    makeProject(store, {.duration = 8.0, .withSpeech = true});
    AppState state{ProjectStore(store)};
    testing::settle(state);

    // The first run would find nothing; the second, started before it ends, finds the pauses.
    int ended = 0;
    state.setMinimumSilenceDuration(100, true);
    state.detectPauses([&] { ++ended; });
    state.setMinimumSilenceDuration(0.5, true);
    state.detectPauses([&] { ++ended; });
    EXPECT_TRUE(state.isAnalyzingSilence());
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }));
    EXPECT_FALSE(state.isAnalyzingSilence());
    const ClipvaneProject& project = state.activeProject()->project;
    EXPECT_FALSE(project.trimSegments.empty());
    EXPECT_TRUE(project.exportSettings.autoTrimSilenceEnabled);
    EXPECT_FALSE(state.lastErrorMessage());
    EXPECT_TRUE(state.hasUnsavedProjectChanges());

    state.setShowCaptions(false, true);
    bool captioned = false;
    state.transcribeCaptions([&] { captioned = true; });
    EXPECT_TRUE(state.isTranscribingCaptions());
    ASSERT_TRUE(waitUntil([&] { return captioned; }));
    EXPECT_FALSE(state.isTranscribingCaptions());
    EXPECT_FALSE(state.activeProject()->project.captions.empty());
    EXPECT_TRUE(state.activeProject()->project.theme.showCaptions);
    EXPECT_FALSE(state.lastErrorMessage());
}

TEST(AppStateVoice, ResultsForAProjectThatIsNoLongerOpenAreDropped) {
    TempDir dir;
    const ProjectStore store(dir / "Library");
    const auto other = makeProject(store, {.title = "Other", .ageSeconds = 100});
    const auto spoken =
        makeProject(store, {.title = "Spoken", .duration = 8.0, .withSpeech = true});
    AppState state{ProjectStore(store)};
    testing::settle(state);
    ASSERT_EQ(state.activeProject()->project.id, spoken.project.id);

    int ended = 0;
    state.detectPauses([&] { ++ended; });
    state.transcribeCaptions([&] { ++ended; });
    state.openProject(state.savedProjects().back());
    testing::settle(state);
    ASSERT_EQ(state.activeProject()->project.id, other.project.id);
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }));

    EXPECT_FALSE(state.isAnalyzingSilence());
    EXPECT_FALSE(state.isTranscribingCaptions());
    EXPECT_TRUE(state.activeProject()->project.trimSegments.empty());
    EXPECT_TRUE(state.activeProject()->project.captions.empty());
    EXPECT_FALSE(state.hasUnsavedProjectChanges());
    const ClipvaneProject storedSpoken = store.loadProject(spoken.bundleURL);
    EXPECT_TRUE(storedSpoken.trimSegments.empty());
    EXPECT_TRUE(storedSpoken.captions.empty());
}

}  // namespace
}  // namespace clipvane
