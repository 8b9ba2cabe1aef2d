#pragma once

#include "Platform/Media/MediaFileWriter.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace clipvane::platform {

enum class Mp4VideoCodec { h264, hevc };

struct Mp4WriterSettings {
    int width = 1080;          // even, 2…8192
    int height = 1920;         // even, 2…8192
    int framesPerSecond = 30;  // 1…240
    Mp4VideoCodec codec = Mp4VideoCodec::h264;
    std::int64_t videoBitRate = 14'000'000;  // bits per second, ≥ 1
    bool includesAudio = true;
    int videoQueueDepth = 4;  // converted frames waiting for the encoder before video says
                              // "not ready"

    bool operator==(const Mp4WriterSettings&) const = default;
};

// The export's MP4: H.264 (libx264, High profile) or HEVC (libx265, tagged `hvc1`) in yuv420p
// tagged BT.709, constant frame rate (time base 1/fps, a key frame every 2 s), and AAC 48 kHz
// stereo at 192 kbit/s; the index is moved to the front when the file is finished. A BGRA frame
// is converted to YUV on the thread that appends it, which gives its buffer back at once, and
// encoded on a thread of the writer's own, so the caller composes the next frame meanwhile.
class Mp4Writer final : public MediaFileWriter {
  public:
    // Presets for speed; the bit rate, not the preset, sets the quality the file can have.
    static constexpr const char* h264Preset = "veryfast";
    static constexpr const char* hevcPreset = "ultrafast";
    static constexpr int audioSampleRate = 48000;
    static constexpr int audioChannelCount = 2;
    static constexpr std::int64_t audioBitRate = 192'000;
    static constexpr int audioFrameSize = 1024;  // samples per channel in one AAC frame

    // Opens both encoders and the file and writes the header. Throws MediaError:
    // invalidArgument, unsupportedContainer (not a .mp4 name), encoderUnavailable (the video or,
    // when asked for, the audio encoder cannot be set up), writeFailed.
    Mp4Writer(std::filesystem::path path, Mp4WriterSettings settings);
    // Cancels a writer that was not finished.
    ~Mp4Writer() override;

    const std::filesystem::path& path() const;
    const Mp4WriterSettings& settings() const;

    Status status() const override;
    std::string errorMessage() const override;
    bool hasAudioTrack() const override;
    VideoFramePool& pixelBufferPool() override;
    bool isReadyForMoreMediaData(MediaTrack track) const override;
    void appendVideoFrame(VideoFrame&& frame, std::int64_t frameIndex) override;
    void appendAudio(const float* interleavedStereo, std::int64_t frameCount) override;
    void markAsFinished(MediaTrack track) override;
    void finish() override;
    void cancel() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace clipvane::platform
