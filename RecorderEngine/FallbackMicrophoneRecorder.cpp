#include "RecorderEngine/FallbackMicrophoneRecorder.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "RecorderEngine/AudioMeterHelper.hpp"
#include "RecorderEngine/SampleBufferAudioWriter.hpp"

#include <chrono>
#include <cmath>
#include <system_error>

namespace clipvane {

std::string MicrophoneRecorderError::describe(Code, const std::string&) {
    return CoreL10n::localized("No usable microphone input format was found.");
}

FallbackMicrophoneRecorder::FallbackMicrophoneRecorder(std::filesystem::path outputURL,
                                                       LevelCallback onLevel,
                                                       std::string sourceName)
    : outputURL_(std::move(outputURL)),
      onLevel_(std::move(onLevel)),
      sourceName_(std::move(sourceName)) {}

FallbackMicrophoneRecorder::~FallbackMicrophoneRecorder() {
    // The capture calls into this object; it must be gone before the object is.
    std::unique_ptr<platform::PulseCapture> capture;
    {
        std::lock_guard guard(lock_);
        capture = std::move(state_.capture);
    }
    capture.reset();
}

std::optional<float> FallbackMicrophoneRecorder::channelZeroLevel(
    const platform::AudioBuffer& buffer) {
    const std::int64_t frames = buffer.frameCount();
    if (frames <= 0) return std::nullopt;
    const std::int64_t stride = frames > 127 ? frames / 128 : 1;
    double sum = 0.0;
    std::int64_t count = 0;
    for (std::int64_t frame = 0; frame < frames; frame += stride) {
        const double sample = buffer.samples[static_cast<std::size_t>(frame * buffer.channelCount)];
        sum += sample * sample;
        ++count;
    }
    return AudioMeterHelper::normalizedLevel(static_cast<float>(std::sqrt(sum / count)));
}

void FallbackMicrophoneRecorder::start() {
    platform::PulseCapture::Options options;
    options.sourceName = sourceName_;
    // About 43 ms at 48 kHz, the block size the meter and the file are tuned for.
    options.framesPerBuffer = 2048;
    options.streamName = "Clipvane microphone";
    std::unique_ptr<platform::PulseCapture> capture;
    try {
        capture = std::make_unique<platform::PulseCapture>(
            options, [this](platform::AudioBuffer&& buffer) { handleBuffer(std::move(buffer)); });
    } catch (const platform::PulseCaptureError& error) {
        if (error.code() == platform::PulseCaptureError::Code::streamFailed) throw;
        throw MicrophoneRecorderError(MicrophoneRecorderError::Code::noUsableInputFormat,
                                      error.what());
    }

    std::error_code ignored;
    std::filesystem::remove(outputURL_, ignored);
    // Throws the media layer's error when the file cannot be created; the capture goes with it.
    auto file = std::make_unique<platform::AudioFileWriter>(
        outputURL_, platform::AudioFileSettings{capture->sampleRate(), capture->channelCount()});

    std::lock_guard guard(lock_);
    state_.capture = std::move(capture);
    state_.audioFile = std::move(file);
    state_.firstSamplePTS.reset();
    state_.didWriteFrames = false;
    state_.writeFailed = false;
}

void FallbackMicrophoneRecorder::handleBuffer(platform::AudioBuffer&& buffer) {
    if (buffer.frameCount() == 0) return;
    const std::optional<float> level = channelZeroLevel(buffer);
    bool meterTick = false;
    {
        std::lock_guard guard(lock_);
        if (!state_.audioFile) return;  // blocks from before the file opened or after stop
        if (!state_.firstSamplePTS) state_.firstSamplePTS = buffer.presentationTime;
        if (!state_.writeFailed) {
            try {
                platform::AudioFileWriter& file = *state_.audioFile;
                const std::int64_t silence =
                    silenceFramesBefore(*state_.firstSamplePTS, file.framesWritten(),
                                        file.settings().sampleRate, buffer.presentationTime);
                if (silence > 0) file.appendSilence(silence);
                file.append(buffer);
                state_.didWriteFrames = true;
            } catch (const std::exception&) {
                // A full disk: the file keeps what was written so far, on the recording's
                // clock. Later blocks are dropped, since a block written after a lost one would
                // put the rest of the sound early.
                state_.writeFailed = true;
            }
        }
        const double now = AudioMeterHelper::uptimeSeconds();
        if (now - state_.lastMeterUptime >= 0.05) {
            state_.lastMeterUptime = now;
            meterTick = true;
        }
    }
    if (meterTick && level && onLevel_) onLevel_(*level);
}

std::optional<platform::MediaTime> FallbackMicrophoneRecorder::firstSamplePTS() const {
    std::lock_guard guard(lock_);
    return state_.firstSamplePTS;
}

FallbackMicrophoneRecorder::FinishResult FallbackMicrophoneRecorder::stop() {
    std::unique_ptr<platform::PulseCapture> capture;
    {
        std::lock_guard guard(lock_);
        capture = std::move(state_.capture);
    }
    // Ends the stream and waits for its thread, so no block is written after this.
    capture.reset();

    std::unique_ptr<platform::AudioFileWriter> file;
    FinishResult result;
    {
        std::lock_guard guard(lock_);
        file = std::move(state_.audioFile);
        result = FinishResult{state_.didWriteFrames, state_.firstSamplePTS};
    }
    if (file) {
        try {
            file->finish();
        } catch (const std::exception&) {
            // What was written stays readable up to the failure.
        }
        file.reset();
    }
    if (!result.didWriteAudio) {
        std::error_code ignored;
        std::filesystem::remove(outputURL_, ignored);
    }
    return result;
}

}  // namespace clipvane
