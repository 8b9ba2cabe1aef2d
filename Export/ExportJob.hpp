#pragma once

#include "ClipvaneModels/EnumCases.hpp"
#include "Platform/Error.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace clipvane {

// What an export job is doing; the export sheet shows a text per phase.
enum class ExportPhase { preparing, mixingAudio, renderingFrames, finalizing };

template <>
struct EnumTraits<ExportPhase> {
    static constexpr std::array<std::pair<ExportPhase, std::string_view>, 4> entries{{
        {ExportPhase::preparing, "preparing"},
        {ExportPhase::mixingAudio, "mixingAudio"},
        {ExportPhase::renderingFrames, "renderingFrames"},
        {ExportPhase::finalizing, "finalizing"},
    }};
};

// One progress report. The zero value (preparing, all numbers 0) is what the sheet shows before
// a job reports and after a cancelled one; equality is plain floating-point equality, so a
// report that changes nothing can be skipped.
struct ExportJobProgress {
    ExportPhase phase = ExportPhase::preparing;
    double fractionCompleted = 0;
    std::int64_t renderedFrames = 0;
    std::int64_t totalFrames = 0;
    double elapsedSeconds = 0;
    double encodingFPS = 0;

    bool operator==(const ExportJobProgress&) const = default;
};

// The summary of a finished export.
struct ExportResult {
    std::filesystem::path outputURL;
    std::int64_t fileSizeBytes = 0;
    double outputDurationSeconds = 0;
    double trimmedSeconds = 0;
    std::int64_t renderedFrames = 0;
    double elapsedSeconds = 0;

    bool operator==(const ExportResult&) const = default;
};

enum class VideoExporterErrorCode {
    sourceVideoMissing,
    readerSetupFailed,
    writerSetupFailed,
    encodingFailed,
    noVideoTrackFound,
    pixelBufferPoolUnavailable,
};

// Why an export failed. The detail is a fixed sentence of the pipeline (already localised) or
// the description of the underlying media error; for sourceVideoMissing it is the file's path.
class VideoExporterError : public platform::CodedError<VideoExporterError, VideoExporterErrorCode> {
  public:
    using CodedError::CodedError;
    static VideoExporterError sourceVideoMissing(const std::filesystem::path& url);
    // The detail is an English sentence used as the localisation key and resolved now.
    static VideoExporterError withLocalizedDetail(Code code, std::string_view englishDetail);

    // The user-facing text in the current interface language.
    static std::string describe(Code code, const std::string& detail);
};

// Thrown when the caller stopped the job; the app state tells it apart from every failure and
// shows no message for it.
class CancellationError : public std::runtime_error {
  public:
    CancellationError();
};

}  // namespace clipvane
