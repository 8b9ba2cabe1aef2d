#pragma once

#include "Clipvane/AppState/AppState.hpp"
#include "support/TempDir.hpp"
#include "support/TestMedia.hpp"
#include "support/Wait.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace clipvane::testing {

// Runs the event loop until no project is being opened (opening reads the package on a worker,
// and the app state opens the newest project when it starts), then waits for the saves asked
// for meanwhile (they are written on a thread of their own).
inline void settle(AppState& state) {
    ASSERT_TRUE(waitUntil([&state] { return !state.isOpeningProject(); }));
    state.waitForSaves();
}

// Counts the save pipeline's writes of "project.json".
struct SaveCounter {
    explicit SaveCounter(AppState& state) {
        QObject::connect(&state, &AppState::projectSaveAttempted, &state,
                         [this](bool ok) { (ok ? succeeded : failed) += 1; });
    }
    int succeeded = 0;
    int failed = 0;
};

// A small real movie (the H.264 test pattern) for the exporter and the player to read.
inline TestMovie smallMovie(double seconds) {
    return TestMovie{.width = 320, .height = 240, .fps = 15, .seconds = seconds};
}

// Speech of espeak-ng with silent stretches around and inside it, stored the way the recorder
// stores the microphone (48 kHz float CAF).
inline void makeSpeech(const std::filesystem::path& file) {
    const auto dir = file.parent_path();
    ASSERT_EQ(runProgram("espeak-ng", {"-v", "en-us+klatt4", "-s", "150", "-w",
                                       (dir / "a.wav").string(), "three four five six"}),
              0);
    ASSERT_EQ(runProgram("espeak-ng", {"-v", "en-us+klatt4", "-s", "150", "-w",
                                       (dir / "b.wav").string(), "seven eight nine ten"}),
              0);
    ASSERT_EQ(runProgram("sox", {(dir / "a.wav").string(), "-r", "48000",
                                 (dir / "a48.wav").string(), "pad", "1", "1.5"}),
              0);
    ASSERT_EQ(runProgram("sox", {(dir / "b.wav").string(), "-r", "48000",
                                 (dir / "b48.wav").string(), "pad", "0", "1"}),
              0);
    ASSERT_EQ(runProgram("sox", {(dir / "a48.wav").string(), (dir / "b48.wav").string(),
                                 (dir / "speech.wav").string()}),
              0);
    ASSERT_EQ(runProgram("ffmpeg", {"-v", "error", "-y", "-i", (dir / "speech.wav").string(),
                                    "-c:a", "pcm_f32le", "-f", "caf", file.string()}),
              0);
}

struct ProjectSpec {
    std::string title = "Demo";
    // Seconds before now; larger is older.
    int ageSeconds = 0;
    double duration = 6.0;
    bool withSegments = true;
    bool withMovie = false;
    bool withSpeech = false;
    RecordedEventTrack track;
};

// A project package written through the real store.
inline SavedProjectSummary makeProject(const ProjectStore& store, const ProjectSpec& plan) {
    store.ensureRootDirectory();
    const auto createdAt = std::chrono::system_clock::now() - std::chrono::seconds(plan.ageSeconds);
    const std::filesystem::path bundle = store.createProjectBundle(plan.title, createdAt);
    ClipvaneProject project;
    project.id = QUuid::createUuid();
    project.title = plan.title;
    project.recording.createdAt = std::chrono::time_point_cast<std::chrono::seconds>(createdAt);
    project.recording.durationSeconds = plan.duration;
    project.recording.videoSize = PixelSize{320, 240};
    project.recording.nominalFPS = 15;
    if (plan.withSegments) {
        CameraSegment overview;
        overview.id = QUuid::createUuid();
        overview.startTime = 0;
        overview.endTime = plan.duration;
        overview.mode = CameraMode::overview;
        overview.targetZoom = 1;
        project.cameraSegments = {overview};
    }
    if (plan.withMovie) {
        makeMovie(bundle / "raw_screen.mov", smallMovie(plan.duration));
    }
    if (plan.withSpeech) {
        makeSpeech(bundle / "mic_audio.caf");
        project.recording.hasMicAudio = true;
        project.recording.micAudioFileName = "mic_audio.caf";
    }
    store.saveEventTrack(plan.track, bundle);
    store.saveProject(project, bundle);
    return SavedProjectSummary{bundle, project};
}

// An event track with two click-downs (and their releases) and one shortcut among typing.
inline RecordedEventTrack sampleTrack() {
    RecordedEventTrack track;
    for (double t : {1.0, 3.5}) {
        ClickEvent down;
        down.id = QUuid::createUuid();
        down.timestamp = t;
        down.phase = ClickPhase::down;
        ClickEvent up = down;
        up.id = QUuid::createUuid();
        up.timestamp = t + 0.1;
        up.phase = ClickPhase::up;
        track.clicks.push_back(down);
        track.clicks.push_back(up);
    }
    KeystrokeEvent typing;
    typing.id = QUuid::createUuid();
    typing.timestamp = 2.0;
    typing.isShortcut = false;
    KeystrokeEvent shortcut;
    shortcut.id = QUuid::createUuid();
    shortcut.timestamp = 2.5;
    shortcut.isShortcut = true;
    track.keystrokes = {typing, shortcut};
    return track;
}

}  // namespace clipvane::testing
