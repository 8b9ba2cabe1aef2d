// Lists a library of 200 project packages (each with zoom, cut and caption segments, a few of
// them damaged) in a temporary folder, as the app does at launch and after every change.
// Prints one JSON object on its last line.

#include "ClipvaneModels/ProjectStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace clipvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int packageCount = 200;
constexpr int damagedCount = 10;  // among the 200
constexpr int runs = 15;

ClipvaneProject makeProject(int index, std::chrono::system_clock::time_point createdAt) {
    ClipvaneProject project;
    project.id = QUuid::createUuid();
    project.title = "Demo recording " + std::to_string(index);
    project.recording.createdAt = std::chrono::floor<std::chrono::seconds>(createdAt);
    project.recording.durationSeconds = 95.0;
    project.recording.videoSize = {3024, 1964};
    project.recording.hasMicAudio = true;
    project.recording.micAudioFileName = "mic_audio.caf";
    for (int i = 0; i < 12; ++i) {
        CameraSegment segment;
        segment.id = QUuid::createUuid();
        segment.startTime = i * 7.5;
        segment.endTime = i * 7.5 + 3.0;
        segment.mode = CameraMode::followFocus;
        segment.targetZoom = 1.8;
        segment.anchorPoint = NormalizedPoint{0.4, 0.6};
        project.cameraSegments.push_back(segment);
    }
    for (int i = 0; i < 8; ++i) {
        project.trimSegments.push_back(
            {QUuid::createUuid(), i * 11.0, i * 11.0 + 0.9, TrimReason::silence, true});
    }
    for (int i = 0; i < 30; ++i) {
        CaptionSegment caption{QUuid::createUuid(), "", i * 3.0, i * 3.0 + 2.8, {}};
        for (int w = 0; w < 6; ++w) {
            const std::string word = "word" + std::to_string(w);
            caption.text += (w ? " " : "") + word;
            caption.words.push_back({word, i * 3.0 + w * 0.45, i * 3.0 + w * 0.45 + 0.4, 0.9});
        }
        project.captions.push_back(caption);
    }
    return project;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "clipvane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    const ProjectStore store(folder / "Clipvane Projects");

    const auto createStart = Clock::now();
    const auto base = std::chrono::system_clock::now() - std::chrono::hours(24 * 200);
    std::uintmax_t projectBytes = 0;
    for (int i = 0; i < packageCount; ++i) {
        const auto createdAt = base + std::chrono::hours(24) * i;
        const fs::path bundle = store.createProjectBundle("Demo recording", createdAt);
        std::ofstream(bundle / "raw_screen.mov") << "";
        if (i % (packageCount / damagedCount) == 0) {
            std::ofstream(bundle / "project.json") << "{\"recording\": ";  // truncated
            continue;
        }
        store.saveProject(makeProject(i, createdAt), bundle);
        projectBytes = fs::file_size(bundle / "project.json");
    }
    const double createMs =
        std::chrono::duration<double, std::milli>(Clock::now() - createStart).count();

    std::vector<double> listMs;
    std::size_t projects = 0;
    std::size_t damaged = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const auto snapshot = store.loadLibrarySnapshot();
        listMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        projects = snapshot.projects.size();
        damaged = snapshot.corrupted.size();
    }
    fs::remove_all(folder);

    const double best = *std::min_element(listMs.begin(), listMs.end());
    const double mid = median(listMs);
    std::printf("listed %zu projects and %zu damaged packages %d times\n", projects, damaged, runs);
    const nlohmann::json figures = {
        {"packages", packageCount},
        {"readableProjects", projects},
        {"damagedPackages", damaged},
        {"projectFileBytes", projectBytes},
        {"runs", runs},
        {"createLibraryMs", createMs},
        {"listMedianMs", mid},
        {"listMinMs", best},
        {"listMaxMs", *std::max_element(listMs.begin(), listMs.end())},
        {"perPackageMedianUs", mid * 1000.0 / packageCount},
    };
    std::printf("%s\n", figures.dump().c_str());
    return projects + damaged == static_cast<std::size_t>(packageCount) ? 0 : 1;
}
