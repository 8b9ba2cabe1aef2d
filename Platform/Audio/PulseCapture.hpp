#pragma once

#include "Platform/Error.hpp"
#include "Platform/Media/AudioBuffer.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace clipvane::platform {

enum class PulseCaptureErrorCode {
    serverUnavailable,  // no PulseAudio server answered, or none within the answer limit
    sourceNotFound,     // the named source (or the default sink's monitor) does not exist
    unusableFormat,     // the source reports no sample rate or no channels
    streamFailed,       // the record stream could not be set up
};

class PulseCaptureError : public CodedError<PulseCaptureError, PulseCaptureErrorCode> {
  public:
    using CodedError::CodedError;
    // The case's sentence, followed by ": " and the detail when there is one.
    static std::string describe(Code code, const std::string& detail);
};

// Records one PulseAudio source on a threaded main loop of its own and hands every block to a
// handler on that loop's thread: interleaved float samples whose presentation time is the host
// time (CLOCK_MONOTONIC, nanosecond timescale) at which the block's first frame was captured.
class PulseCapture {
  public:
    // Well within the two seconds in which a recording's start must end, and far above what a
    // local server takes even on a busy machine (milliseconds).
    static constexpr std::chrono::milliseconds defaultAnswerLimit{1500};

    struct Options {
        // The source to record; empty means the server's default source.
        std::string sourceName;
        // Record the monitor of the server's default sink (what the computer plays) instead.
        bool monitorOfDefaultSink = false;
        // 0 keeps the source's own channel count or sample rate.
        int channelCount = 0;
        int sampleRate = 0;
        // The block size asked of the server.
        std::size_t framesPerBuffer = 1024;
        std::string streamName = "Clipvane recording";
        // How long the server may take, from the connection to a running stream. A server
        // that takes connections but never answers would otherwise hold the caller for the
        // library's own limit of half a minute.
        std::chrono::milliseconds answerLimit = defaultAnswerLimit;
    };

    using BufferHandler = std::function<void(AudioBuffer&&)>;
    // Called at most once, when the stream or the server connection breaks while recording.
    using FailureHandler = std::function<void(const std::string& message)>;

    // Connects, resolves the source and starts recording, within the answer limit; throws
    // PulseCaptureError (serverUnavailable with the detail "Timeout" past the limit). Never
    // starts a server of its own.
    PulseCapture(Options options, BufferHandler onBuffer, FailureHandler onFailure = {});
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // Ends the stream and the main loop's thread; once it returns no handler runs again.
    // Must not be called from inside a handler.
    void stop();

    // What the failure handler was told, once the stream or the connection broke; none while
    // it records. Must not be called from inside a handler.
    std::optional<std::string> failure() const;

    const std::string& sourceName() const;
    int channelCount() const;
    int sampleRate() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace clipvane::platform
