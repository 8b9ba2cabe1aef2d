// The clipvane program: the Studio window, the recording bar, the tray menu and the global
// hot key Ctrl+Shift+2.

#include "Clipvane/Shell/ClipvaneApp.hpp"
#include "Clipvane/Shell/QuitSignals.hpp"
#include "Clipvane/Shell/RecorderHUDController.hpp"
#include "Clipvane/Shell/SingleInstance.hpp"
#include "Clipvane/Shell/UnplannedExit.hpp"
#include "Clipvane/Shell/WindowPlatform.hpp"
#include "Clipvane/Studio/StudioWorkspaceView.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/TestHooks.hpp"
#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/X11/DisplayLoss.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QThreadPool>

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The process named by --after-pid N, when given.
std::optional<pid_t> afterPid(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--after-pid") != 0) continue;
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(argv[i + 1], &end, 10);
        if (errno == 0 && end != argv[i + 1] && *end == '\0' && value > 0) {
            return static_cast<pid_t>(value);
        }
    }
    return std::nullopt;
}

bool processRuns(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    // A process that has ended but was not reaped yet no longer holds anything.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

// A relaunched instance waits for the one that started it, so the two never hold the hot key
// or write the same project at once. Bounded: a stuck old instance does not keep this one out.
void waitForPreviousInstance(pid_t pid) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + seconds(30);
    while (processRuns(pid) && steady_clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(50));
    }
}

// The program's arguments with Qt's -platform option added when the windows must run on a
// platform of our choice. A variable in the environment would do it too, but every program
// started from here (the file manager, the sound settings) would inherit it.
std::vector<char*> qtArguments(int argc, char** argv, const char* platform) {
    std::vector<char*> arguments(argv, argv + argc);
    if (platform != nullptr) {
        static char option[] = "-platform";
        arguments.push_back(option);
        arguments.push_back(const_cast<char*>(platform));
    }
    arguments.push_back(nullptr);
    return arguments;
}

// Says why the windows cannot start, on the standard error and, in a Wayland session where
// Qt's own Wayland platform is installed, in a message box there (a program started from the
// desktop's menu has no terminal). Never ends in Qt's abort for a missing display.
int reportCannotStart(int argc, char** argv, const QString& problem, bool waylandSession) {
    std::cerr << "clipvane: " << problem.toStdString() << std::endl;
    if (!waylandSession) return 1;
    // Qt takes the next platform when Wayland's is not installed or answers nothing.
    static char platform[] = "wayland;offscreen";
    std::vector<char*> arguments = qtArguments(argc, argv, platform);
    int count = static_cast<int>(arguments.size()) - 1;
    QApplication app(count, arguments.data());
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        QMessageBox::critical(nullptr, QStringLiteral("Clipvane"), problem);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto pid = afterPid(argc, argv)) waitForPreviousInstance(*pid);

    using clipvane::shell::WindowPlatform;
    const auto platformInputs = clipvane::shell::WindowPlatformInputs::current(argc, argv);
    const WindowPlatform windowPlatform = clipvane::shell::chooseWindowPlatform(platformInputs);
    if (const QString problem = clipvane::shell::windowPlatformProblem(windowPlatform);
        !problem.isEmpty()) {
        return reportCannotStart(argc, argv, problem, windowPlatform == WindowPlatform::noXWayland);
    }
    // An X server that is gone or refuses us would end the program in Qt's abort.
    if (clipvane::shell::windowsRunOnX(windowPlatform, platformInputs)) {
        if (const QString problem = clipvane::shell::xDisplayProblem(platformInputs);
            !problem.isEmpty()) {
            return reportCannotStart(argc, argv, problem, windowPlatform == WindowPlatform::xcb);
        }
    }
    static char xcb[] = "xcb";
    std::vector<char*> arguments =
        qtArguments(argc, argv, windowPlatform == WindowPlatform::xcb ? xcb : nullptr);
    int qtArgc = static_cast<int>(arguments.size()) - 1;

    // The window class the discovery leaves out of the window list, so the bar and the Studio
    // are never offered as a source: set before the first window exists.
    QApplication::setApplicationName("Clipvane");
    QApplication::setDesktopFileName("clipvane");
    clipvane::shell::SingleInstance::preventBusAutolaunch();
    QApplication app(qtArgc, arguments.data());
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own pool (the preview's loads, the raster engine's slices) counts the machine's cores.
    QThreadPool::globalInstance()->setMaxThreadCount(clipvane::platform::usableCoreCount());

    // One Clipvane per desktop: a second launch shows the running one's Studio and ends.
    clipvane::shell::SingleInstance instance;
    switch (instance.claim()) {
        case clipvane::shell::SingleInstance::Outcome::primary:
            break;
        case clipvane::shell::SingleInstance::Outcome::activated:
            return 0;
        case clipvane::shell::SingleInstance::Outcome::failed:
            // Another one holds this desktop but did not answer (the log says so).
            return 1;
    }

    clipvane::ui::Palette::applyDarkScheme(app);
    clipvane::ui::TestHooks::startAutoDump();

    clipvane::shell::StudioContentFactory content = [](clipvane::AppState& appState,
                                                       std::function<void()> onShowRecorderHUD,
                                                       QWidget* parent) -> QWidget* {
        auto* workspace = new clipvane::StudioWorkspaceView(appState, parent);
        QObject::connect(workspace, &clipvane::StudioWorkspaceView::showRecorderHUDRequested,
                         workspace, [show = std::move(onShowRecorderHUD)] {
                             if (show) show();
                         });
        return workspace;
    };

    clipvane::shell::ClipvaneApp clipvane(content);
    clipvane::shell::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &clipvane::shell::QuitSignals::quitRequested, &clipvane,
                     [&clipvane](int) { clipvane.requestQuit(); });
    QObject::connect(&instance, &clipvane::shell::SingleInstance::activationRequested, &clipvane,
                     &clipvane::shell::ClipvaneApp::openStudioWindow);
    clipvane.start();
    // A lost X server ends the program the one way: the engines' threads stop using their
    // connections, and Qt's exit() on the main thread saves the recording before it ends.
    clipvane::platform::handleLostDisplaysWithoutExiting();
    clipvane::shell::UnplannedExit::arm([&clipvane] { clipvane.safeQuit().finishInPlace(); });
    const int code = app.exec();
    clipvane::shell::UnplannedExit::disarm();
    return code;
}
