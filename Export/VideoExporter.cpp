#include "Export/VideoExporter.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/ProjectStore.hpp"
#include "Export/ExportJobState.hpp"
#include "Motion/AutoCameraPlanner.hpp"
#include "Motion/CameraFraming.hpp"
#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Log/MessageText.hpp"
#include "Platform/Media/MediaError.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace clipvane::VideoExporter {

namespace {

using detail::ExportClock;

// Offsets and gains come from "project.json"; a damaged file must not turn them into an
// overflowing frame position or a track that writes infinities.
constexpr double maxAudioOffsetSeconds = 24 * 60 * 60;
constexpr double maxAudioGain = 16;

double guardedOffset(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    return std::clamp(seconds, -maxAudioOffsetSeconds, maxAudioOffsetSeconds);
}

float guardedGain(double gain) {
    if (std::isnan(gain)) return 0;
    return static_cast<float>(std::clamp(gain, 0.0, maxAudioGain));
}

std::filesystem::path absoluteNormal(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error) resolved = absolute.lexically_normal();
    return resolved;
}

bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end()) break;  // trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// A new name beside the destination for the file being written; it becomes the destination
// only when the export completes, so an older file there survives every failure.
std::filesystem::path temporaryPathBeside(const std::filesystem::path& destination) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path folder = destination.parent_path();
    for (int attempt = 0;; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        std::string name = ".";
        name.append(platform::middleShortened(destination.stem().string(), 200))
            .append(".")
            .append(suffix)
            .append(".partial.mp4");
        std::filesystem::path candidate = folder / name;
        std::error_code error;
        if (!std::filesystem::exists(candidate, error) || attempt > 16) return candidate;
    }
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The writer names the file it writes, which is the hidden partial file; the user chose the
// destination and knows only that one, so every message names it instead.
std::string namingDestination(std::string message, const std::filesystem::path& partial,
                              const std::filesystem::path& destination) {
    const std::string shown = platform::messagePath(destination);
    for (const std::string& name :
         {platform::messagePath(partial), platform::messagePath(partial.filename())}) {
        for (std::size_t at = message.find(name); at != std::string::npos;
             at = message.find(name, at + shown.size())) {
            message.replace(at, name.size(), shown);
        }
    }
    return message;
}

VideoExporterError destinationError(std::string_view englishFormat,
                                    const std::filesystem::path& destination,
                                    const std::string& reason = {}) {
    std::string detail = CoreL10n::localized(englishFormat, {platform::messagePath(destination)});
    if (!reason.empty()) detail += " (" + reason + ")";
    return VideoExporterError(VideoExporterError::Code::encodingFailed, detail);
}

// The finished file is renamed onto the destination only after every frame is rendered, so a
// destination that cannot take it is found out here, before any work, and named in the error.
void checkDestination(const std::filesystem::path& destination) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!destination.has_filename() || fs::is_directory(fs::symlink_status(destination, error))) {
        throw destinationError("the destination is a folder: %@", destination);
    }
    const fs::path folder =
        destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
    if (!fs::is_directory(folder, error)) {
        throw destinationError("the folder of the destination does not exist: %@", destination);
    }
    // Writing is tried for real: permissions alone do not tell a read-only file system.
    const fs::path probe = temporaryPathBeside(destination);
    const int fd =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        const int reason = errno;
        throw destinationError("the destination cannot be written: %@", destination,
                               std::strerror(reason));
    }
    ::close(fd);
    removeQuietly(probe);
}

std::unique_ptr<platform::VideoFileReader> openReader(const std::filesystem::path& source) {
    using Code = platform::MediaError::Code;
    try {
        // The export reads at the encoder's pace: two decoding threads keep ahead of it and hold
        // fewer pictures than one per core would.
        // Pictures come unconverted: each is converted where it is composed, on the compose
        // workers, and only the part the card shows.
        return std::make_unique<platform::VideoFileReader>(
            source, 0, std::clamp(platform::usableCoreCount() / 2, 1, 2),
            platform::VideoFileReader::Delivery::decoded);
    } catch (const platform::MediaError& error) {
        switch (error.code()) {
            case Code::fileNotFound:
                throw VideoExporterError::sourceVideoMissing(source);
            case Code::noVideoTrack:
                throw VideoExporterError(VideoExporterError::Code::noVideoTrackFound);
            case Code::decodeFailed:
                throw VideoExporterError::withLocalizedDetail(
                    VideoExporterError::Code::readerSetupFailed,
                    "no video frames could be decoded");
            default:
                throw VideoExporterError(VideoExporterError::Code::readerSetupFailed,
                                         error.description());
        }
    }
}

// Ends the writer and removes the partial file unless the job completed.
class PartialOutputGuard {
  public:
    PartialOutputGuard(std::filesystem::path path,
                       const std::unique_ptr<platform::MediaFileWriter>& writer)
        : path_(std::move(path)), writer_(writer) {}
    ~PartialOutputGuard() {
        if (committed_) return;
        if (writer_) writer_->cancel();
        removeQuietly(path_);
    }
    PartialOutputGuard(const PartialOutputGuard&) = delete;
    PartialOutputGuard& operator=(const PartialOutputGuard&) = delete;

    void commit() { committed_ = true; }

  private:
    std::filesystem::path path_;
    const std::unique_ptr<platform::MediaFileWriter>& writer_;
    bool committed_ = false;
};

ExportClock::time_point reportFinalizing(const detail::ExportJobState& job, double fraction) {
    const auto now = ExportClock::now();
    job.report(ExportJobProgress{
        .phase = ExportPhase::finalizing,
        .fractionCompleted = fraction,
        .renderedFrames = job.framesAppended,
        .totalFrames = job.totalFrames,
        .elapsedSeconds = job.secondsSince(job.startTime, now),
        .encodingFPS = static_cast<double>(job.framesAppended) /
                       std::max(job.secondsSince(job.frameLoopStart, now), 0.001),
    });
    return now;
}

// Phase finalizing: source frames the loop did not need are dropped with the reader, then the
// file is completed.
void finishWriting(const detail::ExportJobState& job, platform::MediaFileWriter& writer,
                   std::unique_ptr<platform::VideoFileReader>& reader) {
    reader.reset();
    reportFinalizing(job, 0.97);
    try {
        writer.finish();
    } catch (const platform::MediaError&) {
        // The status check below reports it.
    }
    if (writer.status() != platform::MediaFileWriter::Status::completed) {
        const std::string message = writer.errorMessage();
        if (!message.empty()) {
            throw VideoExporterError(VideoExporterError::Code::encodingFailed, message);
        }
        throw VideoExporterError::withLocalizedDetail(VideoExporterError::Code::encodingFailed,
                                                      "finishWriting did not complete");
    }
}

ExportResult runJob(const SavedProjectSummary& summary, const RecordedEventTrack& eventTrack,
                    const std::filesystem::path& outputURL,
                    const std::optional<ExportSettings>& settingsArgument,
                    const ProgressHandler& progress, const std::stop_token& stop,
                    const WriterFactory& makeWriter) {
    detail::ExportJobState job;
    job.stop = stop;
    job.progress = &progress;
    job.startTime = ExportClock::now();
    const ClipvaneProject& project = summary.project;
    const RecordingMetadata& recording = project.recording;
    const ExportSettings settings = settingsArgument.value_or(project.exportSettings);

    // Phase preparing.
    // A package that is itself a link could lead anywhere; it is refused as the store does.
    ProjectStore::requireBundleNotLink(summary.bundleURL);
    const std::filesystem::path sourceURL = summary.videoURL();
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(sourceURL, error))) {
        throw VideoExporterError::sourceVideoMissing(sourceURL);
    }
    if (isInside(absoluteNormal(outputURL), absoluteNormal(summary.bundleURL))) {
        throw VideoExporterError::withLocalizedDetail(
            VideoExporterError::Code::encodingFailed,
            "the destination is inside the recording's project package; choose another folder");
    }
    checkDestination(outputURL);
    job.report({ExportPhase::preparing, 0.01, 0, 0, 0, 0});

    std::unique_ptr<platform::VideoFileReader> reader = openReader(sourceURL);
    const double d = sourceDuration(reader->info().durationSeconds, reader->info().frameCount,
                                    recording.durationSeconds);
    const TimelineTimeMap timeMap(project.trimSegments, settings.autoTrimSilenceEnabled, d);
    std::vector<CameraSegment> segments = project.cameraSegments;
    if (segments.empty()) {
        segments = AutoCameraPlanner::plan(eventTrack, project.canvas, std::nullopt, d);
    }
    const CameraFraming framing{recording.videoSize, pixelSize(project.canvas),
                                project.theme.paddingFraction};
    const MotionTimelineEvaluator evaluator(eventTrack, std::move(segments), project.motionStyle,
                                            project.theme.keystrokePillMode, framing, d);

    // Phase mixingAudio.
    job.report({ExportPhase::mixingAudio, 0.04, 0, 0, 0, 0});
    std::vector<AudioMixTrackInput> inputs;
    if (recording.systemAudioFileName && recording.hasSystemAudio) {
        if (auto url = summary.systemAudioURL()) {
            inputs.push_back({*url, guardedOffset(recording.systemAudioStartOffset),
                              guardedGain(settings.systemAudioGain)});
        }
    }
    if (recording.micAudioFileName && recording.hasMicAudio) {
        if (auto url = summary.micAudioURL()) {
            inputs.push_back({*url, guardedOffset(recording.micAudioStartOffset),
                              guardedGain(settings.micGain)});
        }
    }
    std::unique_ptr<StreamingAudioTrackMixer> mixer =
        AudioTrackMixer::makeStreamingMixer(inputs, timeMap);
    if (mixer) job.audioFormat = AudioTrackMixer::makeAudioFormatDescription();
    if (stop.stop_requested()) throw CancellationError();

    const PixelSize canvas = pixelSize(project.canvas);
    job.frameRate = frameRate(settings.targetFPS);
    platform::Mp4WriterSettings writerSettings;
    writerSettings.width = static_cast<int>(canvas.width);
    writerSettings.height = static_cast<int>(canvas.height);
    writerSettings.framesPerSecond = job.frameRate;
    writerSettings.codec = settings.codec == ExportCodec::hevc ? platform::Mp4VideoCodec::hevc
                                                               : platform::Mp4VideoCodec::h264;
    writerSettings.videoBitRate = bitRate(settings.videoBitrateMbps);
    writerSettings.includesAudio = mixer != nullptr;
    // Frames waiting for the encoder each hold a canvas; x264 keeps frames of its own ahead, so
    // two keep it fed.
    writerSettings.videoQueueDepth = 2;

    const std::filesystem::path partialURL = temporaryPathBeside(outputURL);
    // Declared before the guard, so that the guard still sees the writer when it runs.
    std::unique_ptr<platform::MediaFileWriter> writer;
    PartialOutputGuard guard(partialURL, writer);
    try {
        writer = makeWriter(partialURL, writerSettings);
    } catch (const platform::MediaError& failure) {
        // A disk with no room at all fails here, as the file is created.
        throw VideoExporterError(VideoExporterError::Code::writerSetupFailed,
                                 namingDestination(failure.description(), partialURL, outputURL));
    }
    if (!writer) {
        throw VideoExporterError::withLocalizedDetail(VideoExporterError::Code::writerSetupFailed,
                                                      "startWriting failed");
    }
    // A mix that the file cannot carry fails the export rather than dropping the sound.
    if (mixer && !writer->hasAudioTrack()) {
        throw VideoExporterError::withLocalizedDetail(VideoExporterError::Code::writerSetupFailed,
                                                      "could not add the audio encoder track");
    }

    FrameCompositor compositor;
    job.reader = reader.get();
    job.writer = writer.get();
    job.mixer = mixer.get();
    job.timeMap = &timeMap;
    job.evaluator = &evaluator;
    job.compositor = &compositor;
    job.captions = &project.captions;
    job.baseRenderSettings = baseRenderSettings(project);
    job.totalFrames = totalFrames(timeMap.outputDuration, job.frameRate);

    // Every failure of the writer names the destination.
    try {
        // Phase renderingFrames.
        detail::runExportFrameLoop(job);
        finishWriting(job, *writer, reader);
    } catch (const VideoExporterError& failure) {
        throw VideoExporterError(failure.code(),
                                 namingDestination(failure.detail(), partialURL, outputURL));
    }
    writer.reset();
    try {
        std::filesystem::rename(partialURL, outputURL);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw destinationError("the destination cannot be written: %@", outputURL,
                               failure.code().message());
    }
    guard.commit();

    std::int64_t fileSize = 0;
    if (const auto size = std::filesystem::file_size(outputURL, error); !error) {
        fileSize = static_cast<std::int64_t>(size);
    }
    const auto end = reportFinalizing(job, 1.0);
    return ExportResult{
        .outputURL = outputURL,
        .fileSizeBytes = fileSize,
        .outputDurationSeconds = timeMap.outputDuration,
        .trimmedSeconds = std::max(timeMap.sourceDuration - timeMap.outputDuration, 0.0),
        .renderedFrames = job.framesAppended,
        .elapsedSeconds = job.secondsSince(job.startTime, end),
    };
}

}  // namespace

int frameRate(std::int64_t targetFPS) {
    return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(targetFPS, 24), 60));
}

std::int64_t bitRate(double videoBitrateMbps) {
    if (!(videoBitrateMbps < 50)) return 50'000'000;
    return static_cast<std::int64_t>(std::max(videoBitrateMbps, 4.0) * 1'000'000);
}

std::int64_t totalFrames(double outputDuration, int fps) {
    const double frames = std::ceil(outputDuration * fps);
    if (!(frames >= 1)) return 1;
    // The source duration is bounded, so this only guards callers that pass anything.
    return static_cast<std::int64_t>(std::min(frames, maxSourceDuration * 240));
}

CompositorRenderSettings baseRenderSettings(const ClipvaneProject& project) {
    return CompositorRenderSettings(project.canvas, project.theme, SafeAreaOverlayPreset::none,
                                    std::nullopt, true, std::nullopt);
}

double sourceDuration(double movieDuration, std::int64_t movieFrameCount, double recordedDuration) {
    if (movieFrameCount > 0 && std::isfinite(movieDuration) && movieDuration >= 0) {
        return std::clamp(movieDuration, 0.05, maxSourceDuration);
    }
    return sourceDuration(movieDuration, recordedDuration);
}

double sourceDuration(double movieDuration, double recordedDuration) {
    double d =
        (std::isfinite(movieDuration) && movieDuration > 0.05) ? movieDuration : recordedDuration;
    if (!(d >= 0.05)) d = 0.05;
    return std::min(d, maxSourceDuration);
}

ExportResult exportProject(const SavedProjectSummary& summary, const RecordedEventTrack& eventTrack,
                           const std::filesystem::path& outputURL,
                           const std::optional<ExportSettings>& settings,
                           const ProgressHandler& progress, std::stop_token stop) {
    return exportProject(
        summary, eventTrack, outputURL, settings, progress, std::move(stop),
        [](const std::filesystem::path& path, const platform::Mp4WriterSettings& writerSettings) {
            return std::make_unique<platform::Mp4Writer>(path, writerSettings);
        });
}

ExportResult exportProject(const SavedProjectSummary& summary, const RecordedEventTrack& eventTrack,
                           const std::filesystem::path& outputURL,
                           const std::optional<ExportSettings>& settings,
                           const ProgressHandler& progress, std::stop_token stop,
                           const WriterFactory& makeWriter) {
    std::optional<ExportResult> result;
    std::exception_ptr failure;
    {
        // The job gets copies of everything, and a stop source of its own that the caller's
        // token drives; the thread is joined before anything is reported.
        std::jthread worker([&, summaryCopy = summary, trackCopy = eventTrack,
                             outputCopy = outputURL,
                             settingsCopy = settings](std::stop_token jobStop) {
            try {
                result = runJob(summaryCopy, trackCopy, outputCopy, settingsCopy, progress, jobStop,
                                makeWriter);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        std::stop_callback forward(stop, [&worker] { worker.request_stop(); });
        worker.join();
    }
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

}  // namespace clipvane::VideoExporter
