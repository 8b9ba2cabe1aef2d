#include "Platform/Media/MovieWriter.hpp"

#include "Platform/Media/FFmpegSupport.hpp"
#include "Platform/Media/MediaError.hpp"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

namespace clipvane::platform {

namespace {

// The video clock of the movie: fine enough for any capture rate, and what players expect.
constexpr AVRational movieTimeBase{1, 90000};
constexpr int maximumWidth = 3840;
constexpr int maximumHeight = 2160;

void checkSettings(const MovieWriterSettings& settings) {
    const auto fail = [](const std::string& what) {
        throw MediaError(MediaError::Code::invalidArgument, what);
    };
    if (settings.width < 2 || settings.height < 2 || settings.width > maximumWidth ||
        settings.height > maximumHeight || settings.width % 2 != 0 || settings.height % 2 != 0) {
        fail("movie size " + std::to_string(settings.width) + "x" +
             std::to_string(settings.height));
    }
    if (settings.framesPerSecond < 1 || settings.framesPerSecond > 240) {
        fail("frame rate " + std::to_string(settings.framesPerSecond));
    }
    if (settings.queueDepth < 1 || settings.queueDepth > 256) {
        fail("queue depth " + std::to_string(settings.queueDepth));
    }
}

// Hardware encoders are only worth a try where their device exists; opening one elsewhere only
// fills the log with the driver loader's complaints.
bool nvidiaDevicePresent() {
    std::error_code error;
    return std::filesystem::exists("/dev/nvidia0", error);
}

struct QueuedFrame {
    VideoFrame frame;
    std::int64_t pts = 0;
};

}  // namespace

struct MovieWriter::Impl {
    std::filesystem::path path;
    MovieWriterSettings settings;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<QueuedFrame> queue;  // guarded by mutex
    bool finishing = false;         // guarded by mutex
    bool cancelling = false;        // guarded by mutex
    std::string error;              // guarded by mutex
    std::atomic<Status> status{Status::notStarted};
    std::atomic<std::int64_t> encodedFrames{0};
    std::string encoder;  // set once by startWriting

    // Owned by the appending thread.
    std::optional<MediaTime> sessionStart;
    std::int64_t lastPts = -1;

    // Owned by the encoder thread once it runs.
    std::unique_ptr<ffmpeg::OutputFile> output;
    AVStream* stream = nullptr;
    ffmpeg::CodecContextPtr codec;
    ffmpeg::SwsPtr converter;
    ffmpeg::FramePtr yuv;
    ffmpeg::PacketPtr packet;
    std::thread worker;

    void openEncoder();
    void openConverter();
    void encoderLoop();
    // Sends one picture (or the flush, with nullptr) and writes every packet that comes out.
    void encode(const AVFrame* picture);
    void fail(std::string message);
};

std::int64_t MovieWriter::averageBitRate(int width, int height) {
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    return std::min<std::int64_t>(std::max<std::int64_t>(pixels * 6, 12'000'000), 36'000'000);
}

int MovieWriter::maxKeyFrameInterval(int framesPerSecond) {
    return framesPerSecond < 30 ? 15 : framesPerSecond / 2;
}

MovieWriter::MovieWriter(std::filesystem::path path, MovieWriterSettings settings)
    : impl_(std::make_unique<Impl>()) {
    checkSettings(settings);
    if (ffmpeg::containerForPath(path) != "mov") {
        throw MediaError(MediaError::Code::unsupportedContainer, path.filename().string());
    }
    impl_->path = std::move(path);
    impl_->settings = settings;
}

MovieWriter::~MovieWriter() {
    cancel();
}

const std::filesystem::path& MovieWriter::path() const {
    return impl_->path;
}
const MovieWriterSettings& MovieWriter::settings() const {
    return impl_->settings;
}

void MovieWriter::Impl::openEncoder() {
    ffmpeg::quietLibraryLog();
    const int keyInterval = maxKeyFrameInterval(settings.framesPerSecond);
    std::string lastError = "no HEVC encoder is available";
    std::vector<const char*> candidates;
    if (nvidiaDevicePresent()) candidates.push_back("hevc_nvenc");
    candidates.push_back("libx265");

    for (const char* name : candidates) {
        const AVCodec* found = avcodec_find_encoder_by_name(name);
        if (found == nullptr) continue;
        ffmpeg::CodecContextPtr context(avcodec_alloc_context3(found));
        if (!context) continue;
        context->width = settings.width;
        context->height = settings.height;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->time_base = movieTimeBase;
        context->framerate = AVRational{settings.framesPerSecond, 1};
        context->bit_rate = averageBitRate(settings.width, settings.height);
        context->gop_size = keyInterval;
        context->max_b_frames = 0;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_BT709;
        context->colorspace = AVCOL_SPC_BT709;
        context->color_range = AVCOL_RANGE_MPEG;
        // The QuickTime sample description carries the parameter sets.
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        AVDictionary* options = nullptr;
        if (std::string(name) == "libx265") {
            av_dict_set(&options, "preset", softwarePreset, 0);
            av_dict_set(&options, "tune", "zerolatency", 0);
            const std::string params =
                "bframes=0:keyint=" + std::to_string(keyInterval) + ":log-level=error";
            av_dict_set(&options, "x265-params", params.c_str(), 0);
        } else {
            av_dict_set(&options, "preset", "p1", 0);
            av_dict_set(&options, "tune", "ull", 0);
            av_dict_set(&options, "bf", "0", 0);
        }
        const int status = avcodec_open2(context.get(), found, &options);
        av_dict_free(&options);
        if (status < 0) {
            lastError = std::string(name) + ": " + ffmpeg::errorText(status);
            continue;
        }
        codec = std::move(context);
        encoder = name;
        return;
    }
    throw MediaError(MediaError::Code::encoderUnavailable, lastError);
}

void MovieWriter::Impl::openConverter() {
    converter = ffmpeg::makeBgraToYuvConverter(settings.width, settings.height);
    yuv = ffmpeg::makeYuvFrame(settings.width, settings.height);
}

void MovieWriter::startWriting() {
    Impl& d = *impl_;
    if (d.status.load() != Status::notStarted || d.output) {
        throw MediaError(MediaError::Code::notWriting, "startWriting was already called");
    }
    try {
        d.openEncoder();
        d.openConverter();
        d.packet = ffmpeg::makePacket();
        d.output = std::make_unique<ffmpeg::OutputFile>(d.path);
        AVFormatContext* context = d.output->context();
        d.stream = avformat_new_stream(context, nullptr);
        if (d.stream == nullptr) throw MediaError(MediaError::Code::writeFailed, "out of memory");
        if (const int status = avcodec_parameters_from_context(d.stream->codecpar, d.codec.get());
            status < 0) {
            throw MediaError(MediaError::Code::writeFailed, ffmpeg::errorText(status));
        }
        d.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        d.stream->time_base = movieTimeBase;
        d.stream->avg_frame_rate = AVRational{d.settings.framesPerSecond, 1};

        AVDictionary* options = nullptr;
        // Fragments every 2 s: a recording cut short by a crash or a full disk still plays up
        // to its last complete fragment.
        av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
        av_dict_set_int(&options, "frag_duration", fragmentDurationMicroseconds, 0);
        d.output->writeHeader(&options);
        av_dict_free(&options);
    } catch (const MediaError& error) {
        {
            std::lock_guard lock(d.mutex);
            d.error = error.detail().empty() ? error.description() : error.detail();
        }
        if (d.output) d.output->close();
        d.status = Status::failed;
        throw;
    }
    d.status = Status::writing;
    d.worker = std::thread([&d] {
        pthread_setname_np(pthread_self(), "movie-encoder");
        d.encoderLoop();
    });
}

void MovieWriter::startSession(MediaTime sourceTime) {
    if (!impl_->sessionStart && sourceTime.isNumeric()) impl_->sessionStart = sourceTime;
}

bool MovieWriter::isReadyForMoreMediaData() const {
    if (impl_->status.load() != Status::writing) return false;
    std::lock_guard lock(impl_->mutex);
    return !impl_->finishing && static_cast<int>(impl_->queue.size()) < impl_->settings.queueDepth;
}

MovieWriter::AppendResult MovieWriter::append(VideoFrame&& frame) {
    Impl& d = *impl_;
    if (d.status.load() != Status::writing) return AppendResult::failed;
    if (frame.isNull() || frame.width() != d.settings.width ||
        frame.height() != d.settings.height || !frame.presentationTime.isNumeric()) {
        return AppendResult::rejected;
    }
    const MediaTime origin = d.sessionStart.value_or(frame.presentationTime);
    const double seconds = (frame.presentationTime - origin).seconds();
    if (!std::isfinite(seconds) || seconds < 0) return AppendResult::rejected;
    const auto pts = static_cast<std::int64_t>(std::llround(seconds * movieTimeBase.den));
    if (pts <= d.lastPts) return AppendResult::rejected;

    std::lock_guard lock(d.mutex);
    if (d.finishing || d.cancelling) return AppendResult::failed;
    if (static_cast<int>(d.queue.size()) >= d.settings.queueDepth) return AppendResult::notReady;
    d.sessionStart = origin;
    d.lastPts = pts;
    d.queue.push_back(QueuedFrame{std::move(frame), pts});
    d.wake.notify_one();
    return AppendResult::appended;
}

void MovieWriter::Impl::fail(std::string message) {
    {
        std::lock_guard lock(mutex);
        if (error.empty()) error = std::move(message);
        queue.clear();
    }
    status = Status::failed;
}

void MovieWriter::Impl::encode(const AVFrame* picture) {
    int result = avcodec_send_frame(codec.get(), picture);
    if (result < 0) {
        throw MediaError(MediaError::Code::writeFailed, "encoder: " + ffmpeg::errorText(result));
    }
    while (true) {
        result = avcodec_receive_packet(codec.get(), packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        if (result < 0) {
            throw MediaError(MediaError::Code::writeFailed,
                             "encoder: " + ffmpeg::errorText(result));
        }
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        result = av_write_frame(output->context(), packet.get());
        av_packet_unref(packet.get());
        if (result < 0) {
            throw MediaError(MediaError::Code::writeFailed,
                             path.filename().string() + ": " + ffmpeg::errorText(result));
        }
    }
}

void MovieWriter::Impl::encoderLoop() {
    try {
        while (true) {
            QueuedFrame next;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return cancelling || finishing || !queue.empty(); });
                if (cancelling) break;
                if (queue.empty()) break;  // finishing, and everything is encoded
                next = std::move(queue.front());
                queue.pop_front();
            }
            if (int status = av_frame_make_writable(yuv.get()); status < 0) {
                throw MediaError(MediaError::Code::writeFailed, ffmpeg::errorText(status));
            }
            if (int status = sws_scale_frame(converter.get(), yuv.get(), next.frame.avFrame());
                status < 0) {
                throw MediaError(MediaError::Code::writeFailed,
                                 "colour conversion: " + ffmpeg::errorText(status));
            }
            next.frame = VideoFrame();  // the capture's buffer goes back to its pool now
            yuv->pts = next.pts;
            encode(yuv.get());
            ++encodedFrames;
        }
        bool cancelled;
        {
            std::lock_guard lock(mutex);
            cancelled = cancelling;
        }
        if (cancelled) {
            output->close();
            return;
        }
        encode(nullptr);
        output->finish();
        status = Status::completed;
    } catch (const MediaError& error) {
        fail(error.detail().empty() ? error.description() : error.detail());
        output->close();
    }
}

MovieWriter::Status MovieWriter::status() const {
    return impl_->status.load();
}

std::string MovieWriter::errorMessage() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status.load() == Status::failed ? impl_->error : std::string();
}

std::int64_t MovieWriter::encodedFrameCount() const {
    return impl_->encodedFrames.load();
}

std::string MovieWriter::encoderName() const {
    return impl_->encoder;
}

MovieWriter::Status MovieWriter::finish() {
    Impl& d = *impl_;
    if (!d.worker.joinable()) {
        if (d.status.load() == Status::notStarted) d.status = Status::cancelled;
        return d.status.load();
    }
    {
        std::lock_guard lock(d.mutex);
        d.finishing = true;
    }
    d.wake.notify_one();
    d.worker.join();
    return d.status.load();
}

void MovieWriter::cancel() {
    Impl& d = *impl_;
    if (!d.worker.joinable()) {
        if (d.status.load() == Status::notStarted) d.status = Status::cancelled;
        return;
    }
    {
        std::lock_guard lock(d.mutex);
        d.cancelling = true;
        d.queue.clear();
    }
    d.wake.notify_one();
    d.worker.join();
    Status expected = Status::writing;
    d.status.compare_exchange_strong(expected, Status::cancelled);
}

}  // namespace clipvane::platform
