#include "Compositor/CompositorRenderSettings.hpp"

#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>

namespace clipvane {
namespace {

TEST(CompositorRenderSettings, BiasDefaultsByCanvasAndAGivenBiasIsKept) {
    const struct {
        CanvasAspectPreset canvas;
        double bias;
    } cases[] = {{CanvasAspectPreset::vertical9x16, -0.05},
                 {CanvasAspectPreset::xiaohongshu3x4, -0.05},
                 {CanvasAspectPreset::landscape16x9, 0},
                 {CanvasAspectPreset::landscape16x9_4K, 0}};
    for (const auto& c : cases) {
        const CompositorRenderSettings plain(c.canvas, BackgroundTheme::defaultTheme(),
                                             SafeAreaOverlayPreset::none, std::nullopt, false);
        EXPECT_EQ(plain.verticalCenterBias, c.bias) << toString(c.canvas);
        const CompositorRenderSettings given(c.canvas, BackgroundTheme::defaultTheme(),
                                             SafeAreaOverlayPreset::none, 0.1, false);
        EXPECT_EQ(given.verticalCenterBias, 0.1);
    }
}

TEST(CompositorRenderSettings, EqualityCoversTheCaptionAndABiasThatIsNotANumber) {
    const QUuid id = QUuid::createUuid();
    CompositorRenderSettings a(CanvasAspectPreset::vertical9x16, BackgroundTheme::defaultTheme(),
                               SafeAreaOverlayPreset::douyinTikTok, std::nullopt, true);
    CompositorRenderSettings b = a;
    EXPECT_EQ(a, b);
    a.activeCaption = CaptionSegment{id, "Hello", 0, 1, {}};
    b.activeCaption = CaptionSegment{id, "Hello!", 0, 1, {}};
    EXPECT_NE(a, b);
    b.activeCaption = a.activeCaption;
    EXPECT_EQ(a, b);
    b.verticalCenterBias = std::nan("");
    EXPECT_NE(b, b);
}

}  // namespace
}  // namespace clipvane
