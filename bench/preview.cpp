// Plays real recordings (H.264 as the recorder writes them, or HEVC as it wrote them before) with
// cuts through the live preview into a 9:16 view of 506 × 900 pixels, as the Studio does: a 1080p60
// one for 20 s and a 4K 60 fps one for 10 s. Prints the frames presented and skipped, the main
// thread's paint time per frame, the CPU used per second of playback, the audio-video offset (how
// far the picture trails the audio clock when a new frame first shows), and for seeks: the time
// from a request to the exact frame drawn, beside the decode limit measured in the same run (FFmpeg
// alone decoding from the key frame before each target to the target, with its automatic threads),
// and while scrubbing, the time from each request to the first picture drawn for it or a later
// request, beside FFmpeg alone decoding the key frame before each request's target on its own, and
// once the drag rests, the time from its last request to that target's exact frame drawn; and the
// cores FFmpeg alone takes to decode the movie, beside the cores playing takes. Then one JSON
// object with every figure beside its goal and its limit, whether the goals were met and the load
// average the run saw. The quick mode (CLIPVANE_BENCH_QUICK=1) plays movies of three seconds at
// 640x360 and 1280x720 for a second each, with fewer seeks and a shorter drag.
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Editor/PreviewView.hpp"
#include "Platform/Media/FFmpegSupport.hpp"
#include "Platform/Media/MovieWriter.hpp"
#include "Playback/PreviewPlayer.hpp"
#include "bench/Quick.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace clipvane;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The one-minute load average, for the record: the figures mean little without it.
double loadAverage() {
    std::ifstream file("/proc/loadavg");
    double load = -1;
    file >> load;
    return load;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

void run(const std::string& program, const std::vector<std::string>& arguments) {
    std::string command = program;
    for (const auto& a : arguments) command += " '" + a + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// The codec of the recordings played: the recorder's own without a hardware encoder, H.264
// from libx264; CLIPVANE_PREVIEW_BENCH_CODEC=hevc plays HEVC from libx265, as recordings made
// before it were.
bool playsHevc() {
    const char* codec = std::getenv("CLIPVANE_PREVIEW_BENCH_CODEC");
    return codec != nullptr && std::string(codec) == "hevc";
}

void makeRecording(const std::filesystem::path& dir, int width, int height, double seconds) {
    // A kept folder (CLIPVANE_PREVIEW_BENCH_DIR) is made once and reused by later runs.
    if (std::filesystem::exists(dir / "mic.caf")) return;
    std::filesystem::create_directories(dir);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Shaped like the recorder's movies: without B-frames, a key frame every half second,
    // fragments of 2 s; H.264 at the writer's bit rate.
    const int keyInterval = platform::MovieWriter::maxKeyFrameInterval(60);
    const std::string bitRate =
        std::to_string(platform::MovieWriter::averageBitRate(width, height));
    std::vector<std::string> encoder =
        playsHevc()
            ? std::vector<
                  std::
                      string>{"-c:v",
                              "libx265",
                              "-preset",
                              "ultrafast",
                              "-x265-params",
                              "bframes=0:keyint=" + std::to_string(keyInterval) + ":log-level=error",
                              "-tag:v",
                              "hvc1"}
            : std::vector<std::string>{
                  "-c:v",        "libx264", "-preset", "ultrafast", "-tune",
                  "zerolatency", "-bf",     "0",       "-g",        std::to_string(keyInterval),
                  "-b:v",        bitRate};
    std::vector<std::string> arguments = {
        "-hide_banner", "-loglevel",
        "error",        "-y",
        "-f",           "lavfi",
        "-i",           "testsrc2=s=" + size + ":r=60:d=" + std::to_string(seconds)};
    arguments.insert(arguments.end(), encoder.begin(), encoder.end());
    for (const std::string& argument :
         {std::string("-pix_fmt"), std::string("yuv420p"), std::string("-movflags"),
          std::string("+empty_moov+default_base_moof"), std::string("-frag_duration"),
          std::string("2000000"), (dir / "raw_screen.mov").string()}) {
        arguments.push_back(argument);
    }
    run("ffmpeg", arguments);
    run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds),
                   "-c:a", "pcm_f32le", (dir / "system.caf").string()});
    run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "sine=frequency=1000:sample_rate=48000:duration=" + std::to_string(seconds),
                   "-c:a", "pcm_f32le", (dir / "mic.caf").string()});
}

// Runs the event loop until `done` holds. The loop sleeps between events, as the Studio's does
// (a 5 ms wake-up keeps the check going when nothing happens): a spinning wait would bill the
// playback for a core it never uses.
bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The decode limit of a seek: FFmpeg alone, in this process, with its automatic threads, going
// from the key frame before a source time to the frame on screen at it (packets are sent until
// the decoder hands that frame out, as any decoder with frame threads must). The decoder is
// opened once, as the preview's is; each target is measured right after the preview's own seek
// to it, so that both see the same machine.
class DecodeLimit {
  public:
    explicit DecodeLimit(const std::filesystem::path& movie) {
        format_ = platform::ffmpeg::openInputFile(movie);
        const AVCodec* decoder = nullptr;
        index_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        stream_ = format_->streams[index_];
        codec_.reset(avcodec_alloc_context3(decoder));
        avcodec_parameters_to_context(codec_.get(), stream_->codecpar);
        codec_->thread_count = 0;
        codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        avcodec_open2(codec_.get(), decoder, nullptr);
    }

    // Milliseconds to the frame on screen at `seconds` of the source.
    double measure(double seconds) {
        const double timeBase = av_q2d(stream_->time_base);
        const std::int64_t first = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
        const std::int64_t target = first + std::int64_t(seconds / timeBase + 0.5);
        const AVIndexEntry* onScreen = avformat_index_get_entry_from_timestamp(
            stream_, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        const std::int64_t wanted = onScreen ? onScreen->timestamp : target;
        QElapsedTimer timer;
        timer.start();
        av_seek_frame(format_.get(), index_, target, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec_.get());
        bool found = false;
        while (!found && av_read_frame(format_.get(), packet_.get()) >= 0) {
            if (packet_->stream_index == index_) avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
            while (avcodec_receive_frame(codec_.get(), frame_.get()) == 0) {
                found |= frame_->best_effort_timestamp >= wanted;
                av_frame_unref(frame_.get());
            }
        }
        return double(timer.nsecsElapsed()) / 1e6;
    }

    // Milliseconds to decode the key frame at or before `seconds` alone, on a decoder whose
    // threads share out the rows of one picture: the quickest a picture the preview has not
    // decoded yet can come while scrubbing.
    double measureKeyFrame(double seconds) {
        if (!keyCodec_) {
            keyCodec_.reset(avcodec_alloc_context3(codec_->codec));
            avcodec_parameters_to_context(keyCodec_.get(), stream_->codecpar);
            keyCodec_->thread_count = 0;
            keyCodec_->thread_type = FF_THREAD_SLICE;
            avcodec_open2(keyCodec_.get(), codec_->codec, nullptr);
        }
        const double timeBase = av_q2d(stream_->time_base);
        const std::int64_t first = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
        QElapsedTimer timer;
        timer.start();
        av_seek_frame(format_.get(), index_, first + std::int64_t(seconds / timeBase + 0.5),
                      AVSEEK_FLAG_BACKWARD);
        while (av_read_frame(format_.get(), packet_.get()) >= 0) {
            const bool video = packet_->stream_index == index_;
            if (video) avcodec_send_packet(keyCodec_.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (video) break;
        }
        avcodec_send_packet(keyCodec_.get(), nullptr);
        while (avcodec_receive_frame(keyCodec_.get(), frame_.get()) == 0)
            av_frame_unref(frame_.get());
        avcodec_flush_buffers(keyCodec_.get());
        return double(timer.nsecsElapsed()) / 1e6;
    }

    // The cores FFmpeg alone takes to decode the movie's first `seconds` at its own pace (all
    // of it, as fast as it goes), per second of movie: what playing it costs at the least.
    double decodeCores(double seconds) {
        av_seek_frame(format_.get(), index_, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec_.get());
        const double timeBase = av_q2d(stream_->time_base);
        const double cpuBefore = cpuSeconds();
        double reached = 0;
        while (reached < seconds && av_read_frame(format_.get(), packet_.get()) >= 0) {
            if (packet_->stream_index == index_) avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
            while (avcodec_receive_frame(codec_.get(), frame_.get()) == 0) {
                reached = double(frame_->best_effort_timestamp) * timeBase;
                av_frame_unref(frame_.get());
            }
        }
        return (cpuSeconds() - cpuBefore) / std::max(reached, 1e-3);
    }

  private:
    platform::ffmpeg::CodecContextPtr keyCodec_;
    platform::ffmpeg::FormatInputPtr format_;
    platform::ffmpeg::CodecContextPtr codec_;
    platform::ffmpeg::PacketPtr packet_ = platform::ffmpeg::makePacket();
    platform::ffmpeg::FramePtr frame_ = platform::ffmpeg::makeFrame();
    AVStream* stream_ = nullptr;
    int index_ = 0;
};

struct Figures {
    std::string name;
    int presented = 0;
    std::int64_t skipped = 0;
    double paintMedian = 0, paintP95 = 0;
    double coresUsed = 0;
    double seekMedian = 0, seekP95 = 0;
    double limitMedian = 0, limitP95 = 0;
    double seekPaintShare = 0;
    double scrubMedian = 0, scrubP95 = 0;
    // FFmpeg alone: a key frame decoded on its own (the scrub picture's floor when none of the
    // preview's pictures is near), and the cores decoding the movie takes.
    double keyFrameMedian = 0, keyFrameP95 = 0;
    // Once the drag rests: from its last request to its exact frame drawn, beside the decode
    // limit of that frame.
    double restExact = 0, restLimit = 0;
    double decodeCores = 0;
    double offsetMedian = 0;
    double rateHeld = 0;
    // The longest the picture held one frame, and the longest the playhead stood still, while
    // playing (wall milliseconds).
    double longestHold = 0;
    double longestClockStall = 0;
    // From play() to the first advance of the clock (the first sample heard).
    double startLatency = 0;
    bool audioClock = false;
    double loadBefore = 0, loadAfter = 0;
};

Figures play(const std::string& name, const std::filesystem::path& dir, int width, int height,
             double seconds, double playSeconds) {
    makeRecording(dir, width, height, seconds);
    ClipvaneProject project;
    project.id = QUuid::createUuid();
    project.recording.durationSeconds = seconds;
    project.recording.videoSize = {width, height};
    project.recording.nominalFPS = 60;
    project.recording.systemAudioFileName = "system.caf";
    project.recording.micAudioFileName = "mic.caf";
    project.recording.hasSystemAudio = project.recording.hasMicAudio = true;
    // Cuts every few seconds, as pause removal makes them.
    for (double at = 3; at + 0.6 < seconds; at += 4) {
        TrimSegment trim;
        trim.id = QUuid::createUuid();
        trim.sourceStart = at;
        trim.sourceEnd = at + 0.5;
        project.trimSegments.push_back(trim);
    }
    project.exportSettings.autoTrimSilenceEnabled = true;
    const CompositorRenderSettings settings(CanvasAspectPreset::vertical9x16,
                                            BackgroundTheme::defaultTheme(),
                                            SafeAreaOverlayPreset::none, std::nullopt, false);
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    bool ready = false;
    QObject::connect(&controller, &CompositedPreviewController::playerReady, [&] { ready = true; });
    controller.load(SavedProjectSummary{dir, project}, nullptr, std::nullopt, settings);
    if (!waitFor([&] { return ready; }, 60000)) {
        std::fprintf(stderr, "%s: no player\n", name.c_str());
        std::exit(1);
    }
    // The Studio's view: each paint composes at its size and blits on the main thread.
    PreviewView view(controller);
    view.resize(506, 900);
    view.show();
    Figures figures;
    figures.name = name;
    std::vector<double> paints;
    std::vector<double> offsets;
    const TimelineTimeMap map = *controller.timeMap();
    double lastShown = -1;
    // CLIPVANE_PREVIEW_BENCH_TRACE lists every frame held longer than 40 ms, with what happened
    // meanwhile: frames the decoder dropped as late, the longest gap between two paints (the
    // main thread or the composing thread held up), and the largest step of the playhead
    // beyond the wall time between two paints (the clock jumped); and for each scrub request,
    // the wait until a picture for it or a later request was drawn.
    const bool trace = std::getenv("CLIPVANE_PREVIEW_BENCH_TRACE") != nullptr;
    double lastChangeWall = 0, lastClockWall = 0, lastClock = -1;
    double lastPaintWall = 0, lastPaintClock = 0, holdPaintGap = 0, holdClockJump = 0;
    std::int64_t skippedAtChange = 0;

    // The figures count from the moment the sound is first heard: a sink that was idle may
    // still be playing out what it rendered ahead before the stream's first sample, and the
    // clock rightly waits for it. That wait is reported on its own.
    figures.loadBefore = loadAverage();
    QElapsedTimer sincePlay;
    sincePlay.start();
    controller.play();
    bool started = false;
    double cpuStart = 0;
    QElapsedTimer wall;
    auto painted = QObject::connect(&view, &PreviewView::framePainted, [&] {
        if (!controller.isPlaying()) return;
        // The main thread's time per frame: starting it (playhead, video frame) and painting it.
        const double paintMs =
            double(view.lastPaintNanoseconds() + view.lastBeatNanoseconds()) / 1e6;
        if (!started) {
            if (controller.currentTime() <= 0) return;
            started = true;
            figures.startLatency = double(sincePlay.nsecsElapsed()) / 1e6;
            cpuStart = cpuSeconds();
            wall.start();
        }
        paints.push_back(paintMs);
        const double now = double(wall.nsecsElapsed()) / 1e6;
        if (controller.currentTime() != lastClock) {
            lastClock = controller.currentTime();
            lastClockWall = now;
        }
        figures.longestClockStall = std::max(figures.longestClockStall, now - lastClockWall);
        // Frames are told apart by their time: a new frame may reuse a freed one's address.
        const double shown = view.lastFrameSourceTime();
        if (lastPaintWall > 0) {
            holdPaintGap = std::max(holdPaintGap, now - lastPaintWall);
            holdClockJump =
                std::max(holdClockJump, (controller.currentTime() - lastPaintClock) * 1000 -
                                            (now - lastPaintWall));
        }
        lastPaintWall = now;
        lastPaintClock = controller.currentTime();
        if (std::isfinite(shown) && shown != lastShown) {
            const std::int64_t skippedNow =
                controller.player() ? controller.player()->framesSkipped() : 0;
            if (lastShown >= 0 && trace && now - lastChangeWall > 40)
                std::fprintf(stderr,
                             "%s: held %.0f ms until output %.3f s (source %.3f s): %lld "
                             "dropped late, longest paint gap %.0f ms, clock jump %.0f ms\n",
                             name.c_str(), now - lastChangeWall, view.lastFramePlayhead(), shown,
                             (long long)(skippedNow - skippedAtChange), holdPaintGap,
                             holdClockJump);
            skippedAtChange = skippedNow;
            holdPaintGap = 0;
            holdClockJump = 0;
            if (lastShown >= 0)
                figures.longestHold = std::max(figures.longestHold, now - lastChangeWall);
            lastChangeWall = now;
            lastShown = shown;
            ++figures.presented;
            offsets.push_back((view.lastFramePlayhead() - map.outputTime(shown)) * 1000);
        }
        if (controller.player()) figures.audioClock |= controller.player()->isAudioClock();
    });
    waitFor(
        [&] { return (started && wall.elapsed() > playSeconds * 1000) || !controller.isPlaying(); },
        int(playSeconds * 1000) + 10000);
    QObject::disconnect(painted);
    const double elapsed = started ? double(wall.elapsed()) / 1000 : 1;
    figures.coresUsed = (cpuSeconds() - cpuStart) / elapsed;
    controller.pause();
    figures.skipped = controller.player() ? controller.player()->framesSkipped() : 0;
    figures.paintMedian = percentile(paints, 0.5);
    figures.paintP95 = percentile(paints, 0.95);
    figures.offsetMedian = percentile(offsets, 0.5);
    figures.rateHeld = figures.presented / elapsed;

    // Exact seeks: request to the view's paint of the sought frame, one seek at a time.
    std::vector<double> seeks;
    std::vector<double> limits;
    DecodeLimit limit(dir / "raw_screen.mov");
    // The part after the player's seek ended: the hop to the main thread, composing, painting.
    std::vector<double> afterSeekEnded;
    bool completed = false;
    double completedAfter = -1;
    QElapsedTimer latency;
    QObject::connect(&controller, &CompositedPreviewController::seekCompleted, [&] {
        completed = true;
        completedAfter = double(latency.nsecsElapsed()) / 1e6;
    });
    double shownAfter = -1;
    auto exactPaint = QObject::connect(&view, &PreviewView::framePainted, [&] {
        if (completed && shownAfter < 0) shownAfter = double(latency.nsecsElapsed()) / 1e6;
    });
    for (int i = 0; i < bench::sized(20, 4); ++i) {
        const double target = std::fmod(0.37 + i * 1.37, controller.duration() - 0.1);
        completed = false;
        shownAfter = -1;
        latency.start();
        controller.seek(target);
        waitFor([&] { return shownAfter >= 0 && !controller.isSeekInFlight(); }, 10000);
        seeks.push_back(shownAfter);
        afterSeekEnded.push_back(shownAfter - completedAfter);
        limits.push_back(limit.measure(map.sourceTime(target)));
    }
    figures.seekPaintShare = percentile(afterSeekEnded, 0.5);
    QObject::disconnect(exactPaint);
    figures.seekMedian = percentile(seeks, 0.5);
    figures.seekP95 = percentile(seeks, 0.95);
    figures.limitMedian = percentile(limits, 0.5);
    figures.limitP95 = percentile(limits, 0.95);

    // Scrubbing: a drag asks for a new place every 16 ms, 0.23 s of the movie further on each
    // time (1.4 s of movie per 100 ms of drag), and back. For each request: the time until a
    // picture drawn for it, or for a later request, is on screen.
    struct Request {
        double target = 0;
        double at = 0;
        double shown = -1;
    };
    std::vector<Request> requests;
    QElapsedTimer drag;
    drag.start();
    // The newest request a picture was put up for, until the view paints it.
    std::optional<std::size_t> pictureFor;
    const auto markPicture = [&](double target) {
        for (std::size_t i = requests.size(); i-- > 0;)
            if (requests[i].target == target) {
                pictureFor = i;
                return;
            }
    };
    auto shown =
        QObject::connect(&controller, &CompositedPreviewController::seekPictureShown, markPicture);
    auto exact =
        QObject::connect(&controller, &CompositedPreviewController::seekCompleted, markPicture);
    bool dragEnded = false;
    std::optional<double> completedTarget;
    double restExact = -1;
    auto lastExact = QObject::connect(&controller, &CompositedPreviewController::seekCompleted,
                                      [&](double target) { completedTarget = target; });
    auto scrubPaint = QObject::connect(&view, &PreviewView::framePainted, [&] {
        const double now = double(drag.nsecsElapsed()) / 1e6;
        if (dragEnded && restExact < 0 && completedTarget == requests.back().target)
            restExact = now - requests.back().at;
        if (!pictureFor) return;
        for (std::size_t i = 0; i <= *pictureFor; ++i)
            if (requests[i].shown < 0) requests[i].shown = now - requests[i].at;
        pictureFor.reset();
    });
    const double span = controller.duration() - 0.1;
    for (int step = 0; step < bench::sized(120, 20); ++step) {
        const double phase = std::fmod(step * 0.23, 2 * span);
        const double target = phase < span ? phase : 2 * span - phase;
        requests.push_back({target, double(drag.nsecsElapsed()) / 1e6});
        controller.seek(target);
        const double next = (step + 1) * 16.0;
        waitFor([&] { return double(drag.nsecsElapsed()) / 1e6 >= next; }, 1000);
    }
    dragEnded = true;
    waitFor([&] { return !controller.isSeekInFlight() && !pictureFor && restExact >= 0; }, 10000);
    QObject::disconnect(shown);
    QObject::disconnect(exact);
    QObject::disconnect(lastExact);
    QObject::disconnect(scrubPaint);
    figures.restExact = restExact;
    figures.restLimit = limit.measure(map.sourceTime(requests.back().target));
    std::vector<double> scrub;
    for (const Request& request : requests) {
        scrub.push_back(request.shown >= 0 ? request.shown : 1e9);
        if (trace)
            std::fprintf(stderr, "scrub request %.2f s at %.1f ms: picture after %.1f ms\n",
                         request.target, request.at, request.shown);
    }
    figures.scrubMedian = percentile(scrub, 0.5);
    figures.scrubP95 = percentile(scrub, 0.95);
    std::vector<double> keyFrames;
    for (const Request& request : requests)
        keyFrames.push_back(limit.measureKeyFrame(map.sourceTime(request.target)));
    figures.keyFrameMedian = percentile(keyFrames, 0.5);
    figures.keyFrameP95 = percentile(keyFrames, 0.95);
    figures.decodeCores = limit.decodeCores(playSeconds);
    figures.loadAfter = loadAverage();
    std::printf(
        "%s: %d frames presented (%.1f/s), %lld skipped, paint median %.2f ms p95 %.2f ms, "
        "%.2f cores (FFmpeg decoding alone %.2f), exact seek median %.1f ms p95 %.1f ms (%.1f ms "
        "after the player's) (decode limit median %.1f ms p95 %.1f ms), scrub picture median "
        "%.1f ms p95 %.1f ms (a key frame alone median %.1f ms p95 %.1f ms), the exact frame "
        "%.0f ms after the drag's last request (decode limit there %.0f ms), A/V offset median "
        "%.1f ms (%s clock), longest frame hold %.0f ms, longest clock stall %.0f ms, start "
        "latency %.0f ms, load %.1f -> %.1f\n",
        name.c_str(), figures.presented, figures.rateHeld, (long long)figures.skipped,
        figures.paintMedian, figures.paintP95, figures.coresUsed, figures.decodeCores,
        figures.seekMedian, figures.seekP95, figures.seekPaintShare, figures.limitMedian,
        figures.limitP95, figures.scrubMedian, figures.scrubP95, figures.keyFrameMedian,
        figures.keyFrameP95, figures.restExact, figures.restLimit, figures.offsetMedian,
        figures.audioClock ? "audio" : "monotonic", figures.longestHold, figures.longestClockStall,
        figures.startLatency, figures.loadBefore, figures.loadAfter);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const char* kept = std::getenv("CLIPVANE_PREVIEW_BENCH_DIR");
    const std::filesystem::path root =
        kept ? std::filesystem::path(kept)
             : std::filesystem::temp_directory_path() /
                   ("clipvane-preview-bench-" + std::to_string(getpid()));
    // CLIPVANE_PREVIEW_BENCH_ONLY=hd or uhd plays one movie alone (for profiling one size); the
    // other's figures then read 0 and its goals are not met.
    const char* only = std::getenv("CLIPVANE_PREVIEW_BENCH_ONLY");
    const auto wanted = [&](const char* which) { return !only || std::string(only) == which; };
    const bool quick = bench::quickMode();
    const Figures hd = wanted("hd") ? play("1080p60", root / "hd", quick ? 640 : 1920,
                                           quick ? 360 : 1080, quick ? 3 : 22, quick ? 1 : 20)
                                    : Figures{"1080p60"};
    const Figures uhd = wanted("uhd") ? play("2160p60", root / "uhd", quick ? 1280 : 3840,
                                             quick ? 720 : 2160, quick ? 3 : 11, quick ? 1 : 10)
                                      : Figures{"2160p60"};
    if (!kept) std::filesystem::remove_all(root);
    // Goals: no frame skipped at 1080p60, nor at 4K within 1.5 cores; a picture
    // within 30 ms of every scrub request; the exact frame of a seek within 5 ms of the decode
    // limit (p95 against p95); and what held before: the main thread's paint, the A/V offset,
    // a clock that never stands still, the sound as the clock.
    constexpr double kPaintP95Goal = 6, kHdCoresGoal = 1.5, kUhdCoresGoal = 1.5, kOffsetGoal = 20;
    constexpr double kScrubGoal = 30, kOverLimitGoal = 5;
    constexpr std::int64_t kUhdSkippedGoal = 0;
    const auto seekMet = [&](const Figures& f) {
        return f.seekP95 <= f.limitP95 + kOverLimitGoal && f.scrubP95 <= kScrubGoal;
    };
    const bool hdMet = hd.skipped == 0 && hd.paintP95 <= kPaintP95Goal &&
                       hd.coresUsed <= kHdCoresGoal && seekMet(hd) &&
                       std::fabs(hd.offsetMedian) <= kOffsetGoal && hd.audioClock;
    const bool uhdMet = uhd.skipped <= kUhdSkippedGoal && uhd.coresUsed <= kUhdCoresGoal &&
                        seekMet(uhd) && uhd.longestClockStall <= 100 && uhd.audioClock;
    std::string json = "{";
    const auto field = [&](const std::string& key, const char* value) {
        if (json.size() > 1) json.append(",");
        json.append("\"").append(key).append("\":").append(value);
    };
    const auto add = [&](const std::string& key, double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", value);
        field(key, text);
    };
    const auto flag = [&](const std::string& key, bool value) {
        field(key, value ? "true" : "false");
    };
    add("load_average_start", hd.loadBefore);
    add("load_average_end", uhd.loadAfter);
    for (const Figures* f : {&hd, &uhd}) {
        const std::string p = f == &hd ? "hd_" : "uhd_";
        add(p + "presented", f->presented);
        add(p + "rate_held_fps", f->rateHeld);
        add(p + "skipped", double(f->skipped));
        add(p + "skipped_goal", f == &hd ? 0 : double(kUhdSkippedGoal));
        add(p + "cores", f->coresUsed);
        add(p + "cores_goal", f == &hd ? kHdCoresGoal : kUhdCoresGoal);
        add(p + "decode_alone_cores", f->decodeCores);
        add(p + "paint_median_ms", f->paintMedian);
        add(p + "paint_p95_ms", f->paintP95);
        add(p + "exact_seek_median_ms", f->seekMedian);
        add(p + "exact_seek_p95_ms", f->seekP95);
        add(p + "exact_seek_after_player_median_ms", f->seekPaintShare);
        add(p + "decode_limit_median_ms", f->limitMedian);
        add(p + "decode_limit_p95_ms", f->limitP95);
        add(p + "exact_seek_p95_goal_ms", f->limitP95 + kOverLimitGoal);
        add(p + "scrub_picture_median_ms", f->scrubMedian);
        add(p + "scrub_picture_p95_ms", f->scrubP95);
        add(p + "scrub_picture_p95_goal_ms", kScrubGoal);
        add(p + "key_frame_alone_median_ms", f->keyFrameMedian);
        add(p + "key_frame_alone_p95_ms", f->keyFrameP95);
        add(p + "scrub_rest_exact_ms", f->restExact);
        add(p + "scrub_rest_decode_limit_ms", f->restLimit);
        add(p + "av_offset_ms", f->offsetMedian);
        add(p + "longest_frame_hold_ms", f->longestHold);
        add(p + "longest_clock_stall_ms", f->longestClockStall);
        add(p + "start_latency_ms", f->startLatency);
        flag(p + "audio_clock", f->audioClock);
    }
    add("hd_paint_p95_goal_ms", kPaintP95Goal);
    add("hd_av_offset_goal_ms", kOffsetGoal);
    add("uhd_longest_clock_stall_goal_ms", 100);
    flag("hd_goals_met", hdMet);
    flag("uhd_goals_met", uhdMet);
    std::printf("%s}\n", json.c_str());
    return 0;
}
