#pragma once

// The export sheet's texts and numbers, free of widgets, so each rule is checked on its own: the
// summary tiles, the size estimate, the picker selections, the suggested file name, the final
// file name, and the progress and result lines.

#include "ClipvaneModels/ExportSettings.hpp"
#include "ClipvaneModels/Presets.hpp"
#include "ClipvaneModels/ProjectRecords.hpp"
#include "Export/ExportJob.hpp"

#include <QString>

#include <cstdint>
#include <optional>

namespace clipvane::ExportSheetText {

// The three frame-rate and bit-rate choices offered, in picker order.
inline constexpr int frameRateChoices[] = {60, 30};
inline constexpr int bitrateChoices[] = {10, 14, 22};
// Longest file name in bytes that the file system takes.
inline constexpr int maximumFileNameBytes = 255;

// "9:16 · 1080×1920"; not localised.
QString aspectTileText(CanvasAspectPreset canvas);
// "60.0s", or "42.3 s (5.2 s of silence cut)" when more than 0.005 s is cut.
QString lengthTileText(double outputSeconds, double cutSeconds);

// output × (Mbps × 10^6 + 192,000) / 8, truncated; below 1 gives 0. None when the numbers are
// not finite or the estimate does not fit a 64-bit integer.
std::optional<std::int64_t> estimatedExportBytes(double outputSeconds, double videoBitrateMbps);
// 1000-based: "Zero KB", whole kilobytes below a megabyte, megabytes with one decimal; "–" for
// none.
QString byteCountText(std::optional<std::int64_t> bytes);
// "≈ " and the byte-count text of the estimate.
QString sizeTileText(double outputSeconds, double videoBitrateMbps);

// The bit-rate segment shown selected: the stored rate rounded half away from zero when it is
// one of the choices; none otherwise or when the rate is not a finite number.
std::optional<int> selectedBitrate(double videoBitrateMbps);
std::optional<int> selectedFrameRate(std::int64_t targetFPS);

// "Includes: shortcut badges · 4 captions · pauses cut".
QString badgeSummary(KeystrokePillMode mode);
QString captionSummary(const ClipvaneProject& project);
QString includesText(const ClipvaneProject& project, double cutSeconds);

// The name offered in the save dialog: the title with "/", ":", NUL and the other control
// characters made "-", "_", the canvas label with ":" made "x", and ".mp4"; the title is
// shortened on a character boundary so the whole name stays within 255 bytes.
QString defaultExportFileName(const QString& title, CanvasAspectPreset canvas);
// The file an export writes for a chosen path: ".mp4" appended unless the name already ends in
// it (in any letter case), so a typed "clip.mov" never becomes an MP4 named .mov.
QString forcedMp4Path(const QString& chosenPath);

QString phaseText(ExportPhase phase);
// "42%" of the fraction truncated; "–" when it is not finite or out of range.
QString percentText(double fractionCompleted);
// "Rendered 12 / 120 frames" with the total raised to at least 1.
QString renderedFramesText(std::int64_t renderedFrames, std::int64_t totalFrames);
// "58 FPS · 12.4 s elapsed", or none at 1.0 FPS and below.
std::optional<QString> speedText(double encodingFPS, double elapsedSeconds);
// "Launch_9x16.mp4 · 1.2 MB · took 18.2s".
QString resultDetailsText(const ExportResult& result);

}  // namespace clipvane::ExportSheetText
