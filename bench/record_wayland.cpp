// Records a Wayland session's monitor through the ScreenCast portal and PipeWire while a Wayland
// client animates on all of it, then does the same with wf-recorder (wlr-screencopy into
// libx264 ultrafast at the movie's size and bit rate), and prints what each kept and cost: the
// CPU of the whole session (compositor, XWayland, portal, PipeWire and the recorder; not the
// animating client) per recorded second, frames written and missing (in all and in the first
// second), the longest gap while the screen changes, the encoder and the movie's size, how close
// the movie is to what the screen showed (SSIM against the client's pictures drawn again), and
// how soon the first frame comes once the portal has answered.
//
//   record_wayland --library DIR [--seconds 20] [--fps 60] [--display-size WxH] [--no-peer]
//                  [--session-script scripts/wayland-session.sh] [--portal-wlr PATH]
//
// Outside a Wayland session it starts one of its own with the session script (sway, headless,
// of the display size, 1920x1080 unless told) and runs itself inside it, as the session's user
// when run as root. The quick mode (CLIPVANE_BENCH_QUICK=1) records for a second.

#include "ClipvaneModels/ProjectStore.hpp"
#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/Media/MovieWriter.hpp"
#include "Platform/Wayland/PipeWireScreenStream.hpp"
#include "Platform/Wayland/ScreenCastPortal.hpp"
#include "RecorderEngine/MovieSizePlan.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"
#include "bench/MovieQuality.hpp"
#include "bench/Quick.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace clipvane;

namespace {

double selfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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
    for (int i = 3; i <= 13; ++i) fields >> field;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The session's parts, as the session script lists them ("name=pid" lines).
std::map<std::string, pid_t> sessionParts(const std::filesystem::path& folder) {
    std::map<std::string, pid_t> parts;
    std::ifstream in(folder / "ready");
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        parts[line.substr(0, equals)] = static_cast<pid_t>(std::stol(line.substr(equals + 1)));
    }
    return parts;
}

double partsCpuSeconds(const std::map<std::string, pid_t>& parts) {
    double sum = 0;
    for (const auto& [name, pid] : parts) sum += processCpuSeconds(pid);
    return sum;
}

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

// The test client's animating picture n at its window's size (tests/support/wayland/
// clipvane-wl-window.c draws it so): a colour that changes every frame, a black bar 64 pixels
// wide at x = 8 n mod width, and n as 32 squares of 16 pixels at the top left.
bench::Picture clientFrame(std::uint32_t n, int width, int height) {
    const std::uint32_t r = 64 + (n * 7) % 160, g = 64 + (n * 13) % 160, b = 64 + (n * 29) % 160;
    bench::Picture picture(width, height, 0xff000000u | r << 16 | g << 8 | b);
    const int bar = static_cast<int>((8u * n) % static_cast<std::uint32_t>(width));
    picture.fillRect(bar, 0, std::min(bar + 64, width), height, 0xff000000u);
    picture.drawCounter(n, 16, 32);
    return picture;
}

// The movie beside the client's pictures, the client filling the whole output: every tenth
// frame, at most 60 (every sixth, at most 10, in the quick mode).
bench::QualityFigures quality(const std::string& movie, int width, int height) {
    return bench::movieQuality(
        movie, width, height, 16, 32,
        [&](std::uint32_t n) { return clientFrame(n, width, height); }, bench::sized(10, 6),
        bench::sized(60, 10));
}

std::string codecOf(const std::string& movie) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name", "-of", "csv=p=0", QString::fromStdString(movie)});
    probe.waitForFinished(30000);
    return probe.readAllStandardOutput().trimmed().toStdString();
}

double milliseconds(std::int64_t nanoseconds) {
    return static_cast<double>(nanoseconds) / 1e6;
}

// How soon the portal answers and how soon the stream's first frame comes after that, on the
// engine's own path (the session opens its encoder meanwhile).
struct StartFigures {
    double portalMs = 0;
    double firstFrameAfterPortalMs = 0;
};

StartFigures measureStart(int fps) {
    StartFigures figures;
    platform::ScreenCastSession portal;
    const std::int64_t asked = platform::hostClockNanoseconds();
    const platform::ScreenCastGrant grant = portal.start({});
    const std::int64_t granted = platform::hostClockNanoseconds();
    figures.portalMs = milliseconds(granted - asked);
    std::atomic<std::int64_t> first{0};
    platform::PipeWireScreenStream::Configuration configuration;
    configuration.remoteFd = portal.openPipeWireRemote();
    configuration.nodeID = grant.streams.front().nodeID;
    platform::PipeWireScreenStream stream(configuration, [&](platform::VideoFrame&&) {
        std::int64_t none = 0;
        first.compare_exchange_strong(none, platform::hostClockNanoseconds());
    });
    stream.connect();
    stream.setOutput(stream.pictureWidth(), stream.pictureHeight(), fps);
    stream.startCapture();
    for (int i = 0; i < 200 && first.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stream.stopCapture();
    portal.close();
    figures.firstFrameAfterPortalMs = first.load() ? milliseconds(first.load() - granted) : -1;
    return figures;
}

struct PeerFigures {
    bool ran = false;
    double cpuPerSecond = 0;  // wf-recorder and the session's parts
    double recorderCpuPerSecond = 0;
    std::int64_t frames = 0;
    Gaps gaps;
    bench::QualityFigures quality;
};

// wf-recorder on the same output, into libx264 ultrafast (zero latency, no B-frames) at the
// movie's bit rate and key-frame interval, for as long.
PeerFigures runPeer(const std::string& folder, double seconds, int width, int height, int fps,
                    const std::map<std::string, pid_t>& parts) {
    PeerFigures figures;
    const std::string out = folder + "/wf-recorder.mp4";
    std::vector<std::string> arguments = {
        "wf-recorder", "-o", "HEADLESS-1", "-c", "libx264", "-x", "yuv420p",
        // Its own choice could be planar RGB: the movie's 4:2:0 is asked for here.
        "-F", "format=yuv420p", "-b", "0", "-p", "preset=ultrafast", "-p", "tune=zerolatency", "-p",
        "b=" + std::to_string(platform::MovieWriter::averageBitRate(width, height)), "-p",
        "g=" + std::to_string(platform::MovieWriter::maxKeyFrameInterval(fps)), "-f", out};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const double partsBefore = partsCpuSeconds(parts);
    const pid_t child = fork();
    if (child == 0) {
        // wf-recorder asks before overwriting; nothing is there to overwrite.
        execvp("wf-recorder", argv.data());
        _exit(127);
    }
    if (child < 0) return figures;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    kill(child, SIGINT);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return figures;
    const double recorderCpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const std::vector<double> times = frameTimes(out);
    if (times.empty()) return figures;
    // It records while it runs; a still screen would give it no frames to span that time.
    const double recorded = seconds;
    figures.ran = true;
    figures.recorderCpuPerSecond = recorderCpu / recorded;
    figures.cpuPerSecond = (recorderCpu + partsCpuSeconds(parts) - partsBefore) / recorded;
    figures.frames = static_cast<std::int64_t>(times.size());
    figures.gaps = gapsOf(times, fps);
    try {
        figures.quality = quality(out, width, height);
    } catch (const std::exception& error) {
        // A peer that wrote a movie no decoder takes (a frame or two on a loaded machine) has
        // no quality to tell; its other figures still stand beside ours.
        std::fprintf(stderr, "wf-recorder's movie could not be compared: %s\n", error.what());
    }
    return figures;
}

// Starts a session of its own and runs this program in it; returns its exit status.
int runInOwnSession(int argc, char** argv, const std::filesystem::path& library,
                    const std::string& script, const std::string& portalWlr,
                    const std::string& displaySize) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    std::filesystem::create_directories(library);
    const std::filesystem::path session = library / "session";
    if (getuid() == 0) {
        // The session's user writes the library and runs this program.
        const std::filesystem::path userScript =
            std::filesystem::path(script).parent_path() / "wayland" / "session-user.sh";
        QProcess::execute(
            QString::fromStdString(userScript.string()),
            {QString::fromStdString(self.string()), QString::fromStdString(library.string())});
        chmod(library.c_str(), 0777);
    }
    std::vector<std::string> arguments = {script};
    if (!displaySize.empty()) {
        arguments.push_back("--size");
        arguments.push_back(displaySize);
    }
    if (!portalWlr.empty()) {
        arguments.push_back("--portal-wlr");
        arguments.push_back(portalWlr);
    }
    arguments.push_back(session.string());
    arguments.push_back("--");
    arguments.push_back(self.string());
    for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back("--in-session");
    arguments.push_back(session.string());
    std::vector<char*> childArguments;
    for (std::string& argument : arguments) childArguments.push_back(argument.data());
    childArguments.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(script.c_str(), childArguments.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string library;
    double seconds = bench::sized(20.0, 1.0);
    int fps = 60;
    bool withPeer = true;
    std::string script;
    std::string portalWlr;
    std::string sessionFolder;
    std::string displaySize;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--no-peer") {
            withPeer = false;
        } else if (option == "--library") {
            library = value;
            ++i;
        } else if (option == "--seconds") {
            seconds = std::stod(value);
            ++i;
        } else if (option == "--fps") {
            fps = std::stoi(value);
            ++i;
        } else if (option == "--session-script") {
            script = value;
            ++i;
        } else if (option == "--portal-wlr") {
            portalWlr = value;
            ++i;
        } else if (option == "--display-size") {
            displaySize = value;
            ++i;
        } else if (option == "--in-session") {
            sessionFolder = value;
            ++i;
        }
    }
    if (library.empty()) {
        std::cerr << "usage: record_wayland --library DIR [--seconds N] [--fps N] "
                     "[--display-size WxH] [--no-peer] [--session-script PATH] "
                     "[--portal-wlr PATH]\n";
        return 2;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (sessionFolder.empty() && (wayland == nullptr || *wayland == '\0')) {
        if (script.empty()) {
            std::cerr << "record_wayland: not in a Wayland session and no --session-script\n";
            return 2;
        }
        return runInOwnSession(argc, argv, library, script, portalWlr, displaySize);
    }

    QCoreApplication app(argc, argv);
    try {
        const std::map<std::string, pid_t> parts =
            sessionFolder.empty() ? std::map<std::string, pid_t>{} : sessionParts(sessionFolder);
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
        QProcess client;
        client.start(
            QString::fromStdString(
                (self.parent_path().parent_path() / "wayland" / "clipvane-wl-window").string()),
            {});
        if (!client.waitForStarted(10000))
            throw std::runtime_error("the test client did not start");
        while (!client.canReadLine() && client.waitForReadyRead(10000)) {
        }
        // "ready W H": the size the compositor gave the window, the whole output.
        int screenWidth = 1920, screenHeight = 1080;
        if (!displaySize.empty()) {
            std::sscanf(displaySize.c_str(), "%dx%d", &screenWidth, &screenHeight);
        }
        int clientWidth = screenWidth, clientHeight = screenHeight;
        std::sscanf(client.readLine().constData(), "ready %d %d", &clientWidth, &clientHeight);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double loadBefore = [] {
            double value = 0;
            if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
                if (std::fscanf(file, "%lf", &value) != 1) value = 0;
                std::fclose(file);
            }
            return value;
        }();

        const StartFigures start = measureStart(fps);

        CaptureDisplay display;
        display.id = 1;
        display.name = "HEADLESS-1";
        display.widthPoints = screenWidth;
        display.heightPoints = screenHeight;
        display.frame = ScreenRect{0, 0, double(screenWidth), double(screenHeight)};
        const PixelSize screenSize{screenWidth, screenHeight};
        RecordingConfiguration configuration{CaptureSourceSelection::display(display)};
        configuration.targetFPS = fps;
        const std::filesystem::path packages = std::filesystem::path(library) / "library";
        ScreenRecorderSession session{ProjectStore(packages)};
        ScreenCastOptions options;
        options.tokenFile = std::filesystem::path(library) / "screencast-tokens.json";
        session.setScreenCastOptions(options);

        const double cpuBefore = selfCpuSeconds() + partsCpuSeconds(parts);
        const std::int64_t pressed = platform::hostClockNanoseconds();
        session.start(configuration, {}, {}, {});
        const std::int64_t running = platform::hostClockNanoseconds();
        std::optional<platform::MediaTime> first;
        for (int i = 0; i < 400 && !(first = session.firstVideoFrameTime()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const SavedProjectSummary saved = session.stop();
        const auto& recording = saved.project.recording;
        const double cpu = selfCpuSeconds() + partsCpuSeconds(parts) - cpuBefore;
        const double cpuPerSecond = cpu / recording.durationSeconds;
        const std::vector<double> times =
            frameTimes((saved.bundleURL / recording.videoFileName).string());
        const Gaps gaps = gapsOf(times, fps);
        const auto expected = static_cast<std::int64_t>(recording.durationSeconds * fps + 0.5);
        const std::string movie = (saved.bundleURL / recording.videoFileName).string();
        const std::string codec = codecOf(movie);
        const std::optional<EncoderPace> pace =
            EncoderPaceStore(EncoderPaceStore::defaultLocation())
                .pace(screenSize, platform::usableCoreCount());
        const bench::QualityFigures quality = ::quality(movie, clientWidth, clientHeight);
        const double firstFrameMs =
            first ? milliseconds(static_cast<std::int64_t>(first->seconds() * 1e9) - pressed) : -1;

        PeerFigures peer;
        if (withPeer) {
            peer = runPeer(library, seconds, screenWidth, screenHeight, fps, parts);
        }
        client.kill();
        client.waitForFinished(5000);

        double load = 0;
        if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(file, "%lf", &load) != 1) load = 0;
            std::fclose(file);
        }
        std::printf(
            "recorded %.2f s of a %dx%d output at %dx%d (%s), %d fps through the portal; "
            "load %.2f before, %.2f after\n",
            recording.durationSeconds, screenWidth, screenHeight,
            static_cast<int>(recording.videoSize.width),
            static_cast<int>(recording.videoSize.height),
            (recording.videoEncoder.value_or("?") + ", " + codec).c_str(), fps, loadBefore, load);
        if (recording.fullVideoSize) {
            std::printf(
                "scaled down from %lldx%lld: the encoder keeps %.1f frames a second there "
                "(%s)\n",
                static_cast<long long>(recording.fullVideoSize->width),
                static_cast<long long>(recording.fullVideoSize->height),
                pace ? paceAt(*pace, *recording.fullVideoSize) : 0.0,
                pace ? pace->encoder.c_str() : "?");
        }
        std::printf(
            "frames written %lld of %lld, missing %lld (%lld in the first second); longest gap "
            "%.1f ms (goal <= %.1f)\n",
            static_cast<long long>(recording.videoFrameCount), static_cast<long long>(expected),
            static_cast<long long>(gaps.missing), static_cast<long long>(gaps.missingFirstSecond),
            gaps.longest * 1000, 2000.0 / fps);
        std::printf(
            "SSIM against the screen: %.4f (lowest %.4f, %lld frames); wf-recorder's "
            "%.4f\n",
            quality.ssim, quality.lowestSsim, static_cast<long long>(quality.compared),
            peer.quality.ssim);
        std::printf(
            "portal answered in %.0f ms; first frame %.1f ms after it (goal <= 120); "
            "press to first frame in the recording %.0f ms, start returned after %.0f ms\n",
            start.portalMs, start.firstFrameAfterPortalMs, firstFrameMs,
            milliseconds(running - pressed));
        if (peer.ran) {
            std::printf(
                "session CPU per recorded second: %.3f, with wf-recorder %.3f (its own "
                "%.3f), ratio %.2f (goal <= 1); wf-recorder wrote %lld frames, longest "
                "gap %.1f ms\n",
                cpuPerSecond, peer.cpuPerSecond, peer.recorderCpuPerSecond,
                cpuPerSecond / peer.cpuPerSecond, static_cast<long long>(peer.frames),
                peer.gaps.longest * 1000);
        } else {
            std::printf("session CPU per recorded second: %.3f\n", cpuPerSecond);
        }

        nlohmann::json figures;
        figures["package"] = saved.bundleURL.string();
        figures["displayWidth"] = screenWidth;
        figures["displayHeight"] = screenHeight;
        figures["width"] = recording.videoSize.width;
        figures["height"] = recording.videoSize.height;
        figures["codec"] = codec;
        figures["encoder"] = recording.videoEncoder.value_or(std::string());
        figures["scaledDown"] = recording.fullVideoSize.has_value();
        figures["fps"] = fps;
        figures["cores"] = platform::usableCoreCount();
        figures["loadBefore"] = loadBefore;
        figures["load"] = load;
        figures["framesMissingFirstSecond"] = gaps.missingFirstSecond;
        figures["ssim"] = quality.ssim;
        figures["ssimLowest"] = quality.lowestSsim;
        figures["ssimFrames"] = quality.compared;
        figures["recordedSeconds"] = recording.durationSeconds;
        figures["framesExpected"] = expected;
        figures["framesWritten"] = recording.videoFrameCount;
        figures["framesMissing"] = gaps.missing;
        figures["longestGapMs"] = gaps.longest * 1000;
        figures["portalMs"] = start.portalMs;
        figures["firstFrameAfterPortalMs"] = start.firstFrameAfterPortalMs;
        figures["pressToFirstFrameMs"] = firstFrameMs;
        figures["startMs"] = milliseconds(running - pressed);
        figures["sessionCpuSecondsPerRecordedSecond"] = cpuPerSecond;
        // On a machine too busy for either to keep up, the cost of each frame written compares
        // where the seconds do not.
        figures["sessionCpuMsPerFrame"] =
            recording.videoFrameCount > 0
                ? cpu * 1000 / static_cast<double>(recording.videoFrameCount)
                : 0.0;
        if (peer.ran) {
            figures["wfRecorderSessionCpuSecondsPerRecordedSecond"] = peer.cpuPerSecond;
            figures["wfRecorderCpuSecondsPerRecordedSecond"] = peer.recorderCpuPerSecond;
            figures["wfRecorderFrames"] = peer.frames;
            figures["wfRecorderLongestGapMs"] = peer.gaps.longest * 1000;
            figures["wfRecorderFramesMissing"] = peer.gaps.missing;
            figures["wfRecorderSsim"] = peer.quality.ssim;
            figures["cpuRatioToWfRecorder"] = cpuPerSecond / peer.cpuPerSecond;
            figures["wfRecorderSessionCpuMsPerFrame"] =
                peer.frames > 0 ? peer.cpuPerSecond * seconds * 1000 / peer.frames : 0.0;
        }
        std::cout << figures.dump() << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "record_wayland: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
