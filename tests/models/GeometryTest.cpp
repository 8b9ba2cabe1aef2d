#include "ClipvaneModels/Geometry.hpp"
#include "ClipvaneModels/JsonCoding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace clipvane {
namespace {

TEST(GeometryTest, ClampedLimitsEachCoordinateToTheUnitRange) {
    EXPECT_EQ((NormalizedPoint{-0.2, 1.7}.clamped()), (NormalizedPoint{0.0, 1.0}));
    EXPECT_EQ((NormalizedPoint{0.3, 0.4}.clamped()), (NormalizedPoint{0.3, 0.4}));
    const NormalizedPoint negativeZero = NormalizedPoint{-0.0, 0.5}.clamped();
    EXPECT_EQ(negativeZero, (NormalizedPoint{0.0, 0.5}));
    EXPECT_FALSE(std::signbit(negativeZero.x));
    EXPECT_TRUE(std::isnan(NormalizedPoint{std::nan(""), 0.5}.clamped().x));
}

TEST(GeometryTest, DistanceCentreAndAspectRatio) {
    EXPECT_DOUBLE_EQ(NormalizedPoint::zero.distance({0.3, 0.4}), 0.5);
    EXPECT_EQ(NormalizedRect::full.center(), NormalizedPoint::center);
    const NormalizedPoint centre = NormalizedRect{0.04, 0.11, 0.8, 0.67}.center();
    EXPECT_DOUBLE_EQ(centre.x, 0.44);
    EXPECT_DOUBLE_EQ(centre.y, 0.445);
    EXPECT_DOUBLE_EQ((PixelSize{1080, 1920}.aspectRatio()), 0.5625);
    EXPECT_EQ((PixelSize{1920, 0}.aspectRatio()), 1.0);
    EXPECT_EQ((PixelSize{1920, -5}.aspectRatio()), 1.0);
    EXPECT_EQ((PixelSize{1920, 1080}.cgSize()), (DoubleSize{1920.0, 1080.0}));
}

TEST(GeometryTest, EqualityAndHashTreatNegativeZeroAsZeroAndNaNAsUnequal) {
    const NormalizedPoint a{-0.0, 0.5};
    const NormalizedPoint b{0.0, 0.5};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<NormalizedPoint>{}(a), std::hash<NormalizedPoint>{}(b));
    const NormalizedPoint nan{std::nan(""), 0.0};
    EXPECT_NE(nan, nan);
    EXPECT_EQ(std::hash<ScreenRect>{}({-0.0, 0, 1, 1}), std::hash<ScreenRect>{}({0.0, 0, 1, 1}));
}

TEST(GeometryTest, StrictReadingOfEveryType) {
    struct Case {
        const char* json;
        bool readable;
    };
    const Case points[] = {
        {R"({"x": 0.25})", false},
        {R"({"x": 0.25, "y": 1, "z": 3})", true},
        {R"({"x": 0.25, "y": null})", false},
        {R"({"x": "0.25", "y": 1})", false},
        {R"([0.25, 1])", false},
    };
    for (const Case& c : points) {
        SCOPED_TRACE(c.json);
        const Json json = Json::parse(c.json);
        if (c.readable) {
            EXPECT_EQ(fromJson<NormalizedPoint>(json), (NormalizedPoint{0.25, 1.0}));
        } else {
            EXPECT_THROW(fromJson<NormalizedPoint>(json), JsonCodingError);
        }
    }
    const Case sizes[] = {
        {R"({"width": 2.5, "height": 1080})", false},
        {R"({"width": 1920, "height": true})", false},
        {R"({"width": 1920})", false},
        {R"({"width": 1920, "height": 1080})", true},
        // A whole Double is an integer of the field's range, as the platform's decoder reads it.
        {R"({"width": 1920.0, "height": 1080})", true},
    };
    for (const Case& c : sizes) {
        SCOPED_TRACE(c.json);
        const Json json = Json::parse(c.json);
        if (c.readable) {
            EXPECT_EQ(fromJson<PixelSize>(json), (PixelSize{1920, 1080}));
        } else {
            EXPECT_THROW(fromJson<PixelSize>(json), JsonCodingError);
        }
    }
    EXPECT_THROW(fromJson<ScreenRect>(Json::parse(R"({"x": 0, "y": 0, "width": 10})")),
                 JsonCodingError);
    EXPECT_THROW(fromJson<NormalizedRect>(Json::parse(R"({"x": 0, "y": 0, "height": 1})")),
                 JsonCodingError);
}

TEST(GeometryTest, WrittenValuesReadBackEqual) {
    const NormalizedPoint point{0.123456789, -0.0};
    EXPECT_EQ(fromJson<NormalizedPoint>(Json::parse(encodeJsonDocument(toJson(point)))), point);
    const NormalizedRect rect{0.04, 0.11, 0.8, 0.67};
    EXPECT_EQ(fromJson<NormalizedRect>(Json::parse(encodeJsonDocument(toJson(rect)))), rect);
    const ScreenRect screen{-1440.5, 20.25, 2560, 1440};
    EXPECT_EQ(fromJson<ScreenRect>(Json::parse(encodeJsonDocument(toJson(screen)))), screen);
    const PixelSize size{std::numeric_limits<std::int64_t>::max(), -7};
    const Json written = Json::parse(encodeJsonDocument(toJson(size)));
    EXPECT_TRUE(written["height"].is_number_integer());
    EXPECT_EQ(fromJson<PixelSize>(written), size);
}

}  // namespace
}  // namespace clipvane
