#include "Platform/Media/AudioFileReader.hpp"

#include "Platform/Log/MessageText.hpp"
#include "Platform/Media/FFmpegSupport.hpp"
#include "Platform/Media/MediaError.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace clipvane::platform {

namespace {

std::string sentence(AudioFileError::Code code) {
    using Code = AudioFileError::Code;
    switch (code) {
        case Code::fileNotFound:
            return "The audio file was not found";
        case Code::unsupportedContainer:
            return "The audio file has a container type that cannot be read";
        case Code::openFailed:
            return "The audio file could not be opened";
        case Code::noAudioStream:
            return "The audio file holds no readable audio";
        case Code::decoderFailed:
            return "The audio decoder could not be set up";
        case Code::readFailed:
            return "The audio file could not be read";
        case Code::seekFailed:
            return "The audio file could not be repositioned";
    }
    return "The audio file could not be read";
}

}  // namespace

// Details carry file names, which may come from a package someone else made.
AudioFileError::AudioFileError(Code code, std::string detail)
    : CodedError(code, messagePath(detail)) {}

std::string AudioFileError::describe(Code code, const std::string& detail) {
    return detail.empty() ? sentence(code) + "." : sentence(code) + ": " + detail;
}

struct AudioFileReader::State {
    std::string fileName;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* converter = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    AVRational timeBase{0, 1};
    int rate = 0;
    int channels = 0;
    std::int64_t length = 0;
    std::int64_t position = 0;

    // Converted frames of the last decoded block, starting at file frame pendingStart.
    std::vector<float> pending;
    std::int64_t pendingStart = 0;
    std::int64_t pendingFrames = 0;

    // File frame of the next frame the decoder gives; taken from the timestamp of the first
    // block after a container seek, counted from there on.
    std::int64_t nextDecodedFrame = 0;
    bool needsTimestampSync = false;
    std::int64_t firstTimestamp = AV_NOPTS_VALUE;
    std::int64_t lastBlockTimestamp = AV_NOPTS_VALUE;
    bool drainSent = false;
    bool decoderFinished = false;

    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&converter);
        avcodec_free_context(&decoder);
        ffmpeg::closeInput(format);
    }

    [[noreturn]] void fail(AudioFileError::Code code, int error) const {
        throw AudioFileError(code, fileName + " (" + ffmpeg::errorText(error) + ")");
    }

    // Decodes the next block into `pending`. False once the decoder has given everything.
    bool decodeNext() {
        while (!decoderFinished) {
            int status = avcodec_receive_frame(decoder, frame);
            if (status == 0) {
                convertFrame();
                av_frame_unref(frame);
                if (pendingFrames > 0) return true;
                continue;
            }
            if (status == AVERROR_EOF) {
                decoderFinished = true;
                break;
            }
            // A damaged block (often the torn last one of an interrupted recording) is left
            // out; the rest of the file still decodes.
            if (status == AVERROR_INVALIDDATA) continue;
            if (status != AVERROR(EAGAIN)) fail(AudioFileError::Code::readFailed, status);
            if (drainSent) {
                decoderFinished = true;
                break;
            }
            status = av_read_frame(format, packet);
            if (status == AVERROR_EOF) {
                drainSent = true;
                status = avcodec_send_packet(decoder, nullptr);
                if (status < 0 && status != AVERROR_EOF) {
                    fail(AudioFileError::Code::readFailed, status);
                }
                continue;
            }
            if (status < 0) fail(AudioFileError::Code::readFailed, status);
            if (packet->stream_index == streamIndex) {
                status = avcodec_send_packet(decoder, packet);
                if (status < 0 && status != AVERROR_INVALIDDATA && status != AVERROR(EAGAIN)) {
                    av_packet_unref(packet);
                    fail(AudioFileError::Code::readFailed, status);
                }
            }
            av_packet_unref(packet);
        }
        pendingFrames = 0;
        return false;
    }

    void convertFrame() {
        pendingFrames = 0;
        const int samples = frame->nb_samples;
        if (samples <= 0) return;
        if (frame->ch_layout.nb_channels != channels || frame->sample_rate != rate) {
            throw AudioFileError(AudioFileError::Code::readFailed,
                                 fileName + " (the audio format changes within the file)");
        }
        pending.resize(static_cast<std::size_t>(samples) * static_cast<std::size_t>(channels));
        auto* out = reinterpret_cast<std::uint8_t*>(pending.data());
        const int converted =
            swr_convert(converter, &out, samples,
                        const_cast<const std::uint8_t**>(frame->extended_data), samples);
        if (converted < 0) fail(AudioFileError::Code::readFailed, converted);

        std::int64_t start = nextDecodedFrame;
        const std::int64_t stamp = frame->best_effort_timestamp;
        lastBlockTimestamp = stamp;
        if (needsTimestampSync) {
            needsTimestampSync = false;
            if (stamp != AV_NOPTS_VALUE && firstTimestamp != AV_NOPTS_VALUE) {
                start = av_rescale_q(stamp - firstTimestamp, timeBase, AVRational{1, rate});
            }
        }
        pendingStart = start;
        pendingFrames = converted;
        nextDecodedFrame = start + converted;
    }

    void resetDecoding() {
        avcodec_flush_buffers(decoder);
        pendingFrames = 0;
        drainSent = false;
        decoderFinished = false;
    }

    // Puts the container at the first packet of the stream; frames are counted from 0 again.
    void rewind() {
        int status = av_seek_frame(format, streamIndex,
                                   firstTimestamp == AV_NOPTS_VALUE ? 0 : firstTimestamp,
                                   AVSEEK_FLAG_BACKWARD);
        if (status < 0) status = avformat_seek_file(format, -1, INT64_MIN, 0, 0, 0);
        if (status < 0) status = av_seek_frame(format, streamIndex, 0, AVSEEK_FLAG_BYTE);
        if (status < 0) fail(AudioFileError::Code::seekFailed, status);
        resetDecoding();
        needsTimestampSync = false;
        nextDecodedFrame = 0;
    }

    // Asks the container for a point at or before `target`, then decodes the first block to
    // learn where it landed. A landing after the target, or one without a timestamp, falls
    // back to decoding from the start.
    void reposition(std::int64_t target) {
        position = target;
        if (target > 0 && firstTimestamp != AV_NOPTS_VALUE) {
            const std::int64_t stamp =
                firstTimestamp + av_rescale_q(target, AVRational{1, rate}, timeBase);
            if (av_seek_frame(format, streamIndex, stamp, AVSEEK_FLAG_BACKWARD) >= 0) {
                resetDecoding();
                needsTimestampSync = true;
                if (!decodeNext()) {
                    if (target >= length) return;
                } else if (pendingStart <= target) {
                    return;
                }
            }
        }
        rewind();
    }
};

AudioFileReader::AudioFileReader(const std::filesystem::path& path)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.fileName = path.filename().string();
    // The media layer's one safe way in: the file protocol only, and the container the name
    // promises, never a probe.
    try {
        s.format = ffmpeg::openInputFile(path).release();
    } catch (const MediaError& error) {
        using Code = AudioFileError::Code;
        switch (error.code()) {
            case MediaError::Code::fileNotFound:
                throw AudioFileError(Code::fileNotFound, path.string());
            case MediaError::Code::unsupportedContainer:
                throw AudioFileError(Code::unsupportedContainer, s.fileName);
            default:
                throw AudioFileError(Code::openFailed, error.detail());
        }
    }

    const AVCodec* codec = nullptr;
    s.streamIndex = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (s.streamIndex < 0 || !codec) {
        throw AudioFileError(AudioFileError::Code::noAudioStream, s.fileName);
    }
    AVStream* stream = s.format->streams[s.streamIndex];
    s.timeBase = stream->time_base;
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        if (static_cast<int>(i) != s.streamIndex) s.format->streams[i]->discard = AVDISCARD_ALL;
    }

    s.decoder = avcodec_alloc_context3(codec);
    if (!s.decoder) throw AudioFileError(AudioFileError::Code::decoderFailed, s.fileName);
    int status = avcodec_parameters_to_context(s.decoder, stream->codecpar);
    if (status < 0) s.fail(AudioFileError::Code::decoderFailed, status);
    s.decoder->pkt_timebase = stream->time_base;
    status = avcodec_open2(s.decoder, codec, nullptr);
    if (status < 0) s.fail(AudioFileError::Code::decoderFailed, status);

    s.rate = s.decoder->sample_rate;
    s.channels = s.decoder->ch_layout.nb_channels;
    if (s.rate <= 0 || s.channels <= 0) {
        throw AudioFileError(AudioFileError::Code::noAudioStream,
                             s.fileName + " (no sample rate or channel count)");
    }

    // Same rate, same channels: the converter only changes the sample format to packed float.
    AVChannelLayout layout{};
    if (s.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&layout, s.channels);
    } else {
        av_channel_layout_copy(&layout, &s.decoder->ch_layout);
    }
    status = swr_alloc_set_opts2(&s.converter, &layout, AV_SAMPLE_FMT_FLT, s.rate, &layout,
                                 s.decoder->sample_fmt, s.rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (status < 0) s.fail(AudioFileError::Code::decoderFailed, status);
    status = swr_init(s.converter);
    if (status < 0) s.fail(AudioFileError::Code::decoderFailed, status);

    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.packet || !s.frame)
        throw AudioFileError(AudioFileError::Code::decoderFailed, s.fileName);

    // The first block fixes frame 0 and the timestamp that later seeks are measured from.
    if (s.decodeNext()) s.firstTimestamp = s.lastBlockTimestamp;

    // A length estimated from the bitrate is exact for plain PCM (the data size over the frame
    // size) and only a guess for compressed audio.
    const bool guessedLength =
        s.format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE &&
        av_get_exact_bits_per_sample(stream->codecpar->codec_id) <= 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && !guessedLength) {
        s.length = av_rescale_q(stream->duration, stream->time_base, AVRational{1, s.rate});
    } else {
        // No stated length: count every frame once, then start over.
        while (s.decodeNext()) {
        }
        s.length = s.nextDecodedFrame;
        s.rewind();
    }
}

AudioFileReader::~AudioFileReader() = default;
AudioFileReader::AudioFileReader(AudioFileReader&&) noexcept = default;
AudioFileReader& AudioFileReader::operator=(AudioFileReader&&) noexcept = default;

int AudioFileReader::sampleRate() const {
    return state_->rate;
}
int AudioFileReader::channelCount() const {
    return state_->channels;
}
std::int64_t AudioFileReader::lengthFrames() const {
    return state_->length;
}
std::int64_t AudioFileReader::position() const {
    return state_->position;
}

void AudioFileReader::seek(std::int64_t frame) {
    State& s = *state_;
    const std::int64_t target = std::clamp<std::int64_t>(frame, 0, s.length);
    // Within the block at hand or a little ahead, decoding on is cheaper than a container seek.
    const std::int64_t decodedUpTo =
        s.pendingFrames > 0 ? s.pendingStart + s.pendingFrames : s.nextDecodedFrame;
    const bool aheadNearby =
        s.pendingFrames > 0 ? target >= s.pendingStart : target >= s.nextDecodedFrame;
    if (aheadNearby && target - decodedUpTo <= s.rate) {
        s.position = target;
        return;
    }
    s.reposition(target);
}

std::size_t AudioFileReader::read(float* out, std::size_t maxFrames) {
    State& s = *state_;
    std::size_t written = 0;
    const auto channels = static_cast<std::size_t>(s.channels);
    while (written < maxFrames) {
        if (s.pendingFrames > 0) {
            const std::int64_t pendingEnd = s.pendingStart + s.pendingFrames;
            if (pendingEnd > s.position && s.pendingStart <= s.position) {
                const std::int64_t offset = s.position - s.pendingStart;
                const std::size_t count = std::min<std::size_t>(
                    maxFrames - written, static_cast<std::size_t>(pendingEnd - s.position));
                std::memcpy(out + written * channels,
                            s.pending.data() + static_cast<std::size_t>(offset) * channels,
                            count * channels * sizeof(float));
                written += count;
                s.position += static_cast<std::int64_t>(count);
                continue;
            }
            if (s.pendingStart > s.position) {
                // A block that starts late (a gap in the stream) is joined on without a hole.
                s.pendingStart = s.position;
                continue;
            }
        }
        if (!s.decodeNext()) break;
    }
    return written;
}

}  // namespace clipvane::platform
