#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane {

// The languages captions are written in, as locale identifiers, and the one a session starts
// with.
namespace CaptionLanguage {

inline constexpr std::array<std::string_view, 10> supportedLocaleIdentifiers = {
    "zh-CN", "zh-TW", "en-US", "ja-JP", "ko-KR", "de-DE", "fr-FR", "es-ES", "pt-BR", "it-IT"};

// Only the first preferred language counts; Chinese in the Traditional script (written so, or
// implied by the region, as for Hong Kong) gives "zh-TW". Anything unsupported gives "en-US".
std::string defaultLocaleIdentifier(const std::vector<std::string>& preferredLanguages);

// Whether the on-device recognizer's model for the caption language is installed.
bool isModelInstalled(std::string_view localeIdentifier);

// The language a session starts with: the one of the first preferred language when its model
// is installed (as `isInstalled` answers), else "en-US", so that a user whose language has no
// model is not told "not available" on every launch.
std::string installedDefaultLocaleIdentifier(
    const std::vector<std::string>& preferredLanguages,
    const std::function<bool(std::string_view)>& isInstalled = isModelInstalled);

// A caption language and whether captions can be written in it on this computer.
struct Availability {
    std::string localeIdentifier;
    bool modelInstalled = false;
    bool operator==(const Availability&) const = default;
};
// The supported languages in their order, each with whether its model is installed.
std::vector<Availability> availability(
    const std::function<bool(std::string_view)>& isInstalled = isModelInstalled);

}  // namespace CaptionLanguage

}  // namespace clipvane
