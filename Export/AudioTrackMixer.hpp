#pragma once

#include "AudioIntelligence/TimelineTimeMap.hpp"
#include "Platform/Error.hpp"
#include "Platform/Media/AudioBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QLoggingCategory;

namespace clipvane {

// One audio file of the package to mix onto the output.
struct AudioMixTrackInput {
    std::filesystem::path url;
    // Where the file's first sample lies on the source video's time line, in seconds.
    double startOffsetSeconds = 0;
    float gain = 1;

    bool operator==(const AudioMixTrackInput&) const = default;
};

enum class AudioMixErrorCode { unreadableAudioTrack, audioFormatCreationFailed };

// What an AudioMixError is about: the track's file and why it could not be read, or the status
// of the audio format that could not be made.
struct AudioMixErrorDetail {
    std::filesystem::path url;
    std::string reason;
    std::int32_t status = 0;
};

class AudioMixError
    : public platform::CodedError<AudioMixError, AudioMixErrorCode, AudioMixErrorDetail> {
  public:
    static AudioMixError unreadableAudioTrack(const std::filesystem::path& url, std::string detail);
    // The detail is an English sentence used as the localisation key and resolved now.
    static AudioMixError unreadableAudioTrackLocalized(const std::filesystem::path& url,
                                                       std::string_view englishDetail);
    static AudioMixError audioFormatCreationFailed(std::int32_t status);

    const std::filesystem::path& url() const { return detail().url; }
    static std::string describe(Code code, const Detail& detail);

  private:
    using CodedError::CodedError;
};

// The layout of the mixed audio as the writer takes it: linear PCM, 32-bit float, packed,
// interleaved stereo at 48 kHz.
struct AudioFormatDescription {
    double sampleRate = 48000;
    std::uint32_t formatFlags = 9;  // float | packed
    std::uint32_t bytesPerPacket = 8;
    std::uint32_t framesPerPacket = 1;
    std::uint32_t bytesPerFrame = 8;
    std::uint32_t channelsPerFrame = 2;
    std::uint32_t bitsPerChannel = 32;

    bool operator==(const AudioFormatDescription&) const = default;
};

namespace detail {
class StreamingTrackReader;
}

// Mixes the package's audio files onto the output time line chunk by chunk: only the kept
// ranges of the time map, end to end, each cut faded over at most 15 ms, each track at its
// gain, the sum through a soft limiter. Memory stays bounded whatever the recording's length.
// One owner, one thread; it only moves forward.
class StreamingAudioTrackMixer {
  public:
    struct PCMChunk {
        std::int64_t presentationStartFrame = 0;
        std::int64_t frameCount = 0;
        std::vector<float> interleavedSamples;  // 2 × frameCount

        bool operator==(const PCMChunk&) const = default;
    };

    StreamingAudioTrackMixer(std::vector<std::unique_ptr<detail::StreamingTrackReader>> readers,
                             const TimelineTimeMap& timeMap);
    ~StreamingAudioTrackMixer();
    StreamingAudioTrackMixer(const StreamingAudioTrackMixer&) = delete;
    StreamingAudioTrackMixer& operator=(const StreamingAudioTrackMixer&) = delete;

    std::int64_t totalOutputFrames() const { return totalOutputFrames_; }
    std::int64_t currentOutputFrame() const { return currentOutputFrame_; }
    bool isFinished() const { return currentOutputFrame_ >= totalOutputFrames_; }

    // The next chunk of at most maxFrames frames (at least 1), or none when the mix is done.
    // Throws AudioMixError when a file cannot be read.
    std::optional<PCMChunk> nextChunk(std::int64_t maxFrames);
    // Moves the mix to an output frame (clamped to the mix), backwards or forwards; the next
    // chunk starts there. Throws AudioMixError like nextChunk unless failures are tolerated.
    void seek(std::int64_t outputFrame);
    // The gain of the tracks made from input `inputIndex`, clamped to 0…2 (NaN gives 0); safe
    // to call from any thread while another one mixes, and heard from the next chunk on.
    void setTrackGain(std::size_t inputIndex, float gain);
    // With failures tolerated, a track that cannot be read is silenced from then on and its
    // error kept for takeTrackFailures(), instead of failing the whole mix.
    void setToleratesTrackFailures(bool tolerates) { toleratesTrackFailures_ = tolerates; }
    std::vector<AudioMixError> takeTrackFailures();

    // The next chunk wrapped for the writer (presentation time on the 48 kHz output clock), or
    // none when the mix is done or the chunk cannot be wrapped. Throws like nextChunk.
    std::optional<platform::AudioBuffer> makeAudioSampleBuffer(
        std::int64_t maxFrames, const AudioFormatDescription& formatDescription);

  private:
    struct PlannedSlice {
        std::int64_t outStartFrame = 0;
        std::int64_t outEndFrame = 0;
        double sourceStartSeconds = 0;
        std::int64_t effectiveFadeIn = 0;
        std::int64_t effectiveFadeOut = 0;
    };

    std::int64_t totalOutputFrames_ = 1;
    std::int64_t currentOutputFrame_ = 0;
    std::vector<std::unique_ptr<detail::StreamingTrackReader>> readers_;
    std::vector<PlannedSlice> slices_;
    std::size_t activeSliceIndex_ = 0;
    bool didPrepareCurrentSlice_ = false;
    std::vector<float> scratch_;
    bool toleratesTrackFailures_ = false;
    std::vector<AudioMixError> trackFailures_;

    void prepareReaders(const PlannedSlice& slice, std::int64_t atFrame);
    void failTrack(detail::StreamingTrackReader& reader, const AudioMixError& error);
};

namespace AudioTrackMixer {

inline constexpr int outputSampleRate = 48000;
inline constexpr int outputChannelCount = 2;
inline constexpr double cutFadeSeconds = 0.015;

// Diagnostics: "com.clipvane.core.AudioTrackMixer".
const QLoggingCategory& logger();

// A whole mix in memory.
struct MixedPCMBuffer {
    std::vector<float> interleavedSamples;
    std::int64_t frameCount = 0;

    double durationSeconds() const { return static_cast<double>(frameCount) / outputSampleRate; }
    std::optional<platform::AudioBuffer> makeSampleBuffer(
        std::int64_t startFrame, std::int64_t frameCount,
        const AudioFormatDescription& formatDescription) const;

    bool operator==(const MixedPCMBuffer&) const = default;
};

// None when no input is audible (gain at or below 0.0001, or files without a frame). Throws
// AudioMixError for the first track that cannot be opened.
std::unique_ptr<StreamingAudioTrackMixer> makeStreamingMixer(
    const std::vector<AudioMixTrackInput>& inputs, const TimelineTimeMap& timeMap);

// For live playback: every track that opens is kept whatever its gain (a gain raised later is
// heard), a track that cannot be opened is left out and its error listed, and a track that
// fails later is silenced alone. None only when no track opened.
struct LiveMixer {
    std::unique_ptr<StreamingAudioTrackMixer> mixer;
    std::vector<AudioMixError> failures;
};
LiveMixer makeLiveMixer(const std::vector<AudioMixTrackInput>& inputs,
                        const TimelineTimeMap& timeMap);

AudioFormatDescription makeAudioFormatDescription();

// The whole mix at once; none when makeStreamingMixer gives none.
std::optional<MixedPCMBuffer> mixToBuffer(const std::vector<AudioMixTrackInput>& inputs,
                                          const TimelineTimeMap& timeMap);

// The limiter's curve: unchanged up to the knee (clamped to 0.1…0.99), then bent by tanh so
// that nothing reaches 0.9999.
float softLimit(float sample, float knee);

std::optional<platform::AudioBuffer> makeSampleBuffer(
    const std::vector<float>& interleavedSamples, std::int64_t sampleOffset,
    std::int64_t presentationFrame, std::int64_t frameCount,
    const AudioFormatDescription& formatDescription);

}  // namespace AudioTrackMixer

}  // namespace clipvane
