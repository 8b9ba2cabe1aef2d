#include "RecorderEngine/SampleBufferAudioWriter.hpp"

#include "Platform/Media/AudioFileReader.hpp"
#include "RecorderEngine/AudioMeterHelper.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

namespace clipvane {

namespace {

// True when the file opens as CAF audio and holds at least one frame.
bool holdsReadableAudio(const std::filesystem::path& path) {
    try {
        platform::AudioFileReader reader(path);
        return reader.lengthFrames() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::int64_t silenceFramesBefore(const platform::MediaTime& fileStart, std::int64_t framesWritten,
                                 int rate, const platform::MediaTime& blockStart) {
    if (!fileStart.isNumeric() || !blockStart.isNumeric() || rate <= 0) return 0;
    const double expected = fileStart.seconds() + static_cast<double>(framesWritten) / rate;
    const double gap = blockStart.seconds() - expected;
    if (!(gap > audioGapTolerance)) return 0;
    return static_cast<std::int64_t>(std::llround(gap * rate));
}

std::vector<float> remixChannels(const platform::AudioBuffer& buffer, int channels) {
    const int from = std::max(buffer.channelCount, 1);
    const auto frames = static_cast<std::size_t>(buffer.frameCount());
    if (from == channels) {
        return std::vector<float>(
            buffer.samples.begin(),
            buffer.samples.begin() + static_cast<std::ptrdiff_t>(frames) * from);
    }
    std::vector<float> out(frames * static_cast<std::size_t>(channels), 0.0f);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float* in = buffer.samples.data() + frame * static_cast<std::size_t>(from);
        float* target = out.data() + frame * static_cast<std::size_t>(channels);
        if (from == 1) {
            std::fill(target, target + channels, in[0]);
        } else if (channels == 1) {
            float sum = 0.0f;
            for (int c = 0; c < from; ++c) sum += in[c];
            target[0] = sum / static_cast<float>(from);
        } else {
            std::copy(in, in + std::min(from, channels), target);
        }
    }
    return out;
}

SampleBufferAudioWriter::SampleBufferAudioWriter(std::filesystem::path outputURL, int channelCount,
                                                 const std::string& name, LevelCallback onLevel)
    : outputURL_(std::move(outputURL)),
      channelCount_(std::max(channelCount, 1)),
      onLevel_(std::move(onLevel)),
      queue_("com.clipvane.audio-writer." + name) {}

SampleBufferAudioWriter::~SampleBufferAudioWriter() {
    // Blocks still queued finish before the file is closed by the writer's own destructor.
    queue_.sync([] {});
}

void SampleBufferAudioWriter::append(const platform::AudioBuffer& buffer) {
    if (buffer.frameCount() <= 0 || buffer.sampleRate <= 0 ||
        !buffer.presentationTime.isNumeric()) {
        return;
    }
    if (onLevel_) {
        const double now = AudioMeterHelper::uptimeSeconds();
        if (now - lastMeterUpdateUptime_ >= 0.05) {
            lastMeterUpdateUptime_ = now;
            if (const auto level = AudioMeterHelper::sampleBufferLevel(buffer)) onLevel_(*level);
        }
    }
    queue_.sync([this, &buffer] { write(buffer); });
}

bool SampleBufferAudioWriter::openFile() {
    std::error_code ignored;
    std::filesystem::remove(outputURL_, ignored);
    try {
        writer_ = std::make_unique<platform::AudioFileWriter>(
            outputURL_, platform::AudioFileSettings{sampleRate, channelCount_});
        return true;
    } catch (const std::exception&) {
        writer_.reset();
        return false;
    }
}

void SampleBufferAudioWriter::write(const platform::AudioBuffer& buffer) {
    if (isStopped_ || writeFailed_) return;
    if (!writer_ && !openFile()) return;  // the next block tries again from the start
    if (buffer.sampleRate != sampleRate)
        return;  // the capture is asked for 48 kHz; never resampled here
    if (!hasStartedSession_) {
        firstSamplePTS_ = buffer.presentationTime;
        hasStartedSession_ = true;
        std::lock_guard guard(startLock_);
        publishedStart_ = firstSamplePTS_;
    }
    try {
        const std::int64_t silence = silenceFramesBefore(*firstSamplePTS_, writer_->framesWritten(),
                                                         sampleRate, buffer.presentationTime);
        if (silence > 0) writer_->appendSilence(silence);
        const std::vector<float> samples = remixChannels(buffer, channelCount_);
        writer_->append(samples.data(), static_cast<std::int64_t>(samples.size()) / channelCount_);
        ++appendedCount_;
    } catch (const std::exception&) {
        // The file keeps what was written so far; later blocks are dropped.
        writeFailed_ = true;
    }
}

std::optional<platform::MediaTime> SampleBufferAudioWriter::firstSamplePTS() const {
    std::lock_guard guard(startLock_);
    return publishedStart_;
}

SampleBufferAudioWriter::FinishResult SampleBufferAudioWriter::finish() {
    std::unique_ptr<platform::AudioFileWriter> writer;
    std::optional<platform::MediaTime> first;
    std::int64_t count = 0;
    bool failed = false;
    std::optional<FinishResult> earlier;
    queue_.sync([&] {
        earlier = finishResult_;
        isStopped_ = true;
        writer = std::move(writer_);
        first = firstSamplePTS_;
        count = appendedCount_;
        failed = writeFailed_;
    });
    if (earlier) return *earlier;

    FinishResult result;
    if (writer && count > 0) {
        try {
            writer->finish();
        } catch (const std::exception&) {
            failed = true;
        }
        writer.reset();
        const bool keep = !failed || holdsReadableAudio(outputURL_);
        if (!keep) {
            std::error_code ignored;
            std::filesystem::remove(outputURL_, ignored);
        }
        result = FinishResult{keep, first, count};
    } else {
        writer.reset();
        std::error_code ignored;
        std::filesystem::remove(outputURL_, ignored);
        result = FinishResult{false, std::nullopt, 0};
    }
    queue_.sync([&] { finishResult_ = result; });
    return result;
}

}  // namespace clipvane
