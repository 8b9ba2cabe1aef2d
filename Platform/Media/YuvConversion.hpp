#pragma once

#include "Platform/Media/VideoFrame.hpp"

struct AVFrame;

namespace clipvane::platform {

// BGRA (full range) to 4:2:0 BT.709 video range, in one pass over each pair of rows: luma per
// pixel, chroma from the mean of each 2 × 2 block. `yuv` is a writable YUV420P frame of the
// same, even, size.
void convertBgraToYuv420(const VideoFrame& bgra, AVFrame* yuv);
// The same samples into NV12 (the chroma interleaved, Cb first), the layout hardware encoders
// take: `nv12` is a writable NV12 frame of the same, even, size.
void convertBgraToNv12(const VideoFrame& bgra, AVFrame* nv12);

}  // namespace clipvane::platform
