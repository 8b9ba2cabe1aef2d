// Export throughput against the encoder alone. Without arguments it records nothing: it makes a
// 30 s 1920×1080 60 fps package (ffmpeg's test pattern in HEVC, with clicks that zoom), exports
// it to 1080×1920 H.264 at the default settings, and encodes as many plain frames of that size
// with the same writer settings. The ratio shows how much decoding, composing and mixing cost
// beyond the encoder.
//
// Plain frames cost the encoder far less than composed ones (a still picture against a moving,
// zooming card), so the encoder is also timed on the export's own pictures: the first 180
// frames of the exported file, decoded into memory beforehand and played back and forth up to
// the same frame count. Its ratio shows what the export adds beyond encoding the same pictures.
//
// Usage: export [--package DIR --out FILE] [--canvas vertical9x16|…] [--codec h264|hevc]
//               [--fps N] [--dir DIR]
#include "ClipvaneModels/ProjectStore.hpp"
#include "Export/VideoExporter.hpp"
#include "Platform/Media/Mp4Writer.hpp"
#include "Platform/Media/VideoFileReader.hpp"

#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QUuid>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const ProjectStore store(root);
    store.ensureRootDirectory();
    const fs::path bundle = store.createProjectBundle("Bench", std::chrono::system_clock::now());
    std::fprintf(stderr, "making the 30 s recording…\n");
    if (!run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=60:d=30",
                        "-c:v", "libx265", "-preset", "ultrafast", "-tag:v", "hvc1", "-x265-params",
                        "log-level=error:keyint=120", "-pix_fmt", "yuv420p",
                        QString::fromStdString((bundle / "raw_screen.mov").string())})) {
        return std::nullopt;
    }
    for (int i = 0; i < 7; ++i) {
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
    project.recording.durationSeconds = 30;
    project.recording.videoSize = PixelSize{1920, 1080};
    project.recording.nominalFPS = 60;
    store.saveProject(project, bundle);
    store.saveEventTrack(track, bundle);
    return SavedProjectSummary{bundle, store.loadProject(bundle)};
}

// The writer alone: the same settings, plain frames, as fast as it takes them.
double encodeOnly(const fs::path& file, const platform::Mp4WriterSettings& settings,
                  std::int64_t frames) {
    platform::Mp4Writer writer(file, settings);
    platform::VideoFrame plain(settings.width, settings.height);
    for (int y = 0; y < settings.height; ++y) {
        std::uint8_t* row = plain.row(y);
        for (int x = 0; x < settings.width; ++x) {
            row[4 * x] = static_cast<std::uint8_t>(x * 255 / settings.width);
            row[4 * x + 1] = static_cast<std::uint8_t>(y * 255 / settings.height);
            row[4 * x + 2] = 90;
            row[4 * x + 3] = 255;
        }
    }
    const auto start = Clock::now();
    std::int64_t index = 0;
    while (index < frames) {
        if (!writer.isReadyForMoreMediaData(platform::MediaTrack::video)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        platform::VideoFrame frame = writer.pixelBufferPool().makeFrame();
        std::memcpy(frame.data(), plain.data(),
                    static_cast<std::size_t>(plain.stride()) * settings.height);
        writer.appendVideoFrame(std::move(frame), index++);
    }
    writer.markAsFinished(platform::MediaTrack::video);
    writer.finish();
    return secondsSince(start);
}

// The writer alone on the export's own pictures: up to 180 frames of `exported`, decoded before
// the clock starts and played forwards and backwards, so motion stays continuous.
double encodeExportedFrames(const fs::path& exported, const fs::path& file,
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
    if (pictures.empty()) return 0;
    const auto count = static_cast<std::int64_t>(pictures.size());
    const std::int64_t period = count > 1 ? 2 * (count - 1) : 1;
    platform::Mp4Writer writer(file, settings);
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
    return secondsSince(start);
}

double peakMegabytes(const rusage& usage) {
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// FFmpeg's own filtergraph on a similar job (the movie scaled into a card on the tall canvas,
// encoded with the same codec and rate), for its peak memory beside the export's.
double filtergraphPeakMegabytes(const fs::path& movie, const fs::path& out, int width, int height,
                                int fps, std::int64_t bitRate, bool hevc) {
    const std::string filter = "scale=" + std::to_string(width * 89 / 100) +
                               ":-2,pad=" + std::to_string(width) + ":" + std::to_string(height) +
                               ":(ow-iw)/2:(oh-ih)/2:color=0x14172e,fps=" + std::to_string(fps);
    const std::string rate = std::to_string(bitRate);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("ffmpeg", "ffmpeg", "-v", "error", "-y", "-i", movie.c_str(), "-vf",
                 filter.c_str(), "-c:v", hevc ? "libx265" : "libx264", "-b:v", rate.c_str(), "-an",
                 out.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    return peakMegabytes(usage);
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

    std::fprintf(stderr, "exporting…\n");
    const ExportResult result = VideoExporter::exportProject(summary, track, *out, settings);
    const double exportSeconds = result.elapsedSeconds;
    // The highest resident memory of the process so far: the export's, since the package is
    // made by child processes and nothing else ran yet.
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    const double exportPeakMB = peakMegabytes(self);

    const PixelSize canvas = pixelSize(summary.project.canvas);
    platform::Mp4WriterSettings writerSettings;
    writerSettings.width = static_cast<int>(canvas.width);
    writerSettings.height = static_cast<int>(canvas.height);
    writerSettings.framesPerSecond = VideoExporter::frameRate(settings.targetFPS);
    writerSettings.codec = settings.codec == ExportCodec::hevc ? platform::Mp4VideoCodec::hevc
                                                               : platform::Mp4VideoCodec::h264;
    writerSettings.videoBitRate = VideoExporter::bitRate(settings.videoBitrateMbps);
    writerSettings.includesAudio = false;
    std::fprintf(stderr, "encoding plain frames…\n");
    const double encoderSeconds =
        encodeOnly(workDir / "encoder_only.mp4", writerSettings, result.renderedFrames);

    std::fprintf(stderr, "encoding the export's own frames…\n");
    const double sameFramesSeconds = encodeExportedFrames(
        *out, workDir / "encoder_only_same_frames.mp4", writerSettings, result.renderedFrames);

    std::fprintf(stderr, "running FFmpeg's filtergraph on a similar job…\n");
    const double filtergraphPeakMB = filtergraphPeakMegabytes(
        summary.videoURL(), workDir / "filtergraph.mp4", writerSettings.width,
        writerSettings.height, writerSettings.framesPerSecond, writerSettings.videoBitRate,
        settings.codec == ExportCodec::hevc);

    std::printf(
        "{\"frames\": %lld, \"export_seconds\": %.3f, \"encoder_only_seconds\": %.3f, "
        "\"ratio\": %.3f, \"export_fps\": %.2f, \"file_size_bytes\": %lld, "
        "\"encoder_only_same_frames_seconds\": %.3f, \"ratio_same_frames\": %.3f, "
        "\"goal_ratio_same_frames\": 1.15, \"export_peak_memory_mb\": %.1f, "
        "\"filtergraph_peak_memory_mb\": %.1f}\n",
        static_cast<long long>(result.renderedFrames), exportSeconds, encoderSeconds,
        exportSeconds / encoderSeconds, static_cast<double>(result.renderedFrames) / exportSeconds,
        static_cast<long long>(result.fileSizeBytes), sameFramesSeconds,
        exportSeconds / sameFramesSeconds, exportPeakMB, filtergraphPeakMB);
    return 0;
}
