// The app state's costs: launch on a library of 200 packages until the newest (a 10-minute
// recording with a full event track) is open with its motion baked (the reading and baking run
// on a worker; the figure is the whole wait), then 100 edits that rebuild the motion evaluator
// (margin, motion style) and 100 that do not (theme colours). Prints one JSON object on its
// last line. The quick mode (CLIPVANE_BENCH_QUICK=1) takes 20 packages, half a minute and a few
// edits of each kind.

#include "Clipvane/AppState/AppState.hpp"
#include "bench/Quick.hpp"
#include "bench/ScreenWork.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace clipvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int packageCount = bench::sized(200, 20);
const double longDuration = bench::sized(600.0, 30.0);
const int editsPerKind = bench::sized(100, 4);
const int launches = bench::sized(5, 1);

// Runs the event loop until the open under way has landed.
void waitForOpen(const AppState& state) {
    while (state.isOpeningProject()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

ClipvaneProject project(int index, double duration) {
    ClipvaneProject value;
    value.id = QUuid::createUuid();
    value.title = "Recording " + std::to_string(index);
    value.recording.createdAt = std::chrono::floor<std::chrono::seconds>(
        std::chrono::system_clock::now() - std::chrono::minutes(packageCount - index));
    value.recording.durationSeconds = duration;
    value.recording.videoSize = {2560, 1440};
    return value;
}

// 199 short packages (already planned) and the newest, ten minutes long and not yet planned,
// as a finished recording leaves it.
void makeLibrary(const ProjectStore& store) {
    store.ensureRootDirectory();
    const RecordedEventTrack shortTrack;
    for (int i = 0; i < packageCount; ++i) {
        const bool newest = i == packageCount - 1;
        ClipvaneProject value = project(i, newest ? longDuration : 45.0);
        const auto bundle = store.createProjectBundle(value.title, value.recording.createdAt);
        if (newest) {
            store.saveEventTrack(bench::screenWork(longDuration, 7, true), bundle);
        } else {
            CameraSegment overview;
            overview.id = QUuid::createUuid();
            overview.endTime = 45.0;
            value.cameraSegments = {overview};
            store.saveEventTrack(shortTrack, bundle);
        }
        store.saveProject(value, bundle);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const ProjectStore store(fs::path(folder.path().toStdString()) / "Library");
    makeLibrary(store);

    // Launch: the first launch plans and writes the newest project; later ones only open it.
    std::vector<double> launchTimes;
    for (int run = 0; run < launches; ++run) {
        const auto start = Clock::now();
        AppState state{ProjectStore(store)};
        waitForOpen(state);
        const auto end = Clock::now();
        if (!state.activeProject() || !state.activeMotionEvaluator()) {
            std::fprintf(stderr, "the newest project did not open\n");
            return 1;
        }
        launchTimes.push_back(milliseconds(end - start));
    }

    AppState state{ProjectStore(store)};
    waitForOpen(state);
    std::vector<double> rebakeTimes;
    std::vector<double> plainTimes;
    const auto& presets = BackgroundTheme::presets();
    const MotionStylePreset styles[] = {MotionStylePreset::silky, MotionStylePreset::snappy,
                                        MotionStylePreset::cinematic};
    for (int i = 0; i < editsPerKind; ++i) {
        const auto before = state.activeMotionEvaluator();
        const auto start = Clock::now();
        if (i % 2 == 0) {
            state.setPaddingFraction(0.04 + 0.001 * i, true);
        } else {
            state.setMotionStyle(styles[i % 3], true);
        }
        rebakeTimes.push_back(milliseconds(Clock::now() - start));
        if (state.activeMotionEvaluator() == before) {
            std::fprintf(stderr, "a margin or style edit kept the evaluator\n");
            return 1;
        }
    }
    for (int i = 0; i < editsPerKind; ++i) {
        const auto before = state.activeMotionEvaluator();
        const auto start = Clock::now();
        state.applyThemePreset(presets[static_cast<std::size_t>(i) % presets.size()], true);
        plainTimes.push_back(milliseconds(Clock::now() - start));
        if (state.activeMotionEvaluator() != before) {
            std::fprintf(stderr, "a colour edit rebuilt the evaluator\n");
            return 1;
        }
    }
    state.flushPendingSave();

    nlohmann::json figures;
    figures["packages"] = packageCount;
    figures["recordingSeconds"] = longDuration;
    figures["launchToNewestOpenedMedianMs"] = median(launchTimes);
    figures["rebakingEditMedianMs"] = median(rebakeTimes);
    figures["rebakingEditMaxMs"] = *std::max_element(rebakeTimes.begin(), rebakeTimes.end());
    figures["plainEditMedianMs"] = median(plainTimes);
    figures["plainEditMaxMs"] = *std::max_element(plainTimes.begin(), plainTimes.end());
    figures["goalRebakingEditMs"] = 16;
    figures["goalPlainEditMs"] = 1;
    std::printf("%s\n", figures.dump().c_str());
    return 0;
}
