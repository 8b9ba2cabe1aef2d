#pragma once

#include "ClipvaneModels/EnumCases.hpp"
#include "ClipvaneModels/Geometry.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace clipvane {

// The output canvas of a project. The case index (caseIndex) selects rows in the per-canvas
// tables of the camera planner, the card placement and the export.
enum class CanvasAspectPreset { vertical9x16, xiaohongshu3x4, landscape16x9, landscape16x9_4K };

template <>
struct EnumTraits<CanvasAspectPreset> {
    static constexpr std::array<std::pair<CanvasAspectPreset, std::string_view>, 4> entries{{
        {CanvasAspectPreset::vertical9x16, "vertical9x16"},
        {CanvasAspectPreset::xiaohongshu3x4, "xiaohongshu3x4"},
        {CanvasAspectPreset::landscape16x9, "landscape16x9"},
        {CanvasAspectPreset::landscape16x9_4K, "landscape16x9_4K"},
    }};
};

// Picker title: the two portrait titles are localised, the landscape ones are fixed texts.
std::string title(CanvasAspectPreset preset);
// Compact fixed label: "9:16", "3:4", "16:9", "4K".
std::string shortLabel(CanvasAspectPreset preset);
// 1080x1920, 1080x1440, 1920x1080, 3840x2160.
PixelSize pixelSize(CanvasAspectPreset preset);
// True exactly when the pixel width is smaller than the pixel height.
bool isPortrait(CanvasAspectPreset preset);

// The platform interface guide shown over the preview only (never composed or exported).
enum class SafeAreaOverlayPreset { none, douyinTikTok, xiaohongshu };

template <>
struct EnumTraits<SafeAreaOverlayPreset> {
    static constexpr std::array<std::pair<SafeAreaOverlayPreset, std::string_view>, 3> entries{{
        {SafeAreaOverlayPreset::none, "none"},
        {SafeAreaOverlayPreset::douyinTikTok, "douyinTikTok"},
        {SafeAreaOverlayPreset::xiaohongshu, "xiaohongshu"},
    }};
};

// Localised texts, looked up anew on every call.
std::string title(SafeAreaOverlayPreset preset);
std::string shortTitle(SafeAreaOverlayPreset preset);
std::string helpText(SafeAreaOverlayPreset preset);
// The clear middle area of the canvas that the guide leaves uncovered (whole canvas for none).
NormalizedRect safeRect(SafeAreaOverlayPreset preset);
// The guides the picker lists, in case order: none and douyinTikTok always; xiaohongshu when
// it is the current selection or the effective interface language begins with "zh".
std::vector<SafeAreaOverlayPreset> offeredCases(SafeAreaOverlayPreset current);

}  // namespace clipvane
