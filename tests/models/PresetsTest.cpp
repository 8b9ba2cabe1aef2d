#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/JsonCoding.hpp"
#include "ClipvaneModels/Presets.hpp"

#include <gtest/gtest.h>

namespace clipvane {
namespace {

using Guide = SafeAreaOverlayPreset;

TEST(PresetsTest, CanvasTable) {
    struct Row {
        CanvasAspectPreset preset;
        const char* raw;
        const char* label;
        PixelSize size;
        bool portrait;
    };
    const Row rows[] = {
        {CanvasAspectPreset::vertical9x16, "vertical9x16", "9:16", {1080, 1920}, true},
        {CanvasAspectPreset::xiaohongshu3x4, "xiaohongshu3x4", "3:4", {1080, 1440}, true},
        {CanvasAspectPreset::landscape16x9, "landscape16x9", "16:9", {1920, 1080}, false},
        {CanvasAspectPreset::landscape16x9_4K, "landscape16x9_4K", "4K", {3840, 2160}, false},
    };
    const auto cases = allCases<CanvasAspectPreset>();
    ASSERT_EQ(cases.size(), std::size(rows));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(cases[i], row.preset);
        EXPECT_EQ(caseIndex(row.preset), i);
        EXPECT_EQ(toString(row.preset), row.raw);
        EXPECT_EQ(shortLabel(row.preset), row.label);
        EXPECT_EQ(pixelSize(row.preset), row.size);
        EXPECT_EQ(isPortrait(row.preset), row.portrait);
    }
}

TEST(PresetsTest, LandscapeTitlesAreFixedWhileOthersFollowTheLanguage) {
    for (const char* language : {"en", "zh-Hans", "ja"}) {
        CoreL10n::withLanguageOverride(language, [] {
            EXPECT_EQ(title(CanvasAspectPreset::landscape16x9), "16:9 1080p");
            EXPECT_EQ(title(CanvasAspectPreset::landscape16x9_4K), "16:9 4K");
        });
    }
    CoreL10n::withLanguageOverride("en", [] {
        EXPECT_EQ(title(CanvasAspectPreset::vertical9x16), "9:16 TikTok / Reels / Shorts");
        EXPECT_EQ(title(CanvasAspectPreset::xiaohongshu3x4), "3:4 Instagram feed");
        EXPECT_EQ(title(Guide::none), "No overlay");
        EXPECT_EQ(shortTitle(Guide::xiaohongshu), "Top/bottom overlay");
        EXPECT_EQ(helpText(Guide::douyinTikTok),
                  "The grey areas show TikTok's top tabs, right-hand buttons and bottom caption "
                  "during playback. Keep important content in the clear middle area. They are "
                  "left out of the export.");
    });
}

TEST(PresetsTest, GuideClearAreas) {
    EXPECT_EQ(safeRect(Guide::none), NormalizedRect::full);
    EXPECT_EQ(safeRect(Guide::douyinTikTok), (NormalizedRect{0.04, 0.11, 0.8, 0.67}));
    EXPECT_EQ(safeRect(Guide::xiaohongshu), (NormalizedRect{0.04, 0.09, 0.92, 0.74}));
}

TEST(PresetsTest, OfferedGuidesDependOnSelectionAndLanguage) {
    using List = std::vector<Guide>;
    const List two{Guide::none, Guide::douyinTikTok};
    const List three{Guide::none, Guide::douyinTikTok, Guide::xiaohongshu};
    struct Case {
        const char* language;
        Guide selection;
        List expected;
    };
    const Case cases[] = {
        {"en", Guide::none, two},          {"de", Guide::douyinTikTok, two},
        {"zh-Hans", Guide::none, three},   {"zh-Hant", Guide::none, three},
        {"en", Guide::xiaohongshu, three}, {"ja", Guide::xiaohongshu, three},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::string(toString(c.selection)));
        CoreL10n::withLanguageOverride(c.language,
                                       [&] { EXPECT_EQ(offeredCases(c.selection), c.expected); });
    }
}

TEST(PresetsTest, StoredAsCaseNamesAndOtherTextsFail) {
    EXPECT_EQ(toJson(CanvasAspectPreset::landscape16x9_4K), Json("landscape16x9_4K"));
    EXPECT_EQ(fromJson<CanvasAspectPreset>(Json("landscape16x9_4K")),
              CanvasAspectPreset::landscape16x9_4K);
    EXPECT_FALSE(fromString<CanvasAspectPreset>("landscape16x9_4k"));
    EXPECT_THROW(fromJson<CanvasAspectPreset>(Json("landscape16x9_4k")), JsonCodingError);
    EXPECT_THROW(fromJson<CanvasAspectPreset>(Json(2)), JsonCodingError);
    EXPECT_EQ(fromJson<Guide>(Json("douyinTikTok")), Guide::douyinTikTok);
    EXPECT_THROW(fromJson<Guide>(Json("TikTok overlay")), JsonCodingError);
}

}  // namespace
}  // namespace clipvane
