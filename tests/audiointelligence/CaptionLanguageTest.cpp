#include "AudioIntelligence/CaptionLanguage.hpp"

#include <gtest/gtest.h>

using clipvane::CaptionLanguage::defaultLocaleIdentifier;

TEST(CaptionLanguage, PicksTheCaptionLanguageFromTheFirstPreference) {
    struct Case {
        std::vector<std::string> preferred;
        const char* locale;
    };
    for (const Case& c :
         {Case{{}, "en-US"}, Case{{"zh-Hant-TW"}, "zh-TW"}, Case{{"zh-Hans-CN"}, "zh-CN"},
          Case{{"zh-HK"}, "zh-TW"}, Case{{"zh_TW"}, "zh-TW"}, Case{{"zh"}, "zh-CN"},
          Case{{"zh-Hant"}, "zh-TW"}, Case{{"pt-PT"}, "pt-BR"}, Case{{"en-GB"}, "en-US"},
          Case{{"nl-NL", "de-DE"}, "en-US"}, Case{{"ja-JP"}, "ja-JP"}, Case{{"ko"}, "ko-KR"},
          Case{{"de-AT"}, "de-DE"}, Case{{"fr-CA"}, "fr-FR"}, Case{{"es-MX"}, "es-ES"},
          Case{{"it-CH"}, "it-IT"}, Case{{""}, "en-US"}}) {
        EXPECT_EQ(defaultLocaleIdentifier(c.preferred), c.locale)
            << (c.preferred.empty() ? "(none)" : c.preferred.front());
    }
    EXPECT_EQ(clipvane::CaptionLanguage::supportedLocaleIdentifiers.size(), 10u);
    EXPECT_EQ(clipvane::CaptionLanguage::supportedLocaleIdentifiers[1], "zh-TW");
}
