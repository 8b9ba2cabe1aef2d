#include "ClipvaneModels/JsonCoding.hpp"
#include "ClipvaneModels/TrimCaptionSegments.hpp"

#include <gtest/gtest.h>

namespace clipvane {
namespace {

CaptionSegment sampleCaption() {
    return {QUuid::createUuid(),
            "Click export now",
            1.0,
            2.5,
            {{"Click", 1.0, 1.3, 0.9}, {"export", 1.3, 1.9, 0.75}, {"now", 1.9, 2.5, 1.0}}};
}

TEST(TrimCaptionSegmentsTest, TrimDurationIsNeverNegative) {
    EXPECT_EQ((TrimSegment{QUuid(), 3.0, 2.0, TrimReason::silence, true}.duration()), 0.0);
    EXPECT_EQ((TrimSegment{QUuid(), 2.0, 2.0, TrimReason::manual, true}.duration()), 0.0);
    EXPECT_DOUBLE_EQ((TrimSegment{QUuid(), 1.25, 2.0, TrimReason::manual, false}.duration()), 0.75);
}

TEST(TrimCaptionSegmentsTest, ValuesReadBackEqual) {
    const TrimSegment trim{QUuid::createUuid(), 4.5, 5.25, TrimReason::manual, false};
    EXPECT_EQ(fromJson<TrimSegment>(Json::parse(encodeJsonDocument(toJson(trim)))), trim);
    const CaptionSegment caption = sampleCaption();
    EXPECT_EQ(fromJson<CaptionSegment>(Json::parse(encodeJsonDocument(toJson(caption)))), caption);
    CaptionSegment edited = caption;
    edited.words.clear();
    const Json editedJson = toJson(edited);
    EXPECT_EQ(editedJson["words"], Json::array());
    EXPECT_EQ(fromJson<CaptionSegment>(editedJson), edited);
}

TEST(TrimCaptionSegmentsTest, ReasonsAreCaseSensitive) {
    EXPECT_EQ(fromJson<TrimReason>(Json("silence")), TrimReason::silence);
    EXPECT_EQ(fromJson<TrimReason>(Json("manual")), TrimReason::manual);
    EXPECT_THROW(fromJson<TrimReason>(Json("Silence")), JsonCodingError);
    EXPECT_THROW(fromJson<TrimReason>(Json("Manual")), JsonCodingError);
}

TEST(TrimCaptionSegmentsTest, EveryKeyIsRequired) {
    const Json trim = toJson(TrimSegment{QUuid::createUuid(), 1, 2, TrimReason::silence, true});
    for (const char* key : {"id", "sourceStart", "sourceEnd", "reason", "isActive"}) {
        Json damaged = trim;
        damaged.erase(key);
        EXPECT_THROW(fromJson<TrimSegment>(damaged), JsonCodingError) << key;
    }
    const Json caption = toJson(sampleCaption());
    for (const char* key : {"id", "text", "startTime", "endTime", "words"}) {
        Json damaged = caption;
        damaged.erase(key);
        EXPECT_THROW(fromJson<CaptionSegment>(damaged), JsonCodingError) << key;
    }
    for (const char* key : {"text", "startTime", "endTime", "confidence"}) {
        Json damaged = caption;
        damaged["words"][1].erase(key);
        EXPECT_THROW(fromJson<CaptionSegment>(damaged), JsonCodingError) << key;
    }
}

TEST(TrimCaptionSegmentsTest, WordsTakePartInCaptionEquality) {
    const CaptionSegment caption = sampleCaption();
    CaptionSegment other = caption;
    other.words[2].confidence = 0.99;
    EXPECT_NE(other, caption);
}

}  // namespace
}  // namespace clipvane
