#include "Platform/Media/MovieWriter.hpp"

#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Media/FFmpegSupport.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/YuvConversion.hpp"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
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

// The DRM render nodes (renderD128, renderD129, …) in the order of their numbers: the first is
// the one most desktops render on.
std::vector<std::filesystem::path> renderNodes() {
    std::vector<std::pair<int, std::filesystem::path>> found;
    std::error_code error;
    constexpr std::string_view prefix = "renderD";
    for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string_view number =
            std::string_view(name).substr(std::min(name.size(), prefix.size()));
        if (!name.starts_with(prefix) || number.empty() || number.size() > 6 ||
            !std::all_of(number.begin(), number.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        found.emplace_back(std::stoi(std::string(number)), it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> nodes;
    for (auto& [number, path] : found) nodes.push_back(std::move(path));
    return nodes;
}

bool isVaapi(const std::string& name) {
    return name.ends_with("_vaapi");
}
bool isNvenc(const std::string& name) {
    return name.ends_with("_nvenc");
}

struct BufferUnref {
    void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};
using BufferPtr = std::unique_ptr<AVBufferRef, BufferUnref>;

// An encoder that opened, with what it needs to take pictures.
struct OpenedEncoder {
    ffmpeg::CodecContextPtr codec;
    // VA-API: the device and the pool of its surfaces that pictures are uploaded into.
    BufferPtr device;
    BufferPtr frames;
    // The layout pictures are converted into: NV12 for an upload to a VA-API surface, planar
    // 4:2:0 for the others.
    AVPixelFormat pictureFormat = AV_PIX_FMT_YUV420P;
};

// A frame ready for the encoder: a software picture, or a VA-API surface it was uploaded to.
ffmpeg::FramePtr uploadPicture(const OpenedEncoder& encoder, AVFrame* picture) {
    ffmpeg::FramePtr surface = ffmpeg::makeFrame();
    if (int status = av_hwframe_get_buffer(encoder.frames.get(), surface.get(), 0); status < 0) {
        throw MediaError(MediaError::Code::writeFailed,
                         "device surface: " + ffmpeg::errorText(status));
    }
    if (int status = av_hwframe_transfer_data(surface.get(), picture, 0); status < 0) {
        throw MediaError(MediaError::Code::writeFailed, "upload: " + ffmpeg::errorText(status));
    }
    // The time and the picture type asked for (the first frame's IDR) go with the surface.
    if (int status = av_frame_copy_props(surface.get(), picture); status < 0) {
        throw MediaError(MediaError::Code::writeFailed, ffmpeg::errorText(status));
    }
    return surface;
}

ffmpeg::FramePtr makePicture(AVPixelFormat format, int width, int height) {
    return ffmpeg::makeVideoFrame(format, width, height);
}

// A pattern of fine detail that moves with `index`, in the picture's luma: what the encoder
// meets on a busy screen.
void drawPattern(AVFrame* picture, int index) {
    for (int y = 0; y < picture->height; ++y) {
        std::uint8_t* row =
            picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0];
        for (int x = 0; x < picture->width; ++x) {
            row[x] = static_cast<std::uint8_t>(((x + 8 * index) ^ y) & 0xff);
        }
    }
}

// Fills a picture with black in its own layout: luma 16, chroma 128.
void clearPicture(AVFrame* picture) {
    const int planes = picture->format == AV_PIX_FMT_NV12 ? 2 : 3;
    for (int plane = 0; plane < planes; ++plane) {
        const int rows = plane == 0 ? picture->height : picture->height / 2;
        std::memset(picture->data[plane], plane == 0 ? 16 : 128,
                    static_cast<std::size_t>(picture->linesize[plane]) * rows);
    }
}

constexpr int x265FrameThreads = 2;
constexpr int maximumUnconvertedFrames = 6;

struct CodecParametersFree {
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersFree>;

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
    // Encoding began before the file was opened (startEncoding): the encoder keeps its packets
    // in `kept` until `fileReady`, then writes them ahead of any later one.
    bool fileReady = false;              // guarded by mutex; output and stream are set
    std::deque<ffmpeg::PacketPtr> kept;  // guarded by mutex; in the encoder's order
    std::size_t keptBytes = 0;           // guarded by mutex
    std::string error;                   // guarded by mutex
    std::atomic<Status> status{Status::notStarted};
    std::atomic<std::int64_t> encodedFrames{0};
    // Set once by prepare.
    std::string encoder;
    std::filesystem::path encoderDevice;
    std::vector<EncoderFailure> failures;

    bool prepared = false;
    // Packets of the encoder's priming frames (times below 0) never reach the file.
    bool primed = false;
    bool firstRealFrame = true;
    // The next priming frame's time: far enough below 0 for any number of them.
    std::int64_t nextPrimingPts = 0;
    // Packets the encoder gave back so far, the priming's included.
    std::int64_t packetsOut = 0;

    // Owned by the appending thread.
    std::optional<MediaTime> sessionStart;
    std::int64_t lastPts = -1;

    // Set by the calling thread: startEncoding ran, and startWriting after it.
    bool encodingEarly = false;
    bool fileRequested = false;
    // The encoder's stream description, taken before its threads start: the file may be opened
    // while the encoder thread uses the codec.
    CodecParametersPtr parameters;

    // Owned by the encoder thread once it writes (before, by startWriting until fileReady).
    std::unique_ptr<ffmpeg::OutputFile> output;
    AVStream* stream = nullptr;
    // The encoder thread's own: it has taken the file over and written the kept packets.
    bool writingToFile = false;
    OpenedEncoder opened;
    AVCodecContext* codec = nullptr;  // opened.codec's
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
    // Opens one candidate (throws MediaError with the reason it cannot).
    OpenedEncoder openCandidate(const MovieEncoderCandidate& candidate) const;
    void openConverter();
    // Creates the file and writes its header.
    void openFile();
    void failStart(const MediaError& error);
    // Encodes priming frames until the encoder gives back a packet; throws MediaError when it
    // fails or gives none.
    void prime();
    // A priming frame, timed below 0, into the encoder.
    void encodePrimingFrame(AVFrame* picture);
    void converterLoop();
    void encoderLoop();
    void startThreads();
    void stopThreads();
    // Sends one picture (or the flush, with nullptr) and writes every packet that comes out.
    void encode(AVFrame* picture);
    // On the encoder thread: a packet of the movie, written, or kept while there is no file.
    void deliver(AVPacket* packet);
    // On the encoder thread, once the file is ready: takes it over and writes the kept packets.
    void takeFile();
    void writePacket(AVPacket* packet);
    bool fileIsReady() const;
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

std::vector<MovieEncoderCandidate> MovieWriter::encoderOrder(
    const std::vector<std::filesystem::path>& renderNodes, bool nvidiaDevice) {
    std::vector<MovieEncoderCandidate> order;
    for (const char* codec : {"hevc", "h264"}) {
        for (const std::filesystem::path& node : renderNodes) {
            order.push_back({std::string(codec) + "_vaapi", node});
        }
        if (nvidiaDevice) order.push_back({std::string(codec) + "_nvenc", {}});
    }
    order.push_back({"libx264", {}});
    order.push_back({"libx265", {}});
    return order;
}

std::vector<MovieEncoderCandidate> MovieWriter::machineEncoders() {
    return encoderOrder(renderNodes(), nvidiaDevicePresent());
}

OpenedEncoder MovieWriter::Impl::openCandidate(const MovieEncoderCandidate& candidate) const {
    const std::string& name = candidate.name;
    const AVCodec* found = avcodec_find_encoder_by_name(name.c_str());
    if (found == nullptr) {
        throw MediaError(MediaError::Code::encoderUnavailable, "not in this FFmpeg");
    }
    OpenedEncoder opened;
    const int keyInterval = maxKeyFrameInterval(settings.framesPerSecond);
    const std::int64_t bitRate = averageBitRate(settings.width, settings.height);
    if (isVaapi(name)) {
        // FFmpeg's VA-API encoders take surfaces of the device: a device on the render node, a
        // pool of NV12 surfaces of the movie's size on it, and each picture uploaded into one.
        if (candidate.device.empty()) {
            throw MediaError(MediaError::Code::encoderUnavailable, "no render node");
        }
        AVBufferRef* device = nullptr;
        if (const int status = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI,
                                                      candidate.device.c_str(), nullptr, 0);
            status < 0) {
            throw MediaError(MediaError::Code::encoderUnavailable,
                             candidate.device.string() + ": " + ffmpeg::errorText(status));
        }
        opened.device.reset(device);
        opened.frames.reset(av_hwframe_ctx_alloc(opened.device.get()));
        if (!opened.frames) {
            throw MediaError(MediaError::Code::encoderUnavailable, "out of memory");
        }
        auto* frames = reinterpret_cast<AVHWFramesContext*>(opened.frames->data);
        frames->format = AV_PIX_FMT_VAAPI;
        frames->sw_format = AV_PIX_FMT_NV12;
        frames->width = settings.width;
        frames->height = settings.height;
        // Surfaces in flight: the one being uploaded, those the encoder holds while it works
        // ahead, and its references.
        frames->initial_pool_size = 16;
        if (const int status = av_hwframe_ctx_init(opened.frames.get()); status < 0) {
            throw MediaError(MediaError::Code::encoderUnavailable,
                             "device surfaces: " + ffmpeg::errorText(status));
        }
        opened.pictureFormat = AV_PIX_FMT_NV12;
    }

    ffmpeg::CodecContextPtr context(avcodec_alloc_context3(found));
    if (!context) throw MediaError(MediaError::Code::encoderUnavailable, "out of memory");
    context->width = settings.width;
    context->height = settings.height;
    context->pix_fmt = opened.frames ? AV_PIX_FMT_VAAPI : AV_PIX_FMT_YUV420P;
    if (opened.frames) {
        context->hw_frames_ctx = av_buffer_ref(opened.frames.get());
        if (context->hw_frames_ctx == nullptr) {
            throw MediaError(MediaError::Code::encoderUnavailable, "out of memory");
        }
    }
    context->time_base = movieTimeBase;
    context->framerate = AVRational{settings.framesPerSecond, 1};
    context->gop_size = keyInterval;
    context->max_b_frames = 0;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->colorspace = AVCOL_SPC_BT709;
    context->color_range = AVCOL_RANGE_MPEG;
    // The QuickTime sample description carries the parameter sets.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    // The first frame of the movie follows the priming frames: asked for as a key frame, it is
    // an IDR picture that refers to none of them (FFmpeg's VA-API encoders make every asked-for
    // key frame one).
    if (!isVaapi(name)) av_dict_set(&options, "forced-idr", "1", 0);
    if (name == "libx264") {
        av_dict_set(&options, "preset", softwarePreset, 0);
        av_dict_set(&options, "tune", "zerolatency", 0);
        av_dict_set_int(&options, "crf", softwareH264Quality, 0);
        // Zero latency cuts each picture into slices, one a thread, all encoded at once: a few
        // keep 4K at 60 fps in pace without delaying a frame. (FFmpeg's own default is one.)
        context->thread_count = std::clamp(usableCoreCount(), 1, 4);
        context->rc_max_rate = 2 * bitRate;
        context->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(2 * bitRate, INT32_MAX));
    } else if (name == "libx265") {
        context->bit_rate = bitRate;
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
    } else if (isNvenc(name)) {
        context->bit_rate = bitRate;
        av_dict_set(&options, "preset", "p1", 0);
        av_dict_set(&options, "tune", "ull", 0);
        av_dict_set(&options, "bf", "0", 0);
        // Each frame's packet as soon as it is encoded, so that the priming frame shows at once
        // whether the device encodes.
        av_dict_set(&options, "delay", "0", 0);
        av_dict_set(&options, "zerolatency", "1", 0);
    } else if (isVaapi(name)) {
        // Variable bit rate around the table's average; a driver that offers only other modes
        // is given the closest one it has.
        context->bit_rate = bitRate;
        context->rc_max_rate = 2 * bitRate;
    } else {
        context->bit_rate = bitRate;
    }
    const int status = avcodec_open2(context.get(), found, &options);
    av_dict_free(&options);
    if (status < 0) {
        throw MediaError(MediaError::Code::encoderUnavailable, ffmpeg::errorText(status));
    }
    // A fragmented movie writes its sample description before the first frame: an encoder
    // that cannot give its parameter sets up front (a driver without packed headers) would
    // make a movie no player opens.
    if (context->extradata == nullptr || context->extradata_size <= 0) {
        throw MediaError(MediaError::Code::encoderUnavailable,
                         "no parameter sets ahead of the frames");
    }
    opened.codec = std::move(context);
    return opened;
}

void MovieWriter::Impl::openEncoder() {
    ffmpeg::quietLibraryLog();
    const std::vector<MovieEncoderCandidate> candidates =
        settings.encoders.empty() ? machineEncoders() : settings.encoders;
    for (const MovieEncoderCandidate& candidate : candidates) {
        try {
            opened = openCandidate(candidate);
            codec = opened.codec.get();
            openConverter();
            prime();
            encoder = candidate.name;
            encoderDevice = candidate.device;
            return;
        } catch (const MediaError& error) {
            failures.push_back(
                {candidate, error.detail().empty() ? error.description() : error.detail()});
            // The next candidate starts afresh: no surface or picture of this one is kept.
            codec = nullptr;
            opened = OpenedEncoder{};
            pictures.clear();
            primed = false;
            packetsOut = 0;
        }
    }
    std::string reasons;
    for (const EncoderFailure& failure : failures) {
        if (!reasons.empty()) reasons += "; ";
        reasons += failure.candidate.name + ": " + failure.reason;
    }
    throw MediaError(MediaError::Code::encoderUnavailable,
                     reasons.empty() ? "no video encoder is available" : reasons);
}

void MovieWriter::Impl::openConverter() {
    // Pictures for the first fraction of a second, touched now: a fresh page costs its clearing
    // on first use, and the first frames would pay for all of them at once while the encoder
    // warms up. More are made only while converted frames wait, and kept for the recording.
    constexpr int touchedPictures = 8;
    for (int i = 0; i < std::min(settings.queueDepth + 1, touchedPictures); ++i) {
        ffmpeg::FramePtr picture =
            makePicture(opened.pictureFormat, settings.width, settings.height);
        clearPicture(picture.get());
        pictures.push_back(std::move(picture));
    }
}

void MovieWriter::Impl::encodePrimingFrame(AVFrame* picture) {
    if (nextPrimingPts == 0) {
        // Below any time of the movie, and far enough for every priming and pace frame.
        nextPrimingPts = -std::int64_t(movieTimeBase.den) * 100'000;
    }
    picture->pts = nextPrimingPts;
    nextPrimingPts += movieTimeBase.den / std::max(1, settings.framesPerSecond);
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    encode(picture);
}

// Frames of a pattern, encoded and thrown away: the encoder allocates and clears its reference
// pictures and lookahead buffers on its first frame, which would otherwise hold up the first
// frames of the recording, and a hardware encoder shows here whether its driver encodes at all.
// One frame is enough for libx264; an encoder that works ahead gets a few more before its first
// packet, and one that gives none after those is not trusted with the recording.
void MovieWriter::Impl::prime() {
    constexpr int maximumPrimingFrames = 8;
    if (pictures.empty()) {
        throw MediaError(MediaError::Code::encoderUnavailable, "no picture to prime with");
    }
    AVFrame* picture = pictures.back().get();
    for (int i = 0; i < maximumPrimingFrames && packetsOut == 0; ++i) {
        drawPattern(picture, i);
        encodePrimingFrame(picture);
    }
    if (packetsOut == 0) {
        throw MediaError(
            MediaError::Code::encoderUnavailable,
            "no packet after " + std::to_string(maximumPrimingFrames) + " priming frames");
    }
    primed = true;
}

void MovieWriter::Impl::openFile() {
    output = std::make_unique<ffmpeg::OutputFile>(path);
    AVFormatContext* context = output->context();
    stream = avformat_new_stream(context, nullptr);
    if (stream == nullptr) throw MediaError(MediaError::Code::writeFailed, "out of memory");
    if (const int status = avcodec_parameters_copy(stream->codecpar, parameters.get());
        status < 0) {
        throw MediaError(MediaError::Code::writeFailed, ffmpeg::errorText(status));
    }
    // The pictures' own layout, not the device surfaces they were uploaded to.
    stream->codecpar->format = AV_PIX_FMT_YUV420P;
    // The tags every QuickTime and MP4 reader knows each codec by.
    stream->codecpar->codec_tag = parameters->codec_id == AV_CODEC_ID_HEVC
                                      ? MKTAG('h', 'v', 'c', '1')
                                      : MKTAG('a', 'v', 'c', '1');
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
        d.packet = ffmpeg::makePacket();
        d.openEncoder();
        d.parameters.reset(avcodec_parameters_alloc());
        if (!d.parameters) throw MediaError(MediaError::Code::encoderUnavailable, "out of memory");
        if (const int status = avcodec_parameters_from_context(d.parameters.get(), d.codec);
            status < 0) {
            throw MediaError(MediaError::Code::encoderUnavailable, ffmpeg::errorText(status));
        }
    } catch (const MediaError& error) {
        d.failStart(error);
        throw;
    }
    d.prepared = true;
}

void MovieWriter::startEncoding() {
    Impl& d = *impl_;
    if (d.status.load() != Status::notStarted) {
        throw MediaError(MediaError::Code::notWriting, "the writer was already started");
    }
    prepare();
    d.encodingEarly = true;
    d.status = Status::writing;
    d.startThreads();
}

void MovieWriter::startWriting() {
    Impl& d = *impl_;
    if (d.encodingEarly) {
        if (d.fileRequested) {
            throw MediaError(MediaError::Code::notWriting, "startWriting was already called");
        }
        d.fileRequested = true;
        if (d.status.load() != Status::writing) {
            // The encoder failed, or the writer was cancelled, before the file was asked for.
            const std::string reason = errorMessage();
            throw MediaError(MediaError::Code::notWriting,
                             reason.empty() ? "the writer stopped before its file opened" : reason);
        }
        try {
            d.openFile();
        } catch (const MediaError& error) {
            // Nothing of the encoder's reaches a file that did not open: its threads end first.
            {
                std::lock_guard lock(d.mutex);
                d.cancelling = true;
                d.queue.clear();
                d.converted.clear();
            }
            d.stopThreads();
            d.failStart(error);
            throw;
        }
        {
            std::lock_guard lock(d.mutex);
            d.fileReady = true;
        }
        d.encoderWake.notify_all();
        return;
    }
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
    {
        std::lock_guard lock(d.mutex);
        d.fileReady = true;
    }
    d.status = Status::writing;
    d.startThreads();
}

void MovieWriter::Impl::startThreads() {
    converterThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "movie-convert");
        converterLoop();
    });
    worker = std::thread([this] {
        pthread_setname_np(pthread_self(), "movie-encoder");
        encoderLoop();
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
    ffmpeg::FramePtr surface;
    if (picture && opened.frames) surface = uploadPicture(opened, picture);
    int result = avcodec_send_frame(codec, surface ? surface.get() : picture);
    if (result < 0) {
        throw MediaError(MediaError::Code::writeFailed, "encoder: " + ffmpeg::errorText(result));
    }
    while (true) {
        result = avcodec_receive_packet(codec, packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        if (result < 0) {
            throw MediaError(MediaError::Code::writeFailed,
                             "encoder: " + ffmpeg::errorText(result));
        }
        ++packetsOut;
        if (packet->pts != AV_NOPTS_VALUE && packet->pts < 0) {
            av_packet_unref(packet.get());  // a priming frame's
            continue;
        }
        deliver(packet.get());
    }
}

bool MovieWriter::Impl::fileIsReady() const {
    std::lock_guard lock(mutex);
    return fileReady;
}

void MovieWriter::Impl::deliver(AVPacket* moviePacket) {
    if (!writingToFile) {
        std::unique_lock lock(mutex);
        // Kept within a bound: past it the encoder stops taking frames until the file opens,
        // and the frames that come meanwhile are refused by a full queue, not held in memory.
        encoderWake.wait(lock, [&] {
            return fileReady || cancelling || stopped || keptBytes < settings.earlyPacketBytes;
        });
        if (cancelling || stopped) {
            av_packet_unref(moviePacket);
            return;
        }
        if (!fileReady) {
            ffmpeg::PacketPtr copy = ffmpeg::makePacket();
            av_packet_move_ref(copy.get(), moviePacket);
            keptBytes += static_cast<std::size_t>(std::max(0, copy->size));
            kept.push_back(std::move(copy));
            return;
        }
        lock.unlock();
        takeFile();
    }
    writePacket(moviePacket);
}

void MovieWriter::Impl::takeFile() {
    std::deque<ffmpeg::PacketPtr> earlier;
    {
        std::lock_guard lock(mutex);
        earlier = std::move(kept);
        kept.clear();
        keptBytes = 0;
    }
    writingToFile = true;
    for (ffmpeg::PacketPtr& earlierPacket : earlier) writePacket(earlierPacket.get());
}

void MovieWriter::Impl::writePacket(AVPacket* moviePacket) {
    av_packet_rescale_ts(moviePacket, codec->time_base, stream->time_base);
    moviePacket->stream_index = stream->index;
    const int result = av_write_frame(output->context(), moviePacket);
    av_packet_unref(moviePacket);
    if (result < 0) {
        throw MediaError(MediaError::Code::writeFailed,
                         path.filename().string() + ": " + ffmpeg::errorText(result));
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
            if (!picture) {
                picture = makePicture(opened.pictureFormat, settings.width, settings.height);
            }
            // One pass, vectorised, on this thread beside the encoder's: about a sixth of what
            // libswscale's BGRA reader spends on a 1080p frame.
            if (opened.pictureFormat == AV_PIX_FMT_NV12) {
                convertBgraToNv12(next.frame, picture.get());
            } else {
                convertBgraToYuv420(next.frame, picture.get());
            }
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
            bool fileOpened = false;
            {
                std::unique_lock lock(mutex);
                encoderWake.wait(lock, [&] {
                    return cancelling || stopped || conversionDone || !converted.empty() ||
                           (fileReady && !writingToFile);
                });
                if (cancelling || stopped) break;
                fileOpened = fileReady && !writingToFile;
                if (!fileOpened) {
                    if (converted.empty()) break;  // finishing, and everything is converted
                    next = std::move(converted.front());
                    converted.pop_front();
                }
            }
            if (fileOpened) {
                // What was encoded before the file opened goes to it at once: a recording cut
                // short from here on keeps it.
                takeFile();
                continue;
            }
            roomWake.notify_all();
            encode(next.picture.get());
            ++encodedFrames;
            // An encoder that keeps a reference to the picture it took (rather than a copy)
            // still reads it: only one nobody else holds is reused.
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
            if (fileIsReady()) output->close();
            return;
        }
        // A finish only gets here once the file was opened (without one it cancels), and the
        // loop took the file over as soon as it was.
        if (!writingToFile) {
            if (!fileIsReady()) return;
            takeFile();
        }
        encode(nullptr);
        output->finish();
        status = Status::completed;
    } catch (const MediaError& error) {
        fail(error.detail().empty() ? error.description() : error.detail());
        if (fileIsReady()) output->close();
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

std::filesystem::path MovieWriter::encoderDevice() const {
    return impl_->encoderDevice;
}

std::vector<MovieWriter::EncoderFailure> MovieWriter::failedEncoders() const {
    return impl_->failures;
}

bool MovieWriter::isPrepared() const {
    return impl_->prepared;
}

double MovieWriter::measureEncodingPace(int frameCount) {
    Impl& d = *impl_;
    if (!d.prepared || d.status.load() != Status::notStarted || frameCount <= 0 ||
        d.pictures.empty()) {
        return 0;
    }
    AVFrame* picture = d.pictures.back().get();
    double encoding = 0;
    try {
        for (int i = 0; i < frameCount; ++i) {
            // The pattern is drawn outside the measured time: the recording's pictures come
            // converted from another thread.
            drawPattern(picture, i + 1);
            const auto begin = std::chrono::steady_clock::now();
            d.encodePrimingFrame(picture);
            encoding +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        }
    } catch (const MediaError&) {
        return 0;
    }
    return encoding > 0 ? frameCount / encoding : 0;
}

void MovieWriter::setPath(std::filesystem::path path) {
    if (impl_->status.load() != Status::notStarted || impl_->output) {
        throw MediaError(MediaError::Code::notWriting, "startWriting was already called");
    }
    if (ffmpeg::containerForPath(path) != "mov") {
        throw MediaError(MediaError::Code::unsupportedContainer, path.filename().string());
    }
    impl_->path = std::move(path);
}

MovieWriter::Status MovieWriter::finish() {
    Impl& d = *impl_;
    if (!d.worker.joinable() && !d.converterThread.joinable()) {
        if (d.status.load() == Status::notStarted) d.status = Status::cancelled;
        return d.status.load();
    }
    if (d.encodingEarly && !d.fileRequested) {
        // Encoded, but never given a file: there is no movie to finish.
        cancel();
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
    {
        std::lock_guard lock(d.mutex);
        d.kept.clear();
        d.keptBytes = 0;
    }
    Status expected = Status::writing;
    d.status.compare_exchange_strong(expected, Status::cancelled);
}

}  // namespace clipvane::platform
