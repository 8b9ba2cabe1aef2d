// Plays real HEVC recordings with cuts through the live preview into a 9:16 view of 506 × 900
// pixels, as the Studio does: a 1080p60 one for 20 s and a 4K 60 fps one for 10 s. Prints the
// frames presented and skipped, the main thread's paint time per frame, the CPU used per second
// of playback, the seek latency (request to frame drawn) and the audio-video offset (how far the
// picture trails the audio clock when a new frame first shows), then one JSON object with every
// figure, the goals, whether they were met and the load average the run saw.
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Editor/PreviewView.hpp"
#include "Platform/Media/MovieWriter.hpp"
#include "Playback/PreviewPlayer.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace clipvane;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The one-minute load average, for the record: the figures mean little without it.
double loadAverage() {
    std::ifstream file("/proc/loadavg");
    double load = -1;
    file >> load;
    return load;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

void run(const std::string& program, const std::vector<std::string>& arguments) {
    std::string command = program;
    for (const auto& a : arguments) command += " '" + a + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void makeRecording(const std::filesystem::path& dir, int width, int height, double seconds) {
    // A kept folder (CLIPVANE_PREVIEW_BENCH_DIR) is made once and reused by later runs.
    if (std::filesystem::exists(dir / "mic.caf")) return;
    std::filesystem::create_directories(dir);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Shaped like the recorder's movies: HEVC without B-frames, a key frame every half second,
    // fragments of 2 s.
    const int keyInterval = platform::MovieWriter::maxKeyFrameInterval(60);
    run("ffmpeg", {"-hide_banner",
                   "-loglevel",
                   "error",
                   "-y",
                   "-f",
                   "lavfi",
                   "-i",
                   "testsrc2=s=" + size + ":r=60:d=" + std::to_string(seconds),
                   "-c:v",
                   "libx265",
                   "-preset",
                   "ultrafast",
                   "-x265-params",
                   "bframes=0:keyint=" + std::to_string(keyInterval) + ":log-level=error",
                   "-pix_fmt",
                   "yuv420p",
                   "-tag:v",
                   "hvc1",
                   "-movflags",
                   "+empty_moov+default_base_moof",
                   "-frag_duration",
                   "2000000",
                   (dir / "raw_screen.mov").string()});
    run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds),
                   "-c:a", "pcm_f32le", (dir / "system.caf").string()});
    run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "sine=frequency=1000:sample_rate=48000:duration=" + std::to_string(seconds),
                   "-c:a", "pcm_f32le", (dir / "mic.caf").string()});
}

// Runs the event loop until `done` holds. The loop sleeps between events, as the Studio's does
// (a 5 ms wake-up keeps the check going when nothing happens): a spinning wait would bill the
// playback for a core it never uses.
bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Figures {
    std::string name;
    int presented = 0;
    std::int64_t skipped = 0;
    double paintMedian = 0, paintP95 = 0;
    double coresUsed = 0;
    double seekMedian = 0, seekP95 = 0;
    double offsetMedian = 0;
    double rateHeld = 0;
    // The longest the picture held one frame, and the longest the playhead stood still, while
    // playing (wall milliseconds).
    double longestHold = 0;
    double longestClockStall = 0;
    // From play() to the first advance of the clock (the first sample heard).
    double startLatency = 0;
    bool audioClock = false;
    double loadBefore = 0, loadAfter = 0;
};

Figures play(const std::string& name, const std::filesystem::path& dir, int width, int height,
             double seconds, double playSeconds) {
    makeRecording(dir, width, height, seconds);
    ClipvaneProject project;
    project.id = QUuid::createUuid();
    project.recording.durationSeconds = seconds;
    project.recording.videoSize = {width, height};
    project.recording.nominalFPS = 60;
    project.recording.systemAudioFileName = "system.caf";
    project.recording.micAudioFileName = "mic.caf";
    project.recording.hasSystemAudio = project.recording.hasMicAudio = true;
    // Cuts every few seconds, as pause removal makes them.
    for (double at = 3; at + 0.6 < seconds; at += 4) {
        TrimSegment trim;
        trim.id = QUuid::createUuid();
        trim.sourceStart = at;
        trim.sourceEnd = at + 0.5;
        project.trimSegments.push_back(trim);
    }
    project.exportSettings.autoTrimSilenceEnabled = true;
    const CompositorRenderSettings settings(CanvasAspectPreset::vertical9x16,
                                            BackgroundTheme::defaultTheme(),
                                            SafeAreaOverlayPreset::none, std::nullopt, false);
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    bool ready = false;
    QObject::connect(&controller, &CompositedPreviewController::playerReady, [&] { ready = true; });
    controller.load(SavedProjectSummary{dir, project}, nullptr, std::nullopt, settings);
    if (!waitFor([&] { return ready; }, 60000)) {
        std::fprintf(stderr, "%s: no player\n", name.c_str());
        std::exit(1);
    }
    // The Studio's view: each paint composes at its size and blits on the main thread.
    PreviewView view(controller);
    view.resize(506, 900);
    view.show();
    Figures figures;
    figures.name = name;
    std::vector<double> paints;
    std::vector<double> offsets;
    const TimelineTimeMap map = *controller.timeMap();
    double lastShown = -1;
    // CLIPVANE_PREVIEW_BENCH_TRACE lists every frame held longer than 50 ms.
    const bool trace = std::getenv("CLIPVANE_PREVIEW_BENCH_TRACE") != nullptr;
    double lastChangeWall = 0, lastClockWall = 0, lastClock = -1;

    // The figures count from the moment the sound is first heard: a sink that was idle may
    // still be playing out what it rendered ahead before the stream's first sample, and the
    // clock rightly waits for it. That wait is reported on its own.
    figures.loadBefore = loadAverage();
    QElapsedTimer sincePlay;
    sincePlay.start();
    controller.play();
    bool started = false;
    double cpuStart = 0;
    QElapsedTimer wall;
    auto painted = QObject::connect(&view, &PreviewView::framePainted, [&] {
        if (!controller.isPlaying()) return;
        // The main thread's time per frame: starting it (playhead, video frame) and painting it.
        const double paintMs =
            double(view.lastPaintNanoseconds() + view.lastBeatNanoseconds()) / 1e6;
        if (!started) {
            if (controller.currentTime() <= 0) return;
            started = true;
            figures.startLatency = double(sincePlay.nsecsElapsed()) / 1e6;
            cpuStart = cpuSeconds();
            wall.start();
        }
        paints.push_back(paintMs);
        const double now = double(wall.nsecsElapsed()) / 1e6;
        if (controller.currentTime() != lastClock) {
            lastClock = controller.currentTime();
            lastClockWall = now;
        }
        figures.longestClockStall = std::max(figures.longestClockStall, now - lastClockWall);
        // Frames are told apart by their time: a new frame may reuse a freed one's address.
        const double shown = view.lastFrameSourceTime();
        if (std::isfinite(shown) && shown != lastShown) {
            if (lastShown >= 0 && trace && now - lastChangeWall > 50)
                std::fprintf(stderr, "%s: held %.0f ms until output %.3f s\n", name.c_str(),
                             now - lastChangeWall, view.lastFramePlayhead());
            if (lastShown >= 0)
                figures.longestHold = std::max(figures.longestHold, now - lastChangeWall);
            lastChangeWall = now;
            lastShown = shown;
            ++figures.presented;
            offsets.push_back((view.lastFramePlayhead() - map.outputTime(shown)) * 1000);
        }
        if (controller.player()) figures.audioClock |= controller.player()->isAudioClock();
    });
    waitFor(
        [&] { return (started && wall.elapsed() > playSeconds * 1000) || !controller.isPlaying(); },
        int(playSeconds * 1000) + 10000);
    QObject::disconnect(painted);
    const double elapsed = started ? double(wall.elapsed()) / 1000 : 1;
    figures.coresUsed = (cpuSeconds() - cpuStart) / elapsed;
    controller.pause();
    figures.skipped = controller.player() ? controller.player()->framesSkipped() : 0;
    figures.paintMedian = percentile(paints, 0.5);
    figures.paintP95 = percentile(paints, 0.95);
    figures.offsetMedian = percentile(offsets, 0.5);
    figures.rateHeld = figures.presented / elapsed;

    std::vector<double> seeks;
    bool completed = false;
    QObject::connect(&controller, &CompositedPreviewController::seekCompleted,
                     [&] { completed = true; });
    // Request to the view's paint of the sought frame.
    double shownAfter = -1;
    QElapsedTimer latency;
    QObject::connect(&view, &PreviewView::framePainted, [&] {
        if (completed && shownAfter < 0) shownAfter = double(latency.nsecsElapsed()) / 1e6;
    });
    for (int i = 0; i < 20; ++i) {
        const double target = std::fmod(0.37 + i * 1.37, controller.duration() - 0.1);
        completed = false;
        shownAfter = -1;
        latency.start();
        controller.seek(target);
        waitFor([&] { return shownAfter >= 0 && !controller.isSeekInFlight(); }, 10000);
        seeks.push_back(shownAfter);
    }
    figures.seekMedian = percentile(seeks, 0.5);
    figures.seekP95 = percentile(seeks, 0.95);
    figures.loadAfter = loadAverage();
    std::printf(
        "%s: %d frames presented (%.1f/s), %lld skipped, paint median %.2f ms p95 %.2f ms, "
        "%.2f cores, seek median %.1f ms p95 %.1f ms, A/V offset median %.1f ms (%s "
        "clock), longest frame hold %.0f ms, longest clock stall %.0f ms, start latency %.0f "
        "ms, load %.1f -> %.1f\n",
        name.c_str(), figures.presented, figures.rateHeld, (long long)figures.skipped,
        figures.paintMedian, figures.paintP95, figures.coresUsed, figures.seekMedian,
        figures.seekP95, figures.offsetMedian, figures.audioClock ? "audio" : "monotonic",
        figures.longestHold, figures.longestClockStall, figures.startLatency, figures.loadBefore,
        figures.loadAfter);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const char* kept = std::getenv("CLIPVANE_PREVIEW_BENCH_DIR");
    const std::filesystem::path root =
        kept ? std::filesystem::path(kept)
             : std::filesystem::temp_directory_path() /
                   ("clipvane-preview-bench-" + std::to_string(getpid()));
    const Figures hd = play("1080p60", root / "hd", 1920, 1080, 22, 20);
    const Figures uhd = play("2160p60", root / "uhd", 3840, 2160, 11, 10);
    if (!kept) std::filesystem::remove_all(root);
    // Goals at 1080p60; at 4K the picture may skip frames but the clock and the sound go on.
    constexpr double kPaintP95Goal = 6, kCoresGoal = 1.5, kSeekP95Goal = 60, kOffsetGoal = 20;
    const bool hdMet = hd.skipped == 0 && hd.paintP95 <= kPaintP95Goal &&
                       hd.coresUsed <= kCoresGoal && hd.seekP95 <= kSeekP95Goal &&
                       std::fabs(hd.offsetMedian) <= kOffsetGoal;
    // The clock never stands still for longer than a few drawn frames, and the sound is the clock.
    const bool uhdMet = uhd.longestClockStall <= 100 && uhd.audioClock;
    std::printf(
        "{\"load_average_start\":%.2f,\"load_average_end\":%.2f,"
        "\"hd_presented\":%d,\"hd_rate_held_fps\":%.2f,\"hd_skipped\":%lld,"
        "\"hd_paint_median_ms\":%.3f,\"hd_paint_p95_ms\":%.3f,\"hd_cores\":%.3f,"
        "\"hd_seek_median_ms\":%.2f,\"hd_seek_p95_ms\":%.2f,\"hd_av_offset_ms\":%.2f,"
        "\"hd_audio_clock\":%s,\"hd_longest_frame_hold_ms\":%.1f,\"hd_start_latency_ms\":%.1f,"
        "\"uhd_presented\":%d,\"uhd_rate_held_fps\":%.2f,\"uhd_skipped\":%lld,"
        "\"uhd_paint_median_ms\":%.3f,\"uhd_paint_p95_ms\":%.3f,\"uhd_cores\":%.3f,"
        "\"uhd_seek_median_ms\":%.2f,\"uhd_seek_p95_ms\":%.2f,\"uhd_av_offset_ms\":%.2f,"
        "\"uhd_audio_clock\":%s,\"uhd_longest_frame_hold_ms\":%.1f,"
        "\"uhd_longest_clock_stall_ms\":%.1f,\"uhd_start_latency_ms\":%.1f,"
        "\"goal_hd_skipped\":0,\"goal_hd_paint_p95_ms\":%.0f,\"goal_hd_cores\":%.1f,"
        "\"goal_hd_seek_p95_ms\":%.0f,\"goal_hd_av_offset_ms\":%.0f,"
        "\"goal_uhd_longest_clock_stall_ms\":100,\"hd_goals_met\":%s,"
        "\"uhd_goals_met\":%s}\n",
        hd.loadBefore, uhd.loadAfter, hd.presented, hd.rateHeld, (long long)hd.skipped,
        hd.paintMedian, hd.paintP95, hd.coresUsed, hd.seekMedian, hd.seekP95, hd.offsetMedian,
        hd.audioClock ? "true" : "false", hd.longestHold, hd.startLatency, uhd.presented,
        uhd.rateHeld, (long long)uhd.skipped, uhd.paintMedian, uhd.paintP95, uhd.coresUsed,
        uhd.seekMedian, uhd.seekP95, uhd.offsetMedian, uhd.audioClock ? "true" : "false",
        uhd.longestHold, uhd.longestClockStall, uhd.startLatency, kPaintP95Goal, kCoresGoal,
        kSeekP95Goal, kOffsetGoal, hdMet ? "true" : "false", uhdMet ? "true" : "false");
    return 0;
}
