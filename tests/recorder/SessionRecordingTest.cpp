#include "ClipvaneModels/ProjectStore.hpp"
#include "DecodedMovie.hpp"
#include "Platform/Media/AudioFileReader.hpp"
#include "Platform/Media/FragmentedMovie.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "RecorderEngine/CaptureSourceDiscovery.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/LogCapture.hpp"
#include "support/MediaProbe.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

// Xlib after gtest: its macros (None, Bool, Status) clash with gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

using namespace clipvane;
using clipvane::testing::runProgram;
using clipvane::testing::TempDir;

namespace {

std::string sinkName() {
    const char* sink = std::getenv("CLIPVANE_TEST_SINK");
    return sink ? sink : "clipvane_test_sink";
}

// A window that repaints itself on a thread: alternating colours, or noise that no encoder can
// squeeze.
class PaintingWindow {
  public:
    PaintingWindow(int x, int y, int width, int height, bool noise = false)
        : width_(width), height_(height), noise_(noise) {
        display_ = XOpenDisplay(nullptr);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x202020;
        window_ =
            XCreateWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
        XStoreName(display_, window_, "Clipvane session test");
        XClassHint hint{const_cast<char*>("clipvane-test"), const_cast<char*>("ClipvaneTest")};
        XSetClassHint(display_, window_, &hint);
        // What a window manager would add, and the process the window belongs to, so that
        // discovery offers it: another program's (the test runner's), since the recorder keeps
        // its own program's windows out of the picture.
        const long state[2] = {NormalState, 0};
        const Atom wmState = XInternAtom(display_, "WM_STATE", False);
        XChangeProperty(display_, window_, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        const long pid = getppid();
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapRaised(display_, window_);
        XSync(display_, False);
        thread_ = std::thread([this] { paint(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~PaintingWindow() {
        stop_ = true;
        thread_.join();
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    std::uint32_t id() const { return static_cast<std::uint32_t>(window_); }

  private:
    void paint() {
        GC gc = XCreateGC(display_, window_, 0, nullptr);
        std::mt19937 random(7);
        XImage* image = nullptr;
        std::vector<std::uint32_t> pixels;
        if (noise_) {
            pixels.resize(static_cast<std::size_t>(width_) * height_);
            image = XCreateImage(display_, DefaultVisual(display_, 0), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), width_, height_, 32, 0);
        }
        for (int frame = 0; !stop_; ++frame) {
            if (noise_) {
                for (auto& pixel : pixels) pixel = random();
                XPutImage(display_, window_, gc, image, 0, 0, 0, 0, width_, height_);
            } else {
                XSetForeground(display_, gc, frame % 2 ? 0x3060c0 : 0xc06030);
                XFillRectangle(display_, window_, gc, 0, 0, width_, height_);
            }
            XSync(display_, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        if (image) {
            image->data = nullptr;  // the vector owns the pixels
            XDestroyImage(image);
        }
        XFreeGC(display_, gc);
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    int width_, height_;
    bool noise_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The test X server turns connections away for a moment while other suites flood it; the
// lookup is tried again before a test gives up.
CaptureDisplay mainDisplay() {
    for (int attempt = 0;; ++attempt) {
        try {
            const auto sources = CaptureSourceDiscovery::discover(std::nullopt);
            if (sources.displays.empty()) throw std::runtime_error("no display");
            return sources.displays.front();
        } catch (const std::exception&) {
            if (attempt == 4) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

RecordingConfiguration configurationFor(CaptureSourceSelection source, int fps = 30) {
    RecordingConfiguration configuration{std::move(source)};
    configuration.targetFPS = fps;
    configuration.canvasPreset = CanvasAspectPreset::landscape16x9;
    configuration.safeAreaPreset = SafeAreaOverlayPreset::douyinTikTok;
    return configuration;
}

std::string probe(const std::filesystem::path& file, const std::string& entries) {
    std::string output;
    runProgram("ffprobe",
               {"-v", "error", "-select_streams", "0", "-count_packets", "-show_entries", entries,
                "-of", "default=nw=1", file.string()},
               &output);
    return output;
}

double cafSeconds(const std::filesystem::path& file) {
    platform::AudioFileReader reader(file);
    return static_cast<double>(reader.lengthFrames()) / reader.sampleRate();
}

std::vector<std::filesystem::path> packagesIn(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> packages;
    if (!std::filesystem::exists(root)) return packages;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        packages.push_back(entry.path());
    }
    return packages;
}

void xdotool(std::initializer_list<std::string> arguments) {
    ASSERT_EQ(runProgram("xdotool", arguments), 0);
}

// The times of a movie's frames in the order its only video stream stores them, in seconds.
std::vector<double> storedFrameTimes(const std::filesystem::path& movie) {
    std::string output;
    runProgram("ffprobe",
               {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of",
                "csv=p=0", movie.string()},
               &output);
    std::vector<double> times;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) times.push_back(std::stod(line));
    }
    return times;
}

double hostSeconds() {
    return static_cast<double>(platform::hostClockNanoseconds()) / 1e9;
}

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// A start that must fail, with this reason.
void expectStartFailsWith(ScreenRecorderSession& session,
                          const RecordingConfiguration& configuration, const std::string& reason) {
    try {
        session.start(configuration, {}, {}, {});
        ADD_FAILURE() << "the start went ahead; expected: " << reason;
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), reason);
    }
}

// Holds the start where the stream runs and the movie file is not open yet, until the movie's
// encoder has taken `frames` frames (or a generous deadline passes); the number taken then.
std::size_t holdStartUntilFramesTaken(ScreenRecorderSession& session, std::size_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (static_cast<std::size_t>(session.videoFramesTaken()) < frames &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return static_cast<std::size_t>(session.videoFramesTaken());
}

// The saved movie's frame times, checked to be every frame the project counts, from time 0 on,
// in order.
void readMovieFromZeroInOrder(const SavedProjectSummary& saved, std::vector<double>& times) {
    times = storedFrameTimes(saved.bundleURL / "raw_screen.mov");
    ASSERT_EQ(static_cast<std::int64_t>(times.size()), saved.project.recording.videoFrameCount);
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), 0.0);
    for (std::size_t i = 1; i < times.size(); ++i) {
        ASSERT_GT(times[i], times[i - 1]) << "frame " << i << " is out of order";
    }
}

// How many of the movie's frames were grabbed before a moment on the host clock.
std::size_t framesGrabbedBefore(const ProjectStore& store, const SavedProjectSummary& saved,
                                const std::vector<double>& times, double hostSeconds) {
    const double origin = store.loadEventTrack(saved.bundleURL).videoOriginHostSeconds;
    return static_cast<std::size_t>(std::count_if(
        times.begin(), times.end(), [&](double time) { return origin + time < hostSeconds; }));
}

}  // namespace

TEST(SessionRecording, RecordsTheDisplayTwoAudioTracksAndTheInputIntoAPackage) {
    TempDir library;
    ProjectStore store(library.path());
    PaintingWindow window(200, 200, 400, 300);
    TempDir sounds;
    const std::string tone = (sounds / "tone.wav").string();
    ASSERT_EQ(runProgram("sox", {"-n", "-r", "48000", "-c", "2", tone, "synth", "2.5", "sine",
                                 "660", "vol", "0.5"}),
              0);

    auto configuration = configurationFor(CaptureSourceSelection::display(mainDisplay()));
    configuration.captureSystemAudio = true;
    configuration.captureMicrophone = true;
    // The null source gives only silence; the sink's monitor stands in for a microphone.
    configuration.microphoneDeviceID = sinkName() + ".monitor";
    configuration.projectTitle = "  Demo \n";

    std::mutex mutex;
    std::vector<RecordingLiveMetrics> metrics;
    std::vector<std::string> warnings;
    int streamErrors = 0;
    ScreenRecorderSession session(store);
    const auto startedAt = std::chrono::steady_clock::now();
    session.start(
        configuration,
        [&](const RecordingLiveMetrics& value) {
            std::lock_guard lock(mutex);
            metrics.push_back(value);
        },
        [&](const std::string& text) {
            std::lock_guard lock(mutex);
            warnings.push_back(text);
        },
        [&](std::exception_ptr) {
            std::lock_guard lock(mutex);
            ++streamErrors;
        });
    EXPECT_TRUE(session.isRecording());
    EXPECT_THROW(session.start(configuration, {}, {}, {}), ScreenRecorderError);

    std::thread player([&] { runProgram("paplay", {"--device=" + sinkName(), tone}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    xdotool({"mousemove", "960", "540"});
    xdotool({"click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool({"mousemove", "480", "270"});
    xdotool({"click", "3"});
    xdotool({"key", "ctrl+c"});
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    player.join();
    const SavedProjectSummary saved = session.stop();
    const double wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    EXPECT_FALSE(session.isRecording());
    EXPECT_THROW(session.stop(), ScreenRecorderError);

    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(warnings.empty());
        EXPECT_EQ(streamErrors, 0);
        // How often the metrics come depends on how busy the machine is; what they report only
        // grows.
        ASSERT_FALSE(metrics.empty());
        for (std::size_t i = 1; i < metrics.size(); ++i) {
            EXPECT_GE(metrics[i].elapsedSeconds, metrics[i - 1].elapsedSeconds);
            EXPECT_GE(metrics[i].videoFrames, metrics[i - 1].videoFrames);
        }
        EXPECT_LE(metrics.back().elapsedSeconds, wallSeconds);
        // The live counts follow the input as it is recorded: two presses and the shortcut,
        // seen by the caller before the stop.
        EXPECT_EQ(metrics.back().clickCount, 2);
        EXPECT_EQ(metrics.back().keystrokeCount, 1);
        float loudest = 0;
        for (const auto& value : metrics) loudest = std::max(loudest, value.systemAudioLevel);
        EXPECT_GT(loudest, 0.5f);
    }

    const auto& recording = saved.project.recording;
    EXPECT_EQ(saved.project.title, "Demo");
    EXPECT_EQ(saved.project.canvas, CanvasAspectPreset::landscape16x9);
    EXPECT_EQ(saved.project.safeArea, SafeAreaOverlayPreset::douyinTikTok);
    EXPECT_TRUE(saved.project.cameraSegments.empty());
    EXPECT_EQ(recording.videoSize, (PixelSize{1920, 1080}));
    EXPECT_EQ(recording.nominalFPS, 30.0);
    EXPECT_EQ(recording.captureSource.kind, CaptureKind::display);
    // Grabs that find the machine or the encoder busy are dropped (the benchmark measures how
    // many), so the frame count is not asserted beyond what the recorder guarantees: some
    // frames, never more than the rate allows, every one of them readable in time order.
    EXPECT_GT(recording.durationSeconds, 0.0);
    EXPECT_LE(recording.durationSeconds, wallSeconds);
    EXPECT_GE(recording.videoFrameCount, 1);
    EXPECT_LE(double(recording.videoFrameCount), recording.durationSeconds * 30 + 2);
    EXPECT_TRUE(recording.hasSystemAudio);
    EXPECT_TRUE(recording.hasMicAudio);
    EXPECT_EQ(recording.systemAudioFileName, "sys_audio.caf");
    EXPECT_EQ(recording.micAudioFileName, "mic_audio.caf");
    // The monitor delivers sound from when the tone starts; each file begins at its offset,
    // inside the recording.
    EXPECT_GT(recording.systemAudioStartOffset, -0.3);
    EXPECT_LT(recording.systemAudioStartOffset, recording.durationSeconds);
    EXPECT_GT(recording.micAudioStartOffset, -0.3);
    EXPECT_LT(recording.micAudioStartOffset, recording.durationSeconds);
    const ClipvaneProject reread = store.loadProject(saved.bundleURL);
    EXPECT_EQ(reread.id, saved.project.id);
    EXPECT_EQ(reread.recording.videoFrameCount, recording.videoFrameCount);
    EXPECT_EQ(reread.recording.captureSource, recording.captureSource);
    EXPECT_EQ(reread.exportSettings, ExportSettings{});

    const auto movie = saved.bundleURL / "raw_screen.mov";
    const std::string streamInfo =
        probe(movie, "stream=codec_name,codec_tag_string,width,height,nb_read_packets");
    // No graphics hardware encodes here: the movie is H.264 from libx264, and says so.
    EXPECT_EQ(recording.videoEncoder, "libx264");
    EXPECT_EQ(reread.recording.videoEncoder, "libx264");
    EXPECT_NE(streamInfo.find("codec_name=h264"), std::string::npos) << streamInfo;
    EXPECT_NE(streamInfo.find("codec_tag_string=avc1"), std::string::npos) << streamInfo;
    EXPECT_NE(streamInfo.find("width=1920"), std::string::npos);
    EXPECT_NE(streamInfo.find("height=1080"), std::string::npos);
    EXPECT_NE(streamInfo.find("nb_read_packets=" + std::to_string(recording.videoFrameCount)),
              std::string::npos)
        << streamInfo;
    {
        // Every frame written decodes, at times that only go forwards within the recording.
        platform::VideoFileReader reader(movie);
        std::int64_t decoded = 0;
        double last = -1;
        while (auto frame = reader.nextFrame()) {
            const double t = frame->presentationTime.seconds();
            EXPECT_GT(t, last);
            last = t;
            ++decoded;
        }
        EXPECT_EQ(decoded, recording.videoFrameCount);
        EXPECT_LE(last, recording.durationSeconds);
    }
    std::ifstream movieFile(movie, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(movieFile)), {});
    EXPECT_NE(bytes.find("moof"), std::string::npos) << "the movie is fragmented";

    const double movieEnd = recording.durationSeconds;
    const auto system = saved.bundleURL / "sys_audio.caf";
    const auto microphone = saved.bundleURL / "mic_audio.caf";
    EXPECT_EQ(platform::AudioFileReader(system).channelCount(), 2);
    EXPECT_EQ(platform::AudioFileReader(system).sampleRate(), 48000);
    // The microphone file keeps its source's own format (the sink monitor's: stereo, 48 kHz).
    EXPECT_EQ(platform::AudioFileReader(microphone).sampleRate(), 48000);
    // Both audio files hold sound and end within the recording; on a busy machine the last
    // video frame may come well before the stop, so their ends are not tied to the movie's.
    for (const auto& [offset, file] : {std::pair{recording.systemAudioStartOffset, system},
                                       std::pair{recording.micAudioStartOffset, microphone}}) {
        EXPECT_GT(offset + cafSeconds(file), 0.0);
        EXPECT_LE(offset + cafSeconds(file), wallSeconds);
    }
    EXPECT_GT(movieEnd, 0.0);

    const RecordedEventTrack track = store.loadEventTrack(saved.bundleURL);
    std::vector<ClickEvent> presses;
    for (const auto& click : track.clicks) {
        if (click.phase == ClickPhase::down) presses.push_back(click);
    }
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_NEAR(presses[0].position.x, 0.5, 0.002);
    EXPECT_NEAR(presses[0].position.y, 0.5, 0.002);
    EXPECT_EQ(presses[0].button, MouseButton::left);
    EXPECT_NEAR(presses[1].position.x, 0.25, 0.002);
    EXPECT_EQ(presses[1].button, MouseButton::right);
    // The clicks came in order after the first frame and before the stop; how long xdotool
    // took to send them depends on the machine.
    EXPECT_GE(presses[0].timestamp, 0.0);
    EXPECT_GT(presses[1].timestamp, presses[0].timestamp);
    EXPECT_LE(presses[1].timestamp, recording.durationSeconds);
    ASSERT_FALSE(track.keystrokes.empty());
    EXPECT_TRUE(track.keystrokes.front().isShortcut);
    EXPECT_GT(track.keystrokes.front().timestamp, presses[1].timestamp);
}

// The countdown opens and warms the movie's encoder: the start finds it ready instead of
// opening one before its stream starts, and the movie begins with the first frame the stream
// grabbed. Whether a busy machine's first second keeps every frame (its encoder may fall
// behind) is the recording benchmark's figure.
TEST(SessionRecording, WithACountdownTheEncoderIsReadyAndTheMovieBeginsWithTheFirstGrab) {
    TempDir library;
    ProjectStore store(library.path());
    PaintingWindow window(200, 200, 400, 300);
    const auto configuration = configurationFor(CaptureSourceSelection::display(mainDisplay()), 30);
    ScreenRecorderSession session(store);
    clipvane::testing::LogCapture log("com.clipvane.core.ScreenRecorderSession");

    // A countdown given up lets its encoder go.
    session.prepareRecording(configuration);
    EXPECT_EQ(session.preparedEncoderName(), "libx264");
    session.discardPreparedRecording();
    EXPECT_EQ(session.preparedEncoderName(), "");

    // One readied for another rate is not the start's: it opens its own.
    session.prepareRecording(configurationFor(CaptureSourceSelection::display(mainDisplay()), 60));
    EXPECT_EQ(session.preparedEncoderName(), "libx264");
    session.start(configuration, {}, {}, {});
    EXPECT_EQ(session.preparedEncoderName(), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const SavedProjectSummary first = session.stop();
    EXPECT_EQ(first.project.recording.videoEncoder, "libx264");
    EXPECT_TRUE(log.anyLineHas({"encoded with libx264", "opened by the start"}));

    session.prepareRecording(configuration);
    EXPECT_EQ(session.preparedEncoderName(), "libx264");
    session.start(configuration, {}, {}, {});
    EXPECT_EQ(session.preparedEncoderName(), "") << "the start took it";
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const SavedProjectSummary saved = session.stop();
    EXPECT_TRUE(log.anyLineHas({"encoded with libx264", "opened during the countdown"}));
    // The screen's grabs too were readied then; the first recording's, readied for another
    // rate, were not the start's.
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("grabs readied during the countdown") !=
                                       std::string::npos;
                            }),
              1);
    EXPECT_EQ(saved.project.recording.videoEncoder, "libx264");
    EXPECT_EQ(store.loadProject(saved.bundleURL).recording.videoEncoder, "libx264");

    // The frames of the first second are in the movie from time 0 on, in order, each one
    // readable.
    const std::vector<double> times = storedFrameTimes(saved.bundleURL / "raw_screen.mov");
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), 0.0);
    std::size_t firstSecond = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(times[i], times[i - 1]) << i;
        }
        if (times[i] < 1.0) ++firstSecond;
    }
    EXPECT_GT(firstSecond, 1u);
    EXPECT_LE(firstSecond, 31u);
    EXPECT_EQ(static_cast<std::int64_t>(times.size()), saved.project.recording.videoFrameCount);
}

TEST(SessionRecording, RecordsARegionAndAWindowWithoutAudio) {
    TempDir library;
    ProjectStore store(library.path());
    PaintingWindow window(300, 250, 322, 200);
    const CaptureDisplay display = mainDisplay();

    struct Case {
        const char* name;
        CaptureSourceSelection source;
        PixelSize size;
        CaptureKind kind;
    };
    std::optional<CaptureWindow> captureWindow;
    for (const auto& candidate : CaptureSourceDiscovery::discover(std::nullopt).windows) {
        if (candidate.id == window.id()) captureWindow = candidate;
    }
    ASSERT_TRUE(captureWindow) << "the test window is offered for recording";
    const Case cases[] = {
        {"region past the right edge is clipped",
         CaptureSourceSelection::region(display, ScreenRect{1600, 100, 641, 361}),
         PixelSize{320, 360}, CaptureKind::region},
        {"one window", CaptureSourceSelection::window(*captureWindow), PixelSize{322, 200},
         CaptureKind::window},
    };
    ScreenRecorderSession session(store);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.start(configurationFor(c.source, 60), {}, {}, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        const SavedProjectSummary saved = session.stop();
        const auto& recording = saved.project.recording;
        EXPECT_EQ(recording.videoSize, c.size);
        EXPECT_EQ(recording.captureSource.kind, c.kind);
        EXPECT_FALSE(recording.hasSystemAudio);
        EXPECT_FALSE(recording.hasMicAudio);
        EXPECT_FALSE(std::filesystem::exists(saved.bundleURL / "sys_audio.caf"));
        EXPECT_FALSE(std::filesystem::exists(saved.bundleURL / "mic_audio.caf"));
        const platform::VideoFileReader reader(saved.bundleURL / "raw_screen.mov");
        EXPECT_EQ(reader.info().width, c.size.width);
        EXPECT_EQ(reader.info().height, c.size.height);
        EXPECT_EQ(reader.info().frameCount, recording.videoFrameCount);
    }
    const auto& last = store.listProjects();
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last.front().project.title, captureWindow->appName);
}

TEST(SessionRecording, AStartThatFailsLeavesNothingBehind) {
    TempDir library;
    ProjectStore store(library.path());
    CaptureDisplay gone = mainDisplay();
    gone.id = 0x7fff0000;
    gone.name = "Studio";
    ScreenRecorderSession session(store);
    try {
        session.start(configurationFor(CaptureSourceSelection::display(gone)), {}, {}, {});
        FAIL() << "an unplugged display cannot be recorded";
    } catch (const ScreenRecorderError& error) {
        EXPECT_EQ(error.code(), ScreenRecorderError::Code::sourceNotFound);
        EXPECT_EQ(error.description(), "The recording target was not found: Display Studio");
    }
    EXPECT_FALSE(session.isRecording());
    EXPECT_TRUE(packagesIn(library.path()).empty());
    try {
        session.stop();
        FAIL() << "nothing to stop";
    } catch (const ScreenRecorderError& error) {
        EXPECT_EQ(error.code(), ScreenRecorderError::Code::notRecording);
    }

    // A library folder that cannot be created fails the start with the store's error.
    std::ofstream(library / "file") << "not a folder";
    ScreenRecorderSession blocked(ProjectStore(library / "file" / "library"));
    EXPECT_ANY_THROW(blocked.start(configurationFor(CaptureSourceSelection::display(mainDisplay())),
                                   {}, {}, {}));
    EXPECT_FALSE(blocked.isRecording());

    // After a failed start the session records normally.
    session.start(configurationFor(CaptureSourceSelection::display(mainDisplay()), 15), {}, {}, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NO_THROW(session.stop());
}

TEST(SessionRecording, FramesGrabbedWhileTheStartFinishesAllReachTheMovieInOrderWithTheirTimes) {
    TempDir library;
    ProjectStore store(library.path());
    PaintingWindow window(0, 0, 320, 240);
    constexpr int fps = 60;
    const auto configuration = configurationFor(
        CaptureSourceSelection::region(mainDisplay(), ScreenRect{0, 0, 320, 240}), fps);
    ScreenRecorderSession session(store);
    // More than the movie writer takes unconverted at once.
    constexpr std::size_t wanted = 10;
    std::size_t taken = 0;
    double releasedAt = 0;
    bool movieBeforeProject = false;
    session.setBeforeMovieOpensHook([&] {
        taken = holdStartUntilFramesTaken(session, wanted);
        const auto packages = packagesIn(library.path());
        movieBeforeProject =
            packages.size() != 1 ||
            !std::filesystem::exists(packages[0] / ProjectStore::projectFileName) ||
            std::filesystem::exists(packages[0] / "raw_screen.mov");
        releasedAt = hostSeconds();
    });
    session.start(configuration, {}, {}, {});
    ASSERT_GE(taken, wanted);
    EXPECT_FALSE(movieBeforeProject) << "the movie file comes after the project file";
    ASSERT_TRUE(session.firstVideoFrameTime());
    EXPECT_LT(session.firstVideoFrameTime()->seconds(), releasedAt)
        << "the movie starts with the first frame taken, not with one grabbed after the start";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const SavedProjectSummary saved = session.stop();

    std::vector<double> times;
    ASSERT_NO_FATAL_FAILURE(readMovieFromZeroInOrder(saved, times));
    ASSERT_GE(times.size(), taken);
    // Every frame taken before the file opened is in the movie at its grab time: as many frames
    // as were taken come before the release, spread over the time they were grabbed in, not
    // stamped at once.
    EXPECT_GE(framesGrabbedBefore(store, saved, times, releasedAt), taken);
    EXPECT_GE(times[taken - 1] - times[0], (taken - 1) * 0.5 / fps);
}

// Another program keeping the disk busy holds the start's journal and project file for
// hundreds of milliseconds: the frames grabbed meanwhile are taken by the movie's encoder as
// they come, and none of the first second's is lost, however long the start is held.
TEST(SessionRecording, AStartHeldUpOnItsFilesLosesNoFrameOfTheFirstSecond) {
    struct Case {
        const char* name;
        int fps;
        bool countdown;  // the encoder readied during a countdown, or opened by the start
    };
    for (const Case& c : {Case{"60 fps, the encoder opened by the start", 60, false},
                          Case{"30 fps, the encoder readied during a countdown", 30, true}}) {
        SCOPED_TRACE(c.name);
        TempDir library;
        ProjectStore store(library.path());
        PaintingWindow window(0, 0, 320, 240);
        const auto configuration = configurationFor(
            CaptureSourceSelection::region(mainDisplay(), ScreenRect{0, 0, 320, 240}), c.fps);
        ScreenRecorderSession session(store);
        // Half a second's frames: twice as long as the start could hold raw frames.
        const auto wanted = static_cast<std::size_t>(c.fps / 2);
        std::size_t taken = 0;
        double releasedAt = 0;
        session.setBeforeMovieOpensHook([&] {
            taken = holdStartUntilFramesTaken(session, wanted);
            releasedAt = hostSeconds();
        });
        if (c.countdown) {
            session.prepareRecording(configuration);
            EXPECT_EQ(session.preparedEncoderName(), "libx264");
        }
        session.start(configuration, {}, {}, {});
        ASSERT_GE(taken, wanted) << "the stream ran while the start was held";
        // The whole first second, and more.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        const SavedProjectSummary saved = session.stop();
        EXPECT_EQ(session.droppedVideoFrames().inFirstSecond, 0);

        std::vector<double> times;
        ASSERT_NO_FATAL_FAILURE(readMovieFromZeroInOrder(saved, times));
        EXPECT_GE(framesGrabbedBefore(store, saved, times, releasedAt), taken)
            << "every frame taken while the start was held";
    }
}

// A sound server of the test's own, on a socket of its own, that the test can take away.
class OwnSoundServer {
  public:
    OwnSoundServer() {
        const std::string socket = (dir_ / "native").string();
        address_ = "unix:" + socket;
        const std::vector<std::string> arguments = {
            "pulseaudio",
            "-n",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--use-pid-file=no",
            "--disable-shm=yes",
            "--log-target=file:" + (dir_ / "pulse.log").string(),
            "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
            "--load=module-null-sink sink_name=clipvane_going_sink rate=48000"};
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            execvp(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 100 && !answers(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~OwnSoundServer() { takeAway(); }
    bool answers() const {
        return pid_ > 0 && runProgram("pactl", {"--server=" + address_, "info"}) == 0;
    }
    const std::string& address() const { return address_; }
    // Gone at once, as a crashed server is.
    void takeAway() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    TempDir dir_;
    std::string address_;
    pid_t pid_ = -1;
};

TEST(SessionRecording, AStartThatFailsAfterTheStreamBeganLeavesNoFileAndNoThread) {
    TempDir library;
    ProjectStore store(library.path());
    auto configuration = configurationFor(
        CaptureSourceSelection::region(mainDisplay(), ScreenRect{0, 0, 320, 240}), 30);
    configuration.captureSystemAudio = true;
    ScreenRecorderSession session(store);
    // The sound server answers when the start begins and goes away while the screen stream,
    // the movie and the input start: the system audio's stream breaks, and the start fails
    // after all of those ran.
    OwnSoundServer sound;
    ASSERT_TRUE(sound.answers());
    std::size_t taken = 0;
    session.setBeforeMovieOpensHook([&] {
        taken = holdStartUntilFramesTaken(session, 2);
        sound.takeAway();
        // Until the capture has heard of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    clipvane::testing::EnvironmentOverride server("PULSE_SERVER", sound.address());
    const std::size_t threadsBefore = threadCount();
    expectStartFailsWith(
        session, configuration,
        "The audio stream could not be started: The sound server connection ended");
    server.restore();
    EXPECT_GE(taken, 2u) << "the stream ran before the start failed";
    EXPECT_FALSE(session.isRecording());
    EXPECT_TRUE(packagesIn(library.path()).empty()) << "no package, movie or journal is left";
    EXPECT_EQ(threadCount(), threadsBefore) << "every thread the start began has ended";

    // The session records again afterwards.
    session.setBeforeMovieOpensHook({});
    configuration.captureSystemAudio = false;
    session.start(configuration, {}, {}, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NO_THROW(session.stop());
}

// Without a sound server the start ends before anything is made: no package, no screen
// stream, and the reason.
TEST(SessionRecording, AStartWithoutASoundServerEndsBeforeAnythingIsMade) {
    TempDir library;
    ProjectStore store(library.path());
    auto configuration = configurationFor(
        CaptureSourceSelection::region(mainDisplay(), ScreenRect{0, 0, 320, 240}), 30);
    configuration.captureSystemAudio = true;
    ScreenRecorderSession session(store);
    bool movieWasReached = false;
    session.setBeforeMovieOpensHook([&] { movieWasReached = true; });
    clipvane::testing::EnvironmentOverride server(
        "PULSE_SERVER", (library / "no-server.sock").string().insert(0, "unix:"));
    expectStartFailsWith(session, configuration,
                         "The sound server is not available: Connection refused");
    server.restore();
    EXPECT_FALSE(movieWasReached) << "the screen stream and the movie were started first";
    EXPECT_FALSE(session.isRecording());
    EXPECT_TRUE(packagesIn(library.path()).empty());
    EXPECT_FALSE(std::filesystem::exists(library.path()) &&
                 !std::filesystem::is_empty(library.path()));
}

TEST(SessionRecording, AMicrophoneThatCannotStartIsAWarningNotAFailure) {
    TempDir library;
    ProjectStore store(library.path());
    auto configuration = configurationFor(CaptureSourceSelection::display(mainDisplay()), 15);
    configuration.captureMicrophone = true;
    configuration.microphoneDeviceID = "clipvane_no_such_microphone";
    std::vector<std::string> warnings;
    ScreenRecorderSession session(store);
    session.start(configuration, {}, [&](const std::string& text) { warnings.push_back(text); },
                  {});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const SavedProjectSummary saved = session.stop();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "The microphone could not start, so this recording has picture and system audio "
              "only: No usable microphone input format was found.");
    EXPECT_FALSE(saved.project.recording.hasMicAudio);
    EXPECT_FALSE(std::filesystem::exists(saved.bundleURL / "mic_audio.caf"));
}

TEST(SessionRecording, AMovieWriterFailureStillSavesWhatTheMovieHolds) {
    TempDir library;
    ProjectStore store(library.path());
    PaintingWindow noise(0, 0, 640, 360, true);
    CaptureDisplay display = mainDisplay();
    auto configuration =
        configurationFor(CaptureSourceSelection::region(display, ScreenRect{0, 0, 640, 360}), 30);
    std::atomic<int> writerErrors{0};
    std::string firstError;
    ScreenRecorderSession session(store);

    // A per-file size limit stands in for a full disk: the movie's writes past it fail.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 4'000'000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    session.start(configuration, {}, {}, [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const ScreenRecorderError& recorderError) {
            if (writerErrors++ == 0) firstError = recorderError.description();
        } catch (...) {
        }
    });
    // The movie reaches the limit after some seconds of noise; how many depends on how many
    // frames a busy machine encodes, so the test waits for the reported failure.
    for (int i = 0; i < 600 && writerErrors.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::optional<ScreenRecorderError> stopError;
    try {
        session.stop();
    } catch (const ScreenRecorderError& error) {
        stopError = error;
    }
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_LE(writerErrors.load(), 1) << "a writer failure is reported once";
    ASSERT_TRUE(stopError);
    EXPECT_EQ(stopError->code(), ScreenRecorderError::Code::videoWritingFailed);
    EXPECT_EQ(
        stopError->description().rfind("Writing the recording failed (check free disk space): ", 0),
        0u);
    EXPECT_FALSE(session.isRecording());
    const auto packages = packagesIn(library.path());
    ASSERT_EQ(packages.size(), 1u);
    const auto movie = packages[0] / "raw_screen.mov";
    ASSERT_TRUE(std::filesystem::exists(movie));
    // What the movie holds is saved and opens; the events go with it. The movie's index may
    // list frames of the fragment that was cut off; the project counts those that decode.
    const auto decoded = clipvane::testing::decodeWholeMovie(movie);
    const ClipvaneProject project = store.loadProject(packages[0]);
    EXPECT_EQ(project.recording.videoFrameCount, decoded.frames);
    EXPECT_NEAR(project.recording.durationSeconds, decoded.lastFrameSeconds + 1.0 / 30, 1e-6);
    EXPECT_GT(project.recording.videoFrameCount, 0);
    EXPECT_NO_THROW(store.loadEventTrack(packages[0]));
}

// The disk fills at a chosen point of the movie (a per-file size limit set right after a
// fragment was written, well before the next one): a hundred bytes into the next fragment's
// header, which leaves a movie FFmpeg refuses whole, or before the first fragment. What the
// whole fragments hold is saved and opens; with none, the package is removed and the message
// says so.
TEST(SessionRecording, ADiskThatFillsInsideAFragmentHeaderKeepsTheWholeFragments) {
    struct Case {
        const char* name;
        int fragmentsBefore;  // on disk when the disk fills
        std::uintmax_t room;  // bytes the movie may still grow by
    };
    for (const Case& c : {Case{"after two fragments", 2, 100}, Case{"before the first", 0, 0}}) {
        SCOPED_TRACE(c.name);
        TempDir library;
        ProjectStore store(library.path());
        PaintingWindow noise(0, 0, 640, 360, true);
        auto configuration = configurationFor(
            CaptureSourceSelection::region(mainDisplay(), ScreenRect{0, 0, 640, 360}), 30);
        std::atomic<int> writerErrors{0};
        ScreenRecorderSession session(store);
        session.start(configuration, {}, {}, [&](std::exception_ptr) { ++writerErrors; });
        const auto packages = packagesIn(library.path());
        ASSERT_EQ(packages.size(), 1u);
        const std::filesystem::path bundle = packages[0];
        const std::filesystem::path movie = bundle / "raw_screen.mov";

        // Right after a fragment was written whole the next is a second away.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        platform::FragmentedMovieLayout layout;
        while (std::chrono::steady_clock::now() < deadline) {
            layout = platform::inspectFragmentedMovie(movie);
            if (layout.hasWholeHeader && layout.wholeFragments >= c.fragmentsBefore &&
                layout.wholeEnd == layout.fileSize) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(layout.wholeFragments, c.fragmentsBefore);
        const std::uintmax_t whole = layout.fileSize;
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = whole + c.room;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        while (writerErrors.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::uintmax_t left = std::filesystem::file_size(movie);
        std::optional<ScreenRecorderError> stopError;
        try {
            session.stop();
        } catch (const ScreenRecorderError& error) {
            stopError = error;
        }
        setrlimit(RLIMIT_FSIZE, &saved);

        ASSERT_TRUE(stopError);
        const std::string message = stopError->description();
        EXPECT_EQ(message.rfind("Writing the recording failed (check free disk space): ", 0), 0u)
            << message;
        // The writer failed on the fragment after `whole`, having written `room` bytes of it.
        EXPECT_EQ(left, whole + c.room);
        if (c.fragmentsBefore == 0) {
            EXPECT_EQ(stopError->code(), ScreenRecorderError::Code::videoWritingFailedNothingKept);
            EXPECT_NE(message.find("Nothing of the recording could be kept, so it was removed."),
                      std::string::npos)
                << message;
            EXPECT_FALSE(std::filesystem::exists(bundle));
            continue;
        }
        EXPECT_EQ(stopError->code(), ScreenRecorderError::Code::videoWritingFailed);
        // Cut back to the fragments that were whole, which the project describes and opens.
        EXPECT_EQ(std::filesystem::file_size(movie), whole);
        EXPECT_EQ(clipvane::testing::fragmentCount(movie), c.fragmentsBefore);
        const auto decoded = clipvane::testing::decodeWholeMovie(movie);
        const ProjectLibrarySnapshot snapshot = store.loadLibrarySnapshot();
        ASSERT_EQ(snapshot.projects.size(), 1u);
        EXPECT_TRUE(snapshot.corrupted.empty());
        const RecordingMetadata& recording = snapshot.projects[0].project.recording;
        EXPECT_EQ(recording.videoFrameCount, decoded.frames);
        EXPECT_NEAR(recording.durationSeconds, decoded.lastFrameSeconds + 1.0 / 30, 1e-6);
        EXPECT_GE(recording.durationSeconds, 1.0);
        EXPECT_NO_THROW(store.loadEventTrack(bundle));
        EXPECT_FALSE(std::filesystem::exists(bundle / "events.journal"));
    }
}

TEST(SessionRecording, ASessionDestroyedWhileRecordingStopsEverything) {
    TempDir library;
    ProjectStore store(library.path());
    std::atomic<int> ticks{0};
    {
        ScreenRecorderSession session(store);
        auto configuration = configurationFor(CaptureSourceSelection::display(mainDisplay()), 15);
        configuration.captureSystemAudio = true;
        session.start(configuration, [&](const RecordingLiveMetrics&) { ++ticks; }, {}, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    const int afterDestruction = ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(ticks.load(), afterDestruction) << "no metrics after the session is gone";
    // The package keeps the partial recording, listed as an incomplete one.
    const auto snapshot = store.loadLibrarySnapshot();
    ASSERT_EQ(snapshot.corrupted.size(), 1u);
    EXPECT_TRUE(snapshot.corrupted[0].hasRecoverableVideo);
}

TEST(SessionRecording, RemovingAPackageNeverTakesFilesItDidNotWrite) {
    TempDir library;
    const auto ours = library / "ours.clipvane";
    const auto shared = library / "shared.clipvane";
    for (const auto& folder : {ours, shared}) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "raw_screen.mov") << "movie";
        std::ofstream(folder / "sys_audio.caf") << "audio";
    }
    std::ofstream(shared / "notes.txt") << "somebody else's";
    removeRecordingPackage(ours);
    removeRecordingPackage(shared);
    EXPECT_FALSE(std::filesystem::exists(ours));
    EXPECT_TRUE(std::filesystem::exists(shared / "notes.txt"));
}
