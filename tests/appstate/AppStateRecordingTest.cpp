#include "AppStateFixtures.hpp"
#include "support/LogCapture.hpp"
#include "support/MediaProbe.hpp"
#include "support/SilentSoundServer.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace clipvane {
namespace {

using testing::SilentSoundServer;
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
    testing::LogCapture log("com.clipvane.core.ScreenRecorderSession");
    // With the sources and the screen known, the checks pass as the button is pressed, and the
    // countdown has its three seconds to ready the encoder.
    bool discovered = false;
    state.refreshSources([&] { discovered = true; });
    ASSERT_TRUE(waitUntil([&] { return discovered && state.permissions().screenRecording; }));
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
    // No graphics hardware encodes here: H.264 from libx264, opened while the countdown ran.
    EXPECT_EQ(info["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(state.activeProject()->project.recording.videoEncoder, "libx264");
    EXPECT_TRUE(log.anyLineHas({"encoded with libx264", "opened during the countdown"}));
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
    // The encoder it readied is let go.
    auto* session = dynamic_cast<ScreenRecorderSession*>(&state.recorderSession());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->preparedEncoderName(), "");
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

// A sound server that takes the connection and never answers, as a hung one does. Until the
// app state's first snapshot gives up on it, the microphone's state is unknown, and no screen
// has been listed yet: a start has checks to run that wait for the sound server's answer
// limit. Recording without system audio, the recording itself needs no sound server.
class AppStateHungSoundServer : public ::testing::Test {
  protected:
    AppStateHungSoundServer() : root(dir / "Library"), state(ProjectStore(root)) {
        state.setCaptureSystemAudio(false);
        state.setTargetFPS(30);
        QObject::connect(&state, &AppState::recordingPhaseChanged,
                         [this] { phases.push_back(state.recordingPhase()); });
        QObject::connect(&state, &AppState::lastErrorMessageChanged, [this] {
            if (state.lastErrorMessage()) {
                phasesAtMessages.push_back(state.recordingPhase());
            }
        });
    }
    // Every background run has ended and its answer has been handed to the app state.
    void letEveryCheckAnswer() {
        state.waitForWorkers();
        spinEventLoop(std::chrono::milliseconds(100));
    }
    int count(const RecordingPhase& phase) const {
        return static_cast<int>(std::count(phases.begin(), phases.end(), phase));
    }

    SilentSoundServer silent;
    TempDir dir;
    std::filesystem::path root;
    AppState state;
    std::vector<RecordingPhase> phases;
    std::vector<RecordingPhase> phasesAtMessages;
};

// The press counts down at once while the checks wait on the sound server beside it; what they
// find is applied when the countdown ends, not before: here a refusal, at idle with its reason.
TEST_F(AppStateHungSoundServer, ThePressCountsDownAtOnceAndTheChecksAreAppliedWhenItEnds) {
    state.setSourceMode(SourcePickerMode::region);  // and no region picked
    state.startRecordingFlow();
    EXPECT_EQ(state.recordingPhase(), RecordingPhase::countdown(3));
    EXPECT_FALSE(state.isPreparingRecordingFlow());
    EXPECT_EQ(state.recordingCheck(), RecordingCheck::microphone);

    ASSERT_TRUE(waitUntil([&] { return state.lastErrorMessage().has_value(); }));
    EXPECT_EQ(state.lastErrorMessage(),
              QStringLiteral("Choose what to record first: a screen, a window or a region."));
    const std::vector<RecordingPhase> expected{
        RecordingPhase::countdown(3), RecordingPhase::countdown(2), RecordingPhase::countdown(1),
        RecordingPhase::idle()};
    EXPECT_EQ(phases, expected);
    EXPECT_EQ(phasesAtMessages, std::vector<RecordingPhase>{RecordingPhase::idle()});
    EXPECT_FALSE(state.isPreparingRecordingFlow());
    EXPECT_EQ(state.recordingCheck(), RecordingCheck::none);
}

// A press that is cancelled, then a newer one with other choices, both while the sound server
// keeps the first press's checks waiting: what those checks answer later is for nobody. The
// recording that follows is the newer press's, started once, when its own countdown has ended.
TEST_F(AppStateHungSoundServer, ChecksOfACancelledOrOlderPressAreNeverApplied) {
    state.setTargetFPS(15);
    state.startRecordingFlow();
    ASSERT_EQ(state.recordingPhase(), RecordingPhase::countdown(3));
    ASSERT_NE(state.recordingCheck(), RecordingCheck::none);
    state.toggleRecording();
    EXPECT_TRUE(state.recordingPhase().isIdle());
    EXPECT_FALSE(state.isPreparingRecordingFlow());
    EXPECT_EQ(state.recordingCheck(), RecordingCheck::none);

    state.setTargetFPS(30);
    state.startRecordingFlow();
    ASSERT_EQ(state.recordingPhase(), RecordingPhase::countdown(3));
    // Recording, or back at idle with nothing more to wait for.
    ASSERT_TRUE(waitUntil([&] {
        return state.recordingPhase() == RecordingPhase::recording() ||
               (state.recordingPhase().isIdle() && !state.isPreparingRecordingFlow());
    }));
    ASSERT_EQ(state.recordingPhase(), RecordingPhase::recording())
        << state.lastErrorMessage().value_or("").toStdString();
    // The newer press's start followed its whole countdown.
    const auto lastOne = std::find(phases.begin(), phases.end(), RecordingPhase::countdown(1));
    const auto started = std::find(phases.begin(), phases.end(), RecordingPhase::starting());
    EXPECT_LT(lastOne, started);
    EXPECT_EQ(count(RecordingPhase::countdown(3)), 2);
    EXPECT_EQ(count(RecordingPhase::countdown(2)), 1);
    ASSERT_TRUE(waitUntil([&] { return state.liveMetrics().videoFrames > 5; }));
    state.toggleRecording();
    ASSERT_TRUE(
        waitUntil([&] { return state.recordingPhase().isIdle() && state.activeProject(); }));
    EXPECT_EQ(count(RecordingPhase::starting()), 1);
    EXPECT_DOUBLE_EQ(state.activeProject()->project.recording.nominalFPS, 30.0);
    EXPECT_FALSE(state.activeProject()->project.recording.hasMicAudio);
}

// Without a countdown the start waits at idle and says for what; a toggle meanwhile changes
// nothing, a cancel ends the start, and the checks' late answers leave everything as it is.
TEST_F(AppStateHungSoundServer, WithoutACountdownTheStartSaysWhatItWaitsForUntilCancelled) {
    state.setCountdownEnabled(false);
    bool flowEnded = false;
    state.startRecordingFlow([&] { flowEnded = true; });
    EXPECT_TRUE(state.recordingPhase().isIdle());
    EXPECT_TRUE(state.isPreparingRecordingFlow());
    EXPECT_EQ(state.recordingCheck(), RecordingCheck::microphone);
    state.toggleRecording();
    spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_TRUE(state.isPreparingRecordingFlow());
    EXPECT_FALSE(flowEnded);

    state.cancelCountdown();
    EXPECT_TRUE(flowEnded);
    EXPECT_FALSE(state.isPreparingRecordingFlow());
    EXPECT_EQ(state.recordingCheck(), RecordingCheck::none);
    letEveryCheckAnswer();
    EXPECT_TRUE(phases.empty());
    EXPECT_FALSE(state.isPreparingRecordingFlow());
    EXPECT_EQ(state.recordingCheck(), RecordingCheck::none);
    EXPECT_EQ(state.lastErrorMessage(), std::nullopt);
    EXPECT_TRUE(packages(root).empty());
}

}  // namespace
}  // namespace clipvane
