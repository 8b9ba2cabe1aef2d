#include "ClipvaneModels/BackgroundTheme.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/Hashing.hpp"
#include "ClipvaneModels/JsonCoding.hpp"

#include <algorithm>

namespace clipvane {

std::string title(KeystrokePillMode mode) {
    switch (mode) {
        case KeystrokePillMode::off:
            return CoreL10n::localized("Off");
        case KeystrokePillMode::shortcutsOnly:
            return CoreL10n::localized("Shortcuts");
        case KeystrokePillMode::all:
            return CoreL10n::localized("All keys");
    }
    return {};
}

std::string helpText(KeystrokePillMode mode) {
    switch (mode) {
        case KeystrokePillMode::off:
            return CoreL10n::localized("No key badges are shown in the video.");
        case KeystrokePillMode::shortcutsOnly:
            return CoreL10n::localized(
                "Shows shortcuts and function keys such as Ctrl+C, Ctrl+Shift+P and Enter, and "
                "hides ordinary "
                "typing (recommended, so typed text stays private).");
        case KeystrokePillMode::all:
            return CoreL10n::localized(
                "Shows every recorded key. Ordinary typing is included only if “Record ordinary "
                "typing” was on before recording.");
    }
    return {};
}

namespace {

// The built-in looks differ only in id, name, colours and shadow opacity.
BackgroundTheme builtIn(std::string id, std::string name, RGBAColor start, RGBAColor mid,
                        RGBAColor end, double shadowOpacity) {
    BackgroundTheme theme;
    theme.id = std::move(id);
    theme.name = std::move(name);
    theme.gradientStart = start;
    theme.gradientMid = mid;
    theme.gradientEnd = end;
    theme.gradientAngleDegrees = 135.0;
    theme.paddingFraction = 0.055;
    theme.cornerRadiusPoints = 24.0;
    theme.shadowRadiusPoints = 42.0;
    theme.shadowOpacity = shadowOpacity;
    theme.cursorStyle = CursorVisualStyle::macOSVector;
    theme.showClickRipples = true;
    theme.keystrokePillMode = KeystrokePillMode::shortcutsOnly;
    theme.showCaptions = true;
    theme.hookBanner = HookBannerConfig{};
    return theme;
}

}  // namespace

// Function-local statics: built once on first use, safely from any thread, then read-only.
const BackgroundTheme& BackgroundTheme::defaultTheme() {
    static const BackgroundTheme theme =
        builtIn("midnight-coral", "午夜霓虹", {0.08, 0.09, 0.18, 1.0}, {0.16, 0.12, 0.30, 1.0},
                {0.38, 0.14, 0.32, 1.0}, 0.45);
    return theme;
}

const BackgroundTheme& BackgroundTheme::sunsetReel() {
    static const BackgroundTheme theme =
        builtIn("sunset-reel", "落日橘光", {0.97, 0.46, 0.36, 1.0}, {0.86, 0.28, 0.47, 1.0},
                {0.31, 0.14, 0.44, 1.0}, 0.45);
    return theme;
}

const BackgroundTheme& BackgroundTheme::appleKeynote() {
    static const BackgroundTheme theme =
        builtIn("apple-keynote", "发布会暗黑", {0.05, 0.06, 0.09, 1.0}, {0.11, 0.13, 0.19, 1.0},
                {0.06, 0.07, 0.11, 1.0}, 0.58);
    return theme;
}

const BackgroundTheme& BackgroundTheme::mintAurora() {
    static const BackgroundTheme theme =
        builtIn("mint-aurora", "薄荷极光", {0.05, 0.22, 0.28, 1.0}, {0.08, 0.46, 0.48, 1.0},
                {0.24, 0.78, 0.66, 1.0}, 0.45);
    return theme;
}

const BackgroundTheme& BackgroundTheme::cyberViolet() {
    static const BackgroundTheme theme =
        builtIn("cyber-violet", "赛博星云", {0.14, 0.08, 0.34, 1.0}, {0.37, 0.16, 0.68, 1.0},
                {0.74, 0.22, 0.62, 1.0}, 0.45);
    return theme;
}

const BackgroundTheme& BackgroundTheme::studioPaper() {
    static const BackgroundTheme theme =
        builtIn("studio-paper", "极简白昼", {0.95, 0.96, 0.99, 1.0}, {0.91, 0.93, 0.97, 1.0},
                {0.85, 0.89, 0.96, 1.0}, 0.24);
    return theme;
}

const std::vector<BackgroundTheme>& BackgroundTheme::presets() {
    static const std::vector<BackgroundTheme> themes{defaultTheme(), sunsetReel(),  appleKeynote(),
                                                     mintAurora(),   cyberViolet(), studioPaper()};
    return themes;
}

std::string BackgroundTheme::displayName() const {
    if (id == "midnight-coral") return CoreL10n::localized("Midnight");
    if (id == "sunset-reel") return CoreL10n::localized("Sunset");
    if (id == "apple-keynote") return CoreL10n::localized("Keynote");
    if (id == "mint-aurora") return CoreL10n::localized("Mint");
    if (id == "cyber-violet") return CoreL10n::localized("Nebula");
    if (id == "studio-paper") return CoreL10n::localized("Paper");
    return name;
}

Json JsonCoder<RGBAColor>::encode(const RGBAColor& value) {
    return Json{
        {"red", value.red}, {"green", value.green}, {"blue", value.blue}, {"alpha", value.alpha}};
}

RGBAColor JsonCoder<RGBAColor>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    RGBAColor color;
    color.red = std::clamp(reader.required<double>("red"), 0.0, 1.0);
    color.green = std::clamp(reader.required<double>("green"), 0.0, 1.0);
    color.blue = std::clamp(reader.required<double>("blue"), 0.0, 1.0);
    color.alpha = std::clamp(reader.required<double>("alpha"), 0.0, 1.0);
    return color;
}

Json JsonCoder<HookBannerConfig>::encode(const HookBannerConfig& value) {
    Json json{{"isEnabled", value.isEnabled},
              {"headline", value.headline},
              {"subheadline", value.subheadline}};
    putOptional(json, "introDurationSeconds", value.introDurationSeconds);
    return json;
}

HookBannerConfig JsonCoder<HookBannerConfig>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    HookBannerConfig banner;
    banner.isEnabled = reader.required<bool>("isEnabled");
    banner.headline = reader.required<std::string>("headline");
    banner.subheadline = reader.required<std::string>("subheadline");
    banner.introDurationSeconds = reader.optional<double>("introDurationSeconds");
    return banner;
}

Json JsonCoder<BackgroundTheme>::encode(const BackgroundTheme& value) {
    Json json{
        {"id", value.id},
        {"name", value.name},
        {"gradientStart", toJson(value.gradientStart)},
        {"gradientEnd", toJson(value.gradientEnd)},
        {"gradientAngleDegrees", value.gradientAngleDegrees},
        {"paddingFraction", value.paddingFraction},
        {"cornerRadiusPoints", value.cornerRadiusPoints},
        {"shadowRadiusPoints", value.shadowRadiusPoints},
        {"shadowOpacity", value.shadowOpacity},
        {"cursorStyle", toJson(value.cursorStyle)},
        {"showClickRipples", value.showClickRipples},
        {"keystrokePillMode", toJson(value.keystrokePillMode)},
        {"showCaptions", value.showCaptions},
        {"hookBanner", toJson(value.hookBanner)},
    };
    putOptional(json, "gradientMid", value.gradientMid);
    return json;
}

BackgroundTheme JsonCoder<BackgroundTheme>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    const BackgroundTheme fallback;  // the defaults of missing keys, without a middle colour
    BackgroundTheme theme;
    theme.id = reader.value<std::string>("id", fallback.id);
    theme.name = reader.value<std::string>("name", fallback.name);
    theme.gradientStart = reader.value<RGBAColor>("gradientStart", fallback.gradientStart);
    theme.gradientMid = reader.optional<RGBAColor>("gradientMid");
    theme.gradientEnd = reader.value<RGBAColor>("gradientEnd", fallback.gradientEnd);
    theme.gradientAngleDegrees =
        reader.value<double>("gradientAngleDegrees", fallback.gradientAngleDegrees);
    theme.paddingFraction =
        std::clamp(reader.value<double>("paddingFraction", fallback.paddingFraction), 0.0,
                   BackgroundTheme::maximumPaddingFraction);
    theme.cornerRadiusPoints =
        std::clamp(reader.value<double>("cornerRadiusPoints", fallback.cornerRadiusPoints), 0.0,
                   BackgroundTheme::maximumRadiusPoints);
    theme.shadowRadiusPoints =
        std::clamp(reader.value<double>("shadowRadiusPoints", fallback.shadowRadiusPoints), 0.0,
                   BackgroundTheme::maximumRadiusPoints);
    theme.shadowOpacity =
        std::clamp(reader.value<double>("shadowOpacity", fallback.shadowOpacity), 0.0, 1.0);
    theme.cursorStyle = reader.value<CursorVisualStyle>("cursorStyle", fallback.cursorStyle);
    theme.showClickRipples = reader.value<bool>("showClickRipples", fallback.showClickRipples);
    // Older files stored only the Bool "showKeystrokePills"; a stored mode wins over it.
    if (auto mode = reader.optional<KeystrokePillMode>("keystrokePillMode")) {
        theme.keystrokePillMode = *mode;
    } else {
        theme.setShowKeystrokePills(reader.value<bool>("showKeystrokePills", true));
    }
    theme.showCaptions = reader.value<bool>("showCaptions", fallback.showCaptions);
    theme.hookBanner = reader.value<HookBannerConfig>("hookBanner", fallback.hookBanner);
    return theme;
}

}  // namespace clipvane

std::size_t std::hash<clipvane::RGBAColor>::operator()(
    const clipvane::RGBAColor& value) const noexcept {
    return clipvane::hashFields(value.red, value.green, value.blue, value.alpha);
}

std::size_t std::hash<clipvane::HookBannerConfig>::operator()(
    const clipvane::HookBannerConfig& value) const noexcept {
    return clipvane::hashFields(value.isEnabled, value.headline, value.subheadline,
                                value.introDurationSeconds);
}

std::size_t std::hash<clipvane::BackgroundTheme>::operator()(
    const clipvane::BackgroundTheme& value) const noexcept {
    return clipvane::hashFields(
        value.id, value.name, value.gradientStart, value.gradientMid, value.gradientEnd,
        value.gradientAngleDegrees, value.paddingFraction, value.cornerRadiusPoints,
        value.shadowRadiusPoints, value.shadowOpacity, value.cursorStyle, value.showClickRipples,
        value.keystrokePillMode, value.showCaptions, value.hookBanner);
}
