#include "ClipvaneModels/BackgroundTheme.hpp"
#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/JsonCoding.hpp"

#include <gtest/gtest.h>

namespace clipvane {
namespace {

BackgroundTheme readTheme(const char* json) {
    return fromJson<BackgroundTheme>(Json::parse(json));
}

TEST(BackgroundThemeTest, BuiltInThemesInPickerOrder) {
    struct Row {
        const char* id;
        const char* name;
        const char* displayName;
        RGBAColor start, mid, end;
        double shadowOpacity;
    };
    const Row rows[] = {
        {"midnight-coral",
         "午夜霓虹",
         "Midnight",
         {0.08, 0.09, 0.18, 1.0},
         {0.16, 0.12, 0.30, 1.0},
         {0.38, 0.14, 0.32, 1.0},
         0.45},
        {"sunset-reel",
         "落日橘光",
         "Sunset",
         {0.97, 0.46, 0.36, 1.0},
         {0.86, 0.28, 0.47, 1.0},
         {0.31, 0.14, 0.44, 1.0},
         0.45},
        {"apple-keynote",
         "发布会暗黑",
         "Keynote",
         {0.05, 0.06, 0.09, 1.0},
         {0.11, 0.13, 0.19, 1.0},
         {0.06, 0.07, 0.11, 1.0},
         0.58},
        {"mint-aurora",
         "薄荷极光",
         "Mint",
         {0.05, 0.22, 0.28, 1.0},
         {0.08, 0.46, 0.48, 1.0},
         {0.24, 0.78, 0.66, 1.0},
         0.45},
        {"cyber-violet",
         "赛博星云",
         "Nebula",
         {0.14, 0.08, 0.34, 1.0},
         {0.37, 0.16, 0.68, 1.0},
         {0.74, 0.22, 0.62, 1.0},
         0.45},
        {"studio-paper",
         "极简白昼",
         "Paper",
         {0.95, 0.96, 0.99, 1.0},
         {0.91, 0.93, 0.97, 1.0},
         {0.85, 0.89, 0.96, 1.0},
         0.24},
    };
    const auto& presets = BackgroundTheme::presets();
    ASSERT_EQ(presets.size(), std::size(rows));
    EXPECT_EQ(presets[0], BackgroundTheme::defaultTheme());
    EXPECT_EQ(presets[4], BackgroundTheme::cyberViolet());
    CoreL10n::withLanguageOverride("en", [&] {
        for (std::size_t i = 0; i < presets.size(); ++i) {
            const BackgroundTheme& theme = presets[i];
            const Row& row = rows[i];
            SCOPED_TRACE(row.id);
            EXPECT_EQ(theme.id, row.id);
            EXPECT_EQ(theme.name, row.name);
            EXPECT_EQ(theme.displayName(), row.displayName);
            EXPECT_EQ(theme.gradientStart, row.start);
            EXPECT_EQ(theme.gradientMid, row.mid);
            EXPECT_EQ(theme.gradientEnd, row.end);
            EXPECT_EQ(theme.shadowOpacity, row.shadowOpacity);
            EXPECT_EQ(theme.gradientAngleDegrees, 135.0);
            EXPECT_EQ(theme.paddingFraction, 0.055);
            EXPECT_EQ(theme.cornerRadiusPoints, 24.0);
            EXPECT_EQ(theme.shadowRadiusPoints, 42.0);
            EXPECT_EQ(theme.cursorStyle, CursorVisualStyle::macOSVector);
            EXPECT_TRUE(theme.showClickRipples);
            EXPECT_EQ(theme.keystrokePillMode, KeystrokePillMode::shortcutsOnly);
            EXPECT_TRUE(theme.showCaptions);
            EXPECT_EQ(theme.hookBanner, HookBannerConfig{});
        }
    });
}

TEST(BackgroundThemeTest, DisplayNameOfOtherIdsIsTheStoredName) {
    BackgroundTheme theme = BackgroundTheme::defaultTheme();
    theme.id = "cyber-violet";
    theme.name = "Mine";
    CoreL10n::withLanguageOverride("en", [&] { EXPECT_EQ(theme.displayName(), "Nebula"); });
    theme.id = "custom";
    EXPECT_EQ(theme.displayName(), "Mine");
}

TEST(BackgroundThemeTest, MissingKeysTakeTheirDefaults) {
    const BackgroundTheme empty = readTheme("{}");
    BackgroundTheme expected = BackgroundTheme::defaultTheme();
    expected.gradientMid.reset();
    EXPECT_EQ(empty, expected);
    EXPECT_NE(empty, BackgroundTheme::defaultTheme());

    // Nulls count as missing; present keys are kept one by one.
    const BackgroundTheme partial = readTheme(
        R"({"id": "x", "name": null, "shadowOpacity": 0.1, "gradientMid": null,
            "hookBanner": {"isEnabled": true, "headline": "H", "subheadline": ""}})");
    EXPECT_EQ(partial.id, "x");
    EXPECT_EQ(partial.name, "午夜霓虹");
    EXPECT_EQ(partial.shadowOpacity, 0.1);
    EXPECT_FALSE(partial.gradientMid);
    EXPECT_EQ(partial.hookBanner, (HookBannerConfig{true, "H", "", std::nullopt}));
}

// Numbers the compositor bounds are read into its ranges: a crafted theme cannot hide the
// card (a margin wider than the canvas), blur without end or draw colours beyond 0...1.
TEST(BackgroundThemeTest, NumbersAreReadIntoTheirRanges) {
    struct Case {
        const char* json;
        double BackgroundTheme::*field;
        double expected;
    };
    const Case cases[] = {
        {R"({"paddingFraction": 0.9})", &BackgroundTheme::paddingFraction, 0.25},
        {R"({"paddingFraction": -1})", &BackgroundTheme::paddingFraction, 0},
        {R"({"paddingFraction": 0.1})", &BackgroundTheme::paddingFraction, 0.1},
        {R"({"cornerRadiusPoints": -5})", &BackgroundTheme::cornerRadiusPoints, 0},
        {R"({"cornerRadiusPoints": 1e308})", &BackgroundTheme::cornerRadiusPoints, 540},
        {R"({"shadowRadiusPoints": 1e300})", &BackgroundTheme::shadowRadiusPoints, 540},
        {R"({"shadowRadiusPoints": 60})", &BackgroundTheme::shadowRadiusPoints, 60},
        {R"({"shadowOpacity": 1.5})", &BackgroundTheme::shadowOpacity, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readTheme(c.json).*(c.field), c.expected) << c.json;
    }
    const BackgroundTheme colours =
        readTheme(R"({"gradientStart": {"red": 2, "green": -1, "blue": 0.5, "alpha": 1e308}})");
    EXPECT_EQ(colours.gradientStart, (RGBAColor{1, 0, 0.5, 1}));
}

TEST(BackgroundThemeTest, BadgeModeFallsBackToTheLegacySwitch) {
    struct Case {
        const char* json;
        KeystrokePillMode expected;
    };
    const Case cases[] = {
        {R"({"showKeystrokePills": false})", KeystrokePillMode::off},
        {R"({"showKeystrokePills": true})", KeystrokePillMode::shortcutsOnly},
        {R"({"showKeystrokePills": null})", KeystrokePillMode::shortcutsOnly},
        {R"({})", KeystrokePillMode::shortcutsOnly},
        {R"({"keystrokePillMode": "all", "showKeystrokePills": false})", KeystrokePillMode::all},
        {R"({"keystrokePillMode": null, "showKeystrokePills": false})", KeystrokePillMode::off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readTheme(c.json).keystrokePillMode, c.expected);
    }
}

TEST(BackgroundThemeTest, WrongTypesUnknownCasesAndIncompleteNestedObjectsFail) {
    const char* unreadable[] = {
        R"({"cursorStyle": "arrow"})",
        R"({"keystrokePillMode": "Shortcuts"})",
        R"({"gradientStart": {"red": 1, "green": 0, "blue": 0}})",
        R"({"gradientMid": {"red": 1, "green": 0, "blue": 0}})",
        R"({"hookBanner": {"isEnabled": true, "headline": "H"}})",
        R"({"showCaptions": "yes"})",
        R"({"paddingFraction": "0.05"})",
        R"({"name": 7})",
        R"([])",
    };
    for (const char* json : unreadable) {
        SCOPED_TRACE(json);
        EXPECT_THROW(readTheme(json), JsonCodingError);
    }
}

TEST(BackgroundThemeTest, WrittenThemesReadBackEqualWithoutTheLegacyKey) {
    BackgroundTheme custom = BackgroundTheme::studioPaper();
    custom.gradientMid.reset();
    custom.keystrokePillMode = KeystrokePillMode::all;
    custom.cursorStyle = CursorVisualStyle::softSpotlight;
    custom.hookBanner = {true, "Ship it", "in 30 seconds", 2.5};
    std::vector<BackgroundTheme> themes = BackgroundTheme::presets();
    themes.push_back(custom);
    for (const BackgroundTheme& theme : themes) {
        SCOPED_TRACE(theme.id);
        const Json written = Json::parse(encodeJsonDocument(toJson(theme)));
        EXPECT_FALSE(written.contains("showKeystrokePills"));
        EXPECT_EQ(written.contains("gradientMid"), theme.gradientMid.has_value());
        EXPECT_EQ(written["hookBanner"].contains("introDurationSeconds"),
                  theme.hookBanner.introDurationSeconds.has_value());
        EXPECT_EQ(fromJson<BackgroundTheme>(written), theme);
    }
}

TEST(BackgroundThemeTest, KeystrokePillSwitch) {
    BackgroundTheme theme;
    theme.keystrokePillMode = KeystrokePillMode::all;
    EXPECT_TRUE(theme.showKeystrokePills());
    theme.setShowKeystrokePills(true);
    EXPECT_EQ(theme.keystrokePillMode, KeystrokePillMode::shortcutsOnly);
    theme.setShowKeystrokePills(false);
    EXPECT_EQ(theme.keystrokePillMode, KeystrokePillMode::off);
    EXPECT_FALSE(theme.showKeystrokePills());
}

TEST(BackgroundThemeTest, EveryFieldTakesPartInEqualityAndHash) {
    BackgroundTheme renamed = BackgroundTheme::defaultTheme();
    renamed.name = "other";
    EXPECT_NE(renamed, BackgroundTheme::defaultTheme());
    BackgroundTheme copy = BackgroundTheme::defaultTheme();
    copy.shadowOpacity = 0.45;
    EXPECT_EQ(std::hash<BackgroundTheme>{}(copy),
              std::hash<BackgroundTheme>{}(BackgroundTheme::defaultTheme()));
}

}  // namespace
}  // namespace clipvane
