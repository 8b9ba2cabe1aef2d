#include "Compositor/FrameCompositor.hpp"
#include "CompositorProbes.hpp"

#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace clipvane {
namespace {

using platform::Image;
using test::pixelAt;

constexpr double kCardCentreX = 540;
// A 1920×1080 source on the 1080×1920 canvas (margin 0.055, bias −0.05): the card spans
// x 59.4…1020.6 and, bottom-up, y 707.826…1248.501.
constexpr double kCardBottom = 707.826;
constexpr double kCardTop = 1248.501;
constexpr double kCardLeft = 59.4;

class FrameCompositorTest : public ::testing::Test {
  protected:
    QImage compose(const CameraFrameState& state, const CompositorRenderSettings& settings,
                   const QImage& source = test::greenSource()) {
        return test::rasterOf(compositor.composite(Image::fromRaster(source), source.width(),
                                                   source.height(), state, settings));
    }

    static CompositorRenderSettings settingsFor(
        BackgroundTheme theme, CanvasAspectPreset canvas = CanvasAspectPreset::vertical9x16) {
        return CompositorRenderSettings(canvas, std::move(theme), SafeAreaOverlayPreset::none,
                                        std::nullopt, false);
    }

    FrameCompositor compositor;
};

TEST_F(FrameCompositorTest, FrameHasTheCanvasSizeAndTheCardShowsTheSource) {
    for (const auto canvas : allCases<CanvasAspectPreset>()) {
        const QImage frame = compose(test::restingState(), settingsFor(test::flatTheme(), canvas));
        const PixelSize size = pixelSize(canvas);
        ASSERT_EQ(frame.width(), size.width);
        ASSERT_EQ(frame.height(), size.height);
        EXPECT_TRUE(test::isGreen(pixelAt(frame, size.width / 2.0, size.height / 2.0)))
            << toString(canvas);
    }
}

TEST_F(FrameCompositorTest, CardCornersAreCutRoundToTheBackground) {
    BackgroundTheme theme = test::flatTheme();
    theme.shadowOpacity = 0;
    const QImage frame = compose(test::restingState(), settingsFor(theme));
    // Inside the card's rectangle but outside the 24-pixel corner arc: background.
    for (const auto& [x, y] :
         {std::pair{kCardLeft + 2, kCardBottom + 2}, std::pair{1020.6 - 2, kCardBottom + 2},
          std::pair{kCardLeft + 2, kCardTop - 2}, std::pair{1020.6 - 2, kCardTop - 2}}) {
        EXPECT_FALSE(test::isGreen(pixelAt(frame, x, y))) << x << "," << y;
    }
    // Along the edges between the corners, and just inside the arc: the card.
    EXPECT_TRUE(test::isGreen(pixelAt(frame, kCardCentreX, kCardBottom + 1.5)));
    EXPECT_TRUE(test::isGreen(pixelAt(frame, kCardLeft + 1.5, 978)));
    EXPECT_TRUE(test::isGreen(pixelAt(frame, kCardLeft + 10, kCardBottom + 10)));

    // A zero radius gives square corners through the same mask.
    theme.cornerRadiusPoints = 0;
    const QImage square = compose(test::restingState(), settingsFor(theme));
    EXPECT_TRUE(test::isGreen(pixelAt(square, kCardLeft + 1.5, kCardBottom + 1.5)));
}

// Shadow alpha on a white background: 1 − value / 255.
double shadowAlpha(const QImage& frame, double x, double y) {
    return 1 - pixelAt(frame, x, y).red() / 255.0;
}

TEST_F(FrameCompositorTest, ShadowFallsFourteenPixelsBelowTheCardPerScale) {
    BackgroundTheme theme = test::flatTheme({1, 1, 1, 1});
    const QImage frame = compose(test::restingState(), settingsFor(theme));
    // The shadow is the card's shape moved down by 14 px and blurred (sigma 6.3 at a quarter
    // of the resolution): half its strength (0.45 / 2) on its moved bottom edge, and the same
    // profile on both sides of the shape, so 20 px past its bottom edge it is as strong as 20
    // px past its top edge, which lies 14 px under the card's top.
    EXPECT_NEAR(shadowAlpha(frame, kCardCentreX, kCardBottom - 14), 0.225, 0.04);
    const double belowBottom = shadowAlpha(frame, kCardCentreX, kCardBottom - 14 - 20);
    EXPECT_NEAR(belowBottom, 0.45 * 0.21, 0.03);
    EXPECT_NEAR(shadowAlpha(frame, kCardCentreX, kCardTop - 14 + 20), belowBottom, 0.012);
    EXPECT_GT(shadowAlpha(frame, kCardCentreX, kCardBottom - 4), 0.25);

    // On 4K the scale is 2: the card's bottom edge is at 118.8 and the shadow edge 28 lower.
    const QImage uhd =
        compose(test::restingState(), settingsFor(theme, CanvasAspectPreset::landscape16x9_4K));
    EXPECT_NEAR(shadowAlpha(uhd, 1920, 118.8 - 28), 0.225, 0.04);

    // Opacity above 1 draws at alpha 1.
    theme.shadowOpacity = 1.5;
    const QImage strong = compose(test::restingState(), settingsFor(theme));
    EXPECT_NEAR(shadowAlpha(strong, kCardCentreX, kCardBottom - 14), 0.5, 0.06);
}

TEST_F(FrameCompositorTest, ShadowThresholdsAreExclusive) {
    BackgroundTheme theme = test::flatTheme({1, 1, 1, 1});
    for (const auto& [opacity, radius] : {std::pair{0.01, 42.0}, std::pair{0.45, 0.5}}) {
        theme.shadowOpacity = opacity;
        theme.shadowRadiusPoints = radius;
        const QImage frame = compose(test::restingState(), settingsFor(theme));
        EXPECT_EQ(shadowAlpha(frame, kCardCentreX, kCardBottom - 8), 0) << opacity << " " << radius;
    }
}

TEST_F(FrameCompositorTest, PointerHotspotLandsExactlyOnThePointerPosition) {
    BackgroundTheme theme = test::flatTheme();
    theme.cursorStyle = CursorVisualStyle::softSpotlight;
    CameraFrameState state = test::restingState();
    state.cursorVisible = true;
    state.cursorPosition = {0.5, 0.5};
    // The source centre sits at the card centre: (540, 978.16) bottom-up.
    const double px = 540, py = kCardBottom + 540.675 / 2;
    const QImage frame = compose(state, settingsFor(theme));
    const QColor dot = pixelAt(frame, px, py);
    EXPECT_GT(dot.red(), 220);
    EXPECT_LT(dot.green(), 120);
    // Symmetric about the hotspot; the white ring at 0.15 × 84 = 12.6 px.
    EXPECT_LT(test::colorDistance(pixelAt(frame, px - 4, py), pixelAt(frame, px + 4, py)), 12);
    EXPECT_LT(test::colorDistance(pixelAt(frame, px, py - 4), pixelAt(frame, px, py + 4)), 12);
    const QColor ring = pixelAt(frame, px + 12.6, py);
    EXPECT_GT(std::min({ring.red(), ring.green(), ring.blue()}), 200);

    // The arrow's tip (its white border) stays on the position whatever the scale and tilt.
    theme.cursorStyle = CursorVisualStyle::macOSVector;
    for (const double scale : {0.3, 1.0, 1.8}) {
        for (const double tilt : {0.0, 0.7, -1.2}) {
            state.cursorScale = scale;
            state.cursorTiltRadians = tilt;
            const QColor tip = pixelAt(compose(state, settingsFor(theme)), px, py);
            EXPECT_GT(tip.red(), 150) << scale << " " << tilt;
        }
    }
}

TEST_F(FrameCompositorTest, PointerScalesWithTheCanvas) {
    BackgroundTheme theme = test::flatTheme();
    theme.cursorStyle = CursorVisualStyle::softSpotlight;
    CameraFrameState state = test::restingState();
    state.cursorVisible = true;
    // On 4K the pointer is 168 px: its ring lies 25.2 px from the centre (1920, 1080).
    const QImage frame = compose(state, settingsFor(theme, CanvasAspectPreset::landscape16x9_4K));
    const QColor ring = pixelAt(frame, 1920 + 25.2, 1080);
    EXPECT_GT(std::min({ring.red(), ring.green(), ring.blue()}), 200);
    EXPECT_TRUE(test::isGreen(pixelAt(frame, 1920 + 60, 1080)));
}

TEST_F(FrameCompositorTest, PointerAndRipplesOutsideTheVisibleCropAreNotDrawn) {
    CameraFrameState state = test::restingState();
    state.zoomScale = 3;  // the crop is a third of the source wide, centred
    const QImage plain = compose(state, settingsFor(test::flatTheme()));
    state.cursorVisible = true;
    state.cursorPosition = {0.05, 0.5};
    state.activeClickRipples = {ClickRippleState{{0.05, 0.5}, 0.2, MouseButton::left}};
    EXPECT_EQ(compose(state, settingsFor(test::flatTheme())), plain);

    state.cursorPosition = {0.5, 0.5};
    EXPECT_NE(compose(state, settingsFor(test::flatTheme())), plain);
}

// Rows (bottom-up) where pixels of the given kind appear in the column x.
template <typename Predicate>
std::pair<double, double> rowSpan(const QImage& frame, double x, Predicate matches) {
    double low = 1e9, high = -1e9;
    for (int y = 0; y < frame.height(); ++y) {
        if (matches(pixelAt(frame, x, y + 0.5))) {
            low = std::min(low, double(y));
            high = std::max(high, y + 1.0);
        }
    }
    return {low, high};
}

TEST_F(FrameCompositorTest, KeystrokeBadgeIsCentredAQuarterUpAVerticalCanvas) {
    CameraFrameState state = test::restingState();
    state.activeKeystrokePill = KeystrokePillState{"⌘C", true, 1, 1};
    const QImage frame = compose(state, settingsFor(test::flatTheme()));
    // The pink border runs round the capsule, which is centred in the badge image.
    const auto [low, high] = rowSpan(frame, 540, [](const QColor& c) {
        return c.red() > 150 && c.green() < 140 && c.blue() < 170 && c.red() > c.blue();
    });
    EXPECT_NEAR((low + high) / 2, 480, 1.0);
}

TEST_F(FrameCompositorTest, CaptionCentreSitsAtItsFractionOfTheHeight) {
    const struct {
        CanvasAspectPreset canvas;
        double centreY;
    } cases[] = {{CanvasAspectPreset::vertical9x16, 307.2},
                 {CanvasAspectPreset::landscape16x9, 108},
                 {CanvasAspectPreset::xiaohongshu3x4, 230.4}};
    CompositorRenderSettings settings = settingsFor(test::flatTheme());
    settings.activeCaption = CaptionSegment{QUuid::createUuid(), "Hello there", 0, 2, {}};
    for (const auto& c : cases) {
        settings.canvas = c.canvas;
        const QImage frame = compose(test::restingState(), settings);
        settings.activeCaption.reset();
        const QImage bare = compose(test::restingState(), settings);
        settings.activeCaption = CaptionSegment{QUuid::createUuid(), "Hello there", 0, 2, {}};
        const double x = frame.width() / 2.0;
        double low = 1e9, high = -1e9;
        for (int y = 0; y < frame.height(); ++y) {
            if (pixelAt(frame, x, y + 0.5) != pixelAt(bare, x, y + 0.5)) {
                low = std::min(low, double(y));
                high = std::max(high, y + 1.0);
            }
        }
        EXPECT_NEAR((low + high) / 2, c.centreY, 1.0) << toString(c.canvas);
    }
}

TEST_F(FrameCompositorTest, BannerCentreAndFadeOut) {
    BackgroundTheme theme = test::flatTheme();
    theme.hookBanner = {true, "Ship it faster", "NEW", 3.0};
    const CompositorRenderSettings settings = settingsFor(theme);
    const bool light = false;
    const Image banner = OverlayAssetRenderer::bannerImage(theme.hookBanner, 1080, 1920, light);
    const double bannerHeight = banner.extent().height;
    // The tag capsule's bottom edge lies g = 24 above the banner image's bottom edge.
    const double capsuleBottom = 1680 - bannerHeight / 2 + 24;
    const auto isPink = [](const QColor& c) {
        return c.red() > 200 && c.green() < 110 && c.blue() > 80 && c.blue() < 150;
    };
    const QImage frame = compose(test::restingState(2.65), settings);
    EXPECT_NEAR(rowSpan(frame, 540, isPink).first, capsuleBottom, 1.5);

    const QImage bare = compose(test::restingState(2.65), settingsFor(test::flatTheme()));
    const auto strength = [&](double t) {
        return test::colorDistance(
            pixelAt(compose(test::restingState(t), settings), 540, capsuleBottom + 6),
            pixelAt(bare, 540, capsuleBottom + 6));
    };
    const int full = strength(2.65);
    EXPECT_GT(full, 150);
    EXPECT_NEAR(strength(2.825), full / 2.0, 8);
    EXPECT_EQ(strength(2.9966), 0);
    EXPECT_EQ(strength(3.1), 0);

    // A duration of 0.2 s or less keeps the banner for the whole recording.
    theme.hookBanner.introDurationSeconds = 0.2;
    EXPECT_EQ(test::colorDistance(pixelAt(compose(test::restingState(100), settingsFor(theme)), 540,
                                          capsuleBottom + 6),
                                  pixelAt(bare, 540, capsuleBottom + 6)),
              full);
}

TEST_F(FrameCompositorTest, OverlaysThatAreSwitchedOffOrBlankDrawNothing) {
    const QImage bare = compose(test::restingState(), settingsFor(test::flatTheme()));
    struct Case {
        const char* name;
        std::function<void(BackgroundTheme&, CameraFrameState&, CompositorRenderSettings&)> edit;
    };
    const Case cases[] = {
        {"typed key under shortcutsOnly",
         [](auto&, auto& s, auto&) {
             s.activeKeystrokePill = KeystrokePillState{"a", false, 1, 1};
         }},
        {"badge at opacity 0.01",
         [](auto&, auto& s, auto&) {
             s.activeKeystrokePill = KeystrokePillState{"⌘C", true, 0.01, 1};
         }},
        {"badge mode off",
         [](auto& t, auto& s, auto&) {
             t.keystrokePillMode = KeystrokePillMode::off;
             s.activeKeystrokePill = KeystrokePillState{"⌘C", true, 1, 1};
         }},
        {"caption with empty text but words",
         [](auto&, auto&, auto& r) {
             r.activeCaption = CaptionSegment{QUuid::createUuid(), "", 0, 2, {{"hi", 0, 2, 1}}};
         }},
        {"captions switched off",
         [](auto& t, auto&, auto& r) {
             t.showCaptions = false;
             r.activeCaption = CaptionSegment{QUuid::createUuid(), "hi", 0, 2, {}};
         }},
        {"blank headline",
         [](auto& t, auto&, auto&) {
             t.hookBanner = {true, " \n\t ", "tag", {}};
         }},
        {"banner disabled",
         [](auto& t, auto&, auto&) {
             t.hookBanner = {false, "Title", "", {}};
         }},
        {"hidden pointer style",
         [](auto& t, auto& s, auto&) {
             t.cursorStyle = CursorVisualStyle::hidden;
             s.cursorVisible = true;
         }},
        {"ripples switched off",
         [](auto& t, auto& s, auto&) {
             t.showClickRipples = false;
             s.activeClickRipples = {ClickRippleState{{0.5, 0.5}, 0.1, MouseButton::left}};
         }},
    };
    for (const Case& c : cases) {
        BackgroundTheme theme = test::flatTheme();
        CameraFrameState state = test::restingState();
        CompositorRenderSettings settings = settingsFor(theme);
        c.edit(theme, state, settings);
        settings.theme = theme;
        EXPECT_EQ(compose(state, settings), bare) << c.name;
    }
}

TEST_F(FrameCompositorTest, LightBackgroundTestReadsOnlyTheGradientStart) {
    BackgroundTheme theme = test::flatTheme({1, 1, 1, 1});
    theme.gradientEnd = {0, 0, 0, 1};
    theme.hookBanner = {true, "Headline", "", {}};
    compose(test::restingState(), settingsFor(theme));
    const Image lightBanner = compositor.cachedBannerImage(theme.hookBanner, 1080, 1920, true);
    EXPECT_EQ(compositor.drawCounts().banner, 1) << "the frame already drew the light banner";
    theme.gradientStart = {0, 0, 0, 1};
    compose(test::restingState(), settingsFor(theme));
    EXPECT_EQ(compositor.drawCounts().banner, 2);
    compositor.cachedBannerImage(theme.hookBanner, 1080, 1920, false);
    EXPECT_EQ(compositor.drawCounts().banner, 2) << "the frame drew the dark banner";
}

TEST_F(FrameCompositorTest, CachesRedrawOnlyWhenTheirKeyChanges) {
    BackgroundTheme theme = test::flatTheme();
    theme.hookBanner = {true, "Headline", "tag", {}};
    theme.keystrokePillMode = KeystrokePillMode::all;
    CompositorRenderSettings settings = settingsFor(theme);
    const QUuid captionID = QUuid::createUuid();
    settings.activeCaption = CaptionSegment{
        captionID,
        "one two three four",
        0,
        4,
        {{"one", 0.0, 0.5, 1}, {"two", 0.6, 1.0, 1}, {"three", 1.1, 1.5, 1}, {"four", 1.6, 2, 1}}};
    CameraFrameState state = test::restingState(1.15);  // "three" is active
    state.cursorVisible = true;
    state.activeKeystrokePill = KeystrokePillState{"⌘C", true, 1, 1};
    const QImage source = test::greenSource(640, 360);

    for (int i = 0; i < 5; ++i) {
        state.timestamp = 1.15 + 0.05 * i;  // "three" stays the active word
        compose(state, settings, source);
    }
    FrameCompositor::DrawCounts expected{1, 1, 1, 1, 1};
    EXPECT_EQ(compositor.drawCounts(), expected);

    state.timestamp = 1.62;  // "four"
    compose(state, settings, source);
    ++expected.caption;
    EXPECT_EQ(compositor.drawCounts(), expected);

    state.activeKeystrokePill->label = "⌘V";
    compose(state, settings, source);
    ++expected.pill;
    EXPECT_EQ(compositor.drawCounts(), expected);

    state.activeKeystrokePill->opacity = 0.5;  // fading draws the same image
    state.activeKeystrokePill->scale = 0.9;
    state.cursorScale = 0.7;
    compose(state, settings, source);
    EXPECT_EQ(compositor.drawCounts(), expected);

    // Any theme edit redraws the background, even one of the banner's text.
    settings.theme.hookBanner.headline = "Another headline";
    compose(state, settings, source);
    ++expected.background;
    ++expected.banner;
    EXPECT_EQ(compositor.drawCounts(), expected);

    settings.theme.cursorStyle = CursorVisualStyle::softSpotlight;
    compose(state, settings, source);
    ++expected.background;
    ++expected.cursor;
    EXPECT_EQ(compositor.drawCounts(), expected);

    // Another canvas: every kind keyed by the canvas redraws.
    settings.canvas = CanvasAspectPreset::landscape16x9_4K;
    compose(state, settings, source);
    expected = {expected.background + 1, expected.cursor + 1, expected.pill + 1,
                expected.caption + 1, expected.banner + 1};
    EXPECT_EQ(compositor.drawCounts(), expected);
}

TEST_F(FrameCompositorTest, ActiveWordKeepsItsTailOfEightyMilliseconds) {
    const CaptionSegment caption{QUuid::createUuid(),
                                 "a b c",
                                 0,
                                 3,
                                 {{"a", 0.0, 0.5, 1}, {"b", 1.0, 1.5, 1}, {"c", 1.55, 2.0, 1}}};
    const struct {
        double t;
        int index;
    } cases[] = {{-0.1, -1}, {0.0, 0},  {0.5, 0},  {0.58, 0},  {0.5801, -1}, {0.9, -1},
                 {1.0, 1},   {1.56, 1}, {1.58, 1}, {1.581, 2}, {2.08, 2},    {2.1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(FrameCompositor::activeWordIndex(caption, c.t), c.index) << c.t;
    EXPECT_EQ(FrameCompositor::activeWordIndex({QUuid(), "text", 0, 1, {}}, 0.5), -1);
}

TEST_F(FrameCompositorTest, RenderWritesTheCompositeIntoTheCallersBuffer) {
    BackgroundTheme theme = test::flatTheme();
    theme.hookBanner = {true, "Headline", "", {}};
    CompositorRenderSettings settings = settingsFor(theme, CanvasAspectPreset::landscape16x9);
    settings.activeCaption = CaptionSegment{QUuid::createUuid(), "Caption text", 0, 2, {}};
    CameraFrameState state = test::restingState();
    state.cursorVisible = true;
    state.zoomScale = 1.6;
    state.activeClickRipples = {ClickRippleState{{0.4, 0.4}, 0.3, MouseButton::right}};

    platform::VideoFrame source(1280, 720);
    for (int y = 0; y < source.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(source.row(y));
        for (int x = 0; x < source.width(); ++x)
            row[x] = 0xff000000u | uint32_t(x % 256) << 8 | uint32_t(y % 256);
    }
    platform::VideoFrame output(1920, 1080);
    compositor.render(source, output, state, settings);
    const QImage expected =
        test::rasterOf(compositor.compositePixelBuffer(source, state, settings));
    ASSERT_EQ(expected.size(), QSize(1920, 1080));
    for (int y = 0; y < 1080; ++y) {
        ASSERT_EQ(std::memcmp(output.row(y), expected.constScanLine(y), 1920 * 4), 0)
            << "row " << y;
    }
    // Opaque everywhere, the card included.
    for (int y = 0; y < 1080; y += 97)
        for (int x = 0; x < 1920; x += 101) ASSERT_EQ(output.row(y)[4 * x + 3], 255);

    // A bigger buffer holds the canvas at its bottom left, the rest clear.
    std::vector<uint8_t> big(2000 * 1200 * 4, 0xab);
    compositor.render(source, big.data(), 2000, 1200, 2000 * 4, state, settings);
    EXPECT_EQ(std::memcmp(&big[(120 * 2000) * 4], expected.constScanLine(0), 1920 * 4), 0);
    EXPECT_EQ(big[(10 * 2000 + 10) * 4 + 3], 0);
}

TEST_F(FrameCompositorTest, FrameFollowsTheCardAndTheShadowAsTheyChange) {
    // On the tall canvas the card grows with the zoom; the part of the frame kept from frame
    // to frame (background and shadow) has to follow it.
    BackgroundTheme theme = test::flatTheme({1, 1, 1, 1});
    CameraFrameState state = test::restingState();
    const auto fresh = [&] {
        FrameCompositor other;
        return test::rasterOf(other.composite(Image::fromRaster(test::greenSource()), 1920, 1080,
                                              state, settingsFor(theme)));
    };
    // Each frame three times: while the card changes, once it has stayed, and from then on.
    const auto composeSteady = [&] {
        for (int i = 0; i < 2; ++i) compose(state, settingsFor(theme));
        return compose(state, settingsFor(theme));
    };
    composeSteady();
    for (const double zoom : {1.5, 1.8, 1.0}) {
        state.zoomScale = zoom;
        const QImage expected = fresh();
        EXPECT_EQ(compose(state, settingsFor(theme)), expected) << zoom;
        EXPECT_EQ(composeSteady(), expected) << zoom;
    }
    theme.shadowOpacity = 0.9;
    EXPECT_EQ(composeSteady(), fresh());
    theme.cornerRadiusPoints = 60;
    EXPECT_EQ(composeSteady(), fresh());
}

TEST_F(FrameCompositorTest, TextOverlaysKeptAtTheirPlaceDrawTheSamePixels) {
    // The badge, the caption and the banner sit a fraction of a pixel off the grid; once they
    // stay put they are laid over from a kept copy, which must match a frame drawn afresh,
    // also after the text or the place changes and while the banner fades.
    BackgroundTheme theme = test::flatTheme();
    theme.keystrokePillMode = KeystrokePillMode::all;
    theme.hookBanner = {true, "Three shortcuts", "TIPS", 5.0};
    CompositorRenderSettings settings = settingsFor(theme, CanvasAspectPreset::vertical9x16);
    settings.activeCaption =
        CaptionSegment{QUuid::createUuid(),
                       "open the palette",
                       0,
                       4,
                       {{"open", 0.0, 1.0, 1}, {"the", 1.0, 2.0, 1}, {"palette", 2.0, 3.0, 1}}};
    CameraFrameState state = test::restingState();
    state.timestamp = 0.5;
    state.activeKeystrokePill = KeystrokePillState{"⌘⇧P", true, 1, 1};
    const auto fresh = [&] {
        FrameCompositor other;
        return test::rasterOf(
            other.composite(Image::fromRaster(test::greenSource()), 1920, 1080, state, settings));
    };
    const auto composeSteady = [&] {
        for (int i = 0; i < 2; ++i) compose(state, settings);
        return compose(state, settings);
    };
    EXPECT_EQ(composeSteady(), fresh());
    state.timestamp = 2.5;  // another word lit, the caption the same size
    EXPECT_EQ(composeSteady(), fresh());
    settings.activeCaption->text = "and run the command";
    EXPECT_EQ(composeSteady(), fresh());
    state.activeKeystrokePill = KeystrokePillState{"⌘K", true, 1, 1};
    EXPECT_EQ(composeSteady(), fresh());
    state.timestamp = 4.8;  // the banner fading
    EXPECT_EQ(composeSteady(), fresh());
    settings.canvas = CanvasAspectPreset::landscape16x9;
    state.timestamp = 1;
    EXPECT_EQ(composeSteady(), fresh());
}

TEST_F(FrameCompositorTest, AFrameStillHeldIsNeverDrawnOverByTheNext) {
    const auto frame = [&](const BackgroundTheme& theme) {
        return compositor.composite(Image::fromRaster(test::greenSource()), 1920, 1080,
                                    test::restingState(), settingsFor(theme));
    };
    const Image held = frame(test::flatTheme());
    const QImage shown = held.raster().copy();
    for (int i = 0; i < 4; ++i) frame(test::flatTheme({0.9, 0.2, 0.2, 1}));
    EXPECT_EQ(held.raster(), shown);

    // Buffers let go of are drawn into again: the frame must not keep anything of the last.
    BackgroundTheme theme = test::flatTheme({0.2, 0.8, 0.9, 1});
    theme.hookBanner = {true, "Headline", "", {}};
    for (int i = 0; i < 3; ++i) frame(theme);
    const QImage reused = test::rasterOf(frame(test::flatTheme()));
    FrameCompositor other;
    EXPECT_EQ(reused, test::rasterOf(other.composite(Image::fromRaster(test::greenSource()), 1920,
                                                     1080, test::restingState(),
                                                     settingsFor(test::flatTheme()))));
}

TEST_F(FrameCompositorTest, ThreadsSharingACompositorGetImagesForTheirOwnKeys) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n) {
                const std::string label = (i % 2 == 0) ? "⌘C" : "⌘⇧Return";
                const Image pill = compositor.cachedPillImage(label, true, 1080);
                const Image expected = OverlayAssetRenderer::pillImage(label, true, 1080);
                if (pill.extent() != expected.extent()) ++wrong;
                const int size = 40 + 8 * (i % 2);
                const auto asset =
                    compositor.cachedCursorAsset(size, CursorVisualStyle::macOSVector);
                if (asset.image.extent().width != size) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace clipvane
