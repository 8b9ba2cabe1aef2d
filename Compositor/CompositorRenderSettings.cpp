#include "Compositor/CompositorRenderSettings.hpp"

#include <utility>

namespace clipvane {

namespace {

double defaultBias(CanvasAspectPreset canvas) {
    switch (canvas) {
        case CanvasAspectPreset::vertical9x16:
        case CanvasAspectPreset::xiaohongshu3x4:
            return -0.05;
        case CanvasAspectPreset::landscape16x9:
        case CanvasAspectPreset::landscape16x9_4K:
            return 0;
    }
    return 0;
}

}  // namespace

CompositorRenderSettings::CompositorRenderSettings(CanvasAspectPreset canvas_,
                                                   BackgroundTheme theme_,
                                                   SafeAreaOverlayPreset safeArea_,
                                                   std::optional<double> verticalCenterBias_,
                                                   bool highQualityScaling_,
                                                   std::optional<CaptionSegment> activeCaption_)
    : canvas(canvas_),
      theme(std::move(theme_)),
      safeArea(safeArea_),
      verticalCenterBias(verticalCenterBias_.value_or(defaultBias(canvas_))),
      highQualityScaling(highQualityScaling_),
      activeCaption(std::move(activeCaption_)) {}

}  // namespace clipvane
