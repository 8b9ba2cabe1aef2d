#pragma once

// A small library of real project packages (a short screen video made with ffmpeg, optional
// microphone speech made with espeak-ng), the real app state over it, a preview controller and
// the inspector in a window of its own.

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Studio/InspectorView.hpp"
#include "ClipvaneModels/ProjectStore.hpp"
#include "Compositor/FrameCompositor.hpp"
#include "Motion/CameraTimelineEditor.hpp"
#include "support/TempDir.hpp"
#include "support/TestMedia.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace clipvane::testing {

struct PackageOptions {
    std::string title = "Inspector test";
    double duration = 6.0;
    // A WAV file to store as the microphone track; none records no microphone.
    std::optional<std::filesystem::path> microphone;
    bool systemAudio = false;
    std::vector<CameraSegment> segments;
    // The pointer drifts slowly near the top left corner over the recording.
    bool movingPointer = false;
    std::function<void(ClipvaneProject&)> edit;
};

// Zoom segments at the given times, in normal form over the recording.
inline std::vector<CameraSegment> zooms(std::initializer_list<std::pair<double, double>> times,
                                        double duration) {
    std::vector<CameraSegment> focus;
    for (const auto& [start, end] : times) {
        CameraSegment segment;
        segment.id = QUuid::createUuid();
        segment.startTime = start;
        segment.endTime = end;
        segment.mode = CameraMode::followFocus;
        segment.targetZoom = 2.0;
        focus.push_back(segment);
    }
    return CameraTimelineEditor::normalizedSegments(focus, duration);
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Speech with a clear gap: "hello world", 1.6 s of silence, "testing one two three", at 48 kHz.
inline std::filesystem::path speechWithGaps(const std::filesystem::path& folder) {
    const auto first = folder / "first.wav";
    const auto second = folder / "second.wav";
    const auto out = folder / "speech.wav";
    EXPECT_EQ(runProgram("espeak-ng",
                         {"-v", "en-us+klatt4", "-s", "150", "-w", first.string(), "hello world"}),
              0);
    EXPECT_EQ(runProgram("espeak-ng", {"-v", "en-us+klatt4", "-s", "150", "-w", second.string(),
                                       "testing one two three"}),
              0);
    const auto paddedFirst = folder / "first48.wav";
    const auto paddedSecond = folder / "second48.wav";
    EXPECT_EQ(runProgram("sox", {"-v", "0.7", first.string(), "-r", "48000", paddedFirst.string(),
                                 "pad", "0.5", "1.6"}),
              0);
    EXPECT_EQ(runProgram("sox", {"-v", "0.7", second.string(), "-r", "48000", paddedSecond.string(),
                                 "pad", "0", "0.8"}),
              0);
    EXPECT_EQ(runProgram("sox", {paddedFirst.string(), paddedSecond.string(), out.string()}), 0);
    return out;
}

class InspectorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = dir_.path() / "Clipvane Projects";
        store_.emplace(root_);
        store_->ensureRootDirectory();
    }

    void TearDown() override {
        window_.reset();
        preview_.reset();
        appState_.reset();
    }

    // A package with a real screen video and, when asked, the microphone track.
    std::filesystem::path makePackage(const PackageOptions& options) {
        const auto bundle =
            store_->createProjectBundle(options.title, std::chrono::system_clock::now());
        makeMovie(bundle / "raw_screen.mov", TestMovie{.seconds = options.duration});
        ClipvaneProject project;
        project.id = QUuid::createUuid();
        project.title = options.title;
        project.recording.createdAt = std::chrono::system_clock::now();
        project.recording.durationSeconds = options.duration;
        project.recording.videoSize = {320, 180};
        project.recording.nominalFPS = 30;
        project.recording.videoFrameCount = static_cast<std::int64_t>(options.duration * 30);
        if (options.microphone) {
            EXPECT_EQ(runProgram("ffmpeg",
                                 {"-v", "error", "-i", options.microphone->string(), "-ar", "48000",
                                  "-c:a", "pcm_f32le", (bundle / "mic_audio.caf").string()}),
                      0);
            project.recording.hasMicAudio = true;
            project.recording.micAudioFileName = "mic_audio.caf";
        }
        project.recording.hasSystemAudio = options.systemAudio;
        project.cameraSegments =
            options.segments.empty()
                ? CameraTimelineEditor::normalizedSegments({}, options.duration)
                : options.segments;
        project.exportSettings.autoTrimSilenceEnabled = false;
        if (options.edit) options.edit(project);
        store_->saveProject(project, bundle);
        RecordedEventTrack track;
        if (options.movingPointer) {
            for (double t = 0; t <= options.duration; t += 0.05) {
                const double f = t / options.duration;
                track.pointerSamples.push_back({t, {0.15 + 0.1 * f, 0.2 + 0.1 * f}, true});
            }
        }
        store_->saveEventTrack(track, bundle);
        return bundle;
    }

    // The app state over the library, with the inspector shown in a window of its own.
    void openStudio(int height = 760) {
        appState_ = std::make_unique<AppState>(ProjectStore(root_));
        appState_->reloadProjects();
        preview_ = std::make_unique<CompositedPreviewController>(compositor_);
        // What the workspace root does after every edit: the preview follows the motion.
        QObject::connect(
            appState_.get(), &AppState::activeMotionEvaluatorChanged, preview_.get(),
            [this] { preview_->setMotionEvaluator(appState_->activeMotionEvaluator()); });
        QObject::connect(appState_.get(), &AppState::activeTimeMapChanged, preview_.get(),
                         [this] { preview_->setTimeMap(appState_->activeTimeMap()); });
        window_ = std::make_unique<QWidget>();
        window_->resize(InspectorView::columnWidth, height);
        inspector_ = new InspectorView(*appState_, *preview_, window_.get());
        inspector_->setGeometry(0, 0, InspectorView::columnWidth, height);
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    void open(const std::filesystem::path& bundle) {
        for (const SavedProjectSummary& summary : appState_->savedProjects()) {
            if (summary.bundleURL == bundle) {
                appState_->openProject(summary);
                preview_->setMotionEvaluator(appState_->activeMotionEvaluator());
                preview_->setTimeMap(appState_->activeTimeMap());
                return;
            }
        }
        FAIL() << "no project at " << bundle;
    }

    const ClipvaneProject& project() const { return appState_->activeProject()->project; }

    TempDir dir_;
    std::filesystem::path root_;
    std::optional<ProjectStore> store_;
    std::shared_ptr<FrameCompositor> compositor_ = std::make_shared<FrameCompositor>();
    std::unique_ptr<AppState> appState_;
    std::unique_ptr<CompositedPreviewController> preview_;
    std::unique_ptr<QWidget> window_;
    InspectorView* inspector_ = nullptr;
};

}  // namespace clipvane::testing
