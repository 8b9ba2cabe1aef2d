// Plays real HEVC recordings with cuts through the live preview into a 9:16 view of 506 × 900
// pixels, as the Studio does: a 1080p60 one for 20 s and a 4K 60 fps one for 10 s. Prints the
// frames presented and skipped, the main thread's paint time per frame, the CPU used per second
// of playback, the seek latency (request to frame drawn) and the audio-video offset.
#include <sys/resource.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Editor/PreviewPlayer.hpp"

using namespace clipvane;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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
    std::filesystem::create_directories(dir);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc2=s=" + size + ":r=60:d=" + std::to_string(seconds), "-c:v", "libx265",
                   "-preset", "ultrafast", "-x265-params", "bframes=0:keyint=120:log-level=error",
                   "-pix_fmt", "yuv420p", "-tag:v", "hvc1", (dir / "raw_screen.mov").string()});
    run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds),
                   "-c:a", "pcm_f32le", (dir / "system.caf").string()});
    run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "sine=frequency=1000:sample_rate=48000:duration=" + std::to_string(seconds),
                   "-c:a", "pcm_f32le", (dir / "mic.caf").string()});
}

bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
    bool audioClock = false;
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
    const QSize view(506, 900);
    Figures figures;
    figures.name = name;
    std::vector<double> paints;
    std::vector<double> offsets;
    const TimelineTimeMap map = *controller.timeMap();
    const void* lastShown = nullptr;

    controller.play();
    const double cpuStart = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer paint;
        paint.start();
        const QImage frame = controller.drawPreviewFrame(view);
        paints.push_back(double(paint.nsecsElapsed()) / 1e6);
        const auto& shown = controller.cachedFrame();
        if (shown && shown.get() != lastShown) {
            lastShown = shown.get();
            ++figures.presented;
            const double frameOutput = map.outputTime(shown->presentationTime.seconds());
            offsets.push_back((controller.currentTime() - frameOutput) * 1000);
        }
        if (controller.player()) figures.audioClock |= controller.player()->isAudioClock();
    });
    ticker.start();
    waitFor([&] { return wall.elapsed() > playSeconds * 1000 || !controller.isPlaying(); },
            int(playSeconds * 1000) + 5000);
    ticker.stop();
    const double elapsed = double(wall.elapsed()) / 1000;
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
    for (int i = 0; i < 20; ++i) {
        const double target = std::fmod(0.37 + i * 1.37, controller.duration() - 0.1);
        completed = false;
        QElapsedTimer latency;
        latency.start();
        controller.seek(target);
        waitFor([&] { return completed && !controller.isSeekInFlight(); }, 10000);
        controller.drawPreviewFrame(view);
        seeks.push_back(double(latency.nsecsElapsed()) / 1e6);
    }
    figures.seekMedian = percentile(seeks, 0.5);
    figures.seekP95 = percentile(seeks, 0.95);
    std::printf(
        "%s: %d frames presented (%.1f/s), %lld skipped, paint median %.2f ms p95 %.2f ms, "
        "%.2f cores, seek median %.1f ms p95 %.1f ms, A/V offset median %.1f ms (%s "
        "clock)\n",
        name.c_str(), figures.presented, figures.rateHeld, (long long)figures.skipped,
        figures.paintMedian, figures.paintP95, figures.coresUsed, figures.seekMedian,
        figures.seekP95, figures.offsetMedian, figures.audioClock ? "audio" : "monotonic");
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("clipvane-preview-bench-" + std::to_string(getpid()));
    const Figures hd = play("1080p60", root / "hd", 1920, 1080, 22, 20);
    const Figures uhd = play("2160p60", root / "uhd", 3840, 2160, 11, 10);
    std::filesystem::remove_all(root);
    std::printf(
        "{\"hd_presented\":%d,\"hd_skipped\":%lld,\"hd_paint_median_ms\":%.3f,"
        "\"hd_paint_p95_ms\":%.3f,\"hd_cores\":%.3f,\"hd_seek_median_ms\":%.2f,"
        "\"hd_seek_p95_ms\":%.2f,\"hd_av_offset_ms\":%.2f,\"uhd_presented\":%d,"
        "\"uhd_skipped\":%lld,\"uhd_rate_held_fps\":%.2f,\"uhd_paint_p95_ms\":%.3f,"
        "\"uhd_cores\":%.3f,\"uhd_seek_p95_ms\":%.2f,\"uhd_av_offset_ms\":%.2f}\n",
        hd.presented, (long long)hd.skipped, hd.paintMedian, hd.paintP95, hd.coresUsed,
        hd.seekMedian, hd.seekP95, hd.offsetMedian, uhd.presented, (long long)uhd.skipped,
        uhd.rateHeld, uhd.paintP95, uhd.coresUsed, uhd.seekP95, uhd.offsetMedian);
    return 0;
}
