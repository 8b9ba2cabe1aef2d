#pragma once

#include "Platform/Media/VideoFileReader.hpp"
#include "Platform/Media/VideoFrame.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace clipvane::bench {

// How close a recorded movie is to what the screen showed: the benchmarks' animations write
// their frame number on the screen as a row of squares (white 1, black 0, most significant
// first, from the top left corner), so that each frame of the movie can be set beside the
// picture that was on the screen when it was grabbed, drawn again here.

// A BGRA picture, rows packed.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, as BGRA bytes in memory

    Picture(int w, int h, std::uint32_t fill = 0xff000000u)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    void fillRect(int x0, int y0, int x1, int y1, std::uint32_t colour) {
        x0 = std::clamp(x0, 0, width);
        x1 = std::clamp(x1, 0, width);
        y0 = std::clamp(y0, 0, height);
        y1 = std::clamp(y1, 0, height);
        for (int y = y0; y < y1; ++y) {
            std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width + x0,
                      pixels.begin() + static_cast<std::ptrdiff_t>(y) * width + x1, colour);
        }
    }
    // The frame counter's squares, as the animations draw them.
    void drawCounter(std::uint32_t n, int square, int bits) {
        for (int bit = 0; bit < bits; ++bit) {
            const bool one = (n >> (bits - 1 - bit)) & 1u;
            const int x = bit * square;
            if (x + square > width || square > height) break;
            fillRect(x, 0, x + square, square, one ? 0xffffffffu : 0xff000000u);
        }
    }
};

// Rec. 709 luma of BGRA bytes, 0…255.
inline std::vector<float> lumaOf(const std::uint8_t* bgra, int width, int height, int stride) {
    std::vector<float> luma(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bgra + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            luma[static_cast<std::size_t>(y) * width + x] =
                0.0722f * row[4 * x] + 0.7152f * row[4 * x + 1] + 0.2126f * row[4 * x + 2];
        }
    }
    return luma;
}

// Structural similarity of two luma planes: the mean over 8 × 8 windows 4 pixels apart (as
// FFmpeg's ssim filter takes them), with the usual constants for 8-bit values.
inline double ssim(const std::vector<float>& a, const std::vector<float>& b, int width,
                   int height) {
    constexpr double c1 = (0.01 * 255) * (0.01 * 255);
    constexpr double c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    std::int64_t windows = 0;
    for (int y0 = 0; y0 + 8 <= height; y0 += 4) {
        for (int x0 = 0; x0 + 8 <= width; x0 += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int y = y0; y < y0 + 8; ++y) {
                const float* ra = a.data() + static_cast<std::size_t>(y) * width;
                const float* rb = b.data() + static_cast<std::size_t>(y) * width;
                for (int x = x0; x < x0 + 8; ++x) {
                    sa += ra[x];
                    sb += rb[x];
                    saa += double(ra[x]) * ra[x];
                    sbb += double(rb[x]) * rb[x];
                    sab += double(ra[x]) * rb[x];
                }
            }
            const double n = 64;
            const double ma = sa / n, mb = sb / n;
            const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
            sum +=
                ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    }
    return windows > 0 ? sum / windows : 0.0;
}

// `picture` scaled to width × height as the X11 capture scales its grabs (bilinear).
inline Picture scaledTo(const Picture& picture, int width, int height) {
    if (picture.width == width && picture.height == height) return picture;
    Picture out(width, height);
    SwsContext* scaler =
        sws_getContext(picture.width, picture.height, AV_PIX_FMT_BGRA, width, height,
                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const std::uint8_t* source[4] = {reinterpret_cast<const std::uint8_t*>(picture.pixels.data()),
                                     nullptr, nullptr, nullptr};
    const int sourceStride[4] = {picture.width * 4, 0, 0, 0};
    std::uint8_t* target[4] = {reinterpret_cast<std::uint8_t*>(out.pixels.data()), nullptr, nullptr,
                               nullptr};
    const int targetStride[4] = {width * 4, 0, 0, 0};
    sws_scale(scaler, source, sourceStride, 0, picture.height, target, targetStride);
    sws_freeContext(scaler);
    return out;
}

struct QualityFigures {
    double ssim = 0;            // mean over the frames compared; 0 when none was
    double lowestSsim = 0;      // of the worst of them
    std::int64_t compared = 0;  // movie frames whose counter read back
};

// Compares every `every`-th frame of `movie` (at most `limit`) with the screen's picture of
// the frame number it shows, drawn by `draw` at the screen's size (`screenWidth` ×
// `screenHeight`, the counter's squares `square` pixels there) and scaled to the movie's size.
inline QualityFigures movieQuality(const std::filesystem::path& movie, int screenWidth,
                                   int screenHeight, int square, int bits,
                                   const std::function<Picture(std::uint32_t)>& draw, int every,
                                   int limit) {
    QualityFigures figures;
    double sum = 0;
    figures.lowestSsim = 1.0;
    platform::VideoFileReader reader(movie);
    std::int64_t index = 0;
    while (auto frame = reader.nextFrame()) {
        if (index++ % every != 0) continue;
        if (figures.compared >= limit) break;
        const double sx = double(frame->width()) / screenWidth;
        const double sy = double(frame->height()) / screenHeight;
        std::uint32_t n = 0;
        for (int bit = 0; bit < bits; ++bit) {
            const int x = static_cast<int>((bit * square + square / 2) * sx);
            const int y = static_cast<int>(square / 2 * sy);
            const std::uint8_t* pixel = frame->row(y) + 4 * x;
            const double light = 0.0722 * pixel[0] + 0.7152 * pixel[1] + 0.2126 * pixel[2];
            n = (n << 1) | (light > 128 ? 1u : 0u);
        }
        const Picture shown = scaledTo(draw(n), frame->width(), frame->height());
        const auto expected = lumaOf(reinterpret_cast<const std::uint8_t*>(shown.pixels.data()),
                                     shown.width, shown.height, shown.width * 4);
        const auto recorded =
            lumaOf(frame->data(), frame->width(), frame->height(), frame->stride());
        const double value = ssim(expected, recorded, frame->width(), frame->height());
        sum += value;
        figures.lowestSsim = std::min(figures.lowestSsim, value);
        ++figures.compared;
    }
    if (figures.compared > 0) {
        figures.ssim = sum / figures.compared;
    } else {
        figures.lowestSsim = 0;
    }
    return figures;
}

}  // namespace clipvane::bench
