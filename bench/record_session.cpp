// Records the display named by DISPLAY (or an X server of its own of the given size) while a
// window animates on it and a window of this process stands where the recording bar stands,
// then does the same with FFmpeg (x11grab into libx264 ultrafast at the movie's size and bit
// rate), and prints what each kept and cost: frames expected, written and missing (in all and in
// the first second), the longest gap, CPU seconds per recorded second of ours, of FFmpeg and of
// the X server, the encoder and the movie's size, and how close the movie is to what the screen
// showed (SSIM, frame by frame against the animation drawn again).
//
//   record_session --library DIR [--seconds 20] [--fps 60] [--display-size WxH]
//                  [--region X,Y,W,H] [--no-bar] [--no-peer] [--no-countdown]
//
// As the recording bar does, the recording starts after a countdown of 3 s during which the
// session readies its encoder (prepareRecording); --no-countdown starts at once.
//
// Run it pinned as the figures are quoted (taskset -c 0-1) on a display of 1920x1080, or with
// --display-size 3840x2160 (the X server then runs on the same cores). The quick mode
// (CLIPVANE_BENCH_QUICK=1) records for a second unless told otherwise.

#include "ClipvaneModels/ProjectStore.hpp"
#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Media/MovieWriter.hpp"
#include "RecorderEngine/CaptureSourceDiscovery.hpp"
#include "RecorderEngine/MovieSizePlan.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"
#include "bench/MovieQuality.hpp"
#include "bench/Quick.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Xlib last: its macros break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace clipvane;

namespace {

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The X server's process, asked of the socket that connects us to it (a local server only).
pid_t serverProcess(Display* display) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(ConnectionNumber(display), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return 0;
    }
    return credentials.pid;
}

double processCpuSeconds(pid_t pid) {
    if (pid <= 0) return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // Fields 3 to 13, then utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) fields >> field;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Frame n of the animation window: a block sweeping across a dark ground, and n written as a
// row of squares at the top left.
constexpr int counterBits = 24;
int counterSquare(int height) {
    return 16 * std::max(1, height / 1080);
}
bench::Picture animationFrame(std::uint32_t n, int width, int height) {
    bench::Picture picture(width, height, 0xff101820u);
    const int x = static_cast<int>((n * 16) % static_cast<std::uint32_t>(width));
    picture.fillRect(x, height / 4, x + width / 6, height / 4 + height / 2,
                     0xff000000u | (0xe06040u + n % 64));
    picture.drawCounter(n, counterSquare(height), counterBits);
    return picture;
}

// A window with a block sweeping across it, repainted at 60 Hz on a connection of its own, and
// a window of this process where the recording bar would be, its timer ticking ten times a
// second. Each frame is drawn while the server is grabbed, so that no grab of the screen sees
// half of one.
class Animation {
  public:
    explicit Animation(bool withBar) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) throw std::runtime_error("no X display (set DISPLAY)");
        const int width = DisplayWidth(display_, 0);
        const int height = DisplayHeight(display_, 0);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x101820;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display_, window_);
        if (withBar) {
            attributes.background_pixel = 0x202024;
            bar_ = XCreateWindow(display_, DefaultRootWindow(display_), (width - 626) / 2,
                                 height - 128, 626, 128, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
            const long pid = getpid();
            XChangeProperty(display_, bar_, XInternAtom(display_, "_NET_WM_PID", False),
                            XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
            XMapRaised(display_, bar_);
        }
        XSync(display_, False);
        server_ = serverProcess(display_);
        thread_ = std::thread([this, width, height] {
            GC gc = XCreateGC(display_, window_, 0, nullptr);
            const int square = counterSquare(height);
            for (int frame = 0; !stop_; ++frame) {
                XGrabServer(display_);
                XSetForeground(display_, gc, 0x101820);
                XFillRectangle(display_, window_, gc, 0, 0, width, height);
                XSetForeground(display_, gc, 0xe06040 + frame % 64);
                XFillRectangle(display_, window_, gc, (frame * 16) % width, height / 4, width / 6,
                               height / 2);
                for (int bit = 0; bit < counterBits; ++bit) {
                    const bool one = (frame >> (counterBits - 1 - bit)) & 1;
                    XSetForeground(display_, gc, one ? 0xffffff : 0x000000);
                    XFillRectangle(display_, window_, gc, bit * square, 0, square, square);
                }
                XUngrabServer(display_);
                if (bar_ && frame % 6 == 0) {
                    XSetForeground(display_, gc, 0xf0f0f0 - (frame % 60) * 0x010101);
                    XFillRectangle(display_, bar_, gc, 40, 40, 120, 48);
                }
                XSync(display_, False);
                std::this_thread::sleep_for(std::chrono::microseconds(16'667));
            }
            XFreeGC(display_, gc);
        });
    }
    ~Animation() {
        stop_ = true;
        thread_.join();
        if (bar_) XDestroyWindow(display_, bar_);
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    pid_t server() const { return server_; }

  private:
    Display* display_ = nullptr;
    Window window_ = 0;
    Window bar_ = 0;
    pid_t server_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The frames' times of a movie's only video stream, in seconds, read with ffprobe.
std::vector<double> frameTimes(const std::string& movie) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "packet=pts_time", "-of", "csv=p=0", QString::fromStdString(movie)});
    probe.waitForFinished(120000);
    std::vector<double> times;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const double t = line.trimmed().toDouble(&ok);
        if (ok) times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return times;
}

struct Gaps {
    std::int64_t missing = 0;             // frames that a gap longer than an interval leaves out
    std::int64_t missingFirstSecond = 0;  // of them, in the movie's first second
    double longest = 0;                   // seconds
};

Gaps gapsOf(const std::vector<double>& times, int fps) {
    Gaps gaps;
    const double interval = 1.0 / fps;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double gap = times[i] - times[i - 1];
        gaps.longest = std::max(gaps.longest, gap);
        const auto left = static_cast<std::int64_t>(gap / interval + 0.5) - 1;
        if (left <= 0) continue;
        gaps.missing += left;
        if (times[i - 1] < 1.0) gaps.missingFirstSecond += left;
    }
    return gaps;
}

// The movie beside the animation as the screen showed it: every tenth frame, at most 60 (every
// sixth, at most 10, in the quick mode).
bench::QualityFigures quality(const std::string& movie, int screenWidth, int screenHeight) {
    return bench::movieQuality(
        movie, screenWidth, screenHeight, counterSquare(screenHeight), counterBits,
        [&](std::uint32_t n) { return animationFrame(n, screenWidth, screenHeight); },
        bench::sized(10, 6), bench::sized(60, 10));
}

// An X server of the benchmark's own, of the size asked for.
class OwnServer {
  public:
    explicit OwnServer(const std::string& size) {
        server_.start("Xvfb",
                      {"-displayfd", "1", "-screen", "0", QString::fromStdString(size + "x24"),
                       "-nolisten", "tcp", "-ac", "-noreset", "+extension", "RANDR"});
        if (!server_.waitForStarted()) throw std::runtime_error("Xvfb did not start");
        while (!server_.canReadLine() && server_.waitForReadyRead(20000)) {
        }
        if (!server_.canReadLine()) throw std::runtime_error("Xvfb named no display");
        name = ":" + server_.readLine().trimmed().toStdString();
    }
    ~OwnServer() {
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished();
    }
    std::string name;

  private:
    QProcess server_;
};

struct PeerFigures {
    double cpuPerSecond = 0;
    double serverCpuPerSecond = 0;
    std::int64_t frames = 0;
    Gaps gaps;
    bench::QualityFigures quality;
    bool ran = false;
};

// FFmpeg grabbing the same screen into libx264 ultrafast (zero latency, no B-frames) at the
// movie's size, bit rate and key-frame interval, for as long.
PeerFigures runPeer(const std::string& folder, double seconds, int fps, int width, int height,
                    int x, int y, pid_t server) {
    PeerFigures figures;
    const std::string out = folder + "/ffmpeg_peer.mov";
    const char* display = std::getenv("DISPLAY");
    const std::string input =
        std::string(display ? display : ":0") + "+" + std::to_string(x) + "," + std::to_string(y);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string bitRate =
        std::to_string(platform::MovieWriter::averageBitRate(width, height));
    const std::string keyInterval = std::to_string(platform::MovieWriter::maxKeyFrameInterval(fps));
    const std::string duration = std::to_string(seconds);
    const std::string rate = std::to_string(fps);
    std::vector<std::string> arguments = {"ffmpeg",
                                          "-v",
                                          "error",
                                          "-y",
                                          "-f",
                                          "x11grab",
                                          "-draw_mouse",
                                          "0",
                                          "-framerate",
                                          rate,
                                          "-video_size",
                                          size,
                                          "-i",
                                          input,
                                          "-t",
                                          duration,
                                          "-c:v",
                                          "libx264",
                                          "-preset",
                                          "ultrafast",
                                          "-tune",
                                          "zerolatency",
                                          "-b:v",
                                          bitRate,
                                          "-g",
                                          keyInterval,
                                          "-bf",
                                          "0",
                                          "-pix_fmt",
                                          "yuv420p",
                                          out};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const double serverBefore = processCpuSeconds(server);
    const pid_t child = fork();
    if (child == 0) {
        execvp("ffmpeg", argv.data());
        _exit(127);
    }
    if (child < 0) return figures;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return figures;
    }
    figures.ran = true;
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    figures.cpuPerSecond = cpu / seconds;
    figures.serverCpuPerSecond = (processCpuSeconds(server) - serverBefore) / seconds;
    const std::vector<double> times = frameTimes(out);
    figures.frames = static_cast<std::int64_t>(times.size());
    figures.gaps = gapsOf(times, fps);
    try {
        figures.quality = quality(out, width, height);
    } catch (const std::exception& error) {
        // A peer movie no decoder takes has no quality to tell; its other figures still stand.
        std::fprintf(stderr, "FFmpeg's movie could not be compared: %s\n", error.what());
    }
    return figures;
}

// The movie's codec, as ffprobe names it.
std::string codecOf(const std::string& movie) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name", "-of", "csv=p=0", QString::fromStdString(movie)});
    probe.waitForFinished(30000);
    return probe.readAllStandardOutput().trimmed().toStdString();
}

double loadAverage() {
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    return load;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string library;
    double seconds = bench::sized(20.0, 1.0);
    int fps = 60;
    bool withBar = true;
    bool withPeer = true;
    // As the bar starts a recording: a countdown, during which the encoder is readied.
    double countdown = bench::sized(3.0, 0.3);
    std::string displaySize;
    std::optional<ScreenRect> region;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--no-bar") {
            withBar = false;
        } else if (option == "--no-peer") {
            withPeer = false;
        } else if (option == "--no-countdown") {
            countdown = 0;
        } else if (option == "--library") {
            library = value;
            ++i;
        } else if (option == "--seconds") {
            seconds = std::stod(value);
            ++i;
        } else if (option == "--fps") {
            fps = std::stoi(value);
            ++i;
        } else if (option == "--display-size") {
            displaySize = value;
            ++i;
        } else if (option == "--region") {
            ScreenRect rect;
            char comma = 0;
            std::istringstream(value) >> rect.x >> comma >> rect.y >> comma >> rect.width >>
                comma >> rect.height;
            region = rect;
            ++i;
        }
    }
    if (library.empty()) {
        std::cerr << "usage: record_session --library DIR [--seconds N] [--fps N] "
                     "[--display-size WxH] [--region X,Y,W,H] [--no-bar] [--no-peer] "
                     "[--no-countdown]\n";
        return 2;
    }

    try {
        std::unique_ptr<OwnServer> server;
        if (!displaySize.empty()) {
            server = std::make_unique<OwnServer>(displaySize);
            setenv("DISPLAY", server->name.c_str(), 1);
        }
        const double loadBefore = loadAverage();
        Animation animation(withBar);
        const auto sources = CaptureSourceDiscovery::discover(std::nullopt);
        if (sources.displays.empty()) throw std::runtime_error("no display to record");
        const CaptureDisplay display = sources.displays.front();
        RecordingConfiguration configuration{region
                                                 ? CaptureSourceSelection::region(display, *region)
                                                 : CaptureSourceSelection::display(display)};
        configuration.targetFPS = fps;
        const int screenWidth = static_cast<int>(display.frame.width);
        const int screenHeight = static_cast<int>(display.frame.height);
        // What the encoder's pace was known as before this recording (none: it is measured as
        // the recording starts).
        EncoderPaceStore paces(EncoderPaceStore::defaultLocation());
        const PixelSize screenSize{screenWidth, screenHeight};
        const std::optional<EncoderPace> paceBefore =
            paces.pace(screenSize, platform::usableCoreCount());

        ScreenRecorderSession session{ProjectStore(std::filesystem::path(library))};
        if (countdown > 0) {
            session.prepareRecording(configuration);
            std::this_thread::sleep_for(std::chrono::duration<double>(countdown));
        }
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const double serverBefore = processCpuSeconds(animation.server());
        const auto wallBefore = std::chrono::steady_clock::now();
        session.start(configuration, {}, {}, {});
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const SavedProjectSummary saved = session.stop();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        const double serverCpu = processCpuSeconds(animation.server()) - serverBefore;
        const double startSeconds = std::chrono::duration<double>(started - wallBefore).count();

        const auto& recording = saved.project.recording;
        const std::string movie = (saved.bundleURL / "raw_screen.mov").string();
        const auto expected = static_cast<std::int64_t>(recording.durationSeconds * fps + 0.5);
        const Gaps gaps = gapsOf(frameTimes(movie), fps);
        const double cpuPerSecond = cpu / recording.durationSeconds;
        const std::string codec = codecOf(movie);
        const std::optional<EncoderPace> pace = paces.pace(screenSize, platform::usableCoreCount());
        const bench::QualityFigures quality =
            region ? bench::QualityFigures{} : ::quality(movie, screenWidth, screenHeight);

        PeerFigures peer;
        if (withPeer) {
            const ScreenRect rect = recording.captureSource.captureRectPoints;
            peer = runPeer(library, seconds, fps, static_cast<int>(rect.width),
                           static_cast<int>(rect.height), static_cast<int>(rect.x),
                           static_cast<int>(rect.y), animation.server());
            if (region) peer.quality = {};
        }

        const double load = loadAverage();
        const int width = static_cast<int>(recording.videoSize.width);
        const int height = static_cast<int>(recording.videoSize.height);
        std::printf(
            "recorded %.2f s of a %dx%d display at %dx%d (%s, %s), %d fps, %s the bar window; "
            "load %.2f before, %.2f after\n",
            recording.durationSeconds, screenWidth, screenHeight, width, height,
            recording.videoEncoder.value_or("?").c_str(), codec.c_str(), fps,
            withBar ? "with" : "without", loadBefore, load);
        if (recording.fullVideoSize) {
            std::printf(
                "scaled down from %lldx%lld: the encoder keeps %.1f frames a second there "
                "(%s, %s)\n",
                static_cast<long long>(recording.fullVideoSize->width),
                static_cast<long long>(recording.fullVideoSize->height),
                pace ? paceAt(*pace, *recording.fullVideoSize) : 0.0,
                pace ? pace->encoder.c_str() : "?",
                paceBefore ? "kept from before" : "measured at the start");
        } else if (pace) {
            std::printf("the encoder keeps %.1f frames a second at %dx%d (%s, %s)\n",
                        paceAt(*pace, screenSize), screenWidth, screenHeight, pace->encoder.c_str(),
                        paceBefore ? "kept from before" : "measured at the start");
        }
        std::printf("frames missing: %lld of %lld (goal 0)\n", static_cast<long long>(gaps.missing),
                    static_cast<long long>(expected));
        std::printf("frames missing in the first second: %lld (goal 0); longest gap %.1f ms\n",
                    static_cast<long long>(gaps.missingFirstSecond), gaps.longest * 1000);
        std::printf("start (asked to running): %.0f ms\n", startSeconds * 1000);
        std::printf(
            "SSIM against the screen: %.4f (lowest %.4f, %lld frames; goal >= 0.98 at "
            "1080p)\n",
            quality.ssim, quality.lowestSsim, static_cast<long long>(quality.compared));
        if (peer.ran) {
            std::printf(
                "CPU per recorded second: %.3f, FFmpeg x11grab+libx264 ultrafast %.3f, ratio "
                "%.2f (goal <= 1)\n",
                cpuPerSecond, peer.cpuPerSecond, cpuPerSecond / peer.cpuPerSecond);
            std::printf(
                "FFmpeg: %lld frames, %lld missing (%lld in the first second), longest "
                "gap %.1f ms, SSIM %.4f\n",
                static_cast<long long>(peer.frames), static_cast<long long>(peer.gaps.missing),
                static_cast<long long>(peer.gaps.missingFirstSecond), peer.gaps.longest * 1000,
                peer.quality.ssim);
            std::printf("X server CPU per recorded second: %.3f, during FFmpeg's %.3f\n",
                        serverCpu / recording.durationSeconds, peer.serverCpuPerSecond);
        } else {
            std::printf("CPU per recorded second: %.3f; X server %.3f\n", cpuPerSecond,
                        serverCpu / recording.durationSeconds);
        }

        nlohmann::json figures;
        figures["package"] = saved.bundleURL.string();
        figures["displayWidth"] = screenWidth;
        figures["displayHeight"] = screenHeight;
        figures["width"] = width;
        figures["height"] = height;
        figures["codec"] = codec;
        figures["encoder"] = recording.videoEncoder.value_or(std::string());
        figures["encoderFramesPerSecondAtDisplaySize"] = pace ? paceAt(*pace, screenSize) : 0.0;
        figures["scaledDown"] = recording.fullVideoSize.has_value();
        figures["fps"] = fps;
        figures["withBar"] = withBar;
        figures["countdownSeconds"] = countdown;
        figures["cores"] = platform::usableCoreCount();
        figures["loadBefore"] = loadBefore;
        figures["load"] = load;
        figures["recordedSeconds"] = recording.durationSeconds;
        figures["framesExpected"] = expected;
        figures["framesWritten"] = recording.videoFrameCount;
        figures["framesMissing"] = gaps.missing;
        figures["framesMissingFirstSecond"] = gaps.missingFirstSecond;
        figures["longestGapMs"] = gaps.longest * 1000;
        figures["startMs"] = startSeconds * 1000;
        figures["cpuSecondsPerRecordedSecond"] = cpuPerSecond;
        figures["serverCpuSecondsPerRecordedSecond"] = serverCpu / recording.durationSeconds;
        figures["ssim"] = quality.ssim;
        figures["ssimLowest"] = quality.lowestSsim;
        figures["ssimFrames"] = quality.compared;
        // Frames encoded per second of wall time (start to saved) against the frame rate.
        figures["encoderRealTimeFactor"] =
            static_cast<double>(recording.videoFrameCount) / (wall * fps);
        if (peer.ran) {
            figures["ffmpegCpuSecondsPerRecordedSecond"] = peer.cpuPerSecond;
            figures["ffmpegServerCpuSecondsPerRecordedSecond"] = peer.serverCpuPerSecond;
            figures["ffmpegFrames"] = peer.frames;
            figures["ffmpegFramesMissing"] = peer.gaps.missing;
            figures["ffmpegFramesMissingFirstSecond"] = peer.gaps.missingFirstSecond;
            figures["ffmpegLongestGapMs"] = peer.gaps.longest * 1000;
            figures["ffmpegSsim"] = peer.quality.ssim;
            figures["cpuRatioToFfmpeg"] = cpuPerSecond / peer.cpuPerSecond;
        }
        std::cout << figures.dump() << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "record_session: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
