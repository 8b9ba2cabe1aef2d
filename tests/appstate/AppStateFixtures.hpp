#pragma once

#include "Clipvane/AppState/AppState.hpp"
#include "support/TempDir.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace clipvane::testing {

// Runs the event loop until `condition` holds; false when it did not within the timeout (which
// is generous: the suite must pass on a busy two-core machine).
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 120000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Runs the event loop until no project is being opened (opening reads the package on a worker,
// and the app state opens the newest project when it starts).
inline void settle(AppState& state) {
    ASSERT_TRUE(waitUntil([&state] { return !state.isOpeningProject(); }));
}

// Runs the event loop for a while, letting timers and posted results arrive.
inline void spinFor(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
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

// A small real movie (H.264 test pattern) for the exporter to read.
inline void makeMovie(const std::filesystem::path& file, double seconds) {
    const std::string graph = "testsrc2=size=320x240:rate=15:duration=" + std::to_string(seconds);
    ASSERT_EQ(runProgram("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", graph, "-c:v",
                                    "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f",
                                    "mov", file.string()}),
              0);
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
        makeMovie(bundle / "raw_screen.mov", plan.duration);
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
