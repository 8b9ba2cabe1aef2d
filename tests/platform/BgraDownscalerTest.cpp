#include "Platform/Media/BgraDownscaler.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using clipvane::platform::BgraDownscaler;

namespace {

struct Bgra {
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    int stride = 0;
    Bgra(int w, int h, int padding = 0)
        : bytes(static_cast<std::size_t>(w * 4 + padding) * h),
          width(w),
          height(h),
          stride(w * 4 + padding) {}
    std::uint8_t* at(int x, int y) { return bytes.data() + y * stride + x * 4; }
};

// The mean of the source over the area a target pixel covers, by the book: each source pixel
// weighted by how much of it lies inside, in one channel.
double coveredMean(Bgra& source, int targetX, int targetY, double fx, double fy, int channel) {
    double sum = 0, weights = 0;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const double ox = std::max(
                0.0, std::min(x + 1.0, (targetX + 1) * fx) - std::max(double(x), targetX * fx));
            const double oy = std::max(
                0.0, std::min(y + 1.0, (targetY + 1) * fy) - std::max(double(y), targetY * fy));
            sum += ox * oy * source.at(x, y)[channel];
            weights += ox * oy;
        }
    }
    return sum / weights;
}

}  // namespace

// The screen's steps, half and two thirds, give every target pixel the mean of what it covers
// (within rounding) and an opaque alpha, whatever the rows' padding and the source's alpha.
TEST(BgraDownscaler, TheUsualStepsAverageWhatEachPixelCovers) {
    struct Case {
        const char* name;
        int sourceWidth, sourceHeight, targetWidth, targetHeight, padding;
    };
    const Case cases[] = {
        {"half", 24, 12, 12, 6, 0},
        {"half, padded rows", 30, 18, 15, 9, 12},
        {"two thirds", 24, 12, 16, 8, 0},
        {"two thirds, padded rows", 36, 18, 24, 12, 20},
    };
    std::mt19937 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bgra source(c.sourceWidth, c.sourceHeight, c.padding);
        for (auto& byte : source.bytes) byte = static_cast<std::uint8_t>(random());
        Bgra target(c.targetWidth, c.targetHeight, c.padding);
        BgraDownscaler scaler;
        ASSERT_TRUE(scaler.scale(source.bytes.data(), source.stride, source.width, source.height,
                                 target.bytes.data(), target.stride, target.width, target.height));
        const double fx = double(c.sourceWidth) / c.targetWidth;
        const double fy = double(c.sourceHeight) / c.targetHeight;
        for (int y = 0; y < c.targetHeight; ++y) {
            for (int x = 0; x < c.targetWidth; ++x) {
                for (int channel = 0; channel < 3; ++channel) {
                    EXPECT_NEAR(target.at(x, y)[channel],
                                coveredMean(source, x, y, fx, fy, channel), 0.51)
                        << x << "," << y << " channel " << channel;
                }
                EXPECT_EQ(target.at(x, y)[3], 0xff);
            }
        }
    }
}

// Any other size still scales (bilinear): a flat picture stays flat, in the target's rows only.
TEST(BgraDownscaler, OtherSizesStillScale) {
    Bgra source(50, 40);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 50; ++x) {
            std::uint8_t* p = source.at(x, y);
            p[0] = 10;
            p[1] = 200;
            p[2] = 90;
            p[3] = 0xff;
        }
    }
    Bgra target(36, 22, 8);
    std::fill(target.bytes.begin(), target.bytes.end(), 0x55);
    BgraDownscaler scaler;
    ASSERT_TRUE(scaler.scale(source.bytes.data(), source.stride, 50, 40, target.bytes.data(),
                             target.stride, 36, 22));
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 36; ++x) {
            EXPECT_NEAR(target.at(x, y)[0], 10, 1);
            EXPECT_NEAR(target.at(x, y)[1], 200, 1);
            EXPECT_NEAR(target.at(x, y)[2], 90, 1);
        }
        // The padding after each row is left alone.
        EXPECT_EQ(target.bytes[static_cast<std::size_t>(y) * target.stride + 36 * 4], 0x55);
    }
    EXPECT_FALSE(scaler.scale(source.bytes.data(), source.stride, 50, 40, target.bytes.data(),
                              target.stride, 0, 22));
}
