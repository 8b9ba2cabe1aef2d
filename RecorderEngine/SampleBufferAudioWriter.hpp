#pragma once

#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Media/AudioBuffer.hpp"
#include "Platform/Media/AudioFileWriter.hpp"
#include "Platform/Media/MediaTime.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace clipvane {

// Writes one audio track of a recording into a Core Audio Format file: 32-bit float
// little-endian interleaved PCM at 48 kHz with the writer's channel count. The file opens with
// the first block that arrives, and its time zero is that block's presentation time. A CAF file
// holds no time stamps, so a stretch that never arrived is written as silence: the audio stays
// on the clock that the video and the other track use.
class SampleBufferAudioWriter {
  public:
    static constexpr int sampleRate = 48000;

    struct FinishResult {
        bool didWriteAudio = false;
        // Where the file's audio begins on the host clock; none when no block reached a file.
        std::optional<platform::MediaTime> firstSamplePTS;
        std::int64_t sampleBufferCount = 0;

        bool operator==(const FinishResult&) const = default;
    };

    using LevelCallback = std::function<void(float)>;

    // A channel count below 1 becomes 1. The writer's queue is "com.clipvane.audio-writer."
    // followed by `name`.
    SampleBufferAudioWriter(std::filesystem::path outputURL, int channelCount,
                            const std::string& name, LevelCallback onLevel = {});
    ~SampleBufferAudioWriter();
    SampleBufferAudioWriter(const SampleBufferAudioWriter&) = delete;
    SampleBufferAudioWriter& operator=(const SampleBufferAudioWriter&) = delete;

    const std::filesystem::path& outputURL() const { return outputURL_; }
    int channelCount() const { return channelCount_; }
    const std::string& queueLabel() const { return queue_.label(); }

    // From any thread; returns once the block has been written or dropped. Never fails.
    void append(const platform::AudioBuffer& buffer);

    // Closes the file and tells what it holds. A file that holds no audio is deleted; one whose
    // writing failed part way keeps what was written before the failure. A second call changes
    // nothing and answers the same.
    FinishResult finish();

    // Where the file's audio begins on the host clock, once the first block came; from any
    // thread (the recording's journal notes it while the recording runs).
    std::optional<platform::MediaTime> firstSamplePTS() const;

  private:
    void write(const platform::AudioBuffer& buffer);
    bool openFile();

    const std::filesystem::path outputURL_;
    const int channelCount_;
    LevelCallback onLevel_;
    // Belongs to the thread that appends.
    double lastMeterUpdateUptime_ = 0.0;

    // Everything below changes on queue_ only.
    platform::SerialQueue queue_;
    std::unique_ptr<platform::AudioFileWriter> writer_;
    bool hasStartedSession_ = false;
    bool isStopped_ = false;
    bool writeFailed_ = false;
    std::optional<platform::MediaTime> firstSamplePTS_;
    std::int64_t appendedCount_ = 0;
    std::optional<FinishResult> finishResult_;
    mutable std::mutex startLock_;
    std::optional<platform::MediaTime> publishedStart_;  // guarded by startLock_
};

// Gaps between consecutive blocks shorter than this are taken as clock jitter, not lost audio.
inline constexpr double audioGapTolerance = 0.010;

// The frames of silence that put a block starting at `blockStart` on the clock of a file that
// began at `fileStart` and holds `framesWritten` frames at `rate`; 0 when the block is on time,
// overlaps, or is late by no more than audioGapTolerance.
std::int64_t silenceFramesBefore(const platform::MediaTime& fileStart, std::int64_t framesWritten,
                                 int rate, const platform::MediaTime& blockStart);

// `buffer`'s samples with `channels` channels: mono is copied to every channel, more channels
// are averaged into mono, other counts keep the first channels and fill the rest with silence.
std::vector<float> remixChannels(const platform::AudioBuffer& buffer, int channels);

}  // namespace clipvane
