#include "ClipvaneModels/CameraSegment.hpp"
#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/JsonCoding.hpp"

#include <gtest/gtest.h>

namespace clipvane {
namespace {

const char* const kId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

TEST(CameraSegmentTest, OptionalKeysReadAsAbsentOrFalse) {
    const Json json = Json::parse(std::string(R"({"id": ")") + kId +
                                  R"(", "startTime": 1.5, "endTime": 4, "mode": "followFocus",
                                      "targetZoom": 1.8})");
    const CameraSegment segment = fromJson<CameraSegment>(json);
    EXPECT_EQ(segment.id, QUuid::fromString(QString(kId)));
    EXPECT_EQ(segment.startTime, 1.5);
    EXPECT_EQ(segment.endTime, 4.0);
    EXPECT_EQ(segment.mode, CameraMode::followFocus);
    EXPECT_EQ(segment.targetZoom, 1.8);
    EXPECT_FALSE(segment.anchorPoint);
    EXPECT_FALSE(segment.isUserEdited);
    EXPECT_FALSE(segment.lockAnchorPoint);
}

TEST(CameraSegmentTest, RequiredKeysAndCaseNames) {
    const Json valid = toJson(CameraSegment{QUuid::createUuid(), 0, 1, CameraMode::overview, 1.0,
                                            std::nullopt, false, false});
    const char* required[] = {"id", "startTime", "endTime", "mode", "targetZoom"};
    for (const char* key : required) {
        SCOPED_TRACE(key);
        Json damaged = valid;
        damaged.erase(key);
        EXPECT_THROW(fromJson<CameraSegment>(damaged), JsonCodingError);
    }
    for (const char* mode : {"zoom", "Overview", "followfocus"}) {
        Json damaged = valid;
        damaged["mode"] = mode;
        EXPECT_THROW(fromJson<CameraSegment>(damaged), JsonCodingError) << mode;
    }
    Json badAnchor = valid;
    badAnchor["anchorPoint"] = Json{{"x", 0.5}};
    EXPECT_THROW(fromJson<CameraSegment>(badAnchor), JsonCodingError);
    Json badFlag = valid;
    badFlag["isUserEdited"] = "true";
    EXPECT_THROW(fromJson<CameraSegment>(badFlag), JsonCodingError);
    // A title where a case name belongs is not a motion style.
    EXPECT_THROW(fromJson<MotionStylePreset>(Json("Smooth")), JsonCodingError);
    EXPECT_EQ(fromJson<MotionStylePreset>(Json("cinematic")), MotionStylePreset::cinematic);
}

TEST(CameraSegmentTest, WritingOmitsOnlyAnAbsentAnchorAndReadsBackEqual) {
    const CameraSegment plain{QUuid::createUuid(), 2,     3,    CameraMode::overview, 1.0,
                              std::nullopt,        false, false};
    const Json plainJson = Json::parse(encodeJsonDocument(toJson(plain)));
    EXPECT_FALSE(plainJson.contains("anchorPoint"));
    EXPECT_EQ(plainJson["isUserEdited"], false);
    EXPECT_EQ(plainJson["lockAnchorPoint"], false);
    EXPECT_EQ(fromJson<CameraSegment>(plainJson), plain);

    // A zoom and an anchor outside what a segment can show are read into range (a crafted
    // zoom would otherwise draw no picture); reversed times are left to the motion engine.
    const CameraSegment odd{QUuid::createUuid(),        5,    4,   CameraMode::followFocus, 0.5,
                            NormalizedPoint{1.4, -0.2}, true, true};
    CameraSegment inRange = odd;
    inRange.targetZoom = 1.0;
    inRange.anchorPoint = NormalizedPoint{1.0, 0.0};
    EXPECT_EQ(fromJson<CameraSegment>(Json::parse(encodeJsonDocument(toJson(odd)))), inRange);
    Json huge = toJson(odd);
    huge["targetZoom"] = 1e308;
    EXPECT_EQ(fromJson<CameraSegment>(huge).targetZoom, CameraSegment::maximumTargetZoom);

    CameraSegment unlocked = odd;
    unlocked.lockAnchorPoint = false;
    EXPECT_NE(unlocked, odd);
}

TEST(CameraSegmentTest, MotionStyleTable) {
    struct Row {
        MotionStylePreset style;
        const char* title;
        double frequency;
        double damping;
    };
    const Row rows[] = {
        {MotionStylePreset::silky, "Smooth", 8.5, 0.96},
        {MotionStylePreset::snappy, "Snappy", 14.0, 0.88},
        {MotionStylePreset::cinematic, "Cinematic", 5.5, 1.0},
    };
    const auto cases = allCases<MotionStylePreset>();
    ASSERT_EQ(cases.size(), std::size(rows));
    CoreL10n::withLanguageOverride("en", [&] {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(cases[i], rows[i].style);
            EXPECT_EQ(title(rows[i].style), rows[i].title);
            EXPECT_EQ(panFrequency(rows[i].style), rows[i].frequency);
            EXPECT_EQ(panDampingRatio(rows[i].style), rows[i].damping);
        }
        EXPECT_EQ(
            helpText(MotionStylePreset::snappy),
            "Zooms in fast. Suits quick 15\u201330 second videos for TikTok, Reels or Shorts.");
    });
}

}  // namespace
}  // namespace clipvane
