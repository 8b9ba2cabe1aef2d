#pragma once

#include "Platform/Media/VideoFrame.hpp"

#include <cstdint>

namespace clipvane::testing::frameindex {

// A frame's index written into the frame as a row of black and white blocks (bit 0 first, one
// block per bit, the row one block down), big enough to survive lossy compression.
inline constexpr int indexBits = 10;
inline constexpr int block = 32;

inline void drawIndexBlocks(platform::VideoFrame& frame, int index) {
    for (int bit = 0; bit < indexBits; ++bit) {
        const std::uint8_t value = (index >> bit) & 1 ? 255 : 0;
        for (int y = block; y < 2 * block; ++y) {
            std::uint8_t* row = frame.row(y);
            for (int x = block * (bit + 1); x < block * (bit + 2); ++x) {
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = value;
            }
        }
    }
}

inline int readIndex(const platform::VideoFrame& frame) {
    int index = 0;
    for (int bit = 0; bit < indexBits; ++bit) {
        const std::uint8_t* pixel =
            frame.row(block + block / 2) + 4 * (block * (bit + 1) + block / 2);
        if (pixel[1] > 128) index |= 1 << bit;
    }
    return index;
}

}  // namespace clipvane::testing::frameindex
