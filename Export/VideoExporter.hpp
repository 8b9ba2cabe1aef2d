#pragma once

#include "ClipvaneModels/ExportSettings.hpp"
#include "ClipvaneModels/ProjectRecords.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "Compositor/CompositorRenderSettings.hpp"
#include "Export/ExportJob.hpp"
#include "Platform/Media/MediaFileWriter.hpp"
#include "Platform/Media/Mp4Writer.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace clipvane::VideoExporter {

using ProgressHandler = std::function<void(const ExportJobProgress&)>;
// Makes the writer of a job for a file and its settings; throws platform::MediaError when the
// writer cannot be set up.
using WriterFactory = std::function<std::unique_ptr<platform::MediaFileWriter>(
    const std::filesystem::path&, const platform::Mp4WriterSettings&)>;

// The longest source an export takes, the same bound as the motion bake: a duration read from a
// damaged project file must not turn into an unbounded frame count.
inline constexpr double maxSourceDuration = 12 * 60 * 60;
inline constexpr std::int64_t audioChunkFrames = 4096;

// The export frame rate, 24…60.
int frameRate(std::int64_t targetFPS);
// Bits per second from Mbps clamped to 4…50; a NaN rate gives 50 Mbps.
std::int64_t bitRate(double videoBitrateMbps);
// max(1, ⌈outputDuration × fps⌉).
std::int64_t totalFrames(double outputDuration, int fps);
// The settings every frame starts from: the project's canvas and theme, no guide, the card a
// little high on the vertical canvases, high-quality scaling, no caption.
CompositorRenderSettings baseRenderSettings(const ClipvaneProject& project);
// The source duration of the job: the movie's own when it is numeric and above 0.05 s, else the
// recording's stored one; at least 0.05 s and at most maxSourceDuration.
double sourceDuration(double movieDuration, double recordedDuration);
// The same for a movie whose frames were counted: then its own length bounds the job (at least
// 0.05 s), so a duration stored in a damaged or crafted project file cannot stretch one frame
// into hours. Without a frame count the movie's length is unknown and the rule above applies.
double sourceDuration(double movieDuration, std::int64_t movieFrameCount, double recordedDuration);

// Renders a saved project into an MP4 file at `outputURL` (replacing a file there only once the
// new one is complete) and returns its summary. Runs the job on a thread of its own and waits
// for it; a stop request on `stop` cancels it, and every thread of the job has ended before this
// returns or throws. Progress reports come on the job's thread.
//
// Throws VideoExporterError (encodingFailed naming the destination, before any work, when the
// destination is a folder, lies in a missing folder or cannot be written), AudioMixError,
// CancellationError, ProjectStoreError (invalidBundleDirectory for a package folder that is a
// link), or a file-system error of the final rename. On any failure the destination is left as
// it was. No package file is read through a link.
ExportResult exportProject(const SavedProjectSummary& summary, const RecordedEventTrack& eventTrack,
                           const std::filesystem::path& outputURL,
                           const std::optional<ExportSettings>& settings,
                           const ProgressHandler& progress = {}, std::stop_token stop = {});

// The same with the writer made by `makeWriter`.
ExportResult exportProject(const SavedProjectSummary& summary, const RecordedEventTrack& eventTrack,
                           const std::filesystem::path& outputURL,
                           const std::optional<ExportSettings>& settings,
                           const ProgressHandler& progress, std::stop_token stop,
                           const WriterFactory& makeWriter);

}  // namespace clipvane::VideoExporter
