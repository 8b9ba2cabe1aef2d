#pragma once

#include "ClipvaneModels/EnumCases.hpp"
#include "ClipvaneModels/JsonCoder.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace clipvane {

// A colour as four Doubles meant to lie in 0...1.
struct RGBAColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    bool operator==(const RGBAColor&) const = default;
};

// How the pointer is drawn.
enum class CursorVisualStyle { macOSVector, softSpotlight, hidden };

template <>
struct EnumTraits<CursorVisualStyle> {
    static constexpr std::array<std::pair<CursorVisualStyle, std::string_view>, 3> entries{{
        {CursorVisualStyle::macOSVector, "macOSVector"},
        {CursorVisualStyle::softSpotlight, "softSpotlight"},
        {CursorVisualStyle::hidden, "hidden"},
    }};
};

// Which keys get badges.
enum class KeystrokePillMode { off, shortcutsOnly, all };

template <>
struct EnumTraits<KeystrokePillMode> {
    static constexpr std::array<std::pair<KeystrokePillMode, std::string_view>, 3> entries{{
        {KeystrokePillMode::off, "off"},
        {KeystrokePillMode::shortcutsOnly, "shortcutsOnly"},
        {KeystrokePillMode::all, "all"},
    }};
};

// Localised "Off", "Shortcuts", "All keys" and their help texts.
std::string title(KeystrokePillMode mode);
std::string helpText(KeystrokePillMode mode);

// The headline banner at the top of the video.
struct HookBannerConfig {
    bool isEnabled = false;
    std::string headline;
    std::string subheadline;
    // How long the banner stays at the start; none means for the whole video.
    std::optional<double> introDurationSeconds;

    bool operator==(const HookBannerConfig&) const = default;
};

// The look of a framed video. A default-constructed theme holds the values a stored theme
// takes for missing keys: the default theme's values but without a middle colour.
struct BackgroundTheme {
    // What the compositor can draw: a margin of at most a quarter of the canvas, a corner of at
    // most a quarter of the card's short side (never above 540 points on any canvas) and a
    // shadow of no wider blur, an opacity and colour components of 0...1. Stored values are
    // read into these ranges, so that a crafted file cannot export an invisible picture or an
    // endless blur as a success.
    static constexpr double maximumPaddingFraction = 0.25;
    static constexpr double maximumRadiusPoints = 540;

    std::string id = "midnight-coral";
    std::string name = "午夜霓虹";
    RGBAColor gradientStart{0.08, 0.09, 0.18, 1.0};
    std::optional<RGBAColor> gradientMid;
    RGBAColor gradientEnd{0.38, 0.14, 0.32, 1.0};
    double gradientAngleDegrees = 135.0;
    double paddingFraction = 0.055;
    double cornerRadiusPoints = 24.0;
    double shadowRadiusPoints = 42.0;
    double shadowOpacity = 0.45;
    CursorVisualStyle cursorStyle = CursorVisualStyle::macOSVector;
    bool showClickRipples = true;
    KeystrokePillMode keystrokePillMode = KeystrokePillMode::shortcutsOnly;
    bool showCaptions = true;
    HookBannerConfig hookBanner;

    // The built-in looks, built once and shared read-only; callers copy them.
    static const BackgroundTheme& defaultTheme();  // midnight-coral
    static const BackgroundTheme& sunsetReel();
    static const BackgroundTheme& appleKeynote();
    static const BackgroundTheme& mintAurora();
    static const BackgroundTheme& cyberViolet();
    static const BackgroundTheme& studioPaper();
    // The six built-in themes in picker order, midnight-coral first.
    static const std::vector<BackgroundTheme>& presets();

    // The localised name of a built-in id; any other id shows the stored name unchanged.
    std::string displayName() const;

    // True when any badge is shown; setting true chooses shortcutsOnly, false chooses off.
    bool showKeystrokePills() const { return keystrokePillMode != KeystrokePillMode::off; }
    void setShowKeystrokePills(bool show) {
        keystrokePillMode = show ? KeystrokePillMode::shortcutsOnly : KeystrokePillMode::off;
    }

    bool operator==(const BackgroundTheme&) const = default;
};

// RGBAColor and HookBannerConfig are strict except "introDurationSeconds"; a theme is lenient:
// every key may be missing or null and takes the default above ("keystrokePillMode" falls back
// to the legacy "showKeystrokePills").
template <>
struct JsonCoder<RGBAColor> {
    static nlohmann::json encode(const RGBAColor& value);
    static RGBAColor decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<HookBannerConfig> {
    static nlohmann::json encode(const HookBannerConfig& value);
    static HookBannerConfig decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<BackgroundTheme> {
    static nlohmann::json encode(const BackgroundTheme& value);
    static BackgroundTheme decode(const rapidjson::Value& json, const JsonPath& path);
};

}  // namespace clipvane

template <>
struct std::hash<clipvane::RGBAColor> {
    std::size_t operator()(const clipvane::RGBAColor& value) const noexcept;
};
template <>
struct std::hash<clipvane::HookBannerConfig> {
    std::size_t operator()(const clipvane::HookBannerConfig& value) const noexcept;
};
template <>
struct std::hash<clipvane::BackgroundTheme> {
    std::size_t operator()(const clipvane::BackgroundTheme& value) const noexcept;
};
