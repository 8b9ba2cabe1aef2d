#pragma once

// Media and packages made for the export tests: HEVC movies whose frames show their index, CAF
// tones, project packages written through the project store, and ffprobe readings.

#include "ClipvaneModels/ProjectStore.hpp"
#include "Compositor/CompositorRenderSettings.hpp"
#include "Motion/ViewportGeometry.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "support/MediaProbe.hpp"
#include "support/TempDir.hpp"
#include "support/TestMedia.hpp"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace clipvane::exporttest {

namespace fs = std::filesystem;
using clipvane::testing::probe;
using clipvane::testing::runProgram;
using clipvane::testing::topLevelBoxes;

inline constexpr int sourceWidth = 320;
inline constexpr int sourceHeight = 180;

// Frame N of the movie is grey on its left half at 40 + 24 × (N div 16) and on its right half at
// 40 + 12 × (N mod 16), so a composed, scaled and re-encoded frame still tells its index.
inline void makeIndexedMovie(const fs::path& file, int fps, double seconds) {
    const std::string left = "40+24*floor(N/16)";
    const std::string right = "40+12*mod(N\\,16)";
    const std::string value = "if(lt(X\\,W/2)\\," + left + "\\," + right + ")";
    testing::TestMovie movie{.width = sourceWidth,
                             .height = sourceHeight,
                             .fps = fps,
                             .seconds = seconds,
                             .codec = testing::TestCodec::hevc,
                             .keyFrameInterval = 30,
                             .crf = 8};
    movie.picture = testing::blankFrames(movie, "nullsrc") + ",format=rgb24,geq=r='" + value +
                    "':g='" + value + "':b='" + value + "'";
    testing::makeMovie(file, movie);
}

// A CAF of 32-bit float PCM from an aevalsrc expression (one expression per channel, "|" apart).
inline void makeCaf(const fs::path& file, const std::string& expressions, int sampleRate,
                    double seconds) {
    testing::makeCaf(file, "aevalsrc=exprs='" + expressions + "':s=" + std::to_string(sampleRate) +
                               ":d=" + std::to_string(seconds));
}

struct PackageAudio {
    std::optional<std::string> expressions;  // none: no track
    int sampleRate = 48000;
    double seconds = 2;
    double startOffset = 0;
};

// A package in `root` with an indexed movie and the given audio tracks, saved by the store.
inline SavedProjectSummary makePackage(const fs::path& root, int fps, double seconds,
                                       PackageAudio system = {}, PackageAudio mic = {}) {
    const ProjectStore store(root);
    store.ensureRootDirectory();
    const fs::path bundle = store.createProjectBundle("Export", std::chrono::system_clock::now());
    makeIndexedMovie(bundle / "raw_screen.mov", fps, seconds);
    ClipvaneProject project;
    project.id = QUuid::createUuid();
    project.title = "Export";
    project.canvas = CanvasAspectPreset::xiaohongshu3x4;
    project.recording.durationSeconds = seconds;
    project.recording.videoSize = PixelSize{sourceWidth, sourceHeight};
    project.recording.nominalFPS = fps;
    project.exportSettings.targetFPS = fps;
    project.exportSettings.systemAudioGain = 1.0;
    project.exportSettings.micGain = 1.0;
    if (system.expressions) {
        makeCaf(bundle / "sys_audio.caf", *system.expressions, system.sampleRate, system.seconds);
        project.recording.hasSystemAudio = true;
        project.recording.systemAudioFileName = "sys_audio.caf";
        project.recording.systemAudioStartOffset = system.startOffset;
    }
    if (mic.expressions) {
        makeCaf(bundle / "mic_audio.caf", *mic.expressions, mic.sampleRate, mic.seconds);
        project.recording.hasMicAudio = true;
        project.recording.micAudioFileName = "mic_audio.caf";
        project.recording.micAudioStartOffset = mic.startOffset;
    }
    store.saveProject(project, bundle);
    return SavedProjectSummary{bundle, store.loadProject(bundle)};
}

inline double patchGrey(const platform::VideoFrame& frame, double cx, double cy) {
    double sum = 0;
    int count = 0;
    for (int y = static_cast<int>(cy) - 4; y <= static_cast<int>(cy) + 4; ++y) {
        for (int x = static_cast<int>(cx) - 4; x <= static_cast<int>(cx) + 4; ++x) {
            sum += frame.row(y)[4 * x + 1];
            ++count;
        }
    }
    return sum / count;
}

// The source index each frame of an exported file shows, read from the card's two halves.
inline std::vector<int> exportedFrameIndexes(const fs::path& file, CanvasAspectPreset canvas) {
    const PixelSize canvasSize = pixelSize(canvas);
    const ViewportCardLayout layout = ViewportGeometry::layout(
        PixelSize{sourceWidth, sourceHeight}, canvasSize,
        BackgroundTheme::defaultTheme().paddingFraction, NormalizedPoint{0.5, 0.5}, 1.0,
        CompositorRenderSettings::defaultVerticalCenterBias(canvas));
    const PixelRect card = layout.cardRectCanvasPixels;
    const double cy = card.y + card.height / 2;
    platform::VideoFileReader reader(file);
    std::vector<int> indexes;
    while (auto frame = reader.nextFrame()) {
        const double left = patchGrey(*frame, card.x + card.width * 0.25, cy);
        const double right = patchGrey(*frame, card.x + card.width * 0.75, cy);
        const int high = static_cast<int>(std::lround((left - 40) / 24));
        const int low = static_cast<int>(std::lround((right - 40) / 12));
        indexes.push_back(high * 16 + low);
    }
    return indexes;
}

}  // namespace clipvane::exporttest
