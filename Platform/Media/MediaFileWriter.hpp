#pragma once

#include "Platform/Media/VideoFrame.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace clipvane::platform {

enum class MediaTrack { video, audio };

// The writer an export feeds: one video track at constant frame rate and an optional stereo
// 48 kHz float audio track. Each track says when it can take more data; the caller polls and
// feeds whichever is ready, marks each track finished, then finishes the file. Mp4Writer is the
// real one; tests may supply their own.
class MediaFileWriter {
  public:
    enum class Status { writing, completed, failed, cancelled };

    virtual ~MediaFileWriter() = default;

    virtual Status status() const = 0;
    // The failure's description; empty unless the status is `failed`.
    virtual std::string errorMessage() const = 0;
    virtual bool hasAudioTrack() const = 0;

    // Frames drawn from here go to appendVideoFrame without a copy; their size is the video
    // track's.
    virtual VideoFramePool& pixelBufferPool() = 0;

    // False once the track is finished, when the writer is not writing, or while the track's
    // queue is full.
    virtual bool isReadyForMoreMediaData(MediaTrack track) const = 0;
    // Frame `frameIndex` of the track (presentation time frameIndex / fps); indexes must rise.
    // Throws MediaError (invalidArgument, notWriting, writeFailed).
    virtual void appendVideoFrame(VideoFrame&& frame, std::int64_t frameIndex) = 0;
    // Interleaved stereo frames at 48 kHz, following the audio already appended. Throws
    // MediaError (notWriting without an audio track or after it finished, writeFailed).
    virtual void appendAudio(const float* interleavedStereo, std::int64_t frameCount) = 0;
    virtual void markAsFinished(MediaTrack track) = 0;

    // Waits for the queued media, flushes the encoders and completes the file. Throws
    // MediaError::writeFailed (status `failed`), or notWriting after cancel. A second call after
    // a completed file does nothing.
    virtual void finish() = 0;
    // Stops at once and closes the file as it stands; the caller removes it.
    virtual void cancel() = 0;
};

}  // namespace clipvane::platform
