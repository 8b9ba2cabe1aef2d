#include "Compositor/CompositorRenderSettings.hpp"

#include <utility>

namespace clipvane {

double CompositorRenderSettings::defaultVerticalCenterBias(CanvasAspectPreset canvas) {
    return isPortrait(canvas) ? -0.05 : 0.0;
}

CompositorRenderSettings::CompositorRenderSettings(CanvasAspectPreset canvas_,
                                                   BackgroundTheme theme_,
                                                   SafeAreaOverlayPreset safeArea_,
                                                   std::optional<double> verticalCenterBias_,
                                                   bool highQualityScaling_,
                                                   std::optional<CaptionSegment> activeCaption_)
    : canvas(canvas_),
      theme(std::move(theme_)),
      safeArea(safeArea_),
      verticalCenterBias(verticalCenterBias_.value_or(defaultVerticalCenterBias(canvas_))),
      highQualityScaling(highQualityScaling_),
      activeCaption(std::move(activeCaption_)) {}

}  // namespace clipvane
