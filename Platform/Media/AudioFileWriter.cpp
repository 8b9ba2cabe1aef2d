#include "Platform/Media/AudioFileWriter.hpp"

#include "Platform/Media/FFmpegSupport.hpp"
#include "Platform/Media/MediaError.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace clipvane::platform {

namespace {

// Packets of at most this many frames keep the muxer's copies small.
constexpr std::int64_t framesPerPacket = 4096;

}  // namespace

struct AudioFileWriter::Impl {
    std::filesystem::path path;
    AudioFileSettings settings;
    std::unique_ptr<ffmpeg::OutputFile> output;
    AVStream* stream = nullptr;
    ffmpeg::PacketPtr packet;
    std::int64_t frames = 0;
    bool finished = false;
    std::vector<float> silence;

    void writePacket(const float* interleaved, std::int64_t frameCount);
};

AudioFileWriter::AudioFileWriter(std::filesystem::path path, AudioFileSettings settings)
    : impl_(std::make_unique<Impl>()) {
    if (settings.sampleRate < 1000 || settings.sampleRate > 384000 || settings.channelCount < 1 ||
        settings.channelCount > 8) {
        throw MediaError(MediaError::Code::invalidArgument,
                         std::to_string(settings.sampleRate) + " Hz, " +
                             std::to_string(settings.channelCount) + " channels");
    }
    if (ffmpeg::containerForPath(path) != "caf") {
        throw MediaError(MediaError::Code::unsupportedContainer, path.filename().string());
    }
    Impl& d = *impl_;
    d.path = std::move(path);
    d.settings = settings;
    d.packet = ffmpeg::makePacket();
    d.output = std::make_unique<ffmpeg::OutputFile>(d.path);
    d.stream = avformat_new_stream(d.output->context(), nullptr);
    if (d.stream == nullptr) throw MediaError(MediaError::Code::writeFailed, "out of memory");
    // PCM needs no encoder: the samples are the packets.
    AVCodecParameters* parameters = d.stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = AV_CODEC_ID_PCM_F32LE;
    parameters->sample_rate = settings.sampleRate;
    av_channel_layout_default(&parameters->ch_layout, settings.channelCount);
    parameters->bits_per_coded_sample = 32;
    parameters->block_align = 4 * settings.channelCount;
    parameters->bit_rate =
        static_cast<std::int64_t>(settings.sampleRate) * 32 * settings.channelCount;
    parameters->format = AV_SAMPLE_FMT_FLT;
    d.stream->time_base = AVRational{1, settings.sampleRate};
    d.output->writeHeader(nullptr);
}

AudioFileWriter::~AudioFileWriter() {
    try {
        finish();
    } catch (const MediaError&) {
        // A destructor cannot report; the caller who cares calls finish() itself.
    }
}

const std::filesystem::path& AudioFileWriter::path() const {
    return impl_->path;
}
const AudioFileSettings& AudioFileWriter::settings() const {
    return impl_->settings;
}
std::int64_t AudioFileWriter::framesWritten() const {
    return impl_->frames;
}

void AudioFileWriter::Impl::writePacket(const float* interleaved, std::int64_t frameCount) {
    const auto bytes = static_cast<int>(frameCount * settings.channelCount * sizeof(float));
    if (const int status = av_new_packet(packet.get(), bytes); status < 0) {
        throw MediaError(MediaError::Code::writeFailed, ffmpeg::errorText(status));
    }
    std::memcpy(packet->data, interleaved, static_cast<std::size_t>(bytes));
    packet->stream_index = stream->index;
    packet->pts = av_rescale_q(frames, AVRational{1, settings.sampleRate}, stream->time_base);
    packet->dts = packet->pts;
    packet->duration =
        av_rescale_q(frameCount, AVRational{1, settings.sampleRate}, stream->time_base);
    const int status = av_write_frame(output->context(), packet.get());
    av_packet_unref(packet.get());
    if (status < 0 || output->context()->pb->error < 0) {
        throw MediaError(MediaError::Code::writeFailed,
                         path.filename().string() + ": " +
                             ffmpeg::errorText(status < 0 ? status : output->context()->pb->error));
    }
    frames += frameCount;
}

void AudioFileWriter::append(const float* interleaved, std::int64_t frameCount) {
    Impl& d = *impl_;
    if (d.finished) throw MediaError(MediaError::Code::notWriting, d.path.filename().string());
    if (frameCount <= 0) return;
    if (interleaved == nullptr) throw MediaError(MediaError::Code::invalidArgument, "no samples");
    for (std::int64_t done = 0; done < frameCount; done += framesPerPacket) {
        const std::int64_t count = std::min(framesPerPacket, frameCount - done);
        d.writePacket(interleaved + done * d.settings.channelCount, count);
    }
}

void AudioFileWriter::append(const AudioBuffer& buffer) {
    if (buffer.sampleRate != impl_->settings.sampleRate ||
        buffer.channelCount != impl_->settings.channelCount) {
        throw MediaError(MediaError::Code::invalidArgument,
                         "a buffer of " + std::to_string(buffer.sampleRate) + " Hz, " +
                             std::to_string(buffer.channelCount) + " channels for a file of " +
                             std::to_string(impl_->settings.sampleRate) + " Hz, " +
                             std::to_string(impl_->settings.channelCount) + " channels");
    }
    append(buffer.samples.data(), buffer.frameCount());
}

void AudioFileWriter::appendSilence(std::int64_t frameCount) {
    Impl& d = *impl_;
    const auto chunk = static_cast<std::size_t>(framesPerPacket * d.settings.channelCount);
    if (d.silence.size() != chunk) d.silence.assign(chunk, 0.0f);
    for (std::int64_t done = 0; done < frameCount; done += framesPerPacket) {
        append(d.silence.data(), std::min(framesPerPacket, frameCount - done));
    }
}

void AudioFileWriter::finish() {
    Impl& d = *impl_;
    if (d.finished) return;
    d.finished = true;
    d.output->finish();
}

}  // namespace clipvane::platform
