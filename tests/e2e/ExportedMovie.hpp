#pragma once

// Looking inside an exported movie the way a careful viewer would: single frames as images,
// counts of pixels of a known colour, and the quiet stretches of its sound. Everything goes
// through the real ffmpeg.

#include <QImage>
#include <QRect>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace clipvane::testing {

// The frame shown at `seconds`, decoded exactly (not the nearest key frame) and also kept as a
// PNG at `png`; a null image when ffmpeg fails.
QImage frameAt(const std::filesystem::path& movie, double seconds,
               const std::filesystem::path& png);

// How many pixels inside `area` (clipped to the image) satisfy `matches`.
int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& matches);

// The quiet stretches of the movie's sound, as ffmpeg's silencedetect finds them with that
// noise floor (dB) and shortest length (s): start and end in seconds.
struct QuietStretch {
    double start = 0;
    double end = 0;
};
std::vector<QuietStretch> quietStretches(const std::filesystem::path& movie, double noiseDB,
                                         double minimumSeconds);

// The project's cuts in source seconds: the active trims, merged where they touch, in order
// (empty when pause removal is off).
struct Cut {
    double start = 0;
    double end = 0;
};
std::vector<Cut> activeCuts(const nlohmann::json& project);

// Where a source time lands in the exported movie: the cut time before it removed; a time
// inside a cut lands where the cut ends.
double outputTime(const std::vector<Cut>& cuts, double sourceTime);

}  // namespace clipvane::testing
