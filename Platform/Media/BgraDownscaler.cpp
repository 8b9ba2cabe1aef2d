#include "Platform/Media/BgraDownscaler.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstddef>

namespace clipvane::platform {

namespace {

// Exactly half the size: the mean of each 2 × 2 block.
void halve(const std::uint8_t* source, int sourceStride, std::uint8_t* target, int targetStride,
           int targetWidth, int targetHeight) {
    for (int y = 0; y < targetHeight; ++y) {
        const std::uint8_t* a = source + static_cast<std::ptrdiff_t>(2 * y) * sourceStride;
        const std::uint8_t* b = a + sourceStride;
        std::uint8_t* out = target + static_cast<std::ptrdiff_t>(y) * targetStride;
        for (int x = 0; x < targetWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                const unsigned sum =
                    a[8 * x + c] + a[8 * x + 4 + c] + b[8 * x + c] + b[8 * x + 4 + c];
                out[4 * x + c] = static_cast<std::uint8_t>((sum + 2) >> 2);
            }
            out[4 * x + 3] = 0xff;
        }
    }
}

// Two thirds of the size: each 3 × 3 block into 2 × 2, every target pixel covering 1.5 × 1.5
// source pixels (weights 2 and 1 along each axis, nine in all).
void twoThirds(const std::uint8_t* source, int sourceStride, std::uint8_t* target, int targetStride,
               int targetWidth, int targetHeight, std::vector<std::uint16_t>& rows) {
    const std::size_t rowValues = static_cast<std::size_t>(targetWidth) * 3;
    rows.resize(rowValues * 3);
    for (int y = 0; y + 1 < targetHeight; y += 2) {
        const std::uint8_t* in = source + static_cast<std::ptrdiff_t>(y / 2 * 3) * sourceStride;
        // Each of the three source rows reduced across: sums of weight 3.
        for (int r = 0; r < 3; ++r) {
            const std::uint8_t* row = in + static_cast<std::ptrdiff_t>(r) * sourceStride;
            std::uint16_t* across = rows.data() + rowValues * r;
            for (int x = 0; x + 1 < targetWidth; x += 2) {
                const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x / 2 * 3) * 4;
                for (int c = 0; c < 3; ++c) {
                    across[3 * x + c] = static_cast<std::uint16_t>(2 * p[c] + p[4 + c]);
                    across[3 * x + 3 + c] = static_cast<std::uint16_t>(p[4 + c] + 2 * p[8 + c]);
                }
            }
        }
        const std::uint16_t* top = rows.data();
        const std::uint16_t* middle = top + rowValues;
        const std::uint16_t* bottom = middle + rowValues;
        std::uint8_t* first = target + static_cast<std::ptrdiff_t>(y) * targetStride;
        std::uint8_t* second = first + targetStride;
        for (int x = 0; x < targetWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = static_cast<std::size_t>(x) * 3 + c;
                first[4 * x + c] = static_cast<std::uint8_t>((2u * top[i] + middle[i] + 4) / 9);
                second[4 * x + c] = static_cast<std::uint8_t>((middle[i] + 2u * bottom[i] + 4) / 9);
            }
            first[4 * x + 3] = 0xff;
            second[4 * x + 3] = 0xff;
        }
    }
}

}  // namespace

BgraDownscaler::~BgraDownscaler() {
    if (fallback_) sws_freeContext(fallback_);
}

bool BgraDownscaler::scale(const std::uint8_t* source, int sourceStride, int sourceWidth,
                           int sourceHeight, std::uint8_t* target, int targetStride,
                           int targetWidth, int targetHeight) {
    if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1) return false;
    if (sourceWidth == 2 * targetWidth && sourceHeight == 2 * targetHeight) {
        halve(source, sourceStride, target, targetStride, targetWidth, targetHeight);
        return true;
    }
    if (2 * sourceWidth == 3 * targetWidth && 2 * sourceHeight == 3 * targetHeight &&
        targetWidth % 2 == 0 && targetHeight % 2 == 0) {
        twoThirds(source, sourceStride, target, targetStride, targetWidth, targetHeight, rows_);
        return true;
    }
    fallback_ = sws_getCachedContext(fallback_, sourceWidth, sourceHeight, AV_PIX_FMT_BGRA,
                                     targetWidth, targetHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    if (!fallback_) return false;
    const std::uint8_t* sourcePlanes[4] = {source, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {sourceStride, 0, 0, 0};
    std::uint8_t* targetPlanes[4] = {target, nullptr, nullptr, nullptr};
    const int targetStrides[4] = {targetStride, 0, 0, 0};
    sws_scale(fallback_, sourcePlanes, sourceStrides, 0, sourceHeight, targetPlanes, targetStrides);
    return true;
}

}  // namespace clipvane::platform
