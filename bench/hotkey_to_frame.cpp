// Times the hot key from the user's side, in the program's own shell on the display named by
// DISPLAY (with a window manager, for the bar): from the Ctrl+Shift+2 press (XTEST) to the
// first recorded frame with the countdown off, and from the second press to the saved
// project; then the program's CPU use while it idles with the bar shown.
//
//   hotkey_to_frame [--runs 10] [--seconds 10] [--idle-seconds 10]
//
// The library goes to a temporary home folder. Goals: press to first frame <= 150 ms, stop to
// saved <= 1 s for a 10 s recording, idle CPU <= 1 %.

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/ClipvaneApp.hpp"
#include "Clipvane/Shell/RecorderHUDController.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Ctrl+Shift+2 through XTEST, as a person's keyboard would press it.
void pressHotKey(Display* display) {
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode two = XKeysymToKeycode(display, XK_2);
    for (const KeyCode key : {control, shift, two}) XTestFakeKeyEvent(display, key, True, 0);
    for (const KeyCode key : {two, shift, control}) XTestFakeKeyEvent(display, key, False, 0);
    XFlush(display);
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

int option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = option(argc, argv, "--runs", 10);
    const int seconds = option(argc, argv, "--seconds", 10);
    const int idleSeconds = option(argc, argv, "--idle-seconds", 10);

    QTemporaryDir home;
    setenv("HOME", home.path().toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8().constData(), 1);
    QApplication::setApplicationName("Clipvane");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    clipvane::shell::ClipvaneApp clipvane(nullptr);
    clipvane.start();
    clipvane::AppState& appState = clipvane.appState();
    appState.setCountdownEnabled(false);
    waitMs(1000);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::cerr << "no X display\n";
        return 1;
    }
    using Kind = clipvane::RecordingPhase::Kind;
    std::vector<double> pressToFrame;
    std::vector<double> stopToSaved;
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        pressHotKey(display);
        if (!waitFor([&] { return appState.liveMetrics().videoFrames >= 1; }, 10000)) {
            ++failures;
            std::cerr << "run " << run
                      << ": no frame: " << appState.lastErrorMessage().value_or("").toStdString()
                      << "\n";
            waitFor([&] { return appState.recordingPhase().isIdle(); }, 10000);
            continue;
        }
        pressToFrame.push_back(timer.nsecsElapsed() / 1e6);
        waitMs(seconds * 1000);
        const auto before = appState.savedProjects().size();
        timer.restart();
        pressHotKey(display);
        if (!waitFor(
                [&] {
                    return appState.recordingPhase().kind == Kind::idle &&
                           appState.savedProjects().size() > before &&
                           appState.activeProject().has_value();
                },
                60000)) {
            ++failures;
            continue;
        }
        stopToSaved.push_back(timer.nsecsElapsed() / 1e6);
        waitMs(500);
    }

    // Idle with the bar shown.
    clipvane.showHUDIfHidden();
    waitMs(1000);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    waitMs(idleSeconds * 1000);
    const double idleCpuPercent = (cpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9) * 100.0;
    XCloseDisplay(display);

    nlohmann::json result{
        {"runs", runs},
        {"failures", failures},
        {"recordingSeconds", seconds},
        {"pressToFirstFrameMsMedian", median(pressToFrame)},
        {"pressToFirstFrameMsMax",
         pressToFrame.empty() ? 0.0 : *std::max_element(pressToFrame.begin(), pressToFrame.end())},
        {"stopToSavedMsMedian", median(stopToSaved)},
        {"stopToSavedMsMax",
         stopToSaved.empty() ? 0.0 : *std::max_element(stopToSaved.begin(), stopToSaved.end())},
        {"idleCpuPercentWithBar", idleCpuPercent},
    };
    std::cout << result.dump() << std::endl;
    return failures == 0 ? 0 : 1;
}
