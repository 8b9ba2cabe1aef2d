// Export throughput side by side with its peers, in one run:
//   1. x264 alone encoding the export's own pictures: the first 180 frames of the exported file,
//      decoded into memory beforehand and played back and forth up to the same frame count,
//      with the export's writer settings. The ratio shows what decoding, composing and mixing
//      add beyond the encoder (goal at most 1.15).
//   2. FFmpeg's zoompan filtergraph drawing the same picture layer for layer (gradient, zoomed
//      card with rounded corners, soft shadow) and encoding it the same way (goal: the export
//      at least 3 times faster); beside it the same graph with its constant layers made once.
//   3. The export's peak memory beside the filtergraph's (goal: below it).
// Without --package it records nothing: it makes a 30 s 1920x1080 60 fps package (ffmpeg's test
// pattern in HEVC, with clicks that zoom) and exports it to 1080x1920 H.264 at the default
// settings. With --package it exports that recording instead (a real one, with its clicks and
// sound). Run it pinned (taskset -c 0-3): the FFmpeg it starts inherits the pinning.
//
// Usage: export [--package DIR] [--out FILE] [--canvas vertical9x16|...] [--codec h264|hevc]
//               [--fps N] [--dir DIR] [--pairs N] [--export-only 1] [--filtergraph 0]
// --pairs N runs the export and x264 alone N times, one right after the other, and prints the
// medians (CPU seconds too); the filtergraph runs once. The quick mode (CLIPVANE_BENCH_QUICK=1)
// makes a recording of one second at 640x360 and 30 fps and exports it at 30 fps.
#include "ClipvaneModels/ProjectStore.hpp"
#include "Export/VideoExporter.hpp"
#include "Platform/Media/Mp4Writer.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "bench/Quick.hpp"

#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QUuid>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace clipvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds of the whole process so far (every thread, user and system).
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    double seconds = 0;
    double cpuSeconds = 0;
};

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// A 30 s recording with a click every 4 s, so the planned camera zooms in and out throughout.
std::optional<SavedProjectSummary> makeBenchPackage(const fs::path& root,
                                                    RecordedEventTrack& track) {
    const int seconds = bench::sized(30, 1);
    const int width = bench::sized(1920, 640);
    const int height = bench::sized(1080, 360);
    const int fps = bench::sized(60, 30);
    const ProjectStore store(root);
    store.ensureRootDirectory();
    const fs::path bundle = store.createProjectBundle("Bench", std::chrono::system_clock::now());
    std::fprintf(stderr, "making the %d s recording…\n", seconds);
    const QString source =
        QString("testsrc2=s=%1x%2:r=%3:d=%4").arg(width).arg(height).arg(fps).arg(seconds);
    if (!run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:v", "libx265",
                        "-preset", "ultrafast", "-tag:v", "hvc1", "-x265-params",
                        "log-level=error:keyint=120", "-pix_fmt", "yuv420p",
                        QString::fromStdString((bundle / "raw_screen.mov").string())})) {
        return std::nullopt;
    }
    for (int i = 0; 2.0 + 4.0 * i < seconds; ++i) {
        const double t = 2.0 + 4.0 * i;
        const NormalizedPoint where{0.2 + 0.1 * i, 0.3 + 0.05 * i};
        for (int s = -20; s <= 20; ++s) {
            track.pointerSamples.push_back({t + s * 0.02, where, true, CursorKind::arrow});
        }
        ClickEvent down;
        down.id = QUuid::createUuid();
        down.timestamp = t;
        down.position = where;
        ClickEvent up = down;
        up.id = QUuid::createUuid();
        up.timestamp = t + 0.1;
        up.phase = ClickPhase::up;
        track.clicks.push_back(down);
        track.clicks.push_back(up);
    }
    ClipvaneProject project;
    project.id = QUuid::createUuid();
    project.title = "Bench";
    project.canvas = CanvasAspectPreset::vertical9x16;
    project.recording.durationSeconds = seconds;
    project.recording.videoSize = PixelSize{width, height};
    project.recording.nominalFPS = fps;
    store.saveProject(project, bundle);
    store.saveEventTrack(track, bundle);
    return SavedProjectSummary{bundle, store.loadProject(bundle)};
}

// The writer alone on the export's own pictures: up to 180 frames of `exported`, decoded before
// the clock starts and played forwards and backwards, so motion stays continuous.
Timing encodeExportedFrames(const fs::path& exported, const fs::path& file,
                            const platform::Mp4WriterSettings& settings, std::int64_t frames) {
    std::vector<platform::VideoFrame> pictures;
    {
        platform::VideoFileReader reader(exported);
        while (pictures.size() < 180) {
            auto frame = reader.nextFrame();
            if (!frame) break;
            pictures.push_back(std::move(*frame));
        }
    }
    if (pictures.empty()) return {};
    const auto count = static_cast<std::int64_t>(pictures.size());
    const std::int64_t period = count > 1 ? 2 * (count - 1) : 1;
    platform::Mp4Writer writer(file, settings);
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    std::int64_t index = 0;
    while (index < frames) {
        if (!writer.isReadyForMoreMediaData(platform::MediaTrack::video)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const std::int64_t phase = index % period;
        const platform::VideoFrame& picture =
            pictures[static_cast<std::size_t>(phase < count ? phase : period - phase)];
        platform::VideoFrame frame = writer.pixelBufferPool().makeFrame();
        for (int y = 0; y < settings.height; ++y) {
            std::memcpy(frame.row(y), picture.row(y), static_cast<std::size_t>(4 * settings.width));
        }
        writer.appendVideoFrame(std::move(frame), index++);
    }
    writer.markAsFinished(platform::MediaTrack::video);
    writer.finish();
    return {secondsSince(start), cpuSeconds() - cpuStart};
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double peakMegabytes(const rusage& usage) {
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct ChildFigures {
    double seconds = 0;
    double peakMB = 0;
};

// FFmpeg's zoompan filtergraph on the export's job, layer for layer: the theme's gradient, the
// recording zoomed from 1x to 1.5x and back every 8 s (about the planned camera's pace) and
// scaled into the card, its corners rounded by a mask, its soft shadow blurred from that mask
// 14 px below it, at the export's frame rate, encoded as the export encodes (codec, preset,
// profile, rate, a key frame every 2 s), without sound. As a filtergraph processes a stream,
// every layer is made for every frame; with `constantLayersOnce` the layers that never change
// (the gradient with the shadow, the mask) are made once and repeated, as a careful hand would
// write it. Its time and peak memory.
ChildFigures zoompanFiltergraph(const fs::path& movie, const fs::path& out,
                                const platform::Mp4WriterSettings& settings,
                                const BackgroundTheme& theme, double length,
                                bool constantLayersOnce) {
    const int fps = settings.framesPerSecond;
    const int W = settings.width, H = settings.height;
    const double scale = std::max(std::min(W, H) / 1080.0, 0.5);
    const int cardWidth = int(W * (1 - 2 * theme.paddingFraction)) / 2 * 2;
    const int cardHeight = cardWidth * 9 / 16 / 2 * 2;
    const std::string radius = std::to_string(theme.cornerRadiusPoints * scale);
    const double sigma = theme.shadowRadiusPoints * scale * 0.6;
    const std::string margin = std::to_string(int(std::ceil(3 * sigma)));
    const auto hex = [](const RGBAColor& c) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%02x%02x%02x", int(std::lround(c.red * 255)),
                      int(std::lround(c.green * 255)), int(std::lround(c.blue * 255)));
        return std::string(text);
    };
    const auto n = [](double value) { return std::to_string(value); };
    const std::string size = std::to_string(W) + "x" + std::to_string(H);
    const std::string cardSize = std::to_string(cardWidth) + "x" + std::to_string(cardHeight);
    const std::string colours =
        theme.gradientMid ? ":n=3:c0=" + hex(theme.gradientStart) +
                                ":c1=" + hex(*theme.gradientMid) + ":c2=" + hex(theme.gradientEnd)
                          : ":n=2:c0=" + hex(theme.gradientStart) + ":c1=" + hex(theme.gradientEnd);
    // Made once, a layer is one frame repeated for ever; the card's stream sets the length.
    const std::string once = constantLayersOnce ? ",trim=end_frame=1,loop=loop=-1:size=1" : "";
    const std::string frames = ":r=" + std::to_string(fps) + ":d=" + n(length);
    const std::string graph =
        "gradients=s=" + size + frames + colours + ":x0=0:y0=0:x1=" + std::to_string(W) +
        ":y1=" + std::to_string(H) + ":speed=0.00001" + once + "[bg];" +
        // The rounded mask: white inside the card's rounded rectangle.
        "color=white:s=" + cardSize + frames +
        ",format=gray,geq=lum='255*lte(pow(max(abs(X+0.5-W/2)-(W/2-" + radius +
        "),0),2)+pow(max(abs(Y+0.5-H/2)-(H/2-" + radius + "),0),2)," + radius + "*" + radius +
        ")'" + once + ",split[mask][shapemask];" + "color=black:s=" + cardSize + frames +
        ",format=gray" + once + "[black];" + "[black][shapemask]alphamerge,colorchannelmixer=aa=" +
        n(std::min(theme.shadowOpacity, 1.0)) + ",pad=iw+2*" + margin + ":ih+2*" + margin + ":" +
        margin + ":" + margin + ":color=black@0,gblur=sigma=" + n(sigma) + "[shadow];" +
        "[bg][shadow]overlay=x=(W-w)/2:y=(H-h)/2+" + std::to_string(int(14 * scale)) +
        "[backdrop];" +
        "[0:v]zoompan=z='1+0.25*(1-cos(2*PI*it/8))':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:"
        "s=1920x1080:fps=" +
        std::to_string(fps) + ",scale=" + std::to_string(cardWidth) + ":" +
        std::to_string(cardHeight) + "[zoomed];" + "[zoomed][mask]alphamerge=shortest=1[card];" +
        "[backdrop][card]overlay=x=(W-w)/2:y=(H-h)/2:shortest=1,format=yuv420p[out]";
    const std::string keyInterval = std::to_string(2 * fps);
    std::vector<std::string> arguments = {
        "ffmpeg",          "-v",  "error", "-y",    "-i", movie.string(),
        "-filter_complex", graph, "-map",  "[out]", "-an"};
    if (settings.codec == platform::Mp4VideoCodec::hevc) {
        arguments.insert(arguments.end(),
                         {"-c:v", "libx265", "-preset", platform::Mp4Writer::hevcPreset,
                          "-x265-params", "keyint=" + keyInterval + ":log-level=error"});
    } else {
        arguments.insert(arguments.end(),
                         {"-c:v", "libx264", "-preset", platform::Mp4Writer::h264Preset,
                          "-profile:v", "high", "-g", keyInterval});
    }
    arguments.insert(arguments.end(),
                     {"-b:v", std::to_string(settings.videoBitRate), out.string()});
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp("ffmpeg", argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the filtergraph failed\n");
        return {};
    }
    return {seconds, peakMegabytes(usage)};
}

}  // namespace

int main(int argc, char** argv) {
    // The compositor draws text (badges, captions, the banner), which needs a GUI application;
    // the offscreen platform lets the benchmark run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::optional<fs::path> package;
    std::optional<fs::path> out;
    std::optional<std::string> canvasName;
    std::optional<std::string> codecName;
    std::optional<int> fps;
    fs::path workDir = fs::temp_directory_path() / "clipvane-export-bench";
    bool exportOnly = false;
    bool withFiltergraph = true;
    int pairs = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--package")
            package = value;
        else if (key == "--out")
            out = value;
        else if (key == "--canvas")
            canvasName = value;
        else if (key == "--codec")
            codecName = value;
        else if (key == "--fps")
            fps = std::stoi(value);
        else if (key == "--dir")
            workDir = value;
        else if (key == "--export-only")
            exportOnly = value != "0";
        else if (key == "--filtergraph")
            withFiltergraph = value != "0";
        else if (key == "--pairs")
            pairs = std::max(1, std::stoi(value));
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    fs::create_directories(workDir);

    SavedProjectSummary summary;
    RecordedEventTrack track;
    if (package) {
        const ProjectStore store(package->parent_path());
        summary = SavedProjectSummary{*package, store.loadProject(*package)};
        try {
            track = store.loadEventTrack(*package);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "no event track (%s); exporting without one\n", error.what());
        }
    } else {
        auto made = makeBenchPackage(workDir / "library", track);
        if (!made) return 1;
        summary = *made;
    }
    if (!out) out = workDir / "export.mp4";
    if (canvasName) {
        const auto canvas = fromString<CanvasAspectPreset>(*canvasName);
        if (!canvas) {
            std::fprintf(stderr, "unknown canvas %s\n", canvasName->c_str());
            return 2;
        }
        summary.project.canvas = *canvas;
    }
    ExportSettings settings = summary.project.exportSettings;
    if (codecName) {
        const auto codec = fromString<ExportCodec>(*codecName);
        if (!codec) {
            std::fprintf(stderr, "unknown codec %s\n", codecName->c_str());
            return 2;
        }
        settings.codec = *codec;
    }
    if (fps) settings.targetFPS = *fps;
    if (!fps && bench::quickMode()) settings.targetFPS = 30;

    const PixelSize canvas = pixelSize(summary.project.canvas);
    platform::Mp4WriterSettings writerSettings;
    writerSettings.width = static_cast<int>(canvas.width);
    writerSettings.height = static_cast<int>(canvas.height);
    writerSettings.framesPerSecond = VideoExporter::frameRate(settings.targetFPS);
    writerSettings.codec = settings.codec == ExportCodec::hevc ? platform::Mp4VideoCodec::hevc
                                                               : platform::Mp4VideoCodec::h264;
    writerSettings.videoBitRate = VideoExporter::bitRate(settings.videoBitrateMbps);
    writerSettings.includesAudio = false;

    // The export and x264 alone on its pictures, `pairs` times one right after the other, so
    // that each ratio compares runs on a machine in the same state; the medians are printed.
    std::vector<double> exportTimes, exportCpus, encoderTimes, encoderCpus, ratios;
    ExportResult result;
    double exportPeakMB = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        std::fprintf(stderr, "exporting (%d of %d)...\n", pair + 1, pairs);
        const double cpuStart = cpuSeconds();
        result = VideoExporter::exportProject(summary, track, *out, settings);
        exportTimes.push_back(result.elapsedSeconds);
        exportCpus.push_back(cpuSeconds() - cpuStart);
        if (pair == 0) {
            // The highest resident memory of the process so far: the export's, since the
            // package is made by child processes and nothing else ran yet.
            rusage self{};
            ::getrusage(RUSAGE_SELF, &self);
            exportPeakMB = peakMegabytes(self);
        }
        if (exportOnly) continue;
        std::fprintf(stderr, "encoding the export's own frames alone...\n");
        const Timing alone = encodeExportedFrames(*out, workDir / "encoder_only_same_frames.mp4",
                                                  writerSettings, result.renderedFrames);
        encoderTimes.push_back(alone.seconds);
        encoderCpus.push_back(alone.cpuSeconds);
        ratios.push_back(result.elapsedSeconds / alone.seconds);
    }
    const double exportSeconds = median(exportTimes);
    const double exportFps = static_cast<double>(result.renderedFrames) / exportSeconds;
    if (exportOnly) {
        std::printf(
            "{\"frames\": %lld, \"export_seconds\": %.3f, \"export_fps\": %.2f, "
            "\"export_cpu_seconds\": %.3f, \"export_peak_memory_mb\": %.1f}\n",
            static_cast<long long>(result.renderedFrames), exportSeconds, exportFps,
            median(exportCpus), exportPeakMB);
        return 0;
    }

    ChildFigures filtergraph, filtergraphOnce;
    if (withFiltergraph) {
        std::fprintf(stderr, "running FFmpeg's zoompan filtergraph on the same job...\n");
        filtergraph =
            zoompanFiltergraph(summary.videoURL(), workDir / "filtergraph.mp4", writerSettings,
                               summary.project.theme, result.outputDurationSeconds, false);
        std::fprintf(stderr, "and again with its constant layers made once...\n");
        filtergraphOnce =
            zoompanFiltergraph(summary.videoURL(), workDir / "filtergraph_once.mp4", writerSettings,
                               summary.project.theme, result.outputDurationSeconds, true);
    }

    std::printf(
        "{\"frames\": %lld, \"pairs\": %d, \"export_seconds\": %.3f, \"export_fps\": %.2f, "
        "\"export_cpu_seconds\": %.3f, \"file_size_bytes\": %lld, "
        "\"encoder_alone_seconds\": %.3f, \"encoder_alone_cpu_seconds\": %.3f, "
        "\"ratio_to_encoder_alone\": %.3f, \"goal_ratio_to_encoder_alone\": 1.15, "
        "\"filtergraph_seconds\": %.3f, \"speedup_over_filtergraph\": %.3f, "
        "\"goal_speedup_over_filtergraph\": 3, \"filtergraph_constant_layers_once_seconds\": "
        "%.3f, \"speedup_over_filtergraph_constant_layers_once\": %.3f, "
        "\"export_peak_memory_mb\": %.1f, \"filtergraph_peak_memory_mb\": %.1f, "
        "\"filtergraph_constant_layers_once_peak_memory_mb\": %.1f, \"goal_peak_memory\": "
        "\"below the filtergraph's\"}\n",
        static_cast<long long>(result.renderedFrames), pairs, exportSeconds, exportFps,
        median(exportCpus), static_cast<long long>(result.fileSizeBytes), median(encoderTimes),
        median(encoderCpus), median(ratios), filtergraph.seconds,
        filtergraph.seconds / exportSeconds, filtergraphOnce.seconds,
        filtergraphOnce.seconds / exportSeconds, exportPeakMB, filtergraph.peakMB,
        filtergraphOnce.peakMB);
    return 0;
}
