#include "AudioIntelligence/CaptionLanguage.hpp"

#include "Platform/Speech/SpeechRecognizer.hpp"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cctype>
#include <utility>

namespace clipvane::CaptionLanguage {

std::string defaultLocaleIdentifier(const std::vector<std::string>& preferredLanguages) {
    constexpr std::string_view fallback = "en-US";
    if (preferredLanguages.empty()) return std::string(fallback);
    const std::string& preferred = preferredLanguages.front();
    std::string code = preferred.substr(0, preferred.find_first_of("-_"));
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (code.empty()) return std::string(fallback);

    if (code == "zh") {
        // QLocale fills in the likely script and region, as a maximal identifier would.
        const QLocale locale(QString::fromStdString(preferred));
        return locale.script() == QLocale::TraditionalHanScript ? "zh-TW" : "zh-CN";
    }
    static constexpr std::pair<std::string_view, std::string_view> byLanguage[] = {
        {"ja", "ja-JP"}, {"ko", "ko-KR"}, {"de", "de-DE"}, {"fr", "fr-FR"},
        {"es", "es-ES"}, {"pt", "pt-BR"}, {"it", "it-IT"},
    };
    for (const auto& [language, identifier] : byLanguage) {
        if (code == language) return std::string(identifier);
    }
    return std::string(fallback);
}

bool isModelInstalled(std::string_view localeIdentifier) {
    return platform::SpeechRecognizer::isLanguageAvailable(localeIdentifier);
}

std::string installedDefaultLocaleIdentifier(
    const std::vector<std::string>& preferredLanguages,
    const std::function<bool(std::string_view)>& isInstalled) {
    std::string preferred = defaultLocaleIdentifier(preferredLanguages);
    if (isInstalled && isInstalled(preferred)) return preferred;
    return "en-US";
}

std::vector<Availability> availability(const std::function<bool(std::string_view)>& isInstalled) {
    std::vector<Availability> languages;
    languages.reserve(supportedLocaleIdentifiers.size());
    for (const std::string_view identifier : supportedLocaleIdentifiers) {
        languages.push_back({std::string(identifier), isInstalled && isInstalled(identifier)});
    }
    return languages;
}

}  // namespace clipvane::CaptionLanguage
