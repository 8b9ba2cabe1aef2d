#include "Platform/Media/VideoFrame.hpp"

#include "Platform/Media/FFmpegSupport.hpp"
#include "Platform/Media/MediaError.hpp"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
}

#include <cstring>
#include <string>
#include <utility>

namespace clipvane::platform {

namespace {

constexpr int maximumSide = 16384;
constexpr int rowAlignment = 64;

void checkSize(int width, int height) {
    if (width < 1 || height < 1 || width > maximumSide || height > maximumSide) {
        throw MediaError(MediaError::Code::invalidArgument,
                         "frame size " + std::to_string(width) + "x" + std::to_string(height));
    }
}

int alignedStride(int width) {
    return (width * 4 + rowAlignment - 1) / rowAlignment * rowAlignment;
}

AVFrame* allocateFrame() {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) throw MediaError(MediaError::Code::invalidArgument, "out of memory");
    return frame;
}

}  // namespace

VideoFrame::VideoFrame() = default;

VideoFrame::VideoFrame(int width, int height, MediaTime time) : presentationTime(time) {
    checkSize(width, height);
    frame_ = allocateFrame();
    frame_->format = AV_PIX_FMT_BGRA;
    frame_->width = width;
    frame_->height = height;
    if (const int status = av_frame_get_buffer(frame_, rowAlignment); status < 0) {
        av_frame_free(&frame_);
        throw MediaError(MediaError::Code::invalidArgument, ffmpeg::errorText(status));
    }
}

VideoFrame::~VideoFrame() {
    av_frame_free(&frame_);
}

VideoFrame::VideoFrame(VideoFrame&& other) noexcept
    : presentationTime(other.presentationTime), frame_(std::exchange(other.frame_, nullptr)) {}

VideoFrame& VideoFrame::operator=(VideoFrame&& other) noexcept {
    if (this != &other) {
        av_frame_free(&frame_);
        frame_ = std::exchange(other.frame_, nullptr);
        presentationTime = other.presentationTime;
    }
    return *this;
}

VideoFrame VideoFrame::wrap(const AVFrame* source, MediaTime time) {
    if (source == nullptr || source->format != AV_PIX_FMT_BGRA) {
        throw MediaError(MediaError::Code::invalidArgument, "not a BGRA frame");
    }
    VideoFrame frame;
    frame.frame_ = allocateFrame();
    if (const int status = av_frame_ref(frame.frame_, source); status < 0) {
        throw MediaError(MediaError::Code::invalidArgument, ffmpeg::errorText(status));
    }
    frame.presentationTime = time;
    return frame;
}

int VideoFrame::width() const {
    return frame_ ? frame_->width : 0;
}
int VideoFrame::height() const {
    return frame_ ? frame_->height : 0;
}
int VideoFrame::stride() const {
    return frame_ ? frame_->linesize[0] : 0;
}
std::uint8_t* VideoFrame::data() {
    return frame_ ? frame_->data[0] : nullptr;
}
const std::uint8_t* VideoFrame::data() const {
    return frame_ ? frame_->data[0] : nullptr;
}

void VideoFrame::makeWritable() {
    if (frame_ == nullptr) return;
    if (const int status = av_frame_make_writable(frame_); status < 0) {
        throw MediaError(MediaError::Code::invalidArgument, ffmpeg::errorText(status));
    }
}

VideoFrame VideoFrame::clone() const {
    if (frame_ == nullptr) return {};
    VideoFrame copy(width(), height(), presentationTime);
    av_image_copy_plane(copy.data(), copy.stride(), data(), stride(), width() * 4, height());
    return copy;
}

VideoFramePool::VideoFramePool(int width, int height) : width_(width), height_(height), stride_(0) {
    checkSize(width, height);
    stride_ = alignedStride(width);
    pool_ = av_buffer_pool_init(static_cast<std::size_t>(stride_) * height_ + rowAlignment,
                                av_buffer_allocz);
    if (pool_ == nullptr) throw MediaError(MediaError::Code::invalidArgument, "out of memory");
}

// The pool's memory is freed once its last frame is released (av_buffer_pool_uninit's rule).
VideoFramePool::~VideoFramePool() {
    av_buffer_pool_uninit(&pool_);
}

VideoFrame VideoFramePool::makeFrame(MediaTime time) {
    VideoFrame frame;
    frame.frame_ = allocateFrame();
    AVFrame* raw = frame.frame_;
    raw->buf[0] = av_buffer_pool_get(pool_);
    if (raw->buf[0] == nullptr)
        throw MediaError(MediaError::Code::invalidArgument, "out of memory");
    raw->format = AV_PIX_FMT_BGRA;
    raw->width = width_;
    raw->height = height_;
    // av_buffer_allocz hands out av_malloc memory, which is aligned for SIMD already.
    raw->data[0] = raw->buf[0]->data;
    raw->linesize[0] = stride_;
    raw->extended_data = raw->data;
    frame.presentationTime = time;
    return frame;
}

}  // namespace clipvane::platform
