#include "Clipvane/Editor/ExportSheetText.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace clipvane {
namespace {

namespace T = ExportSheetText;

TEST(ExportSheetTextTest, SummaryTiles) {
    EXPECT_EQ(T::aspectTileText(CanvasAspectPreset::vertical9x16), "9:16 · 1080×1920");
    EXPECT_EQ(T::aspectTileText(CanvasAspectPreset::xiaohongshu3x4), "3:4 · 1080×1440");
    EXPECT_EQ(T::aspectTileText(CanvasAspectPreset::landscape16x9_4K), "4K · 3840×2160");

    EXPECT_EQ(T::lengthTileText(60, 0), "60.0s");
    EXPECT_EQ(T::lengthTileText(47.5, 0.004), "47.5s");
    EXPECT_EQ(T::lengthTileText(42.3, 5.2), "42.3 s (5.2 s of silence cut)");
    EXPECT_EQ(T::lengthTileText(59.994, 0.006), "60.0 s (0.0 s of silence cut)");
}

TEST(ExportSheetTextTest, SizeEstimateIsCheckedBeforeItBecomesAWholeNumber) {
    EXPECT_EQ(T::estimatedExportBytes(60, 14), 106'440'000);
    EXPECT_EQ(T::sizeTileText(60, 14), "≈ 106.4 MB");
    EXPECT_EQ(T::estimatedExportBytes(0.05, 10), 63'700);
    EXPECT_EQ(T::sizeTileText(0.05, 10), "≈ 64 KB");
    EXPECT_EQ(T::estimatedExportBytes(0, 14), 0);
    EXPECT_EQ(T::sizeTileText(0, 14), "≈ Zero KB");
    EXPECT_EQ(T::estimatedExportBytes(1, -50), 0);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(T::estimatedExportBytes(nan, 14), std::nullopt);
    EXPECT_EQ(T::estimatedExportBytes(60, inf), std::nullopt);
    EXPECT_EQ(T::estimatedExportBytes(1e300, 14), std::nullopt);
    EXPECT_EQ(T::sizeTileText(60, nan), "≈ –");

    EXPECT_EQ(T::byteCountText(949'400), "949 KB");
    EXPECT_EQ(T::byteCountText(2'345'600'000), "2345.6 MB");
}

TEST(ExportSheetTextTest, PickerSelections) {
    EXPECT_EQ(T::selectedBitrate(14), 14);
    EXPECT_EQ(T::selectedBitrate(13.6), 14);
    EXPECT_EQ(T::selectedBitrate(9.5), 10);
    EXPECT_EQ(T::selectedBitrate(14.5), std::nullopt);
    EXPECT_EQ(T::selectedBitrate(20), std::nullopt);
    EXPECT_EQ(T::selectedBitrate(std::nan("")), std::nullopt);
    EXPECT_EQ(T::selectedBitrate(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(T::selectedFrameRate(60), 60);
    EXPECT_EQ(T::selectedFrameRate(30), 30);
    EXPECT_EQ(T::selectedFrameRate(24), std::nullopt);
}

TEST(ExportSheetTextTest, IncludesLine) {
    ClipvaneProject project;
    project.theme.keystrokePillMode = KeystrokePillMode::shortcutsOnly;
    project.theme.showCaptions = true;
    project.captions.resize(4);
    EXPECT_EQ(T::includesText(project, 1.2), "Includes: shortcut badges · 4 captions · pauses cut");

    project.captions.resize(1);
    EXPECT_EQ(T::captionSummary(project), "1 caption");
    project.captions.resize(12);
    EXPECT_EQ(T::captionSummary(project), "12 captions");
    project.captions.clear();
    EXPECT_EQ(T::captionSummary(project), "no captions");
    project.captions.resize(5);
    project.theme.showCaptions = false;
    EXPECT_EQ(T::captionSummary(project), "no captions");

    project.theme.keystrokePillMode = KeystrokePillMode::off;
    EXPECT_EQ(T::includesText(project, 0.004),
              "Includes: no key badges · no captions · full length");
    EXPECT_EQ(T::badgeSummary(KeystrokePillMode::all), "all key badges");
}

TEST(ExportSheetTextTest, DefaultFileName) {
    const struct {
        const char* title;
        CanvasAspectPreset canvas;
        const char* name;
    } cases[] = {
        {"Demo: setup/part 1", CanvasAspectPreset::vertical9x16, "Demo- setup-part 1_9x16.mp4"},
        {"A/B:C", CanvasAspectPreset::landscape16x9, "A-B-C_16x9.mp4"},
        {"", CanvasAspectPreset::vertical9x16, "_9x16.mp4"},
        {"Launch", CanvasAspectPreset::landscape16x9_4K, "Launch_4K.mp4"},
        {"Feed", CanvasAspectPreset::xiaohongshu3x4, "Feed_3x4.mp4"},
        {"tab\there\nnew\x7f"
         "end",
         CanvasAspectPreset::vertical9x16, "tab-here-new-end_9x16.mp4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(T::defaultExportFileName(QString::fromUtf8(c.title), c.canvas),
                  QString::fromUtf8(c.name))
            << c.title;
    }
    // A NUL inside the title would cut the path short at the C boundary.
    const QString withNul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    EXPECT_EQ(T::defaultExportFileName(withNul, CanvasAspectPreset::vertical9x16), "a-b_9x16.mp4");

    // Long titles are cut on a character boundary so the whole name fits 255 bytes.
    const QString longTitle = QString(200, QChar(u'é'));  // 2 bytes each
    const QString name = T::defaultExportFileName(longTitle, CanvasAspectPreset::landscape16x9);
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith("_16x9.mp4"));
    EXPECT_EQ(name.toUtf8().size(), 255);                       // 123 × 2 bytes + 9
    const QString emoji = QString::fromUtf8("😀").repeated(80);  // 4 bytes, 2 UTF-16 units each
    const QString emojiName = T::defaultExportFileName(emoji, CanvasAspectPreset::vertical9x16);
    EXPECT_LE(emojiName.toUtf8().size(), 255);
    EXPECT_TRUE(emojiName.isValidUtf16());
    EXPECT_EQ(QString::fromUtf8(emojiName.toUtf8()), emojiName);
}

TEST(ExportSheetTextTest, ExportedFileAlwaysEndsInMp4) {
    EXPECT_EQ(T::forcedMp4Path("/tmp/clip.mov"), "/tmp/clip.mov.mp4");
    EXPECT_EQ(T::forcedMp4Path("/tmp/raw_screen.mov"), "/tmp/raw_screen.mov.mp4");
    EXPECT_EQ(T::forcedMp4Path("/tmp/clip"), "/tmp/clip.mp4");
    EXPECT_EQ(T::forcedMp4Path("/tmp/clip.mp4"), "/tmp/clip.mp4");
    EXPECT_EQ(T::forcedMp4Path("/tmp/CLIP.MP4"), "/tmp/CLIP.MP4");
}

TEST(ExportSheetTextTest, ProgressAndResultLines) {
    EXPECT_EQ(T::percentText(0.01), "1%");
    EXPECT_EQ(T::percentText(0.4271), "42%");
    EXPECT_EQ(T::percentText(0.999), "99%");
    EXPECT_EQ(T::percentText(1.0), "100%");
    EXPECT_EQ(T::percentText(std::nan("")), "–");
    EXPECT_EQ(T::percentText(1e300), "–");

    EXPECT_EQ(T::renderedFramesText(0, 0), "Rendered 0 / 1 frames");
    EXPECT_EQ(T::renderedFramesText(12, 120), "Rendered 12 / 120 frames");
    EXPECT_EQ(T::speedText(1.0, 3), std::nullopt);
    EXPECT_EQ(T::speedText(1.01, 3), "1 FPS · 3.0 s elapsed");
    EXPECT_EQ(T::speedText(58.2, 12.44), "58 FPS · 12.4 s elapsed");

    EXPECT_EQ(T::phaseText(ExportPhase::renderingFrames), "Rendering and encoding frames…");
    EXPECT_EQ(T::phaseText(ExportPhase::finalizing), "Finishing the MP4…");

    ExportResult result;
    result.outputURL = "/tmp/out/Launch_9x16.mp4";
    result.fileSizeBytes = 1'234'567;
    result.elapsedSeconds = 18.24;
    EXPECT_EQ(T::resultDetailsText(result), "Launch_9x16.mp4 · 1.2 MB · took 18.2s");
    result.fileSizeBytes = -5;
    EXPECT_EQ(T::resultDetailsText(result), "Launch_9x16.mp4 · Zero KB · took 18.2s");
}

}  // namespace
}  // namespace clipvane
