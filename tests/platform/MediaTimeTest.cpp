#include "Platform/Media/MediaTime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

using clipvane::platform::MediaTime;

namespace {

constexpr std::int32_t ns = MediaTime::nanosecondTimescale;

TEST(MediaTimeTest, NumericAndSpecialTimes) {
    EXPECT_FALSE(MediaTime{}.isValid());
    EXPECT_FALSE(MediaTime{}.isNumeric());
    EXPECT_FALSE(MediaTime::make(5, 0).isValid());
    EXPECT_FALSE(MediaTime::make(5, -3).isValid());
    EXPECT_TRUE(MediaTime::make(5, 3).isNumeric());
    for (const MediaTime& special :
         {MediaTime::indefinite(), MediaTime::positiveInfinity(), MediaTime::negativeInfinity()}) {
        EXPECT_TRUE(special.isValid());
        EXPECT_FALSE(special.isNumeric());
    }
    EXPECT_TRUE(std::isnan(MediaTime{}.seconds()));
    EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
    EXPECT_EQ(MediaTime::positiveInfinity().seconds(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(MediaTime::negativeInfinity().seconds(), -std::numeric_limits<double>::infinity());
}

TEST(MediaTimeTest, SecondsKeepNanosecondPrecisionOfLargeHostTimes) {
    // Around a month of uptime: a plain double division would lose the last nanoseconds.
    const std::int64_t a = 2'592'000'000'000'123;
    const std::int64_t b = 2'592'000'000'000'000;
    const double diff = (MediaTime::make(a, ns) - MediaTime::make(b, ns)).seconds();
    EXPECT_DOUBLE_EQ(diff, 123e-9);
    EXPECT_DOUBLE_EQ(MediaTime::make(1'500'000'000, ns).seconds(), 1.5);
    EXPECT_DOUBLE_EQ(MediaTime::make(-3, 2).seconds(), -1.5);
}

TEST(MediaTimeTest, FromSeconds) {
    EXPECT_EQ(MediaTime::fromSeconds(1.5, 1000), MediaTime::make(1500, 1000));
    EXPECT_EQ(MediaTime::fromSeconds(-0.0015, 1000), MediaTime::make(-2, 1000));  // half away
    EXPECT_FALSE(MediaTime::fromSeconds(std::nan(""), 1000).isValid());
    EXPECT_TRUE(MediaTime::fromSeconds(INFINITY).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::fromSeconds(-INFINITY).isNegativeInfinity());
    EXPECT_TRUE(MediaTime::fromSeconds(1e30, ns).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::fromSeconds(-1e30, ns).isNegativeInfinity());
}

struct ArithmeticCase {
    const char* name;
    MediaTime a;
    MediaTime b;
    double expectedSeconds;  // NaN: not numeric, check the flags below
    bool expectInvalid;
    bool expectPositiveInfinity;
    bool expectNegativeInfinity;
    bool expectIndefinite;
};

TEST(MediaTimeTest, SubtractionTable) {
    const MediaTime pinf = MediaTime::positiveInfinity();
    const MediaTime ninf = MediaTime::negativeInfinity();
    const double nan = std::nan("");
    const ArithmeticCase cases[] = {
        {"same scale", MediaTime::make(10'250, 1000), MediaTime::make(10'000, 1000), 0.25},
        {"negative", MediaTime::make(10'000, 1000), MediaTime::make(10'250, 1000), -0.25},
        {"mixed scales", MediaTime::make(1, 3), MediaTime::make(1, 4), 1.0 / 12.0},
        {"coprime large scales", MediaTime::make(1'000'000'007, 1'000'000'007),
         MediaTime::make(999'999'937, 999'999'937), 0.0},
        {"invalid left", MediaTime{}, MediaTime::make(1, 1), nan, true},
        {"invalid right", MediaTime::make(1, 1), MediaTime{}, nan, true},
        {"indefinite", MediaTime::indefinite(), MediaTime::make(1, 1), nan, false, false, false,
         true},
        {"inf minus number", pinf, MediaTime::make(1, 1), nan, false, true},
        {"number minus inf", MediaTime::make(1, 1), pinf, nan, false, false, true},
        {"inf minus inf", pinf, pinf, nan, true},
        {"inf minus -inf", pinf, ninf, nan, false, true},
        {"overflow", MediaTime::make(std::numeric_limits<std::int64_t>::max(), 1),
         MediaTime::make(-1, 1), nan, false, true},
        {"underflow", MediaTime::make(std::numeric_limits<std::int64_t>::min(), 1),
         MediaTime::make(1, 1), nan, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaTime r = c.a - c.b;
        if (!std::isnan(c.expectedSeconds)) {
            ASSERT_TRUE(r.isNumeric());
            EXPECT_NEAR(r.seconds(), c.expectedSeconds, 1e-12);
        } else {
            EXPECT_EQ(!r.isValid(), c.expectInvalid);
            EXPECT_EQ(r.isPositiveInfinity(), c.expectPositiveInfinity);
            EXPECT_EQ(r.isNegativeInfinity(), c.expectNegativeInfinity);
            EXPECT_EQ(r.isIndefinite(), c.expectIndefinite);
        }
    }
}

TEST(MediaTimeTest, ExactSumUsesCommonTimescale) {
    const MediaTime sum = MediaTime::make(1, 3) + MediaTime::make(1, 6);
    EXPECT_EQ(sum, MediaTime::make(3, 6));
    EXPECT_EQ(sum.flags & MediaTime::HasBeenRounded, 0u);
}

TEST(MediaTimeTest, CompareOrdersByInstant) {
    EXPECT_EQ(MediaTime::compare(MediaTime::make(1, 2), MediaTime::make(2, 4)), 0);
    EXPECT_NE(MediaTime::make(1, 2), MediaTime::make(2, 4));
    EXPECT_LT(MediaTime::compare(MediaTime::make(1, 3), MediaTime::make(1, 2)), 0);
    EXPECT_LT(MediaTime::compare(MediaTime::negativeInfinity(), MediaTime::make(-9, 1)), 0);
    EXPECT_GT(MediaTime::compare(MediaTime::positiveInfinity(), MediaTime::make(9, 1)), 0);
    EXPECT_LT(MediaTime::compare(MediaTime{}, MediaTime::negativeInfinity()), 0);
}

TEST(MediaTimeTest, ConvertScaleRoundsHalfAwayAndMarksRounding) {
    const MediaTime t = MediaTime::make(5, 1000).convertScale(100);
    EXPECT_EQ(t.value, 1);
    EXPECT_NE(t.flags & MediaTime::HasBeenRounded, 0u);
    EXPECT_EQ(MediaTime::make(-15, 1000).convertScale(100).value, -2);
    EXPECT_EQ(MediaTime::make(3, 2).convertScale(ns), MediaTime::make(1'500'000'000, ns));
}

TEST(MediaTimeTest, HostClockIsMonotonicNanoseconds) {
    const auto first = clipvane::platform::hostClockNanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto now = clipvane::platform::hostClockNow();
    EXPECT_EQ(now.timescale, ns);
    EXPECT_GE(now.value - first, 2'000'000);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::int64_t direct = std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    EXPECT_LE(now.value, direct);
    EXPECT_LT(direct - now.value, 1'000'000'000);
}

}  // namespace
