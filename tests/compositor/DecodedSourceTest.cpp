// The export composes from the decoder's own pictures, converting only the part the card shows
// where it composes. These tests hold that path to the one the preview takes (the whole
// frame converted to BGRA, then resampled onto the card) on real movies: the same picture at
// every zoom and at the source's edges, for unaligned and portrait sizes.

#include "Compositor/FrameCompositor.hpp"
#include "Motion/ViewportGeometry.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "support/TempDir.hpp"
#include "support/TestMedia.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace clipvane {
namespace {

namespace fs = std::filesystem;
using platform::DecodedPicture;
using platform::PictureConverter;
using platform::VideoFileReader;
using platform::VideoFrame;

struct Case {
    std::string name;
    int sourceWidth;
    int sourceHeight;
    CanvasAspectPreset canvas;
    double zoom;
    double centreX;
    double centreY;
    // Moves the centre right until the crop's left edge lies just past a column the converter
    // may start at, where the card's resampling reads pixels left of the crop.
    bool cropJustPastAnAlignedColumn = false;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

// The largest difference of a colour channel between two frames over the card (top-down
// canvas pixels).
int largestDifferenceOnCard(const VideoFrame& expected, const VideoFrame& actual,
                            const PixelRect& card) {
    const int x0 = std::max(int(std::floor(card.x)), 0);
    const int x1 = std::min(int(std::ceil(card.x + card.width)), expected.width());
    const int y0 = std::max(int(std::floor(card.y)), 0);
    const int y1 = std::min(int(std::ceil(card.y + card.height)), expected.height());
    int largest = 0;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* e = expected.row(y);
        const std::uint8_t* a = actual.row(y);
        for (int i = 4 * x0; i < 4 * x1; ++i) largest = std::max(largest, std::abs(e[i] - a[i]));
    }
    return largest;
}

class DecodedSourceTest : public ::testing::TestWithParam<Case> {};

TEST_P(DecodedSourceTest, ComposesTheSamePixelsAsTheFrameConvertedWhole) {
    const Case& c = GetParam();
    const testing::TempDir dir;
    const fs::path movie = dir.path() / "source.mov";
    testing::makeMovie(movie, {.width = c.sourceWidth,
                               .height = c.sourceHeight,
                               .fps = 10,
                               .seconds = 0.3,
                               .codec = testing::TestCodec::hevc,
                               .crf = 8});

    VideoFileReader converted(movie);
    VideoFileReader decoded(movie, 0, 0, VideoFileReader::Delivery::decoded);
    const std::optional<VideoFrame> frame = converted.nextFrame();
    const std::optional<DecodedPicture> picture = decoded.nextPicture();
    ASSERT_TRUE(frame && picture);
    ASSERT_EQ(picture->width(), c.sourceWidth);
    ASSERT_EQ(picture->height(), c.sourceHeight);
    EXPECT_EQ(picture->presentationTime.seconds(), frame->presentationTime.seconds());

    CompositorRenderSettings settings(c.canvas, BackgroundTheme::defaultTheme(),
                                      SafeAreaOverlayPreset::none, std::nullopt, true);
    CameraFrameState state = CameraFrameState::neutral(0);
    state.cursorVisible = false;
    state.zoomScale = c.zoom;
    state.viewportCenter = {c.centreX, c.centreY};
    const PixelSize canvas = pixelSize(c.canvas);
    const auto layoutNow = [&] {
        return ViewportGeometry::layout({c.sourceWidth, c.sourceHeight}, canvas,
                                        settings.theme.paddingFraction, state.viewportCenter,
                                        state.zoomScale, settings.verticalCenterBias);
    };
    while (c.cropJustPastAnAlignedColumn && state.viewportCenter.x < 0.9) {
        const double past = std::fmod(layoutNow().sourceCropPixels.x, 16.0);
        if (past > 0.3 && past < 1.7) break;
        state.viewportCenter.x += 0.0002;
    }
    if (c.cropJustPastAnAlignedColumn) {
        ASSERT_LT(state.viewportCenter.x, 0.9);
    }

    FrameCompositor compositor;
    PictureConverter converter;
    VideoFrame expected(int(canvas.width), int(canvas.height));
    VideoFrame actual(int(canvas.width), int(canvas.height));
    compositor.render(*frame, expected, state, settings);
    compositor.render(*picture, converter, actual, state, settings);

    const ViewportCardLayout layout = layoutNow();
    // The region converted has the pixels of the frame converted whole there, with those the
    // card's resampling reads around the crop: the card is the same to the last bit. A plane
    // offset wrong, the wrong part of the source or a region cut too tight shows here.
    EXPECT_EQ(largestDifferenceOnCard(expected, actual, layout.cardRectCanvasPixels), 0);

    // Only about the part that shows is converted: the crop with the resampling's margin,
    // widened to the converter's alignment.
    const platform::Image source =
        FrameCompositor::cardSource(*picture, converter, state, settings);
    const PixelRect& crop = layout.sourceCropPixels;
    EXPECT_LE(source.raster().width(), std::min(crop.width + 48, double(c.sourceWidth)));
    EXPECT_LE(source.raster().height(), std::min(crop.height + 20, double(c.sourceHeight)));
    // And it covers the crop.
    const platform::ImageRect extent = source.extent();
    const PixelRect flipped = ViewportGeometry::coreImageRect(crop, c.sourceHeight);
    EXPECT_LE(extent.x, flipped.x);
    EXPECT_LE(extent.y, flipped.y);
    EXPECT_GE(extent.x + extent.width, flipped.x + flipped.width);
    EXPECT_GE(extent.y + extent.height, flipped.y + flipped.height);
}

using enum CanvasAspectPreset;
INSTANTIATE_TEST_SUITE_P(
    ZoomsEdgesAndSizes, DecodedSourceTest,
    ::testing::Values(
        // Enlarged onto the card.
        Case{"LandscapeOnTallCanvas", 640, 360, vertical9x16, 1, 0.5, 0.5},
        Case{"ZoomedIntoTheTopLeftCorner", 640, 360, vertical9x16, 2.5, 0.02, 0.03},
        Case{"ZoomedIntoTheBottomRightCorner", 640, 360, landscape16x9, 1.7, 0.99, 0.98},
        Case{"UnalignedSizeZoomedOffCentre", 642, 366, xiaohongshu3x4, 1.35, 0.63, 0.41},
        Case{"PortraitSource", 360, 640, landscape16x9, 1, 0.5, 0.5},
        Case{"PortraitSourceZoomedPastItsPixels", 360, 640, vertical9x16, 4, 0.3, 0.8},
        Case{"EnlargedCropJustPastAnAlignedColumn", 640, 360, vertical9x16, 1.6, 0.4, 0.5, true},
        // Shrunk onto the card.
        Case{"FullHDShrunkOntoTallCanvas", 1920, 1080, vertical9x16, 1.15, 0.47, 0.52},
        Case{"FullHDShrunkAndZoomedIntoTheRightEdge", 1920, 1080, vertical9x16, 1.4, 0.97, 0.05},
        Case{"ShrunkCropJustPastAnAlignedColumn", 1920, 1080, vertical9x16, 1.6, 0.4, 0.5, true}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(PictureConverterTest, RegionsStartOnWholeChromaSamplesAndStayInsideThePicture) {
    const testing::TempDir dir;
    const fs::path movie = dir.path() / "small.mov";
    testing::makeMovie(movie, {.width = 98, .height = 58, .fps = 10, .seconds = 0.2});
    VideoFileReader reader(movie, 0, 0, VideoFileReader::Delivery::decoded);
    const std::optional<DecodedPicture> picture = reader.nextPicture();
    ASSERT_TRUE(picture);
    using platform::PictureRegion;
    EXPECT_EQ(PictureConverter::regionCovering(*picture, 37.4, 21.6, 30.2, 20.1),
              (PictureRegion{32, 20, 48, 22}));
    EXPECT_EQ(PictureConverter::regionCovering(*picture, -5, -3, 500, 500),
              (PictureRegion{0, 0, 98, 58}));
    EXPECT_EQ(PictureConverter::regionCovering(*picture, 97.5, 57.5, 9, 9),
              (PictureRegion{96, 56, 2, 2}));
    EXPECT_EQ(PictureConverter::regionCovering(*picture, 120, 10, 5, 5), PictureRegion{});

    PictureConverter converter;
    std::ptrdiff_t bytesPerRow = 0;
    EXPECT_THROW(converter.convert(*picture, {96, 56, 4, 1}, 4, 1, bytesPerRow),
                 platform::MediaError);
    EXPECT_THROW(converter.convert(*picture, {0, 0, 8, 8}, 0, 8, bytesPerRow),
                 platform::MediaError);
    // The picture's last pixels convert, opaque.
    const std::uint8_t* pixels = converter.convert(*picture, {96, 56, 2, 2}, 2, 2, bytesPerRow);
    ASSERT_NE(pixels, nullptr);
    EXPECT_GE(bytesPerRow, 8);
    EXPECT_EQ(pixels[3], 255);
    EXPECT_EQ(pixels[bytesPerRow + 7], 255);
}

}  // namespace
}  // namespace clipvane
