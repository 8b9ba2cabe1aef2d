#pragma once

#include <array>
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

}  // namespace CaptionLanguage

}  // namespace clipvane
