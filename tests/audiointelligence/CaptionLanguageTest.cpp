#include "AudioIntelligence/CaptionLanguage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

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

// A session starts in the user's language only when captions can be written in it; otherwise in
// English, not in a language that answers "not available" at every try.
TEST(CaptionLanguage, TheDefaultNeedsAnInstalledModel) {
    using clipvane::CaptionLanguage::installedDefaultLocaleIdentifier;
    const auto only = [](std::vector<std::string_view> installed) {
        return [installed](std::string_view locale) {
            return std::find(installed.begin(), installed.end(), locale) != installed.end();
        };
    };
    struct Case {
        std::vector<std::string> preferred;
        std::vector<std::string_view> installed;
        const char* locale;
    };
    for (const Case& c :
         {Case{{"de-DE"}, {"en-US"}, "en-US"}, Case{{"de-DE"}, {"en-US", "de-DE"}, "de-DE"},
          Case{{"ja-JP"}, {"en-US"}, "en-US"}, Case{{"zh-Hant-TW"}, {"zh-TW"}, "zh-TW"},
          Case{{"zh-Hant-TW"}, {"zh-CN"}, "en-US"}, Case{{"en-GB"}, {}, "en-US"},
          Case{{}, {"de-DE"}, "en-US"}}) {
        EXPECT_EQ(installedDefaultLocaleIdentifier(c.preferred, only(c.installed)), c.locale)
            << (c.preferred.empty() ? "(none)" : c.preferred.front());
    }
    // This computer has the English model only (pocketsphinx-en-us).
    EXPECT_EQ(installedDefaultLocaleIdentifier({"de-DE"}), "en-US");
    EXPECT_EQ(installedDefaultLocaleIdentifier({"en-AU"}), "en-US");
}

TEST(CaptionLanguage, TheListTellsWhichLanguagesHaveAModel) {
    const auto languages = clipvane::CaptionLanguage::availability();
    ASSERT_EQ(languages.size(), clipvane::CaptionLanguage::supportedLocaleIdentifiers.size());
    for (std::size_t i = 0; i < languages.size(); ++i) {
        EXPECT_EQ(languages[i].localeIdentifier,
                  clipvane::CaptionLanguage::supportedLocaleIdentifiers[i]);
        EXPECT_EQ(languages[i].modelInstalled, languages[i].localeIdentifier == "en-US")
            << languages[i].localeIdentifier;
    }
}
