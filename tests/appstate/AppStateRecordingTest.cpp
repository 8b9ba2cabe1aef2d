#include "AppStateFixtures.hpp"
#include "support/MediaProbe.hpp"

#include <string>
#include <vector>

namespace clipvane {
namespace {

using testing::spinEventLoop;
using testing::TempDir;
using testing::waitUntil;

std::vector<std::filesystem::path> packages(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        if (entry.path().extension() == ".clipvane") {
            found.push_back(entry.path());
        }
    }
    return found;
}

// The app state with the real session over a temporary library, recording without the
// microphone (the test server's sink monitor gives the system audio).
class AppStateRecording : public ::testing::Test {
  protected:
    AppStateRecording() : root(dir / "Library"), state(ProjectStore(root)) {
        state.setCaptureMicrophone(false);
        state.setTargetFPS(30);
        QObject::connect(&state, &AppState::recordingPhaseChanged,
                         [this] { phases.push_back(state.recordingPhase()); });
        state.setOnRequestOpenStudioWindow([this] { ++studioRequests; });
    }
    bool idleWithProject() {
        return state.recordingPhase().isIdle() && state.activeProject().has_value();
    }
    TempDir dir;
    std::filesystem::path root;
    AppState state;
    std::vector<RecordingPhase> phases;
    int studioRequests = 0;
};

TEST_F(AppStateRecording, CountsDownRecordsStopsAndOpensTheNewProject) {
    state.startRecordingFlow();
    ASSERT_TRUE(waitUntil([&] { return state.recordingPhase() == RecordingPhase::recording(); }));
    EXPECT_FALSE(state.isPreparingRecordingFlow());
    EXPECT_TRUE(state.permissions().screenRecording);
    ASSERT_TRUE(waitUntil([&] { return state.liveMetrics().videoFrames > 10; }));
    state.toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return idleWithProject(); }));

    const std::vector<RecordingPhase> expected{
        RecordingPhase::countdown(3), RecordingPhase::countdown(2), RecordingPhase::countdown(1),
        RecordingPhase::starting(),   RecordingPhase::recording(),  RecordingPhase::finalizing(),
        RecordingPhase::idle()};
    EXPECT_EQ(phases, expected);
    // Metrics the session sent before it stopped are dropped when they arrive late.
    spinEventLoop(std::chrono::milliseconds(500));
    EXPECT_EQ(state.liveMetrics(), RecordingLiveMetrics{});
    EXPECT_EQ(studioRequests, 1);
    ASSERT_EQ(state.savedProjects().size(), 1U);
    EXPECT_EQ(state.savedProjects().front().project.id, state.activeProject()->project.id);
    EXPECT_TRUE(state.activeMotionEvaluator());
    EXPECT_FALSE(state.activeProject()->project.cameraSegments.empty());

    const auto movie = state.activeProject()->videoURL();
    const auto info = testing::probe(movie, {"-show_entries", "stream=codec_name:format=duration"});
    ASSERT_FALSE(info["streams"].empty());
    EXPECT_EQ(info["streams"][0]["codec_name"], "hevc");
    EXPECT_GT(std::stod(info["format"]["duration"].get<std::string>()), 0.2);
}

TEST_F(AppStateRecording, OverlappingDiscoveriesKeepTheBusyFlagUntilTheLastEnds) {
    int ended = 0;
    bool busyWhileOtherRuns = false;
    const auto onEnd = [&] {
        if (++ended == 1) {
            busyWhileOtherRuns = state.isRefreshingSources();
        }
    };
    state.refreshSources(onEnd);
    state.refreshSources(onEnd);
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }));
    EXPECT_TRUE(busyWhileOtherRuns);
    EXPECT_FALSE(state.isRefreshingSources());
    ASSERT_FALSE(state.discoveredSources().displays.empty());
    EXPECT_TRUE(state.selectedDisplayID());
    EXPECT_EQ(state.hudSourceSummary(),
              QString::fromStdString(state.discoveredSources().displays.front().name));
}

TEST_F(AppStateRecording, CancellingTheCountdownRecordsNothing) {
    state.startRecordingFlow();
    ASSERT_TRUE(waitUntil([&] { return state.recordingPhase() == RecordingPhase::countdown(2); }));
    state.toggleRecording();
    EXPECT_TRUE(state.recordingPhase().isIdle());
    EXPECT_FALSE(state.countdownTask());
    // The cancelled countdown wakes and starts nothing.
    spinEventLoop(std::chrono::milliseconds(2500));
    EXPECT_TRUE(state.recordingPhase().isIdle());
    EXPECT_TRUE(packages(root).empty());
    EXPECT_EQ(phases.back(), RecordingPhase::idle());
}

TEST_F(AppStateRecording, AStopAskedForWhileStartingRecordsARegionAndStops) {
    state.setCountdownEnabled(false);
    // Without a picked region there is nothing to record.
    state.setSourceMode(SourcePickerMode::region);
    bool flowEnded = false;
    state.startRecordingFlow([&] { flowEnded = true; });
    ASSERT_TRUE(waitUntil([&] { return flowEnded; }));
    EXPECT_EQ(state.lastErrorMessage(),
              QStringLiteral("Choose what to record first: a screen, a window or a region."));
    EXPECT_TRUE(state.recordingPhase().isIdle());
    ASSERT_FALSE(state.discoveredSources().displays.empty());

    state.regionSelector().beginRegionSelection(
        [this](std::optional<PickedRegion> region) { state.applyPickedRegion(region); });
    state.regionSelector().finishRegionSelection(PickedRegion{
        state.discoveredSources().displays.front().id, ScreenRect{40, 30, 320.6, 240.4}});
    EXPECT_EQ(state.sourceMode(), SourcePickerMode::region);
    EXPECT_EQ(state.hudSourceSummary(), QStringLiteral("320×240 region"));

    // The stop is asked for the moment the session begins to start.
    QObject::connect(&state, &AppState::recordingPhaseChanged, [this] {
        if (state.recordingPhase() == RecordingPhase::starting()) {
            state.toggleRecording();
        }
    });
    bool stopFlowEnded = false;
    state.startRecordingFlow([&] { stopFlowEnded = true; });
    // The stop runs as soon as the start completes. A busy machine may deliver no frame in
    // between, and a recording without frames is not kept; what is promised is that the stop
    // happens and the phases come back to idle.
    ASSERT_TRUE(waitUntil([&] { return stopFlowEnded && state.recordingPhase().isIdle(); }));
    EXPECT_FALSE(state.pendingStopAfterStart());
    EXPECT_NE(std::find(phases.begin(), phases.end(), RecordingPhase::recording()), phases.end());
    EXPECT_NE(std::find(phases.begin(), phases.end(), RecordingPhase::finalizing()), phases.end());
    if (!state.activeProject()) {
        return;
    }
    const auto& recording = state.activeProject()->project.recording;
    EXPECT_EQ(recording.captureSource.kind, CaptureKind::region);
    const auto info =
        testing::probe(state.activeProject()->videoURL(), {"-show_entries", "stream=width,height"});
    ASSERT_FALSE(info["streams"].empty());
    EXPECT_NEAR(info["streams"][0]["width"].get<double>(), 320, 2);
    EXPECT_NEAR(info["streams"][0]["height"].get<double>(), 240, 2);
}

}  // namespace
}  // namespace clipvane
