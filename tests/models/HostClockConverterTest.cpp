#include "ClipvaneModels/HostClockConverter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace clipvane;
using platform::MediaTime;

namespace {

TEST(HostClockConverterTest, HostTimeFromNanoseconds) {
    EXPECT_EQ(HostClockConverter::hostTime(1'500'000'000),
              MediaTime::make(1'500'000'000, 1'000'000'000));
    EXPECT_DOUBLE_EQ(HostClockConverter::hostTime(1'500'000'000).seconds(), 1.5);
    const auto limited = HostClockConverter::hostTime(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(limited.value, std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(limited.isNumeric());
}

TEST(HostClockConverterTest, ZeroMeansNowOnTheMonotonicClock) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::int64_t before = std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    const MediaTime now = HostClockConverter::hostTime(0);
    ASSERT_TRUE(now.isNumeric());
    EXPECT_EQ(now.timescale, HostClockConverter::hostTimescale);
    EXPECT_GE(now.value, before);
    EXPECT_LT(now.value - before, 1'000'000'000);
    // An origin taken just now is a fraction of a second ago.
    const double since = HostClockConverter::secondsSinceOrigin(0, now);
    EXPECT_GE(since, 0.0);
    EXPECT_LT(since, 1.0);
}

TEST(HostClockConverterTest, SecondsBetween) {
    const auto s = [](double seconds) { return MediaTime::fromSeconds(seconds, 1000); };
    EXPECT_DOUBLE_EQ(HostClockConverter::secondsBetween(s(10.25), s(10.0)), 0.25);
    EXPECT_DOUBLE_EQ(HostClockConverter::secondsBetween(s(10.0), s(10.25)), -0.25);
    EXPECT_EQ(HostClockConverter::secondsBetween(MediaTime{}, s(1)), 0.0);
    EXPECT_EQ(HostClockConverter::secondsBetween(s(1), MediaTime::indefinite()), 0.0);
    EXPECT_EQ(HostClockConverter::secondsBetween(MediaTime::positiveInfinity(), s(1)), 0.0);
    // Events before the first frame come out negative.
    const MediaTime origin = MediaTime::make(5'000'000'000, 1'000'000'000);
    EXPECT_DOUBLE_EQ(HostClockConverter::secondsSinceOrigin(4'750'000'000, origin), -0.25);
    EXPECT_DOUBLE_EQ(HostClockConverter::secondsSinceOrigin(7'000'000'001, origin), 2.000000001);
    EXPECT_EQ(HostClockConverter::secondsSinceOrigin(7'000'000'000, MediaTime{}), 0.0);
}

TEST(HostClockConverterTest, NormalizedLocation) {
    struct Case {
        double x, y;
        ScreenRect rect;
        NormalizedLocation expected;
    };
    const ScreenRect r{100, 50, 200, 100};
    const double nan = std::nan("");
    const Case cases[] = {
        {150, 100, r, {true, 0.25, 0.5}},
        {50, 100, r, {false, 0, 0.5}},
        {300, 150, r, {true, 1, 1}},
        {100, 50, r, {true, 0, 0}},
        {500, -20, r, {false, 1, 0}},
        {10, 10, {0, 0, 0, 100}, {false, 0.5, 0.5}},
        {10, 10, {0, 0, 100, -10}, {false, 0.5, 0.5}},
        {10, 10, {0, 0, nan, 100}, {false, 0.5, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(HostClockConverter::normalizedLocation(c.x, c.y, c.rect), c.expected);
    }
}

}  // namespace
