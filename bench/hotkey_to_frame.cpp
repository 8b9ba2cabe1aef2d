// Times the hot key from the user's side, in the program's own shell on the display named by
// DISPLAY (with a window manager, for the bar), with the countdown off: from the Ctrl+Shift+2
// press (XTEST) to the recording bar's first paint, and to the first recorded frame as the
// screen stream stamped it; from the second press to the saved project; then the program's CPU
// use while it idles with the bar shown. The runs are made three times: with a sound server of
// the benchmark's own, with that server stopped in its tracks (SIGSTOP: it takes connections and
// never answers, as a hung one), and with it gone; the last two record without sound.
//
//   hotkey_to_frame [--runs 5] [--seconds 3] [--idle-seconds 10]
//
// The library goes to a temporary home folder. Goals: press to bar shown <= 50 ms, press to
// first frame <= 120 ms (medians), stop to saved <= 1 s, idle CPU <= 1 %. The quick mode
// (CLIPVANE_BENCH_QUICK=1) makes one run of a second in each case and idles for a second, unless
// told otherwise.

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/ClipvaneApp.hpp"
#include "Clipvane/Shell/RecorderHUDController.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"
#include "bench/Quick.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

// Xlib last: its macros break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr double goalBarShownMs = 50.0;
constexpr double goalFirstFrameMs = 120.0;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Milliseconds on the host clock, the one the screen stream stamps its frames with.
double nowMs() {
    return clipvane::platform::hostClockNanoseconds() / 1e6;
}

// Ctrl+Shift+2 through XTEST, as a person's keyboard would press it; the host-clock time the
// key went down.
double pressHotKey(Display* display) {
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode two = XKeysymToKeycode(display, XK_2);
    for (const KeyCode key : {control, shift}) XTestFakeKeyEvent(display, key, True, 0);
    XFlush(display);
    const double pressed = nowMs();
    XTestFakeKeyEvent(display, two, True, 0);
    for (const KeyCode key : {two, shift, control}) XTestFakeKeyEvent(display, key, False, 0);
    XFlush(display);
    return pressed;
}

// Runs the event loop (sleeping in it, so the idle figure stays honest) for `ms`.
void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds (checked every 2 ms) or the time is up.
template <class Condition>
bool waitFor(Condition condition, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= ms) return false;
        waitMs(2);
    }
    return true;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

int option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

// Notes the first paint of the recording bar after it was armed.
class BarPaintWatch : public QObject {
  public:
    explicit BarPaintWatch(clipvane::shell::ClipvaneApp& app) : app_(app) {
        qApp->installEventFilter(this);
    }
    void arm() { paintedAt.reset(); }
    std::optional<double> paintedAt;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !paintedAt && watched->isWidgetType() &&
            app_.hudController() != nullptr && app_.hudController()->panel() != nullptr &&
            static_cast<QWidget*>(watched)->window() == app_.hudController()->panel()) {
            paintedAt = nowMs();
        }
        return false;
    }

  private:
    clipvane::shell::ClipvaneApp& app_;
};

// A PulseAudio server of the benchmark's own (a null sink and a null source), as the test
// command starts one; PULSE_SERVER names it.
class SoundServer {
  public:
    explicit SoundServer(const QString& folder) {
        const QString socket = folder + "/pulse.sock";
        server_.start("pulseaudio",
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                       "--disable-shm=yes", "--log-target=file:" + folder + "/pulse.log",
                       "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                       "--load=module-null-sink sink_name=bench_sink rate=48000",
                       "--load=module-null-source source_name=bench_source rate=48000"});
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        running = server_.waitForStarted() && waitFor([] { return pactl({"info"}); }, 10000) &&
                  pactl({"set-default-sink", "bench_sink"}) &&
                  pactl({"set-default-source", "bench_source"});
    }
    ~SoundServer() { stop(); }
    // Stops the server process in its tracks (SIGSTOP): connections are still taken, never
    // answered, as with a hung server; resume() lets it go on.
    void freeze() { ::kill(static_cast<pid_t>(server_.processId()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(server_.processId()), SIGCONT); }
    void stop() {
        if (server_.state() == QProcess::NotRunning) return;
        resume();
        server_.terminate();
        if (!server_.waitForFinished(10000)) server_.kill();
        running = false;
    }
    bool running = false;

  private:
    static bool pactl(const QStringList& arguments) {
        QProcess tool;
        tool.start("pactl", arguments);
        return tool.waitForFinished(5000) && tool.exitStatus() == QProcess::NormalExit &&
               tool.exitCode() == 0;
    }
    QProcess server_;
};

struct Figures {
    std::vector<double> pressToBar;
    std::vector<double> pressToFrame;
    std::vector<double> stopToSaved;
    int failures = 0;

    nlohmann::json json() const {
        return {
            {"pressToBarShownMsMedian", median(pressToBar)},
            {"pressToBarShownMsMax", largest(pressToBar)},
            {"pressToFirstFrameMsMedian", median(pressToFrame)},
            {"pressToFirstFrameMsMax", largest(pressToFrame)},
            {"stopToSavedMsMedian", median(stopToSaved)},
            {"stopToSavedMsMax", largest(stopToSaved)},
            {"failures", failures},
        };
    }
};

Figures measure(clipvane::shell::ClipvaneApp& app, Display* display, BarPaintWatch& watch, int runs,
                int seconds) {
    using Kind = clipvane::RecordingPhase::Kind;
    clipvane::AppState& appState = app.appState();
    auto* session = dynamic_cast<clipvane::ScreenRecorderSession*>(&appState.recorderSession());
    Figures figures;
    for (int run = 0; run < runs; ++run) {
        // The bar is hidden before each press, so that the press has to show it.
        if (app.hudController() != nullptr) app.hudController()->hideHUD();
        waitMs(500);
        watch.arm();
        const double pressed = pressHotKey(display);
        const bool framed = waitFor(
            [&] { return session != nullptr && session->firstVideoFrameTime().has_value(); },
            10000);
        if (watch.paintedAt) figures.pressToBar.push_back(*watch.paintedAt - pressed);
        if (!framed) {
            ++figures.failures;
            std::cerr << "run " << run
                      << ": no frame: " << appState.lastErrorMessage().value_or("").toStdString()
                      << "\n";
            waitFor([&] { return appState.recordingPhase().isIdle(); }, 10000);
            continue;
        }
        figures.pressToFrame.push_back(session->firstVideoFrameTime()->seconds() * 1000.0 -
                                       pressed);
        waitMs(seconds * 1000);
        const auto before = appState.savedProjects().size();
        QElapsedTimer timer;
        timer.start();
        pressHotKey(display);
        if (!waitFor(
                [&] {
                    return appState.recordingPhase().kind == Kind::idle &&
                           appState.savedProjects().size() > before &&
                           appState.activeProject().has_value();
                },
                60000)) {
            ++figures.failures;
            continue;
        }
        figures.stopToSaved.push_back(timer.nsecsElapsed() / 1e6);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    using clipvane::bench::sized;
    const int runs = option(argc, argv, "--runs", sized(5, 1));
    const int seconds = option(argc, argv, "--seconds", sized(3, 1));
    const int idleSeconds = option(argc, argv, "--idle-seconds", sized(10, 1));

    QTemporaryDir home;
    setenv("HOME", home.path().toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8().constData(), 1);
    QApplication::setApplicationName("Clipvane");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    SoundServer sound(home.path());
    if (!sound.running) {
        std::cerr << "the sound server did not start\n";
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::cerr << "no X display\n";
        return 1;
    }

    clipvane::shell::ClipvaneApp clipvane(nullptr);
    clipvane.start();
    clipvane::AppState& appState = clipvane.appState();
    appState.setCountdownEnabled(false);
    BarPaintWatch watch(clipvane);
    waitMs(1000);

    const Figures withSound = measure(clipvane, display, watch, runs, seconds);
    // Without a sound server the recording can have no sound: the user switches it off (a start
    // with system audio on is refused then).
    appState.setCaptureSystemAudio(false);
    appState.setCaptureMicrophone(false);
    sound.freeze();
    const Figures frozenSound = measure(clipvane, display, watch, runs, seconds);
    sound.stop();
    waitMs(500);
    const Figures withoutSound = measure(clipvane, display, watch, runs, seconds);

    // Idle with the bar shown.
    clipvane.showHUDIfHidden();
    waitMs(1000);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    waitMs(idleSeconds * 1000);
    const double idleCpuPercent = (cpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9) * 100.0;
    XCloseDisplay(display);

    // Each figure beside its goal; no other program answers a hot key, so there is no peer.
    const auto report = [](const char* name, const Figures& figures) {
        std::printf(
            "%s: press to bar shown %.1f ms (goal <= %.0f), press to first frame %.1f ms "
            "(goal <= %.0f), stop to saved %.1f ms (goal <= 1000); medians of %zu, "
            "failures %d\n",
            name, median(figures.pressToBar), goalBarShownMs, median(figures.pressToFrame),
            goalFirstFrameMs, median(figures.stopToSaved), figures.pressToFrame.size(),
            figures.failures);
    };
    report("sound server running", withSound);
    report("sound server frozen, no sound", frozenSound);
    report("sound server gone, no sound", withoutSound);
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    std::printf("idle CPU with the bar shown %.2f %% (goal <= 1); load %.1f\n", idleCpuPercent,
                load);
    std::fflush(stdout);

    nlohmann::json result{
        {"load", load},
        {"runs", runs},
        {"recordingSeconds", seconds},
        {"goalPressToBarShownMs", goalBarShownMs},
        {"goalPressToFirstFrameMs", goalFirstFrameMs},
        {"soundServerRunning", withSound.json()},
        {"soundServerFrozenNoSound", frozenSound.json()},
        {"soundServerGoneNoSound", withoutSound.json()},
        {"idleCpuPercentWithBar", idleCpuPercent},
    };
    std::cout << result.dump() << std::endl;
    return withSound.failures + frozenSound.failures + withoutSound.failures == 0 ? 0 : 1;
}
