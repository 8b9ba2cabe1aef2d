// Audio and video of the live preview agree while it plays: a movie whose every frame shows its
// own index, with tone bursts that begin on known frames, played through the test sink and
// recorded from its monitor.
//
// Nothing here leans on wall-clock sleeps, so a busy machine cannot move the figures: both sides
// are set against the player's clock (the playback stream's latency-adjusted position) through
// timestamps the sound server reports.
// - The sound: the monitor is recorded with host timestamps from its record stream's timing;
//   a burst heard at host time h must be the burst the player's clock placed at h.
// - The picture: each painted frame is read back through its colour and set against the
//   playhead it was composed for.
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Editor/PreviewView.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Playback/PreviewPlayer.hpp"
#include "preview/PreviewFixtures.hpp"

#include <gtest/gtest.h>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace clipvane {
namespace {

using namespace previewtest;

constexpr double kFps = 30;
constexpr int kRate = 48000;
// Source times at which a burst begins, each the first moment of a frame. The system track
// starts 0.3 s after the first frame; the burst at 1.3 s lies in the cut and is never heard.
constexpr double kBurstSourceTimes[] = {0.6, 1.3, 2.3, 2.9, 3.5};
constexpr double kSystemOffset = 0.3;

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Where the 440 Hz bursts begin, in samples from `samples`. A 10 ms window slides by 0.5 ms;
// its power reaches a quarter of the bursts' when half of it overlaps a burst, so a burst
// begins half a window after the first such position.
std::vector<double> burstOnsets(const float* samples, std::size_t count) {
    constexpr std::size_t kWindow = kRate / 100;
    constexpr std::size_t kHop = kRate / 2000;
    std::vector<double> power;
    for (std::size_t at = 0; at + kWindow <= count; at += kHop)
        power.push_back(goertzel(samples + at, kWindow, 440));
    if (power.empty()) return {};
    const double threshold = *std::max_element(power.begin(), power.end()) / 4;
    std::vector<double> onsets;
    bool inBurst = false;
    for (std::size_t i = 0; i < power.size(); ++i) {
        if (!inBurst && power[i] >= threshold) onsets.push_back(double(i * kHop + kWindow / 2));
        inBurst = power[i] >= threshold;
    }
    return onsets;
}

// The test sink's monitor, recorded on a thread of its own: mono float samples, and the host
// time (monotonic clock) at which each was played. After every block the record stream says how
// long ago its last sample was played; each answer dates the whole recording, and the median of
// them holds however late the thread got to read.
class StampedMonitorRecording {
  public:
    StampedMonitorRecording() {
        const char* sink = std::getenv("CLIPVANE_TEST_SINK");
        const std::string monitor = std::string(sink ? sink : "clipvane_test_sink") + ".monitor";
        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, kRate, 1};
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes);
        attributes.fragsize = kBlock * sizeof(float);
        int error = 0;
        stream_ = pa_simple_new(nullptr, "Clipvane sync test", PA_STREAM_RECORD, monitor.c_str(),
                                "monitor", &sampleFormat, nullptr, &attributes, &error);
        if (!stream_) throw std::runtime_error(pa_strerror(error));
        thread_ = std::thread([this] { record(); });
    }
    ~StampedMonitorRecording() {
        stopping_ = true;
        thread_.join();
        pa_simple_free(stream_);
    }
    StampedMonitorRecording(const StampedMonitorRecording&) = delete;
    StampedMonitorRecording& operator=(const StampedMonitorRecording&) = delete;

    std::size_t size() const {
        std::lock_guard guard(lock_);
        return samples_.size();
    }
    std::vector<float> samples() const {
        std::lock_guard guard(lock_);
        return samples_;
    }
    // The host time, in seconds, at which sample n was played.
    double hostSecondsOf(double n) const {
        std::lock_guard guard(lock_);
        std::vector<double> starts = recordingStarts_;
        return median(std::move(starts)) + n / kRate;
    }

  private:
    static constexpr std::size_t kBlock = kRate / 100;

    void record() {
        std::vector<float> block(kBlock);
        while (!stopping_) {
            int error = 0;
            if (pa_simple_read(stream_, block.data(), block.size() * sizeof(float), &error) < 0)
                return;
            const double now = double(platform::hostClockNanoseconds()) / 1e9;
            const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
            std::lock_guard guard(lock_);
            samples_.insert(samples_.end(), block.begin(), block.end());
            if (latency != pa_usec_t(-1))
                recordingStarts_.push_back(now - double(latency) / 1e6 -
                                           double(samples_.size()) / kRate);
        }
    }

    pa_simple* stream_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<float> samples_;
    std::vector<double> recordingStarts_;
};

// The player's clock sampled while it runs: (host seconds, output seconds) pairs, read between
// for any host time inside one run.
struct ClockTrace {
    std::vector<std::pair<double, double>> samples;

    void sample(const PreviewPlayer& player) {
        const std::int64_t host = platform::hostClockNanoseconds();
        if (player.isPlaying() && player.isAudioClock())
            samples.push_back({double(host) / 1e9, player.itemTime(host)});
    }
    // The clock's output time at a host time, from the two samples around it.
    std::optional<double> at(double host) const {
        auto after = std::lower_bound(samples.begin(), samples.end(), std::make_pair(host, -1e9));
        if (after == samples.begin() || after == samples.end()) return std::nullopt;
        const auto before = std::prev(after);
        const double span = after->first - before->first;
        // Not across a pause or a seek: the clock runs at the rate of the host clock.
        if (span <= 0 || std::fabs(after->second - before->second - span) > 0.02)
            return std::nullopt;
        const double f = (host - before->first) / span;
        return before->second + f * (after->second - before->second);
    }
};

class PreviewSyncTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        package = new Package;
        const auto& root = package->dir.path();
        makeIndexMovie(root / "raw_screen.mov", 4.0, int(kFps), 320, 180);
        std::vector<double> fileTimes;
        for (const double at : kBurstSourceTimes) fileTimes.push_back(at - kSystemOffset);
        makeToneBursts(root / "system.caf", fileTimes, 4.0 - kSystemOffset);
        makeTone(root / "mic.caf", 1000, 4.0);
        ClipvaneProject project;
        project.id = QUuid::createUuid();
        project.title = "Sync";
        project.recording.durationSeconds = 4.0;
        project.recording.videoSize = {320, 180};
        project.recording.nominalFPS = kFps;
        project.recording.videoFrameCount = 120;
        project.recording.hasSystemAudio = project.recording.hasMicAudio = true;
        project.recording.systemAudioFileName = "system.caf";
        project.recording.micAudioFileName = "mic.caf";
        project.recording.systemAudioStartOffset = kSystemOffset;
        project.exportSettings.systemAudioGain = 1;
        project.exportSettings.micGain = 1;
        project.exportSettings.autoTrimSilenceEnabled = true;
        TrimSegment trim;
        trim.id = QUuid::createUuid();
        trim.sourceStart = 1.0;
        trim.sourceEnd = 2.0;
        project.trimSegments = {trim};
        package->summary = SavedProjectSummary{root, project};
    }
    static void TearDownTestSuite() { delete package; }

    static Package* package;
};

Package* PreviewSyncTest::package = nullptr;

TEST_F(PreviewSyncTest, ToneOnsetsAndFrameColoursAgreeWhilePlayingAcrossACutAndAfterASeek) {
    BackgroundTheme theme = BackgroundTheme::defaultTheme();
    theme.cursorStyle = CursorVisualStyle::hidden;
    const CompositorRenderSettings settings(CanvasAspectPreset::landscape16x9, theme,
                                            SafeAreaOverlayPreset::none, std::nullopt, false);
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    PreviewView view(controller);
    view.resize(480, 270);
    view.show();
    bool ready = false;
    QObject::connect(&controller, &CompositedPreviewController::playerReady, [&] { ready = true; });
    controller.load(package->summary, nullptr, std::nullopt, settings);
    ASSERT_TRUE(waitFor([&] { return ready && !controller.isSeekInFlight(); }));
    const TimelineTimeMap map = *controller.timeMap();
    ASSERT_NEAR(controller.duration(), 3.0, 1e-9);

    struct Paint {
        double playhead;
        int frame;
        bool audioClock;
    };
    std::vector<Paint> paints;
    ClockTrace clock;
    QObject::connect(&view, &PreviewView::framePainted, [&] {
        if (!controller.isPlaying() || !controller.player()) return;
        clock.sample(*controller.player());
        const QImage& frame = view.lastFrame();
        paints.push_back({view.lastFramePlayhead(),
                          frameIndexOf(frame.pixel(frame.width() / 2, frame.height() / 2)),
                          controller.player()->isAudioClock()});
    });
    const auto playing = [&](const std::function<bool()>& done) {
        return waitFor([&] {
            if (controller.player()) clock.sample(*controller.player());
            return done();
        });
    };

    StampedMonitorRecording recording;
    ASSERT_TRUE(waitFor([&] { return recording.size() > 0; }));
    // From the start across the cut at output 1.0 s (source 1.0 s to 2.0 s is left out) ...
    controller.play();
    ASSERT_TRUE(playing([&] { return controller.currentTime() >= 1.5; }));
    controller.pause();
    const double pausedAt = controller.currentTime();
    // ... then from a seek to the end.
    const double resumedAt = 1.75;
    controller.seek(resumedAt);
    ASSERT_TRUE(waitFor([&] { return !controller.isSeekInFlight(); }));
    controller.play();
    ASSERT_TRUE(playing([&] { return !controller.isPlaying(); }));
    const std::size_t ended = recording.size();
    ASSERT_TRUE(waitFor([&] { return recording.size() > ended + kRate / 5; }));

    // The sound: every burst kept on the output time line, and no other, is heard when the
    // clock says it plays.
    // Bursts within 50 ms of the pause may be heard in part or not at all: they are left out.
    const auto nearPause = [&](double output) { return std::fabs(output - pausedAt) < 0.05; };
    std::vector<double> expected;
    for (const bool secondRun : {false, true}) {
        for (const double source : kBurstSourceTimes) {
            if (!map.isSourceTimeKept(source)) continue;
            const double output = map.outputTime(source);
            if (nearPause(output)) continue;
            if (secondRun ? output >= resumedAt : output < pausedAt) expected.push_back(output);
        }
    }
    const std::vector<float> samples = recording.samples();
    std::vector<double> heard;
    for (const double onset : burstOnsets(samples.data(), samples.size())) {
        const auto at = clock.at(recording.hostSecondsOf(onset));
        ASSERT_TRUE(at) << "a burst heard while the clock did not run";
        if (!nearPause(*at)) heard.push_back(*at);
    }
    ASSERT_EQ(heard.size(), expected.size());
    std::vector<double> audioErrors;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_NEAR(heard[i], expected[i], 0.020);
        audioErrors.push_back(heard[i] - expected[i]);
    }

    // The picture: no paint shows a frame before its time, and the frame shown is the one
    // for the playhead. The moment a new frame first shows is the picture's counterpart of a
    // burst's onset.
    ASSERT_GE(paints.size(), 20u);
    std::vector<double> lags;
    std::vector<double> changeLags;
    int previous = -1;
    std::size_t onAudioClock = 0;
    for (const Paint& paint : paints) {
        const double stamp = map.outputTime(paint.frame / kFps);
        const double lag = paint.playhead - stamp;
        EXPECT_GE(lag, -0.001) << "frame " << paint.frame << " shown at " << paint.playhead;
        lags.push_back(lag);
        if (paint.frame != previous) changeLags.push_back(lag);
        previous = paint.frame;
        onAudioClock += paint.audioClock ? 1 : 0;
    }
    EXPECT_GE(onAudioClock, paints.size() / 2);
    const double frameLag = median(lags);
    EXPECT_GE(frameLag, 0.0);
    EXPECT_LT(frameLag, 1 / kFps);
    const double videoOffset = median(changeLags);
    for (const double audioError : audioErrors)
        EXPECT_LE(std::fabs(videoOffset - audioError), 0.040)
            << "picture " << videoOffset * 1000 << " ms, sound " << audioError * 1000 << " ms";
    RecordProperty("video_offset_ms", std::to_string(videoOffset * 1000));
}

}  // namespace
}  // namespace clipvane
