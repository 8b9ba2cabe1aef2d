#include "ClipvaneModels/Presets.hpp"

#include "ClipvaneModels/CoreL10n.hpp"

namespace clipvane {

std::string title(CanvasAspectPreset preset) {
    switch (preset) {
        case CanvasAspectPreset::vertical9x16:
            return CoreL10n::localized("9:16 TikTok / Reels / Shorts");
        case CanvasAspectPreset::xiaohongshu3x4:
            return CoreL10n::localized("3:4 Instagram feed");
        case CanvasAspectPreset::landscape16x9:
            return "16:9 1080p";
        case CanvasAspectPreset::landscape16x9_4K:
            return "16:9 4K";
    }
    return {};
}

std::string shortLabel(CanvasAspectPreset preset) {
    switch (preset) {
        case CanvasAspectPreset::vertical9x16:
            return "9:16";
        case CanvasAspectPreset::xiaohongshu3x4:
            return "3:4";
        case CanvasAspectPreset::landscape16x9:
            return "16:9";
        case CanvasAspectPreset::landscape16x9_4K:
            return "4K";
    }
    return {};
}

PixelSize pixelSize(CanvasAspectPreset preset) {
    switch (preset) {
        case CanvasAspectPreset::vertical9x16:
            return {1080, 1920};
        case CanvasAspectPreset::xiaohongshu3x4:
            return {1080, 1440};
        case CanvasAspectPreset::landscape16x9:
            return {1920, 1080};
        case CanvasAspectPreset::landscape16x9_4K:
            return {3840, 2160};
    }
    return {1080, 1920};
}

bool isPortrait(CanvasAspectPreset preset) {
    const PixelSize size = pixelSize(preset);
    return size.width < size.height;
}

std::string title(SafeAreaOverlayPreset preset) {
    switch (preset) {
        case SafeAreaOverlayPreset::none:
            return CoreL10n::localized("No overlay");
        case SafeAreaOverlayPreset::douyinTikTok:
            return CoreL10n::localized("TikTok interface overlay");
        case SafeAreaOverlayPreset::xiaohongshu:
            return CoreL10n::localized("Top and bottom bar overlay");
    }
    return {};
}

std::string shortTitle(SafeAreaOverlayPreset preset) {
    switch (preset) {
        case SafeAreaOverlayPreset::none:
            return CoreL10n::localized("Overlay: off");
        case SafeAreaOverlayPreset::douyinTikTok:
            return CoreL10n::localized("TikTok overlay");
        case SafeAreaOverlayPreset::xiaohongshu:
            return CoreL10n::localized("Top/bottom overlay");
    }
    return {};
}

std::string helpText(SafeAreaOverlayPreset preset) {
    switch (preset) {
        case SafeAreaOverlayPreset::none:
            return CoreL10n::localized(
                "Shows in the preview where TikTok's buttons and caption bar sit, so you can keep "
                "content clear of them. It is not exported.");
        case SafeAreaOverlayPreset::douyinTikTok:
            return CoreL10n::localized(
                "The grey areas show TikTok's top tabs, right-hand buttons and bottom caption "
                "during playback. Keep important content in the clear middle area. They are left "
                "out of the export.");
        case SafeAreaOverlayPreset::xiaohongshu:
            return CoreL10n::localized(
                "The grey areas show a top navigation bar and a bottom title and action bar. Keep "
                "important content in the clear middle area. They are left out of the export.");
    }
    return {};
}

NormalizedRect safeRect(SafeAreaOverlayPreset preset) {
    switch (preset) {
        case SafeAreaOverlayPreset::none:
            return NormalizedRect::full;
        case SafeAreaOverlayPreset::douyinTikTok:
            return {0.04, 0.11, 0.8, 0.67};
        case SafeAreaOverlayPreset::xiaohongshu:
            return {0.04, 0.09, 0.92, 0.74};
    }
    return NormalizedRect::full;
}

std::vector<SafeAreaOverlayPreset> offeredCases(SafeAreaOverlayPreset current) {
    std::vector<SafeAreaOverlayPreset> offered;
    for (SafeAreaOverlayPreset preset : allCases<SafeAreaOverlayPreset>()) {
        if (preset == SafeAreaOverlayPreset::xiaohongshu &&
            current != SafeAreaOverlayPreset::xiaohongshu && !CoreL10n::isChineseLanguage()) {
            continue;
        }
        offered.push_back(preset);
    }
    return offered;
}

}  // namespace clipvane
