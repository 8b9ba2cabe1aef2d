#include "Platform/Media/VideoFileReader.hpp"

#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Media/FFmpegSupport.hpp"
#include "Platform/Media/MediaError.hpp"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace clipvane::platform {

namespace {

// Frames ready beyond the one the caller takes next.
constexpr std::size_t framesDecodedAhead = 1;
// Frame times computed from different time bases differ in their last bits; half a
// millisecond is far below any frame interval.
constexpr double timeTolerance = 0.0005;
// A stream that yields nothing but errors this many times in a row is treated as ended.
constexpr int maximumConsecutiveErrors = 256;

// One more than the cores the process may use, as FFmpeg would choose from the whole machine.
int defaultDecoderThreads() {
    return std::min(usableCoreCount() + 1, 16);
}

// Sets up a converter from `picture`'s format to BGRA, with the colours every frame of this
// reader has. Throws MediaError::decodeFailed.
void initialiseConverter(SwsContext* converter, const AVFrame* picture, int sourceWidth,
                         int sourceHeight, int width, int height, int flags, int threads) {
    if (const int status =
            ffmpeg::initialiseConverter(converter, sourceWidth, sourceHeight, picture->format,
                                        width, height, AV_PIX_FMT_BGRA, flags, threads);
        status < 0) {
        throw MediaError(MediaError::Code::decodeFailed,
                         "colour conversion: " + ffmpeg::errorText(status));
    }
    // Untagged video follows the usual convention: BT.709 from HD sizes up, else BT.601.
    int space = SWS_CS_ITU601;
    if (picture->colorspace == AVCOL_SPC_BT709 ||
        (picture->colorspace == AVCOL_SPC_UNSPECIFIED && picture->height >= 720)) {
        space = SWS_CS_ITU709;
    }
    const int sourceFullRange = picture->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(converter, sws_getCoefficients(space), sourceFullRange,
                             sws_getCoefficients(space), 1, 0, 1 << 16, 1 << 16);
}

// Whether a region of the picture can be handed to the converter by moving its plane pointers:
// planar formats (each plane's samples a whole number of bytes apart).
bool isCroppable(const AVPixFmtDescriptor* format) {
    return format != nullptr && (format->flags & AV_PIX_FMT_FLAG_PLANAR) &&
           !(format->flags &
             (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL));
}

}  // namespace

// ---- DecodedPicture

DecodedPicture DecodedPicture::wrap(const AVFrame* frame, MediaTime presentationTime) {
    DecodedPicture picture;
    picture.presentationTime = presentationTime;
    if (frame == nullptr) return picture;
    AVFrame* reference = av_frame_clone(frame);
    if (reference == nullptr) throw MediaError(MediaError::Code::invalidArgument, "out of memory");
    picture.frame_ = std::shared_ptr<const AVFrame>(reference, [](const AVFrame* f) {
        AVFrame* owned = const_cast<AVFrame*>(f);
        av_frame_free(&owned);
    });
    return picture;
}

int DecodedPicture::width() const {
    return frame_ ? frame_->width : 0;
}

int DecodedPicture::height() const {
    return frame_ ? frame_->height : 0;
}

// ---- PictureConverter

struct PictureConverter::Impl {
    ffmpeg::SwsPtr converter;
    struct Key {
        int sourceWidth, sourceHeight, format, width, height, colorspace, range;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key;
    std::vector<std::uint8_t> pixels;
};

PictureConverter::PictureConverter() : impl_(std::make_unique<Impl>()) {}
PictureConverter::~PictureConverter() = default;

PictureRegion PictureConverter::regionCovering(const DecodedPicture& picture, double x, double y,
                                               double width, double height) {
    const int w = picture.width(), h = picture.height();
    if (w < 1 || h < 1 || !(width > 0) || !(height > 0)) return {};
    const double left = std::clamp(std::floor(x), 0.0, double(w));
    const double top = std::clamp(std::floor(y), 0.0, double(h));
    const double right = std::clamp(std::ceil(x + width), 0.0, double(w));
    const double bottom = std::clamp(std::ceil(y + height), 0.0, double(h));
    if (!(right > left) || !(bottom > top)) return {};
    const AVPixFmtDescriptor* format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.avFrame()->format));
    if (!isCroppable(format)) return {0, 0, w, h};
    // The corner on whole chroma samples, and on a column that keeps the converter's rows
    // aligned (16 pixels are 16 or 32 bytes of luma and whole chroma samples of every format).
    const int columnStep = std::max(16, 1 << format->log2_chroma_w);
    const int rowStep = 1 << format->log2_chroma_h;
    const int x0 = int(left) / columnStep * columnStep;
    const int y0 = int(top) / rowStep * rowStep;
    // Whole steps wide and high where the picture has room: the converter's vector code takes
    // only such rows (elsewhere it rounds otherwise than for the whole picture).
    const int x1 = std::min((int(right) - x0 + columnStep - 1) / columnStep * columnStep + x0, w);
    const int rows = std::max(rowStep, 2);
    const int y1 = std::min((int(bottom) - y0 + rows - 1) / rows * rows + y0, h);
    return {x0, y0, x1 - x0, y1 - y0};
}

const std::uint8_t* PictureConverter::convert(const DecodedPicture& picture,
                                              const PictureRegion& region, int outputWidth,
                                              int outputHeight, std::ptrdiff_t& bytesPerRow) {
    const AVFrame* frame = picture.avFrame();
    if (frame == nullptr || region.width < 1 || region.height < 1 || region.x < 0 || region.y < 0 ||
        region.x + region.width > frame->width || region.y + region.height > frame->height ||
        outputWidth < 1 || outputHeight < 1 || outputWidth > 16384 || outputHeight > 16384) {
        throw MediaError(MediaError::Code::invalidArgument, "picture region outside the picture");
    }
    const AVPixFmtDescriptor* format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    const bool whole = region == PictureRegion{0, 0, frame->width, frame->height};
    if (!whole && !isCroppable(format)) {
        throw MediaError(MediaError::Code::invalidArgument, "picture region outside the picture");
    }
    const Impl::Key key{region.width, region.height,     frame->format,     outputWidth,
                        outputHeight, frame->colorspace, frame->color_range};
    if (!impl_->converter || impl_->key != key) {
        impl_->key.reset();
        impl_->converter.reset(sws_alloc_context());
        if (!impl_->converter) throw MediaError(MediaError::Code::decodeFailed, "out of memory");
        // The reader's own filter, so that a region at its own size has the pixels of the
        // reader's frame there.
        initialiseConverter(impl_->converter.get(), frame, region.width, region.height, outputWidth,
                            outputHeight, SWS_BILINEAR, 1);
        impl_->key = key;
    }
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int p = 0; p < 4 && frame->data[p] != nullptr; ++p) {
        int step = 1;
        bool chroma = false;
        for (int c = 0; c < format->nb_components; ++c) {
            if (format->comp[c].plane != p) continue;
            step = format->comp[c].step;
            chroma = (c == 1 || c == 2) && !(format->flags & AV_PIX_FMT_FLAG_RGB);
        }
        const int x = chroma ? region.x >> format->log2_chroma_w : region.x;
        const int y = chroma ? region.y >> format->log2_chroma_h : region.y;
        planes[p] =
            frame->data[p] + std::ptrdiff_t(y) * frame->linesize[p] + std::ptrdiff_t(x) * step;
        strides[p] = frame->linesize[p];
    }
    // Rows 64-byte aligned, as the converter's vector code wants.
    bytesPerRow = (std::ptrdiff_t(outputWidth) * 4 + 63) / 64 * 64;
    const std::size_t bytes = std::size_t(bytesPerRow) * std::size_t(outputHeight) + 64;
    if (impl_->pixels.size() < bytes) impl_->pixels.resize(bytes);
    auto* out = reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(impl_->pixels.data()) + 63) / 64 * 64);
    std::uint8_t* outPlanes[4] = {out, nullptr, nullptr, nullptr};
    const int outStrides[4] = {int(bytesPerRow), 0, 0, 0};
    const int rows =
        sws_scale(impl_->converter.get(), planes, strides, 0, region.height, outPlanes, outStrides);
    if (rows <= 0) {
        throw MediaError(MediaError::Code::decodeFailed,
                         "colour conversion: " + ffmpeg::errorText(rows));
    }
    return out;
}

struct VideoFileReader::Impl {
    ffmpeg::FormatInputPtr format;
    AVStream* stream = nullptr;
    ffmpeg::CodecContextPtr codec;
    // KeyFrameDecoder's decoder of single key frames, opened on first use.
    ffmpeg::CodecContextPtr keyCodec;
    const AVCodec* decoderType = nullptr;
    ffmpeg::PacketPtr packet;
    ffmpeg::FramePtr decoded;
    ffmpeg::SwsPtr converter;
    int converterWidth = 0;
    int converterHeight = 0;
    int converterFormat = -1;
    int converterOutputWidth = 0;
    int converterOutputHeight = 0;
    std::unique_ptr<VideoFramePool> pool;
    // Set from any thread; the conversion takes it up.
    std::atomic<std::int64_t> maxPicturePixels{0};
    std::int64_t appliedPictureLimit = -1;
    std::atomic<int> pictureWidth{0};
    std::atomic<int> pictureHeight{0};
    VideoFileInfo info;
    std::vector<double> keyFrames;
    std::int64_t firstPts = 0;
    bool draining = false;  // the demuxer ran dry and the decoder was told so
    // The newest picture the decoder gave, still referenced: a seek to a later time in the same
    // group of pictures decodes on from it instead of going back to the key frame.
    ffmpeg::FramePtr lastPicture;

    // Shared with the decoding thread.
    std::mutex mutex;
    std::condition_variable changed;
    // A converted frame, or with Delivery::decoded the picture alone.
    struct Ready {
        VideoFrame frame;
        DecodedPicture picture;
    };
    std::deque<Ready> ready;
    Delivery delivery = Delivery::converted;
    bool endOfStream = false;
    bool stopping = false;
    // Set by interrupt(), cleared by the next seek: nothing is decoded or handed out meanwhile.
    bool interrupted = false;
    std::optional<double> seekRequest;
    std::thread worker;
    int decoderThreads = 0;

    double secondsOf(std::int64_t pts) const {
        return static_cast<double>(pts - firstPts) * av_q2d(stream->time_base);
    }

    void open(const std::filesystem::path& path);
    void scanIndex();
    // The next decoded picture in `decoded` with its time in seconds; false at the end.
    bool decodeNext(double& seconds);
    VideoFrame convert(const AVFrame* picture, double seconds);
    // Sizes the frames by the newest limit.
    void applyPictureLimit();
    // What the caller gets of a decoded picture: converted, or the picture itself.
    Ready prepare(const AVFrame* picture, double seconds) {
        if (delivery == Delivery::decoded)
            return {VideoFrame(), DecodedPicture::wrap(picture, MediaTime::fromSeconds(seconds))};
        return {convert(picture, seconds), DecodedPicture()};
    }
    void restartAt(double seconds);
    std::optional<VideoFrame> decodeKeyPicture(double seconds);
    // Opens keyCodec unless it is open; false when it cannot be.
    bool openKeyCodec();
    // A newer seek, an interruption or the end of the reader makes the running seek moot.
    bool seekAbandoned() {
        std::lock_guard lock(mutex);
        return seekRequest || stopping || interrupted;
    }
    void workerLoop();
    // Appends a frame for the caller unless a seek came in meanwhile.
    bool deliver(Ready frame);
};

namespace {
// True when every video track of the file names no codec.
bool videoTrackNamesNoCodec(const AVFormatContext* format) {
    bool any = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* parameters = format->streams[i]->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (parameters->codec_id != AV_CODEC_ID_NONE) return false;
        any = true;
    }
    return any;
}
}  // namespace

void VideoFileReader::Impl::open(const std::filesystem::path& path) {
    format = ffmpeg::openInputFile(path, &info.endsInsideAFragment);
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) {
        throw MediaError(MediaError::Code::noVideoTrack, path.filename().string());
    }
    if (index == AVERROR_DECODER_NOT_FOUND && videoTrackNamesNoCodec(format.get())) {
        // A movie cut inside its header keeps the track but loses the description of its
        // pictures: the file is damaged, not meant for a decoder this computer lacks.
        throw MediaError(MediaError::Code::openFailed,
                         path.filename().string() + ": the video track's description is cut off");
    }
    if (index < 0 || decoder == nullptr) {
        throw MediaError(MediaError::Code::decoderUnavailable,
                         path.filename().string() + ": " + ffmpeg::errorText(index));
    }
    stream = format->streams[index];
    decoderType = decoder;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
    }
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec) throw MediaError(MediaError::Code::decoderUnavailable, "out of memory");
    int status = avcodec_parameters_to_context(codec.get(), stream->codecpar);
    if (status >= 0) {
        codec->thread_count = decoderThreads > 0 ? decoderThreads : defaultDecoderThreads();
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        codec->pkt_timebase = stream->time_base;
        status = avcodec_open2(codec.get(), decoder, nullptr);
    }
    if (status < 0) {
        throw MediaError(MediaError::Code::decoderUnavailable,
                         std::string(decoder->name) + ": " + ffmpeg::errorText(status));
    }
    if (stream->codecpar->width < 1 || stream->codecpar->height < 1) {
        throw MediaError(MediaError::Code::decodeFailed, "the video track has no picture size");
    }
    packet = ffmpeg::makePacket();
    decoded = ffmpeg::makeFrame();
    lastPicture = ffmpeg::makeFrame();

    info.width = stream->codecpar->width;
    info.height = stream->codecpar->height;
    info.codecName = avcodec_get_name(stream->codecpar->codec_id);
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    info.nominalFrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    applyPictureLimit();

    scanIndex();

    double firstSeconds = 0;
    if (!decodeNext(firstSeconds)) {
        throw MediaError(MediaError::Code::decodeFailed,
                         path.filename().string() + ": no video frame could be decoded");
    }
    firstPts = decoded->best_effort_timestamp;
    for (int i = 0, entries = avformat_index_get_entries_count(stream); i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry && (entry->flags & AVINDEX_KEYFRAME))
            keyFrames.push_back(secondsOf(entry->timestamp));
    }
    ready.push_back(prepare(decoded.get(), 0.0));
    if (info.durationSeconds <= 0) info.durationSeconds = 0;
}

// Frame count and duration from the container's sample index, which the QuickTime demuxer
// builds from the movie box and, for a fragmented movie, from every fragment it has seen. When
// the index is missing or partial (a fragmented movie whose end was never written), the packets
// themselves are counted, without decoding.
void VideoFileReader::Impl::scanIndex() {
    const double timeBase = av_q2d(stream->time_base);
    std::int64_t count = 0;
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t end = std::numeric_limits<std::int64_t>::min();
    const int entries = avformat_index_get_entries_count(stream);
    if (entries > 0 && stream->nb_frames > 0 && entries >= stream->nb_frames) {
        count = stream->nb_frames;
        if (stream->duration > 0) {
            info.frameCount = count;
            info.durationSeconds = static_cast<double>(stream->duration) * timeBase;
            return;
        }
    }
    while (true) {
        const int status = av_read_frame(format.get(), packet.get());
        if (status < 0) break;
        if (packet->stream_index == stream->index && packet->pts != AV_NOPTS_VALUE) {
            ++count;
            first = std::min(first, packet->pts);
            end = std::max(end, packet->pts + std::max<std::int64_t>(packet->duration, 0));
        }
        av_packet_unref(packet.get());
    }
    info.frameCount = count;
    info.durationSeconds = count > 0 ? static_cast<double>(end - first) * timeBase : 0.0;
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    avformat_seek_file(format.get(), stream->index, std::numeric_limits<std::int64_t>::min(), start,
                       start, 0);
    avcodec_flush_buffers(codec.get());
}

bool VideoFileReader::Impl::decodeNext(double& seconds) {
    int errors = 0;
    while (errors < maximumConsecutiveErrors) {
        int status = avcodec_receive_frame(codec.get(), decoded.get());
        if (status == 0) {
            if (decoded->best_effort_timestamp == AV_NOPTS_VALUE) {
                av_frame_unref(decoded.get());
                ++errors;
                continue;
            }
            seconds = secondsOf(decoded->best_effort_timestamp);
            av_frame_unref(lastPicture.get());
            av_frame_ref(lastPicture.get(), decoded.get());
            return true;
        }
        if (status == AVERROR_EOF) return false;
        if (status != AVERROR(EAGAIN)) {
            ++errors;  // a damaged picture: skip it
            continue;
        }
        if (draining) return false;
        status = av_read_frame(format.get(), packet.get());
        if (status < 0) {
            // End of file or a file cut short: decode what the decoder still holds.
            draining = true;
            avcodec_send_packet(codec.get(), nullptr);
            continue;
        }
        if (packet->stream_index == stream->index) {
            if (avcodec_send_packet(codec.get(), packet.get()) < 0) ++errors;
        }
        av_packet_unref(packet.get());
    }
    return false;
}

void VideoFileReader::Impl::applyPictureLimit() {
    const std::int64_t limit = maxPicturePixels.load();
    if (limit == appliedPictureLimit && pool) return;
    appliedPictureLimit = limit;
    int width = info.width;
    int height = info.height;
    const double pixels = double(info.width) * info.height;
    if (limit > 0 && pixels > double(limit)) {
        // Even sizes, as the chroma planes of the usual formats want.
        const double scale = std::sqrt(double(limit) / pixels);
        width = std::max(2, int(info.width * scale) / 2 * 2);
        height = std::max(2, int(info.height * scale) / 2 * 2);
    }
    if (pool && pool->width() == width && pool->height() == height) return;
    pool = std::make_unique<VideoFramePool>(width, height);
    pictureWidth = width;
    pictureHeight = height;
}

VideoFrame VideoFileReader::Impl::convert(const AVFrame* picture, double seconds) {
    applyPictureLimit();
    if (!converter || converterWidth != picture->width || converterHeight != picture->height ||
        converterFormat != picture->format || converterOutputWidth != pool->width() ||
        converterOutputHeight != pool->height()) {
        converter.reset(sws_alloc_context());
        if (!converter) throw MediaError(MediaError::Code::decodeFailed, "out of memory");
        try {
            initialiseConverter(converter.get(), picture, picture->width, picture->height,
                                pool->width(), pool->height(), SWS_BILINEAR,
                                std::min(4, usableCoreCount()));
        } catch (const MediaError&) {
            converter.reset();
            throw;
        }
        converterWidth = picture->width;
        converterHeight = picture->height;
        converterFormat = picture->format;
        converterOutputWidth = pool->width();
        converterOutputHeight = pool->height();
    }
    VideoFrame frame = pool->makeFrame(MediaTime::fromSeconds(seconds));
    AVFrame* target = const_cast<AVFrame*>(frame.avFrame());
    if (const int status = sws_scale_frame(converter.get(), target, picture); status < 0) {
        throw MediaError(MediaError::Code::decodeFailed,
                         "colour conversion: " + ffmpeg::errorText(status));
    }
    return frame;
}

bool VideoFileReader::Impl::deliver(Ready frame) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] {
        return stopping || seekRequest || interrupted || ready.size() <= framesDecodedAhead;
    });
    if (stopping || seekRequest || interrupted) return false;
    ready.push_back(std::move(frame));
    changed.notify_all();
    return true;
}

bool VideoFileReader::Impl::openKeyCodec() {
    if (keyCodec) return true;
    ffmpeg::CodecContextPtr opened(avcodec_alloc_context3(decoderType));
    if (!opened || avcodec_parameters_to_context(opened.get(), stream->codecpar) < 0) return false;
    opened->thread_count = defaultDecoderThreads();
    opened->thread_type = FF_THREAD_SLICE;
    opened->pkt_timebase = stream->time_base;
    if (avcodec_open2(opened.get(), decoderType, nullptr) < 0) return false;
    keyCodec = std::move(opened);
    return true;
}

// One key frame alone: the demuxer is put on the key frame at or before the time and that one
// packet goes to a decoder of its own whose threads share out the rows of the picture. (The
// main decoder's threads share out whole pictures and hand the first one out only once each of
// them has a packet, so a key frame would come in the time one core takes over it, plus the wait
// for the packets after it.)
std::optional<VideoFrame> VideoFileReader::Impl::decodeKeyPicture(double seconds) {
    if (!openKeyCodec()) return std::nullopt;
    const double timeBase = av_q2d(stream->time_base);
    const auto target =
        firstPts + static_cast<std::int64_t>(std::max(seconds, 0.0) / timeBase + 0.5);
    if (av_seek_frame(format.get(), stream->index, target, AVSEEK_FLAG_BACKWARD) < 0)
        return std::nullopt;
    int status = 0;
    while ((status = av_read_frame(format.get(), packet.get())) >= 0 &&
           packet->stream_index != stream->index)
        av_packet_unref(packet.get());
    if (status < 0) return std::nullopt;
    avcodec_send_packet(keyCodec.get(), packet.get());
    av_packet_unref(packet.get());
    avcodec_send_packet(keyCodec.get(), nullptr);
    ffmpeg::FramePtr picture = ffmpeg::makeFrame();
    const bool decodedKey = avcodec_receive_frame(keyCodec.get(), picture.get()) == 0 &&
                            picture->best_effort_timestamp != AV_NOPTS_VALUE;
    avcodec_flush_buffers(keyCodec.get());
    if (!decodedKey) return std::nullopt;
    return convert(picture.get(), secondsOf(picture->best_effort_timestamp));
}

// Positions the decoder so that the next delivered frame is the one on screen at `seconds`.
void VideoFileReader::Impl::restartAt(double seconds) {
    const double timeBase = av_q2d(stream->time_base);
    const auto target =
        firstPts + static_cast<std::int64_t>(std::max(seconds, 0.0) / timeBase + 0.5);
    ffmpeg::FramePtr candidate = ffmpeg::makeFrame();
    double candidateSeconds = 0;
    bool haveCandidate = false;

    // When the decoder already stands between the key frame the target needs and the target,
    // decoding on is shorter than going back to that key frame; the picture it stands on may
    // itself be the one at the target.
    const AVIndexEntry* key =
        avformat_index_get_entry_from_timestamp(stream, target, AVSEEK_FLAG_BACKWARD);
    const std::int64_t standing =
        lastPicture->buf[0] ? lastPicture->best_effort_timestamp : AV_NOPTS_VALUE;
    if (key && standing != AV_NOPTS_VALUE && standing >= key->timestamp &&
        secondsOf(standing) <= seconds + timeTolerance) {
        av_frame_ref(candidate.get(), lastPicture.get());
        candidateSeconds = secondsOf(standing);
        haveCandidate = true;
    } else {
        int status = av_seek_frame(format.get(), stream->index, target, AVSEEK_FLAG_BACKWARD);
        if (status < 0) {
            // Fall back to the start and decode forward.
            status =
                avformat_seek_file(format.get(), stream->index,
                                   std::numeric_limits<std::int64_t>::min(), firstPts, firstPts, 0);
        }
        avcodec_flush_buffers(codec.get());
        av_frame_unref(lastPicture.get());
        draining = false;
    }

    // Given up on while the decoder was put in place (a flush waits for the pictures its threads
    // had begun): nothing is decoded for it.
    if (seekAbandoned()) return;

    // Without B-frames decoding order is presentation order, so the index names the frame on
    // screen at the target: it is handed over as soon as it decodes, without waiting for the
    // one after it.
    std::int64_t lastAtTarget = AV_NOPTS_VALUE;
    if (stream->codecpar->video_delay == 0) {
        if (const AVIndexEntry* entry = avformat_index_get_entry_from_timestamp(
                stream, target + static_cast<std::int64_t>(timeTolerance / timeBase),
                AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY))
            lastAtTarget = entry->timestamp;
    }
    double time = 0;
    while (decodeNext(time)) {
        if (time <= seconds + timeTolerance) {
            const std::int64_t pts = decoded->best_effort_timestamp;
            av_frame_unref(candidate.get());
            av_frame_move_ref(candidate.get(), decoded.get());
            candidateSeconds = time;
            haveCandidate = true;
            if (lastAtTarget != AV_NOPTS_VALUE && pts >= lastAtTarget) {
                deliver(prepare(candidate.get(), candidateSeconds));
                return;
            }
            // A newer seek makes this one moot: stop decoding towards it.
            if (seekAbandoned()) return;
            continue;
        }
        if (haveCandidate && !deliver(prepare(candidate.get(), candidateSeconds))) return;
        deliver(prepare(decoded.get(), time));
        av_frame_unref(decoded.get());
        return;
    }
    if (haveCandidate) deliver(prepare(candidate.get(), candidateSeconds));
}

void VideoFileReader::Impl::workerLoop() {
    while (true) {
        std::optional<double> seek;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] {
                return stopping || seekRequest ||
                       (!interrupted && !endOfStream && ready.size() <= framesDecodedAhead);
            });
            if (stopping) return;
            seek = std::exchange(seekRequest, std::nullopt);
        }
        bool more = true;
        try {
            if (seek) {
                restartAt(*seek);
            } else {
                double seconds = 0;
                more = decodeNext(seconds);
                if (more) {
                    Ready frame = prepare(decoded.get(), seconds);
                    av_frame_unref(decoded.get());
                    deliver(std::move(frame));
                }
            }
        } catch (const MediaError&) {
            more = false;  // a frame that cannot be converted ends the stream
        }
        if (!more) {
            std::lock_guard lock(mutex);
            if (!seekRequest) endOfStream = true;
            changed.notify_all();
        }
    }
}

VideoFileReader::VideoFileReader(const std::filesystem::path& path, std::int64_t maxPicturePixels,
                                 int decoderThreads, Delivery delivery)
    : impl_(std::make_unique<Impl>()) {
    impl_->delivery = delivery;
    impl_->maxPicturePixels = maxPicturePixels;
    impl_->decoderThreads = decoderThreads;
    impl_->open(path);
    Impl& d = *impl_;
    d.worker = std::thread([&d] {
        pthread_setname_np(pthread_self(), "video-reader");
        d.workerLoop();
    });
}

VideoFileReader::~VideoFileReader() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    if (impl_->worker.joinable()) impl_->worker.join();
}

void VideoFileReader::setMaxPicturePixels(std::int64_t maxPicturePixels) {
    impl_->maxPicturePixels = std::max<std::int64_t>(maxPicturePixels, 0);
}

const VideoFileInfo& VideoFileReader::info() const {
    return impl_->info;
}

int VideoFileReader::pictureWidth() const {
    return impl_->pictureWidth;
}

int VideoFileReader::pictureHeight() const {
    return impl_->pictureHeight;
}

const std::vector<double>& VideoFileReader::keyFrameTimes() const {
    return impl_->keyFrames;
}

std::optional<VideoFrame> VideoFileReader::nextFrame() {
    Impl& d = *impl_;
    std::unique_lock lock(d.mutex);
    d.changed.wait(lock, [&] {
        return d.interrupted || !d.ready.empty() || (d.endOfStream && !d.seekRequest);
    });
    if (d.interrupted || d.ready.empty()) return std::nullopt;
    Impl::Ready next = std::move(d.ready.front());
    d.ready.pop_front();
    d.changed.notify_all();
    lock.unlock();
    // The reader's thread converts nothing when it hands out pictures, so its converter is
    // this caller's.
    if (next.frame.isNull() && !next.picture.isNull())
        return d.convert(next.picture.avFrame(), next.picture.presentationTime.seconds());
    return std::move(next.frame);
}

std::optional<DecodedPicture> VideoFileReader::nextPicture() {
    Impl& d = *impl_;
    if (d.delivery != Delivery::decoded) return std::nullopt;
    std::unique_lock lock(d.mutex);
    d.changed.wait(lock, [&] {
        return d.interrupted || !d.ready.empty() || (d.endOfStream && !d.seekRequest);
    });
    if (d.interrupted || d.ready.empty()) return std::nullopt;
    DecodedPicture picture = std::move(d.ready.front().picture);
    d.ready.pop_front();
    d.changed.notify_all();
    return picture;
}

void VideoFileReader::seek(double seconds) {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    d.ready.clear();
    d.seekRequest = std::isfinite(seconds) ? seconds : 0.0;
    d.endOfStream = false;
    d.interrupted = false;
    d.changed.notify_all();
}

void VideoFileReader::interrupt() {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    d.interrupted = true;
    d.ready.clear();
    d.changed.notify_all();
}

KeyFrameDecoder::KeyFrameDecoder(const std::filesystem::path& path, std::int64_t maxPicturePixels)
    : impl_(std::make_unique<VideoFileReader::Impl>()) {
    // Opened as a reader is, without its decoding thread. Its pictures come from the key frame
    // decoder alone, so the reader's own decoder finds the first frame's time on one thread,
    // hands that picture on unconverted and is closed again: a frame-threaded decoder's pictures
    // (each thread's, each the movie's size) would be allocated and cleared for nothing, on
    // the cores the preview starts playing on.
    impl_->maxPicturePixels = maxPicturePixels;
    impl_->decoderThreads = 1;
    impl_->delivery = VideoFileReader::Delivery::decoded;
    impl_->open(path);
    impl_->ready.clear();
    av_frame_unref(impl_->decoded.get());
    av_frame_unref(impl_->lastPicture.get());
    impl_->codec.reset();
    // Its threads start now rather than in the first picture's time.
    impl_->openKeyCodec();
}

KeyFrameDecoder::~KeyFrameDecoder() = default;

void KeyFrameDecoder::setMaxPicturePixels(std::int64_t maxPicturePixels) {
    impl_->maxPicturePixels = std::max<std::int64_t>(maxPicturePixels, 0);
}

std::optional<VideoFrame> KeyFrameDecoder::pictureAt(double seconds) {
    try {
        return impl_->decodeKeyPicture(std::isfinite(seconds) ? seconds : 0.0);
    } catch (const MediaError&) {
        return std::nullopt;
    }
}

}  // namespace clipvane::platform
