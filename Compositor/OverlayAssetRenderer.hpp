#pragma once

#include "ClipvaneModels/BackgroundTheme.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "ClipvaneModels/TrimCaptionSegments.hpp"
#include "Platform/Imaging/Image.hpp"

namespace clipvane {

// The compositor's overlay bitmaps, drawn on the CPU into bottom-up bitmaps. No state: every
// call owns its bitmap and may run on any thread. A bitmap that cannot be made gives the empty
// image (the background a black one, so the frame keeps an opaque base).
namespace OverlayAssetRenderer {

struct CursorAsset {
    platform::Image image;
    // The pixel of `image`, in its bottom-up coordinates, that lands on the pointer position.
    platform::ImagePoint hotspotInCI;
};

// The theme's gradient with its glow, at least 2 × 2 pixels.
platform::Image backgroundImage(int width, int height, const BackgroundTheme& theme);
// One click ripple of base radius `baseRadius` pixels at `progress` 0…1 (clamped); empty once
// it has faded.
platform::Image rippleImage(MouseButton button, double baseRadius, double progress);
// The pointer drawn in a square of max(pixelSize, 32) pixels.
CursorAsset cursorAsset(int pixelSize, CursorVisualStyle style);

// The keystroke badge for a canvas whose short side is `shortSide` pixels.
platform::Image pillImage(const std::string& label, bool isShortcut, double shortSide);
// The caption box, with every word spoken at time t highlighted.
platform::Image captionImage(const CaptionSegment& caption, int canvasWidth, int canvasHeight,
                             double t);
// The headline banner with its optional tag line; empty for a blank headline.
platform::Image bannerImage(const HookBannerConfig& banner, int canvasWidth, int canvasHeight,
                            bool isLightBackground);

// A caption word counts as spoken from its start until 0.08 s after its end.
bool isWordActive(const CaptionWord& word, double t);

}  // namespace OverlayAssetRenderer

}  // namespace clipvane
