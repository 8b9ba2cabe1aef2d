#pragma once

#include "ClipvaneModels/ProjectStore.hpp"
#include "support/TempDir.hpp"

#include <QUuid>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace clipvane::testing {

// A library folder with two readable projects and three damaged packages:
// - "Tall demo": 9:16, 10 s, microphone only, a follow-focus segment over [0, 4] then full view;
// - "Wide demo": 16:9, 6 s, both audio tracks, newer;
// - a package whose project file is not JSON (damaged metadata);
// - an interrupted recording whose screen video survives;
// - an unfinished package with nothing in it.
class StudioLibrary {
  public:
    explicit StudioLibrary(bool withVideo = false);

    const std::filesystem::path& root() const { return root_; }
    ProjectStore store() const { return ProjectStore(root_); }
    const std::filesystem::path& tallBundle() const { return tallBundle_; }
    const std::filesystem::path& wideBundle() const { return wideBundle_; }
    const QUuid& focusSegmentID() const { return focusSegmentID_; }
    // The project file as it is on disk now.
    ClipvaneProject readTall() const;

    static constexpr const char* tallTitle = "Tall demo";
    static constexpr const char* wideTitle = "Wide demo";

  private:
    TempDir dir_;
    std::filesystem::path root_;
    std::filesystem::path tallBundle_;
    std::filesystem::path wideBundle_;
    QUuid focusSegmentID_;
};

// A project of the given title and canvas written into a new package of `store`.
std::filesystem::path writeProject(const ProjectStore& store, const std::string& title,
                                   CanvasAspectPreset canvas, double seconds,
                                   std::chrono::system_clock::time_point createdAt,
                                   std::vector<CameraSegment> segments = {});

}  // namespace clipvane::testing
