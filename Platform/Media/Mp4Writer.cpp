#include "Platform/Media/Mp4Writer.hpp"

#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Media/FFmpegSupport.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/YuvConversion.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace clipvane::platform {

namespace {

// Audio chunks waiting for the encoder thread before audio says "not ready"; AAC encoding is
// quick, so a few chunks keep the thread busy without holding much memory.
constexpr std::size_t audioQueueDepth = 8;

// A frame on its way to the encoder, already converted to YUV.
struct VideoJob {
    ffmpeg::FramePtr yuv;
    std::int64_t index = 0;
};
struct AudioJob {
    std::vector<float> samples;  // interleaved stereo
};
struct EndOfTrack {
    MediaTrack track;
};
using Job = std::variant<VideoJob, AudioJob, EndOfTrack>;

void checkSettings(const Mp4WriterSettings& settings) {
    const auto fail = [](const std::string& what) {
        throw MediaError(MediaError::Code::invalidArgument, what);
    };
    if (settings.width < 2 || settings.height < 2 || settings.width > 8192 ||
        settings.height > 8192 || settings.width % 2 != 0 || settings.height % 2 != 0) {
        fail("video size " + std::to_string(settings.width) + "x" +
             std::to_string(settings.height));
    }
    if (settings.framesPerSecond < 1 || settings.framesPerSecond > 240) {
        fail("frame rate " + std::to_string(settings.framesPerSecond));
    }
    if (settings.videoBitRate < 1) fail("bit rate " + std::to_string(settings.videoBitRate));
    if (settings.videoQueueDepth < 1 || settings.videoQueueDepth > 64) {
        fail("queue depth " + std::to_string(settings.videoQueueDepth));
    }
}

}  // namespace

struct Mp4Writer::Impl {
    std::filesystem::path path;
    Mp4WriterSettings settings;
    VideoFramePool pool;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;                    // guarded by mutex
    std::size_t queuedVideo = 0;             // guarded by mutex
    std::size_t queuedAudio = 0;             // guarded by mutex
    bool videoMarked = false;                // guarded by mutex
    bool audioMarked = false;                // guarded by mutex
    bool finishing = false;                  // guarded by mutex
    bool cancelling = false;                 // guarded by mutex
    std::vector<ffmpeg::FramePtr> spareYuv;  // guarded by mutex
    std::string error;                       // guarded by mutex
    std::atomic<Status> status{Status::writing};
    std::int64_t lastVideoIndex = -1;  // the appending thread's
    bool finishCalled = false;

    // The encoder thread's.
    std::unique_ptr<ffmpeg::OutputFile> output;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    ffmpeg::CodecContextPtr videoCodec;
    ffmpeg::CodecContextPtr audioCodec;
    ffmpeg::FramePtr audioFrame;
    ffmpeg::PacketPtr packet;
    std::vector<float> pendingAudio;  // interleaved stereo not yet a whole AAC frame
    std::int64_t audioSamplesEncoded = 0;
    bool videoFlushed = false;
    bool audioFlushed = false;
    std::thread worker;

    Impl(std::filesystem::path filePath, const Mp4WriterSettings& writerSettings)
        : path(std::move(filePath)),
          settings(writerSettings),
          pool(writerSettings.width, writerSettings.height) {}

    void openVideoEncoder();
    void openAudioEncoder();
    void workerLoop();
    void joinThreads();
    void run(Job& job);
    ffmpeg::FramePtr converted(const VideoFrame& bgra);
    void encodeAudioFrames(bool includePartial);
    void flush(AVCodecContext* codec, AVStream* stream, bool& flushed);
    void send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    void enqueue(Job job, bool isVideo);
    [[noreturn]] void throwFailure() const;
};

void Mp4Writer::Impl::openVideoEncoder() {
    ffmpeg::quietLibraryLog();
    const bool hevc = settings.codec == Mp4VideoCodec::hevc;
    const char* name = hevc ? "libx265" : "libx264";
    const AVCodec* encoder = avcodec_find_encoder_by_name(name);
    if (encoder == nullptr) {
        throw MediaError(MediaError::Code::encoderUnavailable, std::string(name) + " is missing");
    }
    videoCodec.reset(avcodec_alloc_context3(encoder));
    if (!videoCodec) throw MediaError(MediaError::Code::encoderUnavailable, "out of memory");
    AVCodecContext* c = videoCodec.get();
    c->width = settings.width;
    c->height = settings.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, settings.framesPerSecond};
    c->framerate = AVRational{settings.framesPerSecond, 1};
    c->bit_rate = settings.videoBitRate;
    c->gop_size = 2 * settings.framesPerSecond;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    // Both encoders size their threads from the cores the process may use, as they would from
    // the machine's: x264 one and a half frame threads per core, x265 a pool of one per core.
    const int cores = usableCoreCount();
    if (hevc) {
        av_dict_set(&options, "preset", hevcPreset, 0);
        const std::string params = "keyint=" + std::to_string(2 * settings.framesPerSecond) +
                                   ":pools=" + std::to_string(cores) + ":log-level=error";
        av_dict_set(&options, "x265-params", params.c_str(), 0);
    } else {
        av_dict_set(&options, "preset", h264Preset, 0);
        av_dict_set(&options, "profile", "high", 0);
        c->thread_count = std::max(1, cores * 3 / 2);
    }
    const int status = avcodec_open2(c, encoder, &options);
    av_dict_free(&options);
    if (status < 0) {
        throw MediaError(MediaError::Code::encoderUnavailable,
                         std::string(name) + ": " + ffmpeg::errorText(status));
    }
}

void Mp4Writer::Impl::openAudioEncoder() {
    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    if (encoder == nullptr) {
        throw MediaError(MediaError::Code::encoderUnavailable, "the AAC encoder is missing");
    }
    audioCodec.reset(avcodec_alloc_context3(encoder));
    if (!audioCodec) throw MediaError(MediaError::Code::encoderUnavailable, "out of memory");
    AVCodecContext* c = audioCodec.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = audioSampleRate;
    av_channel_layout_default(&c->ch_layout, audioChannelCount);
    c->bit_rate = audioBitRate;
    c->time_base = AVRational{1, audioSampleRate};
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int status = avcodec_open2(c, encoder, nullptr);
    if (status < 0) {
        throw MediaError(MediaError::Code::encoderUnavailable, "aac: " + ffmpeg::errorText(status));
    }
    if (c->frame_size != audioFrameSize) {
        throw MediaError(MediaError::Code::encoderUnavailable,
                         "aac: unexpected frame size " + std::to_string(c->frame_size));
    }
    audioFrame = ffmpeg::makeFrame();
    audioFrame->format = AV_SAMPLE_FMT_FLTP;
    audioFrame->sample_rate = audioSampleRate;
    audioFrame->nb_samples = audioFrameSize;
    av_channel_layout_default(&audioFrame->ch_layout, audioChannelCount);
    if (const int result = av_frame_get_buffer(audioFrame.get(), 0); result < 0) {
        throw MediaError(MediaError::Code::encoderUnavailable, ffmpeg::errorText(result));
    }
}

Mp4Writer::Mp4Writer(std::filesystem::path path, Mp4WriterSettings settings) {
    checkSettings(settings);
    if (ffmpeg::containerForPath(path) != "mp4") {
        throw MediaError(MediaError::Code::unsupportedContainer, path.filename().string());
    }
    impl_ = std::make_unique<Impl>(std::move(path), settings);
    Impl& d = *impl_;
    d.openVideoEncoder();
    if (settings.includesAudio) d.openAudioEncoder();
    d.packet = ffmpeg::makePacket();

    d.output = std::make_unique<ffmpeg::OutputFile>(d.path);
    AVFormatContext* context = d.output->context();
    d.videoStream = avformat_new_stream(context, nullptr);
    if (d.videoStream == nullptr) throw MediaError(MediaError::Code::writeFailed, "out of memory");
    int status = avcodec_parameters_from_context(d.videoStream->codecpar, d.videoCodec.get());
    if (status < 0) throw MediaError(MediaError::Code::writeFailed, ffmpeg::errorText(status));
    if (settings.codec == Mp4VideoCodec::hevc) {
        d.videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    }
    d.videoStream->time_base = d.videoCodec->time_base;
    d.videoStream->avg_frame_rate = AVRational{settings.framesPerSecond, 1};
    if (d.audioCodec) {
        d.audioStream = avformat_new_stream(context, nullptr);
        if (d.audioStream == nullptr) {
            throw MediaError(MediaError::Code::writeFailed, "out of memory");
        }
        status = avcodec_parameters_from_context(d.audioStream->codecpar, d.audioCodec.get());
        if (status < 0) throw MediaError(MediaError::Code::writeFailed, ffmpeg::errorText(status));
        d.audioStream->time_base = d.audioCodec->time_base;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    try {
        d.output->writeHeader(&options);
    } catch (...) {
        av_dict_free(&options);
        throw;
    }
    av_dict_free(&options);
    try {
        d.worker = std::thread([&d] {
            pthread_setname_np(pthread_self(), "mp4-encoder");
            d.workerLoop();
        });
    } catch (const std::system_error& failure) {
        {
            std::lock_guard lock(d.mutex);
            d.cancelling = true;
        }
        d.changed.notify_all();
        d.joinThreads();
        throw MediaError(MediaError::Code::encoderUnavailable, failure.what());
    }
}

Mp4Writer::~Mp4Writer() {
    if (impl_) cancel();
}

const std::filesystem::path& Mp4Writer::path() const {
    return impl_->path;
}
const Mp4WriterSettings& Mp4Writer::settings() const {
    return impl_->settings;
}
MediaFileWriter::Status Mp4Writer::status() const {
    return impl_->status.load();
}

std::string Mp4Writer::errorMessage() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status.load() == Status::failed ? impl_->error : std::string();
}

bool Mp4Writer::hasAudioTrack() const {
    return impl_->audioCodec != nullptr;
}
VideoFramePool& Mp4Writer::pixelBufferPool() {
    return impl_->pool;
}

bool Mp4Writer::isReadyForMoreMediaData(MediaTrack track) const {
    const Impl& d = *impl_;
    if (d.status.load() != Status::writing) return false;
    std::lock_guard lock(d.mutex);
    if (d.finishing || d.cancelling) return false;
    if (track == MediaTrack::video) {
        return !d.videoMarked &&
               d.queuedVideo < static_cast<std::size_t>(d.settings.videoQueueDepth);
    }
    return d.audioCodec && !d.audioMarked && d.queuedAudio < audioQueueDepth;
}

void Mp4Writer::Impl::throwFailure() const {
    std::string message;
    {
        std::lock_guard lock(mutex);
        message = error;
    }
    if (status.load() == Status::failed) throw MediaError(MediaError::Code::writeFailed, message);
    throw MediaError(MediaError::Code::notWriting, path.filename().string());
}

void Mp4Writer::Impl::enqueue(Job job, bool isVideo) {
    std::unique_lock lock(mutex);
    // Callers poll readiness first; one that does not is held until the queue has room.
    changed.wait(lock, [&] {
        return cancelling || status.load() != Status::writing ||
               (isVideo ? queuedVideo < static_cast<std::size_t>(settings.videoQueueDepth)
                        : queuedAudio < audioQueueDepth);
    });
    if (cancelling || status.load() != Status::writing) {
        lock.unlock();
        throwFailure();
    }
    (isVideo ? queuedVideo : queuedAudio) += 1;
    jobs.push_back(std::move(job));
    changed.notify_all();
}

void Mp4Writer::appendVideoFrame(VideoFrame&& frame, std::int64_t frameIndex) {
    Impl& d = *impl_;
    if (d.status.load() != Status::writing) d.throwFailure();
    {
        std::lock_guard lock(d.mutex);
        if (d.videoMarked || d.finishing) {
            throw MediaError(MediaError::Code::notWriting, "the video track is finished");
        }
    }
    if (frame.isNull() || frame.width() != d.settings.width ||
        frame.height() != d.settings.height) {
        throw MediaError(
            MediaError::Code::invalidArgument,
            "a frame of " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()));
    }
    if (frameIndex <= d.lastVideoIndex) {
        throw MediaError(MediaError::Code::invalidArgument,
                         "frame index " + std::to_string(frameIndex) + " after " +
                             std::to_string(d.lastVideoIndex));
    }
    // Converted here, on the caller's thread, so that the caller's buffer goes back to its pool
    // at once: only frames of the encoder's own format wait in the queue.
    ffmpeg::FramePtr yuv = d.converted(frame);
    frame = VideoFrame();
    d.enqueue(VideoJob{std::move(yuv), frameIndex}, true);
    d.lastVideoIndex = frameIndex;
}

void Mp4Writer::appendAudio(const float* interleavedStereo, std::int64_t frameCount) {
    Impl& d = *impl_;
    if (d.status.load() != Status::writing) d.throwFailure();
    {
        std::lock_guard lock(d.mutex);
        if (!d.audioCodec || d.audioMarked || d.finishing) {
            throw MediaError(MediaError::Code::notWriting,
                             d.audioCodec ? "the audio track is finished" : "no audio track");
        }
    }
    if (frameCount <= 0) return;
    if (interleavedStereo == nullptr) {
        throw MediaError(MediaError::Code::invalidArgument, "no samples");
    }
    AudioJob job;
    job.samples.assign(interleavedStereo, interleavedStereo + frameCount * audioChannelCount);
    d.enqueue(std::move(job), false);
}

void Mp4Writer::markAsFinished(MediaTrack track) {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    bool& marked = track == MediaTrack::video ? d.videoMarked : d.audioMarked;
    if (marked || (track == MediaTrack::audio && !d.audioCodec)) return;
    marked = true;
    d.jobs.push_back(EndOfTrack{track});
    d.changed.notify_all();
}

void Mp4Writer::Impl::send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) {
        throw MediaError(MediaError::Code::writeFailed,
                         std::string(codec->codec->name) + ": " + ffmpeg::errorText(result));
    }
    while (true) {
        result = avcodec_receive_packet(codec, packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        if (result < 0) {
            throw MediaError(MediaError::Code::writeFailed,
                             std::string(codec->codec->name) + ": " + ffmpeg::errorText(result));
        }
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        result = av_interleaved_write_frame(output->context(), packet.get());
        if (result < 0) {
            throw MediaError(MediaError::Code::writeFailed,
                             path.filename().string() + ": " + ffmpeg::errorText(result));
        }
    }
}

void Mp4Writer::Impl::flush(AVCodecContext* codec, AVStream* stream, bool& flushed) {
    if (flushed || codec == nullptr) return;
    flushed = true;
    send(codec, stream, nullptr);
}

ffmpeg::FramePtr Mp4Writer::Impl::converted(const VideoFrame& bgra) {
    ffmpeg::FramePtr yuv;
    {
        std::lock_guard lock(mutex);
        if (!spareYuv.empty()) {
            yuv = std::move(spareYuv.back());
            spareYuv.pop_back();
        }
    }
    if (!yuv) yuv = ffmpeg::makeYuvFrame(settings.width, settings.height);
    if (const int status = av_frame_make_writable(yuv.get()); status < 0) {
        throw MediaError(MediaError::Code::writeFailed, ffmpeg::errorText(status));
    }
    convertBgraToYuv420(bgra, yuv.get());
    return yuv;
}

// Cuts the pending interleaved audio into AAC frames of 1024 samples, planar as the encoder
// wants them; the last, shorter frame goes out only when the track ends.
void Mp4Writer::Impl::encodeAudioFrames(bool includePartial) {
    const std::size_t frameSamples = static_cast<std::size_t>(audioFrameSize) * audioChannelCount;
    std::size_t offset = 0;
    while (pendingAudio.size() - offset >= frameSamples ||
           (includePartial && pendingAudio.size() > offset)) {
        const std::size_t available = (pendingAudio.size() - offset) / audioChannelCount;
        const int count = static_cast<int>(std::min<std::size_t>(available, audioFrameSize));
        if (const int status = av_frame_make_writable(audioFrame.get()); status < 0) {
            throw MediaError(MediaError::Code::writeFailed, ffmpeg::errorText(status));
        }
        audioFrame->nb_samples = count;
        auto* left = reinterpret_cast<float*>(audioFrame->data[0]);
        auto* right = reinterpret_cast<float*>(audioFrame->data[1]);
        const float* source = pendingAudio.data() + offset;
        for (int i = 0; i < count; ++i) {
            left[i] = source[2 * i];
            right[i] = source[2 * i + 1];
        }
        audioFrame->pts = audioSamplesEncoded;
        send(audioCodec.get(), audioStream, audioFrame.get());
        audioSamplesEncoded += count;
        offset += static_cast<std::size_t>(count) * audioChannelCount;
    }
    pendingAudio.erase(pendingAudio.begin(),
                       pendingAudio.begin() + static_cast<std::ptrdiff_t>(offset));
}

void Mp4Writer::Impl::run(Job& job) {
    if (auto* video = std::get_if<VideoJob>(&job)) {
        video->yuv->pts = video->index;
        send(videoCodec.get(), videoStream, video->yuv.get());
        std::lock_guard lock(mutex);
        spareYuv.push_back(std::move(video->yuv));
    } else if (auto* audio = std::get_if<AudioJob>(&job)) {
        pendingAudio.insert(pendingAudio.end(), audio->samples.begin(), audio->samples.end());
        encodeAudioFrames(false);
    } else if (std::get<EndOfTrack>(job).track == MediaTrack::video) {
        flush(videoCodec.get(), videoStream, videoFlushed);
    } else {
        encodeAudioFrames(true);
        flush(audioCodec.get(), audioStream, audioFlushed);
    }
}

void Mp4Writer::Impl::workerLoop() {
    try {
        while (true) {
            Job job;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return cancelling || finishing || !jobs.empty(); });
                if (cancelling) break;
                if (jobs.empty()) break;  // finishing, and every job is done
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            run(job);
            {
                std::lock_guard lock(mutex);
                if (std::holds_alternative<VideoJob>(job)) --queuedVideo;
                if (std::holds_alternative<AudioJob>(job)) --queuedAudio;
            }
            changed.notify_all();
        }
        {
            std::lock_guard lock(mutex);
            if (cancelling) {
                output->close();
                return;
            }
        }
        flush(videoCodec.get(), videoStream, videoFlushed);
        if (audioCodec && !audioFlushed) {
            encodeAudioFrames(true);
            flush(audioCodec.get(), audioStream, audioFlushed);
        }
        output->finish();
        status = Status::completed;
    } catch (const MediaError& failure) {
        {
            std::lock_guard lock(mutex);
            error = failure.detail().empty() ? failure.description() : failure.detail();
            jobs.clear();
            queuedVideo = queuedAudio = 0;
        }
        status = Status::failed;
        output->close();
        changed.notify_all();
    }
}

void Mp4Writer::finish() {
    Impl& d = *impl_;
    if (d.finishCalled) {
        if (d.status.load() != Status::completed) d.throwFailure();
        return;
    }
    d.finishCalled = true;
    {
        std::lock_guard lock(d.mutex);
        d.finishing = true;
    }
    d.changed.notify_all();
    d.joinThreads();
    if (d.status.load() != Status::completed) d.throwFailure();
}

void Mp4Writer::Impl::joinThreads() {
    if (worker.joinable()) worker.join();
}

void Mp4Writer::cancel() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        d.cancelling = true;
        d.jobs.clear();
    }
    d.changed.notify_all();
    d.joinThreads();
    d.finishCalled = true;
    Status expected = Status::writing;
    d.status.compare_exchange_strong(expected, Status::cancelled);
}

}  // namespace clipvane::platform
