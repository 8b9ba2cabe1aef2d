#pragma once

#include "Platform/Media/MediaTime.hpp"

#include <cstdint>
#include <memory>

struct AVFrame;
struct AVBufferPool;

namespace clipvane::platform {

// A 32-bit BGRA picture (bytes B, G, R, A in memory; QImage::Format_ARGB32 on little-endian
// machines) backed by an AVFrame, so frames move between capture, decoder, compositor and
// encoders without copies. Move-only; clone() copies the pixels.
//
// `presentationTime` is on the host clock for captured frames and on the source time line
// (0 = first frame) for frames from VideoFileReader.
class VideoFrame {
  public:
    // An empty frame: isNull() is true, width and height 0.
    VideoFrame();
    // A new frame of that size with uninitialised pixels; rows are 64-byte aligned.
    // Throws MediaError::invalidArgument for sizes below 1 or above 16384.
    VideoFrame(int width, int height, MediaTime presentationTime = MediaTime::invalid());
    ~VideoFrame();
    VideoFrame(VideoFrame&&) noexcept;
    VideoFrame& operator=(VideoFrame&&) noexcept;
    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    // Takes a new reference to `frame`, which must hold AV_PIX_FMT_BGRA pixels; the caller keeps
    // its own reference. Throws MediaError::invalidArgument for any other pixel format.
    static VideoFrame wrap(const AVFrame* frame, MediaTime presentationTime);

    bool isNull() const { return frame_ == nullptr; }
    int width() const;
    int height() const;
    // Bytes from one row to the next; at least 4 × width.
    int stride() const;
    std::uint8_t* data();
    const std::uint8_t* data() const;
    std::uint8_t* row(int y) { return data() + static_cast<std::ptrdiff_t>(y) * stride(); }
    const std::uint8_t* row(int y) const {
        return data() + static_cast<std::ptrdiff_t>(y) * stride();
    }

    // Makes the pixels this frame's own when the buffer is shared (after wrap), so that writing
    // them changes no other frame.
    void makeWritable();
    VideoFrame clone() const;

    // The underlying frame, for code of this layer that hands it to FFmpeg.
    const AVFrame* avFrame() const { return frame_; }

    MediaTime presentationTime;

  private:
    friend class VideoFramePool;
    AVFrame* frame_ = nullptr;
};

// Recycles the pixel memory of frames of one size: a released frame's buffer returns to the
// pool, so a steady stream of frames allocates nothing after the first few. Thread-safe; the
// pool may be destroyed while its frames are still alive.
class VideoFramePool {
  public:
    // Throws MediaError::invalidArgument for sizes below 1 or above 16384.
    VideoFramePool(int width, int height);
    ~VideoFramePool();
    VideoFramePool(const VideoFramePool&) = delete;
    VideoFramePool& operator=(const VideoFramePool&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // A frame of the pool's size with undefined pixels; throws MediaError::invalidArgument when
    // memory runs out.
    VideoFrame makeFrame(MediaTime presentationTime = MediaTime::invalid());

  private:
    int width_;
    int height_;
    int stride_;
    AVBufferPool* pool_ = nullptr;
};

}  // namespace clipvane::platform
