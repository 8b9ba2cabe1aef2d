#include "ClipvaneModels/CoreL10n.hpp"
#include "Export/ExportJob.hpp"
#include "Export/VideoExporter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace clipvane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ExportJobTest, PhaseRawValuesAreTheCaseNames) {
    EXPECT_EQ(toString(ExportPhase::mixingAudio), "mixingAudio");
    EXPECT_EQ(fromString<ExportPhase>("renderingFrames"), ExportPhase::renderingFrames);
    EXPECT_FALSE(fromString<ExportPhase>("Preparing").has_value());
    EXPECT_EQ(ExportJobProgress{}, (ExportJobProgress{ExportPhase::preparing, 0, 0, 0, 0, 0}));
    EXPECT_NE((ExportJobProgress{ExportPhase::preparing, nan}),
              (ExportJobProgress{ExportPhase::preparing, nan}));
}

TEST(ExportJobTest, ErrorTexts) {
    const CoreL10n::LanguageOverrideScope english(std::string("en"));
    using Code = VideoExporterError::Code;
    EXPECT_STREQ(VideoExporterError(Code::encodingFailed, "").what(), "The export failed: ");
    EXPECT_EQ(VideoExporterError::sourceVideoMissing("/tmp/My Movies/raw screen.mov").description(),
              "The original recording file was not found: /tmp/My Movies/raw screen.mov");
    EXPECT_EQ(VideoExporterError(Code::writerSetupFailed, "x").description(),
              "Could not set up the video encoder: x");
    EXPECT_EQ(VideoExporterError(Code::pixelBufferPoolUnavailable).description(),
              "Could not set up the pixel buffer pool.");
    EXPECT_EQ(VideoExporterError(Code::noVideoTrackFound).description(),
              "The original recording has no usable video track.");
}

TEST(ExportJobTest, FrameRateBitRateAndFrameCount) {
    for (const auto& [fps, expected] : std::vector<std::pair<std::int64_t, int>>{
             {20, 24}, {24, 24}, {25, 25}, {30, 30}, {120, 60}, {-5, 24}}) {
        EXPECT_EQ(VideoExporter::frameRate(fps), expected) << fps;
    }
    for (const auto& [mbps, expected] :
         std::vector<std::pair<double, std::int64_t>>{{2, 4'000'000},
                                                      {14, 14'000'000},
                                                      {49.5, 49'500'000},
                                                      {50, 50'000'000},
                                                      {80, 50'000'000},
                                                      {nan, 50'000'000},
                                                      {-inf, 4'000'000}}) {
        EXPECT_EQ(VideoExporter::bitRate(mbps), expected) << mbps;
    }
    EXPECT_EQ(VideoExporter::totalFrames(10.0, 30), 300);
    EXPECT_EQ(VideoExporter::totalFrames(10.01, 30), 301);
    EXPECT_EQ(VideoExporter::totalFrames(0.05, 24), 2);
    EXPECT_EQ(VideoExporter::totalFrames(0, 30), 1);
    EXPECT_EQ(VideoExporter::totalFrames(nan, 30), 1);
}

TEST(ExportJobTest, SourceDurationFallsBackAndStaysBounded) {
    EXPECT_EQ(VideoExporter::sourceDuration(2.5, 9), 2.5);
    EXPECT_EQ(VideoExporter::sourceDuration(0.05, 9), 9);
    EXPECT_EQ(VideoExporter::sourceDuration(nan, 3), 3);
    EXPECT_EQ(VideoExporter::sourceDuration(0, 0), 0.05);
    EXPECT_EQ(VideoExporter::sourceDuration(nan, nan), 0.05);
    // A crafted duration in "project.json" cannot make the frame count overflow.
    EXPECT_EQ(VideoExporter::sourceDuration(inf, 1e300), VideoExporter::maxSourceDuration);
    EXPECT_EQ(VideoExporter::totalFrames(VideoExporter::sourceDuration(nan, 1e300), 60),
              static_cast<std::int64_t>(VideoExporter::maxSourceDuration * 60));
}

// A movie whose frames were counted has a known length, and that length wins over the stored
// duration, however short.
TEST(ExportJobTest, ACountedMovieBoundsTheSourceDuration) {
    EXPECT_EQ(VideoExporter::sourceDuration(1.0 / 30, 1, 43200), 0.05);
    EXPECT_EQ(VideoExporter::sourceDuration(0, 1, 43200), 0.05);
    EXPECT_EQ(VideoExporter::sourceDuration(2.5, 75, 9), 2.5);
    EXPECT_EQ(VideoExporter::sourceDuration(2.5, 0, 9), 2.5);  // not counted: as before
    EXPECT_EQ(VideoExporter::sourceDuration(0.04, 0, 9), 9);   // not counted: as before
    EXPECT_EQ(VideoExporter::sourceDuration(1e9, 10, 3), VideoExporter::maxSourceDuration);
}

TEST(ExportJobTest, BaseRenderSettingsNeverCarryTheGuide) {
    ClipvaneProject project;
    project.safeArea = SafeAreaOverlayPreset::douyinTikTok;
    for (const auto& [canvas, bias] : std::vector<std::pair<CanvasAspectPreset, double>>{
             {CanvasAspectPreset::vertical9x16, -0.05},
             {CanvasAspectPreset::xiaohongshu3x4, -0.05},
             {CanvasAspectPreset::landscape16x9, 0.0},
             {CanvasAspectPreset::landscape16x9_4K, 0.0}}) {
        project.canvas = canvas;
        const auto settings = VideoExporter::baseRenderSettings(project);
        EXPECT_EQ(settings.safeArea, SafeAreaOverlayPreset::none);
        EXPECT_EQ(settings.verticalCenterBias, bias);
        EXPECT_TRUE(settings.highQualityScaling);
        EXPECT_FALSE(settings.activeCaption.has_value());
    }
}

}  // namespace
}  // namespace clipvane
