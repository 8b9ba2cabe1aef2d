// How long the GUI thread is held while a library of hostile packages is browsed through the
// real app state and Studio window: a title of millions of characters, a very large but legal
// event file, a stored length of 1e300 seconds over a short movie, a movie that cannot be read,
// a hundred thousand zoom segments, captions or cuts (the last two get their zooms planned and
// saved when first opened), and one ordinary package. A probe thread pings the event loop and times
// each answer; the longest wait is the longest block. The app is launched on the library, then
// every row is opened by a click and again by the arrow keys. Runs on the display named by DISPLAY
// (else offscreen). With --without-huge-title the library leaves that package out, so the others'
// figures can be read apart from the title's layout. Prints one JSON object on its last line.
// The quick mode (CLIPVANE_BENCH_QUICK=1) makes the packages small: a title of 20,000
// characters, a thousand segments, two minutes of events, movies of one second.

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Studio/RecordingsSidebarView.hpp"
#include "Clipvane/Studio/StudioWorkspaceView.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "bench/Quick.hpp"
#include "bench/ScreenWork.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace clipvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::size_t hugeTitleCharacters = bench::sized<std::size_t>(5'000'000, 20'000);
const int manySegments = bench::sized(100'000, 1'000);
const double hugeEventsSeconds = bench::sized(2.0 * 60 * 60, 120.0);
const double movieSeconds = bench::sized(4.0, 1.0);
constexpr double goalMs = 100;

// Pings the GUI thread's event loop from a thread of its own, one ping at a time, and keeps
// the longest time a ping waited for its answer.
class EventLoopProbe {
  public:
    explicit EventLoopProbe(QObject* guiObject) : guiObject_(guiObject) {
        thread_ = std::thread([this] { run(); });
    }
    ~EventLoopProbe() {
        running_ = false;
        thread_.join();
    }
    EventLoopProbe(const EventLoopProbe&) = delete;
    EventLoopProbe& operator=(const EventLoopProbe&) = delete;

    // The longest wait since the last call, in milliseconds; starts a new span.
    double takeLongest() {
        const std::lock_guard lock(mutex_);
        // A ping still unanswered counts with what it has waited so far.
        double longest = longest_;
        if (pending_) {
            longest = std::max(longest, ms(Clock::now() - pendingSince_));
        }
        longest_ = 0;
        return longest;
    }

  private:
    static double ms(Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    }

    void run() {
        while (running_) {
            auto answered = std::make_shared<std::atomic<bool>>(false);
            const auto sent = Clock::now();
            {
                const std::lock_guard lock(mutex_);
                pending_ = true;
                pendingSince_ = sent;
            }
            QMetaObject::invokeMethod(
                guiObject_, [answered] { answered->store(true); }, Qt::QueuedConnection);
            while (running_ && !answered->load()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            {
                const std::lock_guard lock(mutex_);
                pending_ = false;
                if (answered->load()) longest_ = std::max(longest_, ms(Clock::now() - sent));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    QObject* guiObject_;
    std::atomic<bool> running_{true};
    std::mutex mutex_;
    double longest_ = 0;
    bool pending_ = false;
    Clock::time_point pendingSince_;
    std::thread thread_;
};

void makeMovie(const fs::path& file) {
    QProcess::execute(
        "ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-t",
                   QString::number(movieSeconds), "-pix_fmt", "yuv420p", "-c:v", "libx264",
                   "-preset", "ultrafast", "-f", "mov", QString::fromStdString(file.string())});
}

struct Package {
    std::string name;
    fs::path bundle;
};

std::vector<Package> makeLibrary(const ProjectStore& store, bool withHugeTitle) {
    store.ensureRootDirectory();
    std::vector<Package> made;
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    int age = 0;
    const auto add = [&](const std::string& name, const std::string& title, double stored,
                         bool movie, const RecordedEventTrack& track,
                         const std::function<void(ClipvaneProject&)>& fill = {}) {
        ClipvaneProject project;
        project.id = QUuid::createUuid();
        project.title = title;
        project.recording.createdAt = now - std::chrono::minutes(++age);
        project.recording.durationSeconds = stored;
        project.recording.videoSize = {1280, 720};
        project.recording.nominalFPS = 30;
        if (fill) fill(project);
        const auto bundle = store.createProjectBundle(name, project.recording.createdAt);
        if (movie) {
            makeMovie(bundle / "raw_screen.mov");
        } else {
            // Bytes that are no movie at all.
            std::ofstream(bundle / "raw_screen.mov") << std::string(1 << 16, 'x');
        }
        store.saveEventTrack(track, bundle);
        store.saveProject(project, bundle);
        made.push_back({name, bundle});
    };
    add("ordinary", "An ordinary recording", movieSeconds, true,
        bench::screenWork(movieSeconds, 1, true));
    if (withHugeTitle) {
        add("huge title", std::string(hugeTitleCharacters, 'W'), movieSeconds, true,
            bench::screenWork(movieSeconds, 2, true));
    }
    add("huge event file", "Two hours of events", movieSeconds, true,
        bench::screenWork(hugeEventsSeconds, 3, true));
    add("huge stored length", "A length of 1e300 seconds", 1e300, true,
        bench::screenWork(movieSeconds, 4, true));
    add("unreadable movie", "A movie that is not one", movieSeconds, false,
        bench::screenWork(movieSeconds, 5, true));
    // Evenly over the movie, each the first half of its slot.
    const double slot = movieSeconds / manySegments;
    add("100k zoom segments", "A hundred thousand zooms", movieSeconds, true,
        bench::screenWork(movieSeconds, 6, true), [&](ClipvaneProject& project) {
            for (int i = 0; i < manySegments; ++i) {
                project.cameraSegments.push_back(
                    {QUuid::createUuid(), i * slot, (i + 0.5) * slot,
                     i % 2 ? CameraMode::followFocus : CameraMode::overview, 2.0,
                     NormalizedPoint{0.5, 0.5}, false, false});
            }
        });
    add("100k captions", "A hundred thousand captions", movieSeconds, true,
        bench::screenWork(movieSeconds, 7, true), [&](ClipvaneProject& project) {
            for (int i = 0; i < manySegments; ++i) {
                project.captions.push_back({QUuid::createUuid(),
                                            "Caption " + std::to_string(i),
                                            i * slot,
                                            (i + 0.5) * slot,
                                            {}});
            }
        });
    add("100k cuts", "A hundred thousand cuts", movieSeconds, true,
        bench::screenWork(movieSeconds, 8, true), [&](ClipvaneProject& project) {
            for (int i = 0; i < manySegments; ++i) {
                project.trimSegments.push_back(
                    {QUuid::createUuid(), i * slot, (i + 0.5) * slot, TrimReason::silence, true});
            }
        });
    return made;
}

// Runs the event loop for `ms`.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the open under way has landed and the preview has loaded it.
void waitUntilShown(AppState& state, CompositedPreviewController& preview) {
    QElapsedTimer clock;
    clock.start();
    while (state.isOpeningProject() && clock.elapsed() < 120000) spin(5);
    const auto& active = state.activeProject();
    while (active && preview.loadedBundleURL() != active->bundleURL && clock.elapsed() < 120000) {
        spin(5);
    }
    // The preview's media load and first paints.
    spin(bench::sized(600, 150));
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ui::Palette::applyDarkScheme(app);
    QTemporaryDir folder;
    const ProjectStore store(fs::path(folder.path().toStdString()) / "Library");
    const bool withHugeTitle =
        !(argc > 1 && std::string_view(argv[1]) == std::string_view("--without-huge-title"));
    std::fprintf(stderr, "making the library…\n");
    const std::vector<Package> packages = makeLibrary(store, withHugeTitle);

    QObject pingTarget;
    EventLoopProbe probe(&pingTarget);
    nlohmann::json perPackage = nlohmann::json::object();
    double longest = 0;

    // Launch: the app state lists the library and opens the newest package, the window shows.
    probe.takeLongest();
    auto state = std::make_unique<AppState>(ProjectStore(store));
    QMainWindow window;
    auto* workspace = new StudioWorkspaceView(*state, &window);
    window.setCentralWidget(workspace);
    window.resize(1180, 760);
    window.show();
    auto& preview = workspace->previewController();
    waitUntilShown(*state, preview);
    const double launch = probe.takeLongest();
    longest = std::max(longest, launch);

    RecordingsSidebarView* sidebar = workspace->sidebar();
    const auto nameOf = [&](const fs::path& bundle) {
        for (const Package& package : packages) {
            if (package.bundle == bundle) return package.name;
        }
        return std::string("?");
    };
    const auto note = [&](const std::string& name, double ms) {
        perPackage[name] = std::max(perPackage.value(name, 0.0), ms);
        longest = std::max(longest, ms);
    };

    // Every row by a click, from the top.
    for (int row = 0; row < sidebar->projectRowCount(); ++row) {
        QWidget* widget = sidebar->projectRow(row);
        const QPointF at(20, widget->height() / 2.0);
        probe.takeLongest();
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
        waitUntilShown(*state, preview);
        note(nameOf(state->activeProject() ? state->activeProject()->bundleURL : fs::path()),
             probe.takeLongest());
    }
    // And back up with the arrow key.
    for (int row = sidebar->projectRowCount() - 2; row >= 0; --row) {
        probe.takeLongest();
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(sidebar, &up);
        waitUntilShown(*state, preview);
        note(nameOf(state->activeProject() ? state->activeProject()->bundleURL : fs::path()),
             probe.takeLongest());
    }
    window.close();
    state->flushPendingSave();

    const nlohmann::json figures = {
        {"packages", packages.size()},
        {"hugeTitleCharacters", withHugeTitle ? hugeTitleCharacters : 0},
        {"hugeEventsSeconds", hugeEventsSeconds},
        {"manySegments", manySegments},
        {"launchLongestBlockMs", launch},
        {"openLongestBlockMsByPackage", perPackage},
        {"longestBlockMs", longest},
        {"goalMs", goalMs},
    };
    std::printf("%s\n", figures.dump().c_str());
    return 0;
}
