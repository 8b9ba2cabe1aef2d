#include "StudioFixture.hpp"

#include "ClipvaneModels/RecordedEvents.hpp"
#include "support/TestMedia.hpp"

#include <fstream>

namespace clipvane::testing {

std::filesystem::path writeProject(const ProjectStore& store, const std::string& title,
                                   CanvasAspectPreset canvas, double seconds,
                                   std::chrono::system_clock::time_point createdAt,
                                   std::vector<CameraSegment> segments) {
    const auto bundle = store.createProjectBundle(title, createdAt);
    ClipvaneProject project;
    project.id = QUuid::createUuid();
    project.title = title;
    project.canvas = canvas;
    project.recording.createdAt = createdAt;
    project.recording.durationSeconds = seconds;
    project.recording.videoSize = {1920, 1080};
    project.recording.nominalFPS = 30;
    project.recording.videoFrameCount = static_cast<std::int64_t>(seconds * 30);
    project.cameraSegments = std::move(segments);
    store.saveProject(project, bundle);
    store.saveEventTrack(RecordedEventTrack{}, bundle);
    return bundle;
}

StudioLibrary::StudioLibrary(bool withVideo) : root_(dir_ / "Clipvane Projects") {
    const ProjectStore library(root_);
    library.ensureRootDirectory();
    const auto now = std::chrono::system_clock::now();
    focusSegmentID_ = QUuid::createUuid();
    CameraSegment focus;
    focus.id = focusSegmentID_;
    focus.startTime = 0;
    focus.endTime = 4;
    focus.mode = CameraMode::followFocus;
    focus.targetZoom = 2.0;
    CameraSegment rest;
    rest.id = QUuid::createUuid();
    rest.startTime = 4;
    rest.endTime = 10;
    rest.mode = CameraMode::overview;
    tallBundle_ = writeProject(library, tallTitle, CanvasAspectPreset::vertical9x16, 10,
                               now - std::chrono::hours(2), {focus, rest});
    {
        ClipvaneProject tall = library.loadProject(tallBundle_);
        tall.recording.hasMicAudio = true;
        library.saveProject(tall, tallBundle_);
    }
    wideBundle_ = writeProject(library, wideTitle, CanvasAspectPreset::landscape16x9, 6,
                               now - std::chrono::hours(1));
    {
        ClipvaneProject wide = library.loadProject(wideBundle_);
        wide.recording.hasMicAudio = true;
        wide.recording.hasSystemAudio = true;
        library.saveProject(wide, wideBundle_);
    }
    if (withVideo) {
        makeMovie(tallBundle_ / "raw_screen.mov", TestMovie{.width = 640, .height = 360});
    }

    // Damaged metadata.
    const auto damaged = root_ / "20240101-100000_Broken_aaaaaa.clipvane";
    std::filesystem::create_directories(damaged);
    std::ofstream(damaged / "project.json") << "{ not json";
    // Interrupted, video kept.
    const auto interrupted = root_ / "20240101-110000_Interrupted_bbbbbb.clipvane";
    std::filesystem::create_directories(interrupted);
    std::ofstream(interrupted / "raw_screen.mov") << "partial";
    // Unfinished, nothing kept.
    std::filesystem::create_directories(root_ / "20240101-120000_Empty_cccccc.clipvane");
}

ClipvaneProject StudioLibrary::readTall() const {
    return ProjectStore(root_).loadProject(tallBundle_);
}

}  // namespace clipvane::testing
