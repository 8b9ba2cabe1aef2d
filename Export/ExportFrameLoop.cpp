#include "Export/ExportJobState.hpp"
#include "Export/OrderedPipeline.hpp"
#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Media/MediaError.hpp"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace clipvane::detail {

namespace {

constexpr double decodeAllowanceSeconds = 0.002;
constexpr auto idleWait = std::chrono::milliseconds(2);
constexpr std::int64_t reportEveryFrames = 6;

using platform::DecodedPicture;
using platform::MediaTrack;
using platform::VideoFrame;

// What one output frame is composed from; several output frames may show the same source frame.
struct FrameJob {
    DecodedPicture source;
    CameraFrameState state;
    CompositorRenderSettings settings;
};
using FramePipeline = OrderedPipeline<FrameJob, VideoFrame>;

// Composing takes longer than encoding a frame, so a few frames are composed at once; the
// encoder's own threads need the rest of the machine.
int composeWorkerCount() {
    return std::clamp(platform::usableCoreCount() / 4, 1, 4);
}

// The next frame the reader can give that has pixels and a numeric time; frames without either
// are dropped.
std::optional<DecodedPicture> nextValidFrame(platform::VideoFileReader& reader) {
    while (true) {
        std::optional<DecodedPicture> frame;
        try {
            frame = reader.nextPicture();
        } catch (const platform::MediaError& error) {
            throw VideoExporterError(VideoExporterError::Code::readerSetupFailed,
                                     error.description());
        }
        if (!frame) return std::nullopt;
        if (!frame->isNull() && frame->presentationTime.isNumeric()) return frame;
    }
}

VideoExporterError writerFailure(const platform::MediaFileWriter& writer,
                                 std::string_view fallback) {
    const std::string message = writer.errorMessage();
    if (!message.empty()) {
        return VideoExporterError(VideoExporterError::Code::encodingFailed, message);
    }
    return VideoExporterError::withLocalizedDetail(VideoExporterError::Code::encodingFailed,
                                                   fallback);
}

// Sleeps for the idle wait unless the job is stopped meanwhile.
void waitIdle(const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, idleWait, [] { return false; });
    if (stop.stop_requested()) throw CancellationError();
}

class FrameLoop {
  public:
    explicit FrameLoop(ExportJobState& job) : job_(job) {}

    void run() {
        prime();
        const int workers = composeWorkerCount();
        converters_.resize(std::size_t(workers));
        for (auto& converter : converters_)
            converter = std::make_unique<platform::PictureConverter>();
        pool_ = &job_.writer->pixelBufferPool();
        // Frames in flight: one composing on each worker and one more, finished or prepared,
        // each holding a canvas and at most one source frame. With the writer's own queue
        // behind them that keeps the encoder fed; more only costs memory (a canvas is 8 MB).
        FramePipeline pipeline(
            job_.totalFrames, workers, workers, [this](std::int64_t i) { return prepare(i); },
            [this](int worker, std::int64_t i, FrameJob& frame) {
                return compose(worker, i, frame);
            },
            "export-compose");
        pipeline_ = &pipeline;
        loop();
        pipeline_ = nullptr;
    }

  private:
    void loop() {
        bool videoFinished = false;
        bool audioFinished =
            job_.mixer == nullptr || !job_.audioFormat || !job_.writer->hasAudioTrack();
        platform::MediaFileWriter& writer = *job_.writer;
        job_.frameLoopStart = ExportClock::now();
        while (true) {
            if (job_.stop.stop_requested()) throw CancellationError();
            if (writer.status() != platform::MediaFileWriter::Status::writing) {
                throw writerFailure(writer, "MP4 writer stopped unexpectedly");
            }
            bool didWork = false;
            if (!videoFinished) {
                if (!writer.isReadyForMoreMediaData(MediaTrack::video)) {
                    if (audioFinished) {
                        waitIdle(job_.stop);
                        continue;
                    }
                } else if (job_.framesAppended < job_.totalFrames) {
                    // Sound is fed while the next frame is still being composed.
                    if (audioFinished || pipeline_->isReady() ||
                        !writer.isReadyForMoreMediaData(MediaTrack::audio)) {
                        appendNextFrame();
                        didWork = true;
                    }
                } else {
                    writer.markAsFinished(MediaTrack::video);
                    videoFinished = true;
                    didWork = true;
                    if (audioFinished) return;
                }
            }
            if (!audioFinished && writer.isReadyForMoreMediaData(MediaTrack::audio)) {
                if (job_.mixer->currentOutputFrame() >= job_.mixer->totalOutputFrames()) {
                    writer.markAsFinished(MediaTrack::audio);
                    audioFinished = true;
                    if (videoFinished) return;
                    continue;
                }
                appendAudioChunk();
                didWork = true;
            }
            if (!didWork) waitIdle(job_.stop);
        }
    }

    void prime() {
        auto first = nextValidFrame(*job_.reader);
        if (!first) {
            throw VideoExporterError::withLocalizedDetail(
                VideoExporterError::Code::readerSetupFailed, "no video frames could be decoded");
        }
        current_ = std::move(*first);
        readNextAhead();
    }

    void readNextAhead() {
        readAhead_ = nextValidFrame(*job_.reader);
        if (readAhead_) {
            readAheadTime_ = std::max(readAhead_->presentationTime.seconds(), 0.0);
        } else {
            readAheadTime_ = std::numeric_limits<double>::infinity();
            readerExhausted_ = true;
        }
    }

    // On the pipeline's preparing thread, in frame order: the source frame on screen at the
    // output frame's source time, and the camera and caption there.
    FrameJob prepare(std::int64_t i) {
        const double outputTime = static_cast<double>(i) / job_.frameRate;
        const double t = job_.timeMap->sourceTime(outputTime);
        while (readAhead_ && readAheadTime_ <= t + decodeAllowanceSeconds) {
            current_ = std::move(*readAhead_);
            readAhead_.reset();
            if (!readerExhausted_) {
                readNextAhead();
            } else {
                readAheadTime_ = std::numeric_limits<double>::infinity();
            }
        }
        FrameJob frame{current_, job_.evaluator->frameState(t), job_.baseRenderSettings};
        for (const CaptionSegment& caption : *job_.captions) {
            if (caption.startTime <= t && t <= caption.endTime) {
                frame.settings.activeCaption = caption;
                break;
            }
        }
        return frame;
    }

    // On a worker: the output frame in a buffer of the writer's pool.
    VideoFrame compose(int worker, std::int64_t i, const FrameJob& frame) {
        VideoFrame output;
        try {
            output = pool_->makeFrame(platform::MediaTime::make(i, job_.frameRate));
        } catch (const platform::MediaError&) {
            throw VideoExporterError(VideoExporterError::Code::pixelBufferPoolUnavailable);
        }
        if (output.isNull()) {
            throw VideoExporterError(VideoExporterError::Code::pixelBufferPoolUnavailable);
        }
        // One compositor for every worker: it is safe to share, and its cached layers (the
        // background, the card's backdrop, the text) are canvas-sized, so one set is kept and
        // not one per worker.
        // Each worker converts with its own converter, only the part of the picture the card
        // shows.
        try {
            job_.compositor->render(frame.source, *converters_[std::size_t(worker)], output,
                                    frame.state, frame.settings);
        } catch (const platform::MediaError& error) {
            throw VideoExporterError(VideoExporterError::Code::readerSetupFailed,
                                     error.description());
        }
        return output;
    }

    void appendNextFrame() {
        const std::int64_t i = job_.framesAppended;
        VideoFrame output = pipeline_->take(job_.stop);
        platform::MediaFileWriter& writer = *job_.writer;
        try {
            writer.appendVideoFrame(std::move(output), i);
        } catch (const platform::MediaError&) {
            throw writerFailure(writer, "a video frame could not be appended");
        }
        job_.framesAppended = i + 1;
        const std::int64_t done = job_.framesAppended;
        if (done % reportEveryFrames == 0 || done == job_.totalFrames) {
            const auto now = ExportClock::now();
            const double total = static_cast<double>(job_.totalFrames);
            job_.report(ExportJobProgress{
                .phase = ExportPhase::renderingFrames,
                .fractionCompleted =
                    std::min(0.08 + 0.87 * static_cast<double>(done) / total, 0.95),
                .renderedFrames = done,
                .totalFrames = job_.totalFrames,
                .elapsedSeconds = job_.secondsSince(job_.startTime, now),
                .encodingFPS = static_cast<double>(done) /
                               std::max(job_.secondsSince(job_.frameLoopStart, now), 0.001),
            });
        }
    }

    void appendAudioChunk() {
        auto buffer =
            job_.mixer->makeAudioSampleBuffer(VideoExporter::audioChunkFrames, *job_.audioFormat);
        if (!buffer) {
            throw VideoExporterError::withLocalizedDetail(
                VideoExporterError::Code::encodingFailed,
                "could not create the audio sample buffer");
        }
        try {
            job_.writer->appendAudio(buffer->samples.data(), buffer->frameCount());
        } catch (const platform::MediaError&) {
            throw writerFailure(*job_.writer, "an audio frame could not be appended");
        }
    }

    ExportJobState& job_;
    // The preparing thread's once the pipeline runs.
    DecodedPicture current_;
    std::optional<DecodedPicture> readAhead_;
    double readAheadTime_ = std::numeric_limits<double>::infinity();
    bool readerExhausted_ = false;

    platform::VideoFramePool* pool_ = nullptr;
    std::vector<std::unique_ptr<platform::PictureConverter>> converters_;  // one per worker
    FramePipeline* pipeline_ = nullptr;
};

}  // namespace

void runExportFrameLoop(ExportJobState& job) {
    FrameLoop(job).run();
}

}  // namespace clipvane::detail
