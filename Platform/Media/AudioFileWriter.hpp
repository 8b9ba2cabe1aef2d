#pragma once

#include "Platform/Media/AudioBuffer.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace clipvane::platform {

struct AudioFileSettings {
    int sampleRate = 48000;  // 1,000…384,000
    int channelCount = 1;    // 1…8

    bool operator==(const AudioFileSettings&) const = default;
};

// Writes a Core Audio Format file ("*.caf") of 32-bit float little-endian interleaved PCM at
// the settings' rate and channel count. The file has no time stamps: appended audio lies end to
// end, so the caller fills gaps with silence itself. Not thread-safe; one caller at a time.
class AudioFileWriter {
  public:
    // Creates (or truncates) the file and writes its header. Throws MediaError:
    // invalidArgument, unsupportedContainer (a name not ending in .caf), writeFailed.
    AudioFileWriter(std::filesystem::path path, AudioFileSettings settings);
    // Closes an unfinished file as finish() would, ignoring errors.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    const std::filesystem::path& path() const;
    const AudioFileSettings& settings() const;

    // Appends `frameCount` interleaved frames (frameCount × channelCount floats). Throws
    // MediaError::writeFailed (the file keeps what was written before) or notWriting after
    // finish.
    void append(const float* interleaved, std::int64_t frameCount);
    // Appends a buffer whose rate and channel count equal the file's; others throw
    // MediaError::invalidArgument (this writer does not convert).
    void append(const AudioBuffer& buffer);
    // Appends `frameCount` frames of digital silence.
    void appendSilence(std::int64_t frameCount);

    std::int64_t framesWritten() const;

    // Completes the file's header and closes it. Throws MediaError::writeFailed; the file is
    // closed either way. A second call does nothing.
    void finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace clipvane::platform
