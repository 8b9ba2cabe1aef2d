#pragma once

// A project library in a temporary folder with one recording made with ffmpeg (the export
// tests' indexed movie and tones), opened in a real app state, and a preview controller loaded
// with it, as the Studio's root does.

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Editor/TimelineTrack.hpp"
#include "Compositor/FrameCompositor.hpp"
#include "EditorTestSupport.hpp"
#include "Motion/CameraTimelineEditor.hpp"
#include "export/ExportFixtures.hpp"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace clipvane::editortest {

struct RecordingSpec {
    int fps = 30;
    double seconds = 2;
    bool withAudio = true;
    std::function<void(ClipvaneProject&)> configure;
    RecordedEventTrack events;
};

// A package in `root`, its project adjusted by the plan and saved with its events.
inline SavedProjectSummary makeRecording(const std::filesystem::path& root,
                                         const RecordingSpec& plan) {
    exporttest::PackageAudio system;
    exporttest::PackageAudio mic;
    if (plan.withAudio) {
        system.expressions = "0.2*sin(2*PI*440*t)|0.2*sin(2*PI*440*t)";
        system.seconds = plan.seconds;
        mic.expressions = "0.3*sin(2*PI*220*t)";
        mic.seconds = plan.seconds;
    }
    SavedProjectSummary summary =
        exporttest::makePackage(root, plan.fps, plan.seconds, system, mic);
    if (plan.configure) plan.configure(summary.project);
    const ProjectStore store(root);
    store.saveProject(summary.project, summary.bundleURL);
    store.saveEventTrack(plan.events, summary.bundleURL);
    return SavedProjectSummary{summary.bundleURL, store.loadProject(summary.bundleURL)};
}

// The app state over the library, with the recording open.
inline std::unique_ptr<AppState> openAppState(const std::filesystem::path& root) {
    auto app = std::make_unique<AppState>(ProjectStore(root));
    app->reloadProjects();
    if (!app->savedProjects().empty()) app->openProject(app->savedProjects().front());
    // Opening reads the package on a worker and installs it through the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&app] { return !app->isOpeningProject(); }, 60'000));
    return app;
}

// The preview controller loaded with the open project, as the Studio's root loads it.
inline std::unique_ptr<CompositedPreviewController> loadedPreview(AppState& app) {
    auto preview =
        std::make_unique<CompositedPreviewController>(std::make_shared<FrameCompositor>());
    QSignalSpy finished(preview.get(), &CompositedPreviewController::loadFinished);
    preview->load(app.activeProject(), app.activeMotionEvaluator(), app.activeTimeMap(),
                  app.previewRenderSettings());
    if (finished.isEmpty()) finished.wait(20'000);
    return preview;
}

// The Studio root's segment edit for a timeline drag.
inline void applySegmentDrag(AppState& app, const QUuid& id, SegmentDragKind kind, double time,
                             bool isFinal) {
    const auto& active = app.activeProject();
    if (!active) return;
    const auto& segments = active->project.cameraSegments;
    const double duration = active->project.recording.durationSeconds;
    switch (kind) {
        case SegmentDragKind::resizeStart:
            app.setCameraSegments(
                CameraTimelineEditor::resizeSegmentStart(id, segments, time, duration), isFinal);
            break;
        case SegmentDragKind::resizeEnd:
            app.setCameraSegments(
                CameraTimelineEditor::resizeSegmentEnd(id, segments, time, duration), isFinal);
            break;
        case SegmentDragKind::move:
            app.setCameraSegments(CameraTimelineEditor::moveSegment(id, segments, time, duration),
                                  isFinal);
            break;
    }
}

inline CameraSegment focusSegment(double start, double end, double zoom = 2.0) {
    CameraSegment segment;
    segment.id = QUuid::createUuid();
    segment.startTime = start;
    segment.endTime = end;
    segment.mode = CameraMode::followFocus;
    segment.targetZoom = zoom;
    return segment;
}

inline TrimSegment cut(double start, double end) {
    TrimSegment trim;
    trim.id = QUuid::createUuid();
    trim.sourceStart = start;
    trim.sourceEnd = end;
    return trim;
}

}  // namespace clipvane::editortest
