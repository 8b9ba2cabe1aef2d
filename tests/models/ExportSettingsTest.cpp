#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/ExportSettings.hpp"
#include "ClipvaneModels/JsonCoding.hpp"

#include <gtest/gtest.h>

namespace clipvane {
namespace {

ExportSettings read(const char* json) {
    return fromJson<ExportSettings>(Json::parse(json));
}

TEST(ExportSettingsTest, EachMissingOrNullKeyTakesItsOwnDefault) {
    EXPECT_EQ(read("{}"),
              (ExportSettings{ExportCodec::h264, 60, 14.0, 1.0, 0.65, true, -38.0, 0.65}));
    EXPECT_EQ(read(R"({"codec": "hevc", "micGain": 0.5})"),
              (ExportSettings{ExportCodec::hevc, 60, 14.0, 0.5, 0.65, true, -38.0, 0.65}));
    EXPECT_FALSE(read(R"({"autoTrimSilenceEnabled": false})").autoTrimSilenceEnabled);
    EXPECT_TRUE(read(R"({"autoTrimSilenceEnabled": null})").autoTrimSilenceEnabled);
    EXPECT_EQ(read(R"({"targetFPS": 30, "unknown": [1, 2]})").targetFPS, 30);
}

TEST(ExportSettingsTest, WrongTypesFail) {
    const char* unreadable[] = {
        R"({"targetFPS": 29.97})", R"({"targetFPS": "60"})",
        R"({"codec": "prores"})",  R"({"codec": "H264"})",
        R"({"micGain": "loud"})",  R"({"autoTrimSilenceEnabled": 1})",
        R"({"targetFPS": 1e19})",  R"({"targetFPS": 18446744073709551615})",
    };
    for (const char* json : unreadable) {
        SCOPED_TRACE(json);
        EXPECT_THROW(read(json), JsonCodingError);
    }
}

TEST(ExportSettingsTest, AllEightMembersAreWrittenAndReadBack) {
    const ExportSettings settings{ExportCodec::hevc, 30, 22.5, 0.0, 1.75, false, -45.5, 1.2};
    const Json written = Json::parse(encodeJsonDocument(toJson(settings)));
    EXPECT_EQ(written.size(), 8u);
    EXPECT_EQ(written["codec"], "hevc");
    EXPECT_TRUE(written["targetFPS"].is_number_integer());
    EXPECT_EQ(fromJson<ExportSettings>(written), settings);
    const Json defaults = toJson(ExportSettings{});
    EXPECT_EQ(defaults.size(), 8u);
}

TEST(ExportSettingsTest, CodecTitles) {
    EXPECT_EQ(allCases<ExportCodec>(), (std::array{ExportCodec::h264, ExportCodec::hevc}));
    CoreL10n::withLanguageOverride("en", [] {
        EXPECT_EQ(title(ExportCodec::h264), "H.264 (most compatible)");
        EXPECT_EQ(title(ExportCodec::hevc), "HEVC / H.265 (smaller files)");
    });
}

}  // namespace
}  // namespace clipvane
