#pragma once

#include "Platform/Audio/PulseCapture.hpp"
#include "Platform/Error.hpp"
#include "Platform/Media/AudioBuffer.hpp"
#include "Platform/Media/AudioFileWriter.hpp"
#include "Platform/Media/MediaTime.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace clipvane {

// The microphone recorder's own failure, in the domain "com.clipvane.audio".
enum class MicrophoneRecorderErrorCode { noUsableInputFormat = -1 };

class MicrophoneRecorderError
    : public platform::CodedError<MicrophoneRecorderError, MicrophoneRecorderErrorCode> {
  public:
    static constexpr const char* domain = "com.clipvane.audio";

    using CodedError::CodedError;
    // One sentence for the one case; the detail is not part of it.
    static std::string describe(Code code, const std::string& detail);
};

// Records a PulseAudio source (the chosen microphone, or the server's default input) straight
// into a Core Audio Format file in the source's own sample rate and channel count, as 32-bit
// floats. Its time zero is the host time at which the first block was captured: the handling
// time back-dated by the block's length and the sound server's latency.
class FallbackMicrophoneRecorder {
  public:
    struct FinishResult {
        bool didWriteAudio = false;
        std::optional<platform::MediaTime> firstSamplePTS;

        bool operator==(const FinishResult&) const = default;
    };
    using LevelCallback = std::function<void(float)>;

    // `sourceName` empty records the server's default input. Nothing starts here.
    FallbackMicrophoneRecorder(std::filesystem::path outputURL, LevelCallback onLevel = {},
                               std::string sourceName = {});
    ~FallbackMicrophoneRecorder();
    FallbackMicrophoneRecorder(const FallbackMicrophoneRecorder&) = delete;
    FallbackMicrophoneRecorder& operator=(const FallbackMicrophoneRecorder&) = delete;

    // Opens the file and starts recording. Throws MicrophoneRecorderError when there is no
    // usable input, the media layer's error when the file cannot be created, and the sound
    // server's error when the stream cannot start (clean up with stop then).
    void start();
    // Ends the recording and closes the file, deleting it when nothing was written. Safe to
    // call more than once and without a start.
    FinishResult stop();

    const std::filesystem::path& outputURL() const { return outputURL_; }
    // When the file's audio begins on the host clock, once the first block came; from any
    // thread (the recording's journal notes it while the recording runs).
    std::optional<platform::MediaTime> firstSamplePTS() const;

    // The level of channel 0 from about 128 frames spread over the block; none without samples.
    static std::optional<float> channelZeroLevel(const platform::AudioBuffer& buffer);

    // Runs a captured block through the recorder as the capture would.
    void handleBuffer(platform::AudioBuffer&& buffer);

  private:
    struct State {
        std::unique_ptr<platform::PulseCapture> capture;
        std::unique_ptr<platform::AudioFileWriter> audioFile;
        std::optional<platform::MediaTime> firstSamplePTS;
        bool didWriteFrames = false;
        bool writeFailed = false;
        double lastMeterUptime = 0.0;
    };

    const std::filesystem::path outputURL_;
    LevelCallback onLevel_;
    const std::string sourceName_;
    mutable std::mutex lock_;
    State state_;
};

}  // namespace clipvane
