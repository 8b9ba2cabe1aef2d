#include "Platform/Media/MovieWriter.hpp"

#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Media/FFmpegSupport.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/YuvConversion.hpp"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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

constexpr int x265FrameThreads = 2;
constexpr int maximumUnconvertedFrames = 6;

// The fastest preset still needs about three cores' worth at 1080p60: with half the usable
// cores on four, the encoder fell to two thirds of real time and a third of the frames were
// dropped. More than four threads only wait on the two frame threads.
int x265PoolThreads() {
    return std::clamp(usableCoreCount(), 2, 4);
}

struct QueuedFrame {
    VideoFrame frame;
    std::int64_t pts = 0;
};

struct ConvertedFrame {
    ffmpeg::FramePtr picture;  // YUV 4:2:0, its pts set
};

}  // namespace

struct MovieWriter::Impl {
    std::filesystem::path path;
    MovieWriterSettings settings;

    // Frames go from append through `queue` to the converter thread, then through `converted`
    // to the encoder thread. Every frame on that way counts against the queue depth, so that
    // "not ready" still means that `queueDepth` frames wait for the encoder.
    mutable std::mutex mutex;
    std::condition_variable converterWake;
    std::condition_variable encoderWake;
    std::condition_variable roomWake;        // a frame left the queue, or the writer stopped
    std::deque<QueuedFrame> queue;           // guarded by mutex
    int converting = 0;                      // guarded by mutex
    std::deque<ConvertedFrame> converted;    // guarded by mutex
    std::vector<ffmpeg::FramePtr> pictures;  // guarded by mutex; spare YUV frames
    bool conversionDone = false;             // guarded by mutex
    bool finishing = false;                  // guarded by mutex
    bool cancelling = false;                 // guarded by mutex
    bool stopped = false;                    // guarded by mutex; set by a failure
    std::string error;                       // guarded by mutex
    std::atomic<Status> status{Status::notStarted};
    std::atomic<std::int64_t> encodedFrames{0};
    std::string encoder;  // set once by startWriting

    bool prepared = false;
    // Packets of the encoder's priming frames (times below 0) never reach the file.
    bool primed = false;
    bool firstRealFrame = true;

    // Owned by the appending thread.
    std::optional<MediaTime> sessionStart;
    std::int64_t lastPts = -1;

    // Owned by the encoder thread once it runs.
    std::unique_ptr<ffmpeg::OutputFile> output;
    AVStream* stream = nullptr;
    ffmpeg::CodecContextPtr codec;
    ffmpeg::PacketPtr packet;
    std::thread converterThread;
    std::thread worker;

    int pending() const { return static_cast<int>(queue.size() + converted.size()) + converting; }
    // Room for one more frame: below the depth in all, and below a few screen-sized BGRA frames
    // before conversion (the capture's buffers, the largest ones), however deep the queue.
    bool hasRoom() const {
        return pending() < settings.queueDepth &&
               static_cast<int>(queue.size()) + converting < maximumUnconvertedFrames;
    }
    void openEncoder();
    void openConverter();
    // Creates the file and writes its header.
    void openFile();
    void failStart(const MediaError& error);
    void prime();
    void converterLoop();
    void encoderLoop();
    void stopThreads();
    // Sends one picture (or the flush, with nullptr) and writes every packet that comes out.
    void encode(AVFrame* picture);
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
            // The zero-latency tune leaves one frame thread, which cannot keep up with 1080p at
            // 60 fps: a second one doubles the pace for one frame of delay, far less than the
            // queue holds. A small worker pool costs less CPU than one thread per core, whose
            // wavefront rows mostly wait for each other.
            const std::string params = "bframes=0:keyint=" + std::to_string(keyInterval) +
                                       ":frame-threads=" + std::to_string(x265FrameThreads) +
                                       ":pools=" + std::to_string(x265PoolThreads()) +
                                       ":log-level=error";
            av_dict_set(&options, "x265-params", params.c_str(), 0);
            // The first frame of the movie follows the priming frames: as an IDR picture it
            // refers to none of them.
            av_dict_set(&options, "forced-idr", "1", 0);
        } else {
            av_dict_set(&options, "forced-idr", "1", 0);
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
    // Pictures for the first fraction of a second, touched now: a fresh page costs its clearing
    // on first use, and the first frames would pay for all of them at once while the encoder
    // warms up. More are made only while converted frames wait, and kept for the recording.
    constexpr int touchedPictures = 8;
    for (int i = 0; i < std::min(settings.queueDepth + 1, touchedPictures); ++i) {
        ffmpeg::FramePtr picture = ffmpeg::makeYuvFrame(settings.width, settings.height);
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? settings.height : settings.height / 2;
            std::memset(picture->data[plane], plane == 0 ? 16 : 128,
                        static_cast<std::size_t>(picture->linesize[plane]) * rows);
        }
        pictures.push_back(std::move(picture));
    }
}

// A frame of a pattern, encoded and thrown away: the encoder allocates and clears its reference
// pictures and lookahead buffers on its first frame, which would otherwise hold up the first
// frames of the recording. One is enough for that; each more delays the start by about 30 ms.
void MovieWriter::Impl::prime() {
    constexpr int primingFrames = 1;
    if (pictures.empty()) return;
    AVFrame* picture = pictures.back().get();
    const std::int64_t frameTicks = movieTimeBase.den / std::max(1, settings.framesPerSecond);
    for (int i = 0; i < primingFrames; ++i) {
        for (int y = 0; y < settings.height; ++y) {
            std::uint8_t* row =
                picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0];
            for (int x = 0; x < settings.width; ++x) {
                row[x] = static_cast<std::uint8_t>(((x + 8 * i) ^ y) & 0xff);
            }
        }
        picture->pts = -frameTicks * (primingFrames - i);
        encode(picture);
    }
    primed = true;
}

void MovieWriter::Impl::openFile() {
    output = std::make_unique<ffmpeg::OutputFile>(path);
    AVFormatContext* context = output->context();
    stream = avformat_new_stream(context, nullptr);
    if (stream == nullptr) throw MediaError(MediaError::Code::writeFailed, "out of memory");
    if (const int status = avcodec_parameters_from_context(stream->codecpar, codec.get());
        status < 0) {
        throw MediaError(MediaError::Code::writeFailed, ffmpeg::errorText(status));
    }
    stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    stream->time_base = movieTimeBase;
    stream->avg_frame_rate = AVRational{settings.framesPerSecond, 1};

    AVDictionary* options = nullptr;
    // Fragments every second: a recording cut short by a crash or a full disk still plays up
    // to its last complete fragment. With the encoder's own delay on top, at most about 2 s
    // are lost; a fragment's header costs a few hundred bytes.
    av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
    av_dict_set_int(&options, "frag_duration", fragmentDurationMicroseconds, 0);
    // Each fragment goes to the file as soon as it is cut: a quiet screen encodes to so
    // little that the output buffer would otherwise hold many seconds, lost with the
    // process.
    av_dict_set(&options, "flush_packets", "1", 0);
    output->writeHeader(&options);
    av_dict_free(&options);
}

void MovieWriter::Impl::failStart(const MediaError& error) {
    {
        std::lock_guard lock(mutex);
        this->error = error.detail().empty() ? error.description() : error.detail();
    }
    if (output) output->close();
    status = Status::failed;
}

void MovieWriter::prepare() {
    Impl& d = *impl_;
    if (d.prepared) return;
    if (d.status.load() != Status::notStarted || d.output) {
        throw MediaError(MediaError::Code::notWriting, "startWriting was already called");
    }
    try {
        d.openEncoder();
        d.openConverter();
        d.packet = ffmpeg::makePacket();
        d.prime();
    } catch (const MediaError& error) {
        d.failStart(error);
        throw;
    }
    d.prepared = true;
}

void MovieWriter::startWriting() {
    Impl& d = *impl_;
    if (d.status.load() != Status::notStarted) {
        throw MediaError(MediaError::Code::notWriting, "startWriting was already called");
    }
    prepare();
    try {
        d.openFile();
    } catch (const MediaError& error) {
        d.failStart(error);
        throw;
    }
    d.status = Status::writing;
    d.converterThread = std::thread([&d] {
        pthread_setname_np(pthread_self(), "movie-convert");
        d.converterLoop();
    });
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
    return !impl_->finishing && impl_->hasRoom();
}

bool MovieWriter::waitForRoom() {
    Impl& d = *impl_;
    std::unique_lock lock(d.mutex);
    const auto stopped = [&] {
        return d.status.load() != Status::writing || d.finishing || d.cancelling || d.stopped;
    };
    d.roomWake.wait(lock, [&] { return stopped() || d.hasRoom(); });
    return !stopped();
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
    if (d.stopped) return AppendResult::failed;
    if (!d.hasRoom()) return AppendResult::notReady;
    d.sessionStart = origin;
    d.lastPts = pts;
    d.queue.push_back(QueuedFrame{std::move(frame), pts});
    d.converterWake.notify_one();
    return AppendResult::appended;
}

void MovieWriter::Impl::fail(std::string message) {
    {
        std::lock_guard lock(mutex);
        if (error.empty()) error = std::move(message);
        stopped = true;
        queue.clear();
        converted.clear();
        status = Status::failed;
    }
    converterWake.notify_all();
    encoderWake.notify_all();
    roomWake.notify_all();
}

void MovieWriter::Impl::encode(AVFrame* picture) {
    if (picture && primed && picture->pts >= 0) {
        picture->pict_type = firstRealFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        firstRealFrame = false;
    }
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
        if (packet->pts != AV_NOPTS_VALUE && packet->pts < 0) {
            av_packet_unref(packet.get());  // a priming frame's
            continue;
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

void MovieWriter::Impl::converterLoop() {
    while (true) {
        QueuedFrame next;
        ffmpeg::FramePtr picture;
        {
            std::unique_lock lock(mutex);
            converterWake.wait(
                lock, [&] { return cancelling || stopped || finishing || !queue.empty(); });
            if (cancelling || stopped || queue.empty()) break;
            next = std::move(queue.front());
            queue.pop_front();
            converting = 1;
            if (!pictures.empty()) {
                picture = std::move(pictures.back());
                pictures.pop_back();
            }
        }
        try {
            if (!picture) picture = ffmpeg::makeYuvFrame(settings.width, settings.height);
            // One pass, vectorised, on this thread beside the encoder's: about a sixth of what
            // libswscale's BGRA reader spends on a 1080p frame.
            convertBgraToYuv420(next.frame, picture.get());
        } catch (const MediaError& error) {
            {
                std::lock_guard lock(mutex);
                converting = 0;
            }
            fail(error.detail().empty() ? error.description() : error.detail());
            break;
        }
        next.frame = VideoFrame();  // the capture's buffer goes back to its pool now
        picture->pts = next.pts;
        {
            std::lock_guard lock(mutex);
            converting = 0;
            converted.push_back(ConvertedFrame{std::move(picture)});
        }
        encoderWake.notify_one();
        roomWake.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        conversionDone = true;
    }
    encoderWake.notify_one();
}

void MovieWriter::Impl::encoderLoop() {
    try {
        while (true) {
            ConvertedFrame next;
            {
                std::unique_lock lock(mutex);
                encoderWake.wait(lock, [&] {
                    return cancelling || stopped || conversionDone || !converted.empty();
                });
                if (cancelling || stopped) break;
                if (converted.empty()) break;  // finishing, and everything is converted
                next = std::move(converted.front());
                converted.pop_front();
            }
            roomWake.notify_all();
            encode(next.picture.get());
            ++encodedFrames;
            // x265 copies the picture when it takes it; one that FFmpeg still holds is not
            // reused.
            if (av_frame_is_writable(next.picture.get())) {
                std::lock_guard lock(mutex);
                pictures.push_back(std::move(next.picture));
            }
        }
        bool abandoned;
        {
            std::lock_guard lock(mutex);
            abandoned = cancelling || stopped;
        }
        if (abandoned) {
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

void MovieWriter::Impl::stopThreads() {
    converterWake.notify_all();
    encoderWake.notify_all();
    roomWake.notify_all();
    if (converterThread.joinable()) converterThread.join();
    if (worker.joinable()) worker.join();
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
    if (!d.worker.joinable() && !d.converterThread.joinable()) {
        if (d.status.load() == Status::notStarted) d.status = Status::cancelled;
        return d.status.load();
    }
    {
        std::lock_guard lock(d.mutex);
        d.finishing = true;
    }
    d.stopThreads();
    return d.status.load();
}

void MovieWriter::cancel() {
    Impl& d = *impl_;
    if (!d.worker.joinable() && !d.converterThread.joinable()) {
        if (d.status.load() == Status::notStarted) d.status = Status::cancelled;
        return;
    }
    {
        std::lock_guard lock(d.mutex);
        d.cancelling = true;
        d.queue.clear();
        d.converted.clear();
    }
    d.stopThreads();
    Status expected = Status::writing;
    d.status.compare_exchange_strong(expected, Status::cancelled);
}

}  // namespace clipvane::platform
