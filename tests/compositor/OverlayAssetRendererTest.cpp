#include "Compositor/OverlayAssetRenderer.hpp"
#include "CompositorProbes.hpp"

#include <QUuid>

#include <gtest/gtest.h>

namespace clipvane {
namespace {

using platform::Image;
using test::pixelAt;

TEST(OverlayBackground, TinyCanvasIsDrawnAtTwoByTwo) {
    const Image image =
        OverlayAssetRenderer::backgroundImage(1, 1, BackgroundTheme::defaultTheme());
    EXPECT_EQ(image.extent(), (platform::ImageRect{0, 0, 2, 2}));
}

TEST(OverlayBackground, GradientRunsFromStartToEndAlongItsAngle) {
    BackgroundTheme theme = BackgroundTheme::defaultTheme();
    theme.gradientStart = {1, 0, 0, 1};
    theme.gradientMid.reset();
    theme.gradientEnd = {0, 0, 1, 1};
    const auto redness = [](const QColor& c) { return c.red() - c.blue(); };

    theme.gradientAngleDegrees = 0;  // start on the left
    QImage image = test::rasterOf(OverlayAssetRenderer::backgroundImage(400, 200, theme));
    EXPECT_GT(redness(pixelAt(image, 1, 1)), 100);
    EXPECT_LT(redness(pixelAt(image, 398, 1)), -100);

    theme.gradientAngleDegrees = 90;  // start at the top
    image = test::rasterOf(OverlayAssetRenderer::backgroundImage(200, 400, theme));
    EXPECT_GT(redness(pixelAt(image, 1, 398)), 80);
    EXPECT_LT(redness(pixelAt(image, 1, 1)), -100);

    // A middle colour sits at 52 % of the way: at 0° on a square, the centre column is near it.
    theme.gradientAngleDegrees = 0;
    theme.gradientMid = RGBAColor{0, 1, 0, 1};
    image = test::rasterOf(OverlayAssetRenderer::backgroundImage(300, 300, theme));
    // Along the line the canvas centre lies at 50 %, just before the middle stop.
    const QColor centre = pixelAt(image, 150, 10);
    EXPECT_GT(centre.green(), 200);
    EXPECT_LT(centre.blue(), 20);
}

TEST(OverlayBackground, GlowLightensTheTopRight) {
    const BackgroundTheme theme = test::flatTheme({0, 0, 0, 1});
    const QImage image = test::rasterOf(OverlayAssetRenderer::backgroundImage(1000, 1000, theme));
    EXPECT_NEAR(pixelAt(image, 820, 840).red(), 25, 2);  // white at 0.1 over black
    EXPECT_EQ(pixelAt(image, 10, 10).red(), 0);
}

TEST(OverlayRipple, BitmapSideAndFadeCutOff) {
    const struct {
        double radius;
        double progress;
        double side;  // 0: empty
    } cases[] = {{46, 0, 111},   {92, 0.3, 221}, {5, 0.5, 16}, {46, 0.92, 111},
                 {46, 0.925, 0}, {46, 1.5, 0},   {46, -3, 111}};
    for (const auto& c : cases) {
        const Image image =
            OverlayAssetRenderer::rippleImage(MouseButton::left, c.radius, c.progress);
        EXPECT_EQ(image.extent().width, c.side) << c.radius << " " << c.progress;
        EXPECT_EQ(image.extent().height, c.side);
    }
}

TEST(OverlayRipple, StartsAsASmallFilledRingInTheButtonColour) {
    const QImage image =
        test::rasterOf(OverlayAssetRenderer::rippleImage(MouseButton::left, 46, 0));
    const QColor centre = pixelAt(image, 55.5, 55.5);  // inside the fill only
    EXPECT_NEAR(centre.alphaF(), 0.24, 0.01);
    EXPECT_NEAR(centre.redF(), 1.0, 0.02);
    // The ring of radius 10.12 in 0.92 alpha, nothing beyond it.
    EXPECT_GT(pixelAt(image, 55.5 + 10.12, 55.5).alphaF(), 0.85);
    EXPECT_EQ(pixelAt(image, 55.5 + 16, 55.5).alpha(), 0);

    const QImage right =
        test::rasterOf(OverlayAssetRenderer::rippleImage(MouseButton::right, 46, 0.5));
    // Progress 0.5: ring radius 41.52, fade 0.2872.
    const QColor ring = pixelAt(right, 55.5 + 41.52, 55.5);
    EXPECT_NEAR(ring.alphaF(), 0.92 * 0.2872, 0.03);
    EXPECT_GT(ring.blue(), ring.red());
}

TEST(OverlayPointer, SizesAndHotspots) {
    const auto arrow = OverlayAssetRenderer::cursorAsset(84, CursorVisualStyle::macOSVector);
    EXPECT_NEAR(arrow.hotspotInCI.x, 20.16, 1e-9);
    EXPECT_NEAR(arrow.hotspotInCI.y, 67.2, 1e-9);
    EXPECT_EQ(arrow.image.extent(), (platform::ImageRect{0, 0, 84, 84}));
    // The tip is near the top left of the upright image: white border there, clear far right.
    const QImage raster = test::rasterOf(arrow.image);
    EXPECT_GT(pixelAt(raster, 20.16, 67.2).alpha(), 200);
    EXPECT_EQ(pixelAt(raster, 80, 80).alpha(), 0);
    // The dark body fills the arrow below the tip.
    const QColor body = pixelAt(raster, 20.16 + 8, 67.2 - 24);
    EXPECT_LT(body.red(), 40);
    EXPECT_EQ(body.alpha(), 255);

    EXPECT_EQ(
        OverlayAssetRenderer::cursorAsset(20, CursorVisualStyle::macOSVector).image.extent().width,
        32);
    const auto spot = OverlayAssetRenderer::cursorAsset(84, CursorVisualStyle::softSpotlight);
    EXPECT_EQ(spot.hotspotInCI.x, 42);
    EXPECT_EQ(spot.hotspotInCI.y, 42);
    const auto hidden = OverlayAssetRenderer::cursorAsset(84, CursorVisualStyle::hidden);
    EXPECT_TRUE(hidden.image.isEmpty());
    EXPECT_EQ(hidden.hotspotInCI.x, 42);
}

TEST(OverlayPointer, ShadowFallsBelowTheArrow) {
    const QImage raster = test::rasterOf(
        OverlayAssetRenderer::cursorAsset(200, CursorVisualStyle::macOSVector).image);
    // Left of the arrow's vertical edge (x0 = 48) the shadow is faint; under the tip's lowest
    // point it shows.
    const double x0 = 48, lowest = 160 - 0.94 * 116;  // point 2 of the outline
    EXPECT_GT(pixelAt(raster, x0, lowest - 10).alpha(), 20);
    EXPECT_LT(pixelAt(raster, x0, 160 + 12).alpha(), pixelAt(raster, x0, lowest - 10).alpha());
}

bool hasPixels(const QImage& image, const std::function<bool(const QColor&)>& matches) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (matches(image.pixelColor(x, y))) return true;
    return false;
}

TEST(OverlayBadge, BorderColourAndScaleFollowTheCanvas) {
    const auto pinkish = [](const QColor& c) {
        return c.red() > 150 && c.green() < 120 && c.alpha() > 150;
    };
    EXPECT_TRUE(
        hasPixels(test::rasterOf(OverlayAssetRenderer::pillImage("⌘C", true, 1080)), pinkish));
    EXPECT_FALSE(
        hasPixels(test::rasterOf(OverlayAssetRenderer::pillImage("a", false, 1080)), pinkish));

    const auto small = OverlayAssetRenderer::pillImage("⌘⇧P", true, 1080).extent();
    const auto large = OverlayAssetRenderer::pillImage("⌘⇧P", true, 2160).extent();
    EXPECT_NEAR(large.height / small.height, 2.0, 0.05);
    EXPECT_NEAR(large.width / small.width, 2.0, 0.05);
    // Key symbols come from a font that has them: the label is wider than its margins.
    EXPECT_GT(small.width, 2 * 24 + 2 * 28 + 40);
}

TEST(OverlayBadge, TextIsUprightAndCentred) {
    const QImage raster = test::rasterOf(OverlayAssetRenderer::pillImage("T", false, 1080));
    // The bar of the "T" is at the top of the glyph: the brightest row in the upper half.
    int top = -1, bottom = -1, widestRow = -1, widest = 0;
    for (int y = 0; y < raster.height(); ++y) {
        int count = 0;
        for (int x = 0; x < raster.width(); ++x) {
            const QColor c = raster.pixelColor(x, y);
            if (c.red() > 200 && c.alpha() > 200) ++count;
        }
        if (count > 0) {
            if (top < 0) top = y;
            bottom = y;
        }
        if (count > widest) {
            widest = count;
            widestRow = y;
        }
    }
    ASSERT_GE(top, 0);
    EXPECT_LT(widestRow, (top + bottom) / 2);
    EXPECT_NEAR((top + bottom) / 2.0, raster.height() / 2.0, 6);
}

TEST(OverlayCaption, HighlightsWordsSpokenAtTheTime) {
    const auto yellow = [](const QColor& c) {
        return c.red() > 200 && c.green() > 170 && c.blue() < 110;
    };
    const CaptionSegment caption{
        QUuid::createUuid(), "alpha beta", 0, 2, {{"alpha", 0.0, 1.0, 1}, {"beta", 0.9, 1.6, 1}}};
    const auto image = [&](double t) {
        return test::rasterOf(OverlayAssetRenderer::captionImage(caption, 1080, 1920, t));
    };
    EXPECT_TRUE(hasPixels(image(1.68), yellow));  // 0.08 s after "beta" ends
    EXPECT_FALSE(hasPixels(image(1.681), yellow));
    // Both words while they overlap: yellow in both halves of the box.
    const QImage both = image(0.95);
    EXPECT_TRUE(hasPixels(both.copy(0, 0, both.width() / 2, both.height()), yellow));
    EXPECT_TRUE(hasPixels(both.copy(both.width() / 2, 0, both.width() / 2, both.height()), yellow));
    const QImage first = image(0.5);
    EXPECT_FALSE(hasPixels(
        first.copy(first.width() / 2 + 20, 0, first.width() / 2 - 20, first.height()), yellow));
}

TEST(OverlayCaption, LongCaptionsWrapWithinTheCanvasWidthAndScaleOn4K) {
    const std::string longText =
        "this is a rather long caption that certainly needs more than one line on a phone";
    const CaptionSegment caption{QUuid::createUuid(), longText, 0, 2, {}};
    const auto box = OverlayAssetRenderer::captionImage(caption, 1080, 1920, 0).extent();
    EXPECT_LE(box.width, 0.82 * 1080 + 2 * 26 + 1);
    const auto oneLine =
        OverlayAssetRenderer::captionImage({QUuid::createUuid(), "short", 0, 2, {}}, 1080, 1920, 0)
            .extent();
    EXPECT_GT(box.height, 1.8 * (oneLine.height - 2 * 14));
    // Two lines at most fit the 3.2 × font height limit.
    EXPECT_LT(box.height, 3.2 * 50 + 2 * 14);
    const auto uhd =
        OverlayAssetRenderer::captionImage({QUuid::createUuid(), "short", 0, 2, {}}, 3840, 2160, 0)
            .extent();
    EXPECT_NEAR(uhd.height / oneLine.height, 2.0, 0.08);
}

TEST(OverlayCaption, ChineseWordsAreDrawnWithTheCjkFont) {
    const CaptionSegment caption{
        QUuid::createUuid(), "你好世界", 0, 2, {{"你好", 0, 1, 1}, {"世界", 1, 2, 1}}};
    const QImage image =
        test::rasterOf(OverlayAssetRenderer::captionImage(caption, 1080, 1920, 0.5));
    const auto white = [](const QColor& c) {
        return c.red() > 230 && c.green() > 230 && c.blue() > 230;
    };
    EXPECT_TRUE(hasPixels(image, white));
}

TEST(OverlayBanner, BlankHeadlineIsEmptyAndBlankTagLineIsLeftOut) {
    EXPECT_TRUE(
        OverlayAssetRenderer::bannerImage({true, " \n ", "tag", {}}, 1080, 1920, false).isEmpty());
    const auto withBlankTag =
        OverlayAssetRenderer::bannerImage({true, "Headline", "   ", {}}, 1080, 1920, false);
    const auto withoutTag =
        OverlayAssetRenderer::bannerImage({true, "Headline", "", {}}, 1080, 1920, false);
    EXPECT_EQ(withBlankTag.extent(), withoutTag.extent());
    EXPECT_EQ(test::rasterOf(withBlankTag), test::rasterOf(withoutTag));
    const auto withTag =
        OverlayAssetRenderer::bannerImage({true, "Headline", "NEW", {}}, 1080, 1920, false);
    EXPECT_GT(withTag.extent().height, withoutTag.extent().height + 28);
}

TEST(OverlayBanner, HeadlineColourAndShadowFollowTheBackground) {
    const HookBannerConfig banner{true, "HHHH", "", {}};
    const QImage light =
        test::rasterOf(OverlayAssetRenderer::bannerImage(banner, 1080, 1920, true));
    const QImage dark =
        test::rasterOf(OverlayAssetRenderer::bannerImage(banner, 1080, 1920, false));
    const auto opaqueDark = [](const QColor& c) { return c.alpha() > 240 && c.red() < 40; };
    const auto opaqueWhite = [](const QColor& c) { return c.alpha() > 240 && c.red() > 240; };
    EXPECT_TRUE(hasPixels(light, opaqueDark));
    EXPECT_FALSE(hasPixels(light, opaqueWhite));
    EXPECT_TRUE(hasPixels(dark, opaqueWhite));
    // Only the dark variant casts a shadow: semi-transparent black away from the glyphs.
    const auto shadow = [](const QColor& c) {
        return c.alpha() > 10 && c.alpha() < 120 && c.blue() < 10;
    };
    EXPECT_TRUE(hasPixels(dark, shadow));
    EXPECT_FALSE(hasPixels(light, shadow));
}

}  // namespace
}  // namespace clipvane
