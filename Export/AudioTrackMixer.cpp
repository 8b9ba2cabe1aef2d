#include "Export/AudioTrackMixer.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "Platform/Log/Log.hpp"
#include "Platform/Media/AudioFileReader.hpp"
#include "Platform/Media/MediaTime.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <system_error>
#include <utility>

namespace clipvane {

namespace {

constexpr std::int64_t readCapacity = 8192;
constexpr std::size_t compactThreshold = 32768;
constexpr std::int64_t cutFadeFrames = 720;
constexpr float limiterKnee = 0.92f;
constexpr double limiterCeiling = 0.9999;
// Times from a project file become frame counts here; beyond this many seconds (about 300
// years at 48 kHz, far from the 64-bit limit) they are clamped instead of overflowing.
constexpr double maxSeconds = 1e10;

// Seconds to 48 kHz frames, halves away from zero; NaN counts as 0 and huge values are clamped.
std::int64_t framesFromSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    seconds = std::clamp(seconds, -maxSeconds, maxSeconds);
    return std::llround(seconds * AudioTrackMixer::outputSampleRate);
}

struct SwrDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

// A converter to 48 kHz interleaved stereo float. A mono file goes to both channels at full
// level: FFmpeg's default would lower it by 3 dB.
SwrPtr makeConverter(int sourceRate, int sourceChannels) {
    AVChannelLayout in{};
    AVChannelLayout out{};
    av_channel_layout_default(&in, sourceChannels);
    av_channel_layout_default(&out, AudioTrackMixer::outputChannelCount);
    SwrContext* raw = nullptr;
    const int status =
        swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLT, AudioTrackMixer::outputSampleRate, &in,
                            AV_SAMPLE_FMT_FLT, sourceRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    SwrPtr converter(raw);
    if (status < 0 || !converter) return nullptr;
    if (sourceChannels == 1) {
        const double unity[2] = {1.0, 1.0};
        if (swr_set_matrix(converter.get(), unity, 1) < 0) return nullptr;
    }
    if (swr_init(converter.get()) < 0) return nullptr;
    return converter;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Errors

AudioMixError AudioMixError::unreadableAudioTrack(const std::filesystem::path& url,
                                                  std::string detail) {
    return AudioMixError(Code::unreadableAudioTrack, {url, std::move(detail)});
}

AudioMixError AudioMixError::unreadableAudioTrackLocalized(const std::filesystem::path& url,
                                                           std::string_view englishDetail) {
    return unreadableAudioTrack(url, CoreL10n::localized(englishDetail));
}

AudioMixError AudioMixError::audioFormatCreationFailed(std::int32_t status) {
    return AudioMixError(Code::audioFormatCreationFailed, {{}, {}, status});
}

std::string AudioMixError::describe(Code code, const Detail& detail) {
    switch (code) {
        case Code::unreadableAudioTrack:
            return CoreL10n::localized("The audio track could not be read (%@): %@",
                                       {detail.url.filename().string(), detail.reason});
        case Code::audioFormatCreationFailed:
            return CoreL10n::localized("Could not create the audio format description (status %@)",
                                       {std::to_string(detail.status)});
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// One open track

namespace detail {

class StreamingTrackReader {
  public:
    StreamingTrackReader(const AudioMixTrackInput& input, platform::AudioFileReader file)
        : url(input.url),
          startOffsetSeconds(input.startOffsetSeconds),
          gain(input.gain),
          file_(std::move(file)),
          sourceRate_(file_.sampleRate()),
          sourceChannels_(file_.channelCount()) {
        converter_ = makeConverter(sourceRate_, sourceChannels_);
        if (!converter_) {
            throw AudioMixError::unreadableAudioTrackLocalized(
                url, "could not create the audio resampler");
        }
        try {
            inBuffer_.resize(static_cast<std::size_t>(readCapacity * sourceChannels_));
            outBuffer_.resize(static_cast<std::size_t>(
                2 * AudioTrackMixer::outputChannelCount *
                (readCapacity * AudioTrackMixer::outputSampleRate / sourceRate_ + 64)));
        } catch (const std::bad_alloc&) {
            throw AudioMixError::unreadableAudioTrackLocalized(
                url, "could not allocate the audio decode buffer");
        }
    }

    // Positions the reader so that its next frame is output frame `frame` of a track that
    // starts at 0; frames before the file's first sample are owed as silence.
    void seek(std::int64_t frame) {
        pending_.clear();
        head_ = 0;
        converter_ = makeConverter(sourceRate_, sourceChannels_);
        if (!converter_) {
            throw AudioMixError::unreadableAudioTrackLocalized(
                url, "could not create the audio resampler");
        }
        const std::int64_t length = file_.lengthFrames();
        try {
            if (frame < 0) {
                leadingSilenceFramesRemaining = -frame;
                file_.seek(0);
                reachedEOF_ = length < 1;
                return;
            }
            leadingSilenceFramesRemaining = 0;
            const double ratio =
                static_cast<double>(sourceRate_) / AudioTrackMixer::outputSampleRate;
            const double sourceFrame = std::round(static_cast<double>(frame) * ratio);
            if (sourceFrame < static_cast<double>(length)) {
                file_.seek(std::max<std::int64_t>(static_cast<std::int64_t>(sourceFrame), 0));
                reachedEOF_ = false;
            } else {
                file_.seek(length);
                reachedEOF_ = true;
            }
        } catch (const platform::AudioFileError& error) {
            throw AudioMixError::unreadableAudioTrack(url, error.description());
        }
    }

    // Converts until `frames` frames wait in the queue or the file is exhausted; returns the
    // frames available.
    std::int64_t fill(std::int64_t frames) {
        const auto wanted = static_cast<std::size_t>(2 * frames);
        while (pending_.size() - head_ < wanted && !reachedEOF_) {
            const std::int64_t remaining = file_.lengthFrames() - file_.position();
            std::size_t got = 0;
            if (remaining >= 1) {
                const auto count = static_cast<std::size_t>(std::min(remaining, readCapacity));
                try {
                    got = file_.read(inBuffer_.data(), count);
                } catch (const platform::AudioFileError& error) {
                    reachedEOF_ = true;
                    throw AudioMixError::unreadableAudioTrack(url, error.description());
                }
            }
            if (got == 0) {
                // End of input: drain what the resampler still holds.
                reachedEOF_ = true;
                convert(nullptr, 0);
                break;
            }
            const auto* input = reinterpret_cast<const std::uint8_t*>(inBuffer_.data());
            convert(input, static_cast<int>(got));
        }
        return static_cast<std::int64_t>((pending_.size() - head_) / 2);
    }

    // Copies up to `frames` queued frames to `out` and returns how many it copied.
    std::int64_t take(float* out, std::int64_t frames) {
        const std::int64_t available = static_cast<std::int64_t>((pending_.size() - head_) / 2);
        const std::int64_t count = std::min(available, frames);
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(head_), 2 * count, out);
        head_ += static_cast<std::size_t>(2 * count);
        if (head_ >= pending_.size()) {
            pending_.clear();
            head_ = 0;
        } else if (head_ >= compactThreshold) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        return count;
    }

    std::filesystem::path url;
    double startOffsetSeconds = 0;
    // Written by the owner of a live mix from any thread, read by the mixing thread.
    std::atomic<float> gain = 1;
    std::size_t inputIndex = 0;
    // Silenced after a read failure in a mix that tolerates failures.
    bool failed = false;
    std::int64_t leadingSilenceFramesRemaining = 0;

  private:
    void convert(const std::uint8_t* input, int frames) {
        std::uint8_t* output = reinterpret_cast<std::uint8_t*>(outBuffer_.data());
        const int capacity =
            static_cast<int>(outBuffer_.size() / AudioTrackMixer::outputChannelCount);
        while (true) {
            const int produced = swr_convert(converter_.get(), &output, capacity,
                                             input != nullptr ? &input : nullptr, frames);
            if (produced < 0) {
                reachedEOF_ = true;
                throw AudioMixError::unreadableAudioTrackLocalized(url, "audio resampling failed");
            }
            pending_.insert(pending_.end(), outBuffer_.begin(),
                            outBuffer_.begin() + 2 * static_cast<std::ptrdiff_t>(produced));
            // Input goes in once; a full output buffer means more may wait inside.
            input = nullptr;
            frames = 0;
            if (produced < capacity) break;
        }
    }

    platform::AudioFileReader file_;
    int sourceRate_;
    int sourceChannels_;
    SwrPtr converter_;
    std::vector<float> inBuffer_;
    std::vector<float> outBuffer_;
    std::vector<float> pending_;
    std::size_t head_ = 0;
    bool reachedEOF_ = false;
};

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// The mixer

StreamingAudioTrackMixer::StreamingAudioTrackMixer(
    std::vector<std::unique_ptr<detail::StreamingTrackReader>> readers,
    const TimelineTimeMap& timeMap)
    : readers_(std::move(readers)) {
    totalOutputFrames_ = std::max<std::int64_t>(framesFromSeconds(timeMap.outputDuration), 1);
    const std::size_t count = timeMap.keptRanges.size();
    std::int64_t previousEnd = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const KeptTimeRange& range = timeMap.keptRanges[i];
        const std::int64_t start =
            std::max({std::min(framesFromSeconds(range.outputStart), totalOutputFrames_),
                      previousEnd, std::int64_t{0}});
        const std::int64_t end =
            std::max(std::min(framesFromSeconds(range.outputEnd), totalOutputFrames_), start);
        if (end <= start) continue;
        const std::int64_t fade = std::min(cutFadeFrames, (end - start) / 2);
        slices_.push_back(PlannedSlice{
            .outStartFrame = start,
            .outEndFrame = end,
            .sourceStartSeconds = range.sourceStart,
            .effectiveFadeIn = i > 0 ? fade : 0,
            .effectiveFadeOut = i + 1 < count ? fade : 0,
        });
        previousEnd = end;
    }
}

StreamingAudioTrackMixer::~StreamingAudioTrackMixer() = default;

std::optional<StreamingAudioTrackMixer::PCMChunk> StreamingAudioTrackMixer::nextChunk(
    std::int64_t maxFrames) {
    if (currentOutputFrame_ >= totalOutputFrames_) return std::nullopt;
    const std::int64_t count =
        std::min(std::max<std::int64_t>(maxFrames, 1), totalOutputFrames_ - currentOutputFrame_);
    const std::int64_t chunkStart = currentOutputFrame_;
    const std::int64_t chunkEnd = chunkStart + count;
    std::vector<float> mix(static_cast<std::size_t>(2 * count), 0.0f);

    while (activeSliceIndex_ < slices_.size()) {
        const PlannedSlice& slice = slices_[activeSliceIndex_];
        if (slice.outEndFrame <= chunkStart) {
            ++activeSliceIndex_;
            didPrepareCurrentSlice_ = false;
            continue;
        }
        if (slice.outStartFrame >= chunkEnd) break;
        const std::int64_t a = std::max(slice.outStartFrame, chunkStart);
        if (!didPrepareCurrentSlice_) {
            prepareReaders(slice, a);
            didPrepareCurrentSlice_ = true;
        }
        const std::int64_t b = std::min(slice.outEndFrame, chunkEnd);
        const std::int64_t len = b - a;
        if (len > 0) {
            const std::int64_t sliceLength = slice.outEndFrame - slice.outStartFrame;
            for (auto& reader : readers_) {
                if (reader->failed) continue;
                scratch_.assign(static_cast<std::size_t>(2 * len), 0.0f);
                const std::int64_t silence = std::min(reader->leadingSilenceFramesRemaining, len);
                reader->leadingSilenceFramesRemaining -= silence;
                if (silence < len) {
                    try {
                        reader->fill(len - silence);
                    } catch (const AudioMixError& error) {
                        if (!toleratesTrackFailures_) throw;
                        failTrack(*reader, error);
                        continue;
                    }
                    reader->take(scratch_.data() + 2 * silence, len - silence);
                }
                const float gain = reader->gain.load(std::memory_order_relaxed);
                for (std::int64_t j = 0; j < len; ++j) {
                    const std::int64_t n = (a - slice.outStartFrame) + j;
                    double weight = 1.0;
                    if (slice.effectiveFadeIn > 0 && n < slice.effectiveFadeIn) {
                        weight = 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(n) /
                                                       static_cast<double>(slice.effectiveFadeIn)));
                    }
                    if (slice.effectiveFadeOut > 0 && n >= sliceLength - slice.effectiveFadeOut) {
                        weight *=
                            0.5 * (1.0 - std::cos(std::numbers::pi *
                                                  static_cast<double>(sliceLength - 1 - n) /
                                                  static_cast<double>(slice.effectiveFadeOut)));
                    }
                    const float w = static_cast<float>(weight);
                    const auto at = static_cast<std::size_t>(2 * (a - chunkStart + j));
                    const auto from = static_cast<std::size_t>(2 * j);
                    mix[at] += scratch_[from] * (w * gain);
                    mix[at + 1] += scratch_[from + 1] * (w * gain);
                }
            }
        }
        if (chunkEnd < slice.outEndFrame) break;
        ++activeSliceIndex_;
        didPrepareCurrentSlice_ = false;
    }

    const double width = limiterCeiling - static_cast<double>(limiterKnee);
    for (float& sample : mix) {
        const double magnitude = std::fabs(static_cast<double>(sample));
        if (magnitude > static_cast<double>(limiterKnee)) {
            const double bent = static_cast<double>(limiterKnee) +
                                width * std::tanh((magnitude - limiterKnee) / width);
            sample = static_cast<float>(std::copysign(bent, static_cast<double>(sample)));
        }
    }
    currentOutputFrame_ = chunkEnd;
    return PCMChunk{chunkStart, count, std::move(mix)};
}

void StreamingAudioTrackMixer::prepareReaders(const PlannedSlice& slice, std::int64_t atFrame) {
    for (auto& reader : readers_) {
        if (reader->failed) continue;
        try {
            reader->seek(framesFromSeconds(slice.sourceStartSeconds - reader->startOffsetSeconds) +
                         (atFrame - slice.outStartFrame));
        } catch (const AudioMixError& error) {
            if (!toleratesTrackFailures_) throw;
            failTrack(*reader, error);
        }
    }
}

void StreamingAudioTrackMixer::failTrack(detail::StreamingTrackReader& reader,
                                         const AudioMixError& error) {
    reader.failed = true;
    qCWarning(AudioTrackMixer::logger(), "Silencing audio track %s: %s",
              reader.url.filename().string().c_str(), error.description().c_str());
    trackFailures_.push_back(error);
}

std::vector<AudioMixError> StreamingAudioTrackMixer::takeTrackFailures() {
    return std::exchange(trackFailures_, {});
}

void StreamingAudioTrackMixer::seek(std::int64_t outputFrame) {
    currentOutputFrame_ = std::clamp<std::int64_t>(outputFrame, 0, totalOutputFrames_);
    activeSliceIndex_ = 0;
    while (activeSliceIndex_ < slices_.size() &&
           slices_[activeSliceIndex_].outEndFrame <= currentOutputFrame_) {
        ++activeSliceIndex_;
    }
    // The readers are moved to the new place when the next chunk reaches its slice.
    didPrepareCurrentSlice_ = false;
}

void StreamingAudioTrackMixer::setTrackGain(std::size_t inputIndex, float gain) {
    const float clamped = std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, 2.0f);
    for (auto& reader : readers_) {
        if (reader->inputIndex == inputIndex)
            reader->gain.store(clamped, std::memory_order_relaxed);
    }
}

std::optional<platform::AudioBuffer> StreamingAudioTrackMixer::makeAudioSampleBuffer(
    std::int64_t maxFrames, const AudioFormatDescription& formatDescription) {
    auto chunk = nextChunk(maxFrames);
    if (!chunk) return std::nullopt;
    if (chunk->frameCount < 1 ||
        static_cast<std::int64_t>(chunk->interleavedSamples.size()) < 2 * chunk->frameCount) {
        return std::nullopt;
    }
    return AudioTrackMixer::makeSampleBuffer(chunk->interleavedSamples, 0,
                                             chunk->presentationStartFrame, chunk->frameCount,
                                             formatDescription);
}

// ---------------------------------------------------------------------------------------------
// The namespace

namespace AudioTrackMixer {

const QLoggingCategory& logger() {
    return platform::logCategory("AudioTrackMixer");
}

std::unique_ptr<StreamingAudioTrackMixer> makeStreamingMixer(
    const std::vector<AudioMixTrackInput>& inputs, const TimelineTimeMap& timeMap) {
    std::vector<std::unique_ptr<detail::StreamingTrackReader>> readers;
    for (const AudioMixTrackInput& input : inputs) {
        if (!(input.gain > 0.0001f)) continue;
        std::error_code error;
        if (!std::filesystem::exists(input.url, error)) {
            qCCritical(logger(), "Audio track missing at %s", input.url.string().c_str());
            throw AudioMixError::unreadableAudioTrackLocalized(input.url,
                                                               "the file does not exist");
        }
        const std::string name = input.url.filename().string();
        try {
            platform::AudioFileReader file(input.url);
            if (file.lengthFrames() < 1) continue;
            if (!(file.sampleRate() > 0)) {
                throw AudioMixError::unreadableAudioTrackLocalized(
                    input.url, "the audio sample rate is invalid");
            }
            readers.push_back(
                std::make_unique<detail::StreamingTrackReader>(input, std::move(file)));
        } catch (const AudioMixError& failure) {
            qCCritical(logger(), "Failed opening audio track %s: %s", name.c_str(),
                       failure.description().c_str());
            throw;
        } catch (const platform::AudioFileError& failure) {
            qCCritical(logger(), "Failed opening audio track %s: %s", name.c_str(),
                       failure.description().c_str());
            throw AudioMixError::unreadableAudioTrack(input.url, failure.description());
        }
    }
    if (readers.empty()) return nullptr;
    return std::make_unique<StreamingAudioTrackMixer>(std::move(readers), timeMap);
}

LiveMixer makeLiveMixer(const std::vector<AudioMixTrackInput>& inputs,
                        const TimelineTimeMap& timeMap) {
    LiveMixer result;
    std::vector<std::unique_ptr<detail::StreamingTrackReader>> readers;
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        AudioMixTrackInput input = inputs[index];
        input.gain = std::isnan(input.gain) ? 0.0f : std::clamp(input.gain, 0.0f, 2.0f);
        try {
            std::error_code error;
            if (!std::filesystem::exists(input.url, error)) {
                throw AudioMixError::unreadableAudioTrackLocalized(input.url,
                                                                   "the file does not exist");
            }
            platform::AudioFileReader file(input.url);
            if (file.lengthFrames() < 1) continue;
            if (!(file.sampleRate() > 0)) {
                throw AudioMixError::unreadableAudioTrackLocalized(
                    input.url, "the audio sample rate is invalid");
            }
            auto reader = std::make_unique<detail::StreamingTrackReader>(input, std::move(file));
            reader->inputIndex = index;
            readers.push_back(std::move(reader));
        } catch (const AudioMixError& failure) {
            qCWarning(logger(), "Leaving out audio track %s: %s",
                      input.url.filename().string().c_str(), failure.description().c_str());
            result.failures.push_back(failure);
        } catch (const platform::AudioFileError& failure) {
            qCWarning(logger(), "Leaving out audio track %s: %s",
                      input.url.filename().string().c_str(), failure.description().c_str());
            result.failures.push_back(
                AudioMixError::unreadableAudioTrack(input.url, failure.description()));
        } catch (const std::bad_alloc&) {
            result.failures.push_back(AudioMixError::unreadableAudioTrackLocalized(
                input.url, "could not allocate the audio decode buffer"));
        }
    }
    if (readers.empty()) return result;
    result.mixer = std::make_unique<StreamingAudioTrackMixer>(std::move(readers), timeMap);
    result.mixer->setToleratesTrackFailures(true);
    return result;
}

AudioFormatDescription makeAudioFormatDescription() {
    return AudioFormatDescription{};
}

std::optional<MixedPCMBuffer> mixToBuffer(const std::vector<AudioMixTrackInput>& inputs,
                                          const TimelineTimeMap& timeMap) {
    auto mixer = makeStreamingMixer(inputs, timeMap);
    if (!mixer) return std::nullopt;
    MixedPCMBuffer buffer;
    buffer.interleavedSamples.reserve(static_cast<std::size_t>(2 * mixer->totalOutputFrames()));
    while (auto chunk = mixer->nextChunk(outputSampleRate)) {
        buffer.interleavedSamples.insert(buffer.interleavedSamples.end(),
                                         chunk->interleavedSamples.begin(),
                                         chunk->interleavedSamples.end());
    }
    buffer.frameCount = static_cast<std::int64_t>(buffer.interleavedSamples.size() / 2);
    return buffer;
}

float softLimit(float sample, float knee) {
    if (knee <= 0.1f) knee = 0.1f;
    if (knee > 0.99f) knee = 0.99f;
    const double width = std::max(limiterCeiling - static_cast<double>(knee), 0.0001);
    const double magnitude = std::fabs(static_cast<double>(sample));
    if (!(magnitude > static_cast<double>(knee))) return sample;
    const double bent = static_cast<double>(knee) + width * std::tanh((magnitude - knee) / width);
    return static_cast<float>(std::copysign(bent, static_cast<double>(sample)));
}

std::optional<platform::AudioBuffer> makeSampleBuffer(
    const std::vector<float>& interleavedSamples, std::int64_t sampleOffset,
    std::int64_t presentationFrame, std::int64_t frameCount,
    const AudioFormatDescription& formatDescription) {
    if (sampleOffset < 0 || frameCount <= 0) return std::nullopt;
    if (static_cast<std::int64_t>(interleavedSamples.size()) - sampleOffset < 2 * frameCount) {
        return std::nullopt;
    }
    if (formatDescription != makeAudioFormatDescription()) return std::nullopt;
    platform::AudioBuffer buffer;
    buffer.sampleRate = outputSampleRate;
    buffer.channelCount = outputChannelCount;
    buffer.samples.assign(interleavedSamples.begin() + sampleOffset,
                          interleavedSamples.begin() + sampleOffset + 2 * frameCount);
    buffer.presentationTime = platform::MediaTime::make(presentationFrame, outputSampleRate);
    return buffer;
}

std::optional<platform::AudioBuffer> MixedPCMBuffer::makeSampleBuffer(
    std::int64_t startFrame, std::int64_t count,
    const AudioFormatDescription& formatDescription) const {
    if (startFrame < 0 || count <= 0 || startFrame + count > frameCount ||
        static_cast<std::int64_t>(interleavedSamples.size()) < 2 * (startFrame + count)) {
        return std::nullopt;
    }
    return AudioTrackMixer::makeSampleBuffer(interleavedSamples, 2 * startFrame, startFrame, count,
                                             formatDescription);
}

}  // namespace AudioTrackMixer

}  // namespace clipvane
