// Lists a library of 200 project packages (each with zoom, cut and caption segments, a few of
// them damaged) in a temporary folder, as the app does at launch and after every change: the
// median on whatever cores the process may use, then pinned to one core, beside the time the
// same core takes only to decode the project files already in memory (what any listing that
// decodes every project costs at the least). Prints one JSON object on its last line. The quick
// mode (CLIPVANE_BENCH_QUICK=1) lists 20 packages once.

#include "ClipvaneModels/ProjectStore.hpp"
#include "bench/Quick.hpp"

#include <nlohmann/json.hpp>
#include <sched.h>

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

const int packageCount = bench::sized(200, 20);
const int damagedCount = packageCount / 20;
const int runs = bench::sized(15, 1);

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

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Keeps the process on the first core it may use; false when it cannot.
bool pinToOneCore() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0;
    }
    return false;
}

std::string fileBytes(const fs::path& file) {
    std::ifstream input(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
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
    const auto base = std::chrono::system_clock::now() - std::chrono::hours(24 * packageCount);
    std::uintmax_t projectBytes = 0;
    std::uintmax_t allProjectBytes = 0;
    std::vector<fs::path> readable;
    std::vector<ClipvaneProject> saved;
    for (int i = 0; i < packageCount; ++i) {
        const auto createdAt = base + std::chrono::hours(24) * i;
        const fs::path bundle = store.createProjectBundle("Demo recording", createdAt);
        std::ofstream(bundle / "raw_screen.mov") << "";
        if (i % (packageCount / damagedCount) == 0) {
            std::ofstream(bundle / "project.json") << "{\"recording\": ";  // truncated
            continue;
        }
        saved.push_back(makeProject(i, createdAt));
        store.saveProject(saved.back(), bundle);
        projectBytes = fs::file_size(bundle / "project.json");
        allProjectBytes += projectBytes;
        readable.push_back(bundle / "project.json");
    }
    const double createMs = millisecondsSince(createStart);

    std::size_t projects = 0;
    std::size_t damaged = 0;
    bool listedWhole = true;
    const auto list = [&] {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            const auto start = Clock::now();
            const auto snapshot = store.loadLibrarySnapshot();
            times.push_back(millisecondsSince(start));
            projects = snapshot.projects.size();
            // The listing is the whole of every project, newest first.
            for (std::size_t i = 0; i < snapshot.projects.size(); ++i) {
                listedWhole = listedWhole && i < saved.size() &&
                              snapshot.projects[i].project == saved[saved.size() - 1 - i];
            }
            damaged = snapshot.corrupted.size();
        }
        return times;
    };
    const std::vector<double> listMs = list();

    const bool pinned = pinToOneCore();
    const std::vector<double> oneCoreMs = list();
    std::vector<std::string> files;
    for (const fs::path& file : readable) files.push_back(fileBytes(file));
    std::vector<double> parseMs;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        for (const std::string& bytes : files) {
            if (decodeProjectFile(bytes).captions.empty()) std::abort();
        }
        parseMs.push_back(millisecondsSince(start));
    }
    fs::remove_all(folder);

    const double best = *std::min_element(listMs.begin(), listMs.end());
    const double mid = median(listMs);
    std::printf("listed %zu projects and %zu damaged packages %d times\n", projects, damaged, runs);
    std::printf("one core%s: listing %.1f ms, decoding the project files alone %.1f ms\n",
                pinned ? "" : " (could not pin)", median(oneCoreMs), median(parseMs));
    const nlohmann::json figures = {
        {"packages", packageCount},
        {"readableProjects", projects},
        {"damagedPackages", damaged},
        {"projectFileBytes", projectBytes},
        {"allProjectFilesBytes", allProjectBytes},
        {"runs", runs},
        {"createLibraryMs", createMs},
        {"listMedianMs", mid},
        {"listMinMs", best},
        {"listMaxMs", *std::max_element(listMs.begin(), listMs.end())},
        {"perPackageMedianUs", mid * 1000.0 / packageCount},
        {"pinnedToOneCore", pinned},
        {"listOneCoreMedianMs", median(oneCoreMs)},
        {"parseOnlyOneCoreMedianMs", median(parseMs)},
        {"goalListOneCoreMs", 60},
    };
    std::printf("%s\n", figures.dump().c_str());
    if (!listedWhole) std::fprintf(stderr, "a listed project differs from the one saved\n");
    return listedWhole && projects == readable.size() &&
                   damaged == static_cast<std::size_t>(packageCount) - readable.size()
               ? 0
               : 1;
}
