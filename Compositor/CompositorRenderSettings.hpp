#pragma once

#include "ClipvaneModels/BackgroundTheme.hpp"
#include "ClipvaneModels/Presets.hpp"
#include "ClipvaneModels/TrimCaptionSegments.hpp"

#include <optional>

namespace clipvane {

// How to frame the recording in one output frame. The preview compares settings to skip
// redundant updates, so equality covers every field (a NaN bias never equals).
struct CompositorRenderSettings {
    CanvasAspectPreset canvas = CanvasAspectPreset::vertical9x16;
    BackgroundTheme theme;
    // Carried for the preview's guide; the compositor does not draw it.
    SafeAreaOverlayPreset safeArea = SafeAreaOverlayPreset::none;
    double verticalCenterBias = -0.05;
    // Area-averaging reduction of the source before it is placed on the card.
    bool highQualityScaling = false;
    std::optional<CaptionSegment> activeCaption;

    // The card sits slightly high on the two portrait canvases (-0.05), leaving room for
    // captions, and centred on the landscape ones. The preview stage frames by it too.
    static double defaultVerticalCenterBias(CanvasAspectPreset canvas);

    CompositorRenderSettings() = default;
    // Without a bias the canvas's default bias is used; a given bias is kept as it is.
    CompositorRenderSettings(CanvasAspectPreset canvas, BackgroundTheme theme,
                             SafeAreaOverlayPreset safeArea,
                             std::optional<double> verticalCenterBias, bool highQualityScaling,
                             std::optional<CaptionSegment> activeCaption = std::nullopt);

    bool operator==(const CompositorRenderSettings&) const = default;
};

}  // namespace clipvane
