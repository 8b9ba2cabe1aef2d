#pragma once

// A small library of real project packages (a short screen video made with ffmpeg, optional
// microphone speech made with espeak-ng), the real app state over it and the real Studio
// window content, whose inspector the tests drive.

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Studio/InspectorView.hpp"
#include "Clipvane/Studio/StudioWorkspaceView.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "ClipvaneModels/ProjectStore.hpp"
#include "Motion/CameraTimelineEditor.hpp"
#include "support/TempDir.hpp"
#include "support/TestMedia.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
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

    // The app state over the library in the real Studio window content (so the preview is kept
    // in step with the app state by the product's own wiring), at the default width for the
    // default height and at the smallest size otherwise.
    void openStudio(int height = 760) {
        // The program's own look, as the Studio window has it.
        ui::Palette::applyDarkScheme(*qApp);
        appState_ = std::make_unique<AppState>(ProjectStore(root_));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !appState_->isOpeningProject(); }, 60000));
        appState_->reloadProjects();
        auto window = std::make_unique<QMainWindow>();
        workspace_ = new StudioWorkspaceView(*appState_, window.get());
        window->setCentralWidget(workspace_);
        window->resize(height >= 760 ? 1180 : 960, height);
        window_ = std::move(window);
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        inspector_ = static_cast<InspectorView*>(workspace_->inspector());
        preview_ = &workspace_->previewController();
    }

    void open(const std::filesystem::path& bundle) {
        for (const SavedProjectSummary& summary : appState_->savedProjects()) {
            if (summary.bundleURL == bundle) {
                appState_->openProject(summary);
                ASSERT_TRUE(
                    QTest::qWaitFor([this] { return !appState_->isOpeningProject(); }, 60000));
                ASSERT_EQ(appState_->activeProject()->bundleURL, bundle);
                return;
            }
        }
        FAIL() << "no project at " << bundle;
    }

    const ClipvaneProject& project() const { return appState_->activeProject()->project; }

    TempDir dir_;
    std::filesystem::path root_;
    std::optional<ProjectStore> store_;
    std::unique_ptr<AppState> appState_;
    std::unique_ptr<QWidget> window_;
    StudioWorkspaceView* workspace_ = nullptr;
    // Parts of the workspace.
    InspectorView* inspector_ = nullptr;
    CompositedPreviewController* preview_ = nullptr;
};

}  // namespace clipvane::testing
