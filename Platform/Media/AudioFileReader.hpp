#pragma once

#include "Platform/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace clipvane::platform {

enum class AudioFileErrorCode {
    fileNotFound,          // nothing at the path
    unsupportedContainer,  // the file name promises no container we open
    openFailed,            // the container could not be opened or parsed
    noAudioStream,         // the container holds no audio we can decode
    decoderFailed,         // the audio decoder could not be set up
    readFailed,            // reading or decoding failed part way
    seekFailed,            // the container refused to reposition
};

// Why an audio file could not be opened or read. The description is the English sentence of
// the case, followed by the file name or the decoder's message where one is known.
class AudioFileError : public CodedError<AudioFileError, AudioFileErrorCode> {
  public:
    AudioFileError(Code code, std::string detail = {});

    static std::string describe(Code code, const std::string& detail);
};

// Streams an audio file as interleaved 32-bit float PCM at the file's own sample rate and
// channel count. Positions are frames (one sample per channel) from the start of the file.
//
// Only local files are opened, with the container their extension promises (.caf is read as
// CAF and nothing else), so a crafted file name cannot make FFmpeg fetch or probe elsewhere.
// Seeking is exact: the container is asked for an earlier point, then decoding runs forward and
// drops the frames before the target. When the container does not state its length (a CAF
// file whose recorder never finished its header), the length is found by decoding to the end
// once on open.
//
// Not thread-safe; one reader per thread.
class AudioFileReader {
  public:
    // Throws AudioFileError.
    explicit AudioFileReader(const std::filesystem::path& path);
    ~AudioFileReader();
    AudioFileReader(AudioFileReader&&) noexcept;
    AudioFileReader& operator=(AudioFileReader&&) noexcept;
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    int sampleRate() const;
    int channelCount() const;
    // Frames in the file.
    std::int64_t lengthFrames() const;
    // The frame the next read starts at.
    std::int64_t position() const;

    // Moves to a frame; positions past the end leave the reader at the end, negative ones at 0.
    // Throws AudioFileError.
    void seek(std::int64_t frame);

    // Reads up to maxFrames frames into out (room for maxFrames × channelCount floats).
    // Returns the frames written; fewer than asked only at the end of the file, 0 there.
    // Throws AudioFileError.
    std::size_t read(float* out, std::size_t maxFrames);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace clipvane::platform
