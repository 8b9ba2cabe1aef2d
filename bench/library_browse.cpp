// How long the Studio window stops answering when the user chooses a package in the library,
// timed from outside, as the window manager sees it. The real clipvane program is launched
// fresh on the display with a window manager (CLIPVANE_TEST_WM_DISPLAY, else DISPLAY), in a home
// folder of its own whose library holds a plain package (the newest, so it opens at launch) and
// hostile ones: a title of millions of characters, a very large but legal event file, a stored
// length of 1e300 seconds over a short movie, a movie that cannot be read, and a hundred
// thousand zoom segments, captions or cuts (the last two get their zooms planned and saved when
// first opened, so every launch starts from a fresh copy of the library).
//
// For each hostile package, per launch: the row is clicked (XTEST) while _NET_WM_PING messages
// go to the Studio window back to back, each sent the moment the previous one is answered; the
// longest time a ping waited for its answer is the longest the window was frozen. This is the
// first selection of that package after launch, which pays every first-time cost. Then the
// plain row is clicked, and the hostile row again: a later selection. A choice has settled when
// the program's worker threads have gone quiet and the pings come back at once. Each
// figure is the median over the launches. Where the rows lie in the window is read once, from a
// launch with the program's control hook on; the launches that are timed run without it.
//
//   library_browse [--runs 3] [--case NAME]... [--fresh-memory]
//
// What a first selection pays for is mostly fresh memory: every large block the GUI thread
// copies into is new to the process, and each of its pages is a page fault, cheap on a quiet
// machine and dear on a busy one (a virtual machine under load: tens of microseconds each).
// A later selection reuses the blocks the C library kept from the first. --fresh-memory starts
// the program with the C library's mmap threshold fixed low (MALLOC_MMAP_THRESHOLD_), so that
// every large block is fresh memory, at every selection, whatever the machine's load.
//
// Prints one JSON object on its last line. The goal is a first selection of at most 100 ms for
// every package. The quick mode (CLIPVANE_BENCH_QUICK=1) makes the packages small (a title of
// 20,000 characters, a thousand segments, two minutes of events, movies of one second) and
// launches once, for the huge title only, unless told otherwise.

#include "ClipvaneModels/ProjectStore.hpp"
#include "bench/Quick.hpp"
#include "bench/ScreenWork.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Xlib last: its macros break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace clipvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::size_t hugeTitleCharacters = bench::sized<std::size_t>(5'000'000, 20'000);
const int manySegments = bench::sized(100'000, 1'000);
const double hugeEventsSeconds = bench::sized(2.0 * 60 * 60, 120.0);
const double movieSeconds = bench::sized(4.0, 1.0);
constexpr double goalMs = 100;
// A choice is watched at least this long, and never longer than the last.
constexpr auto shortestWatch = std::chrono::milliseconds(1000);
constexpr auto longestWatch = std::chrono::seconds(60);
// Settled: over this span the program's workers used at most `quietCpuShare` of one core and
// every ping came back within `quickAnswer`.
constexpr auto quietSpan = std::chrono::milliseconds(600);
constexpr double quietCpuShare = 0.10;
constexpr auto quickAnswer = std::chrono::milliseconds(25);

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double loadAverage() {
    std::ifstream file("/proc/loadavg");
    double oneMinute = 0;
    file >> oneMinute;
    return oneMinute;
}

// ---- the library

void makeMovie(const fs::path& file) {
    QProcess::execute(
        "ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-t",
                   QString::number(movieSeconds), "-pix_fmt", "yuv420p", "-c:v", "libx264",
                   "-preset", "ultrafast", "-f", "mov", QString::fromStdString(file.string())});
}

// Newest first, as the library lists them (so also the order of the rows).
std::vector<std::string> makeLibrary(const ProjectStore& store) {
    store.ensureRootDirectory();
    std::vector<std::string> made;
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
        made.push_back(name);
    };
    add("ordinary", "An ordinary recording", movieSeconds, true,
        bench::screenWork(movieSeconds, 1, true));
    add("hugeTitle", std::string(hugeTitleCharacters, 'W'), movieSeconds, true,
        bench::screenWork(movieSeconds, 2, true));
    add("hugeEventFile", "Two hours of events", movieSeconds, true,
        bench::screenWork(hugeEventsSeconds, 3, true));
    add("hugeStoredLength", "A length of 1e300 seconds", 1e300, true,
        bench::screenWork(movieSeconds, 4, true));
    add("unreadableMovie", "A movie that is not one", movieSeconds, false,
        bench::screenWork(movieSeconds, 5, true));
    // Evenly over the movie, each the first half of its slot.
    const double slot = movieSeconds / manySegments;
    add("manyZoomSegments", "A hundred thousand zooms", movieSeconds, true,
        bench::screenWork(movieSeconds, 6, true), [&](ClipvaneProject& project) {
            for (int i = 0; i < manySegments; ++i) {
                project.cameraSegments.push_back(
                    {QUuid::createUuid(), i * slot, (i + 0.5) * slot,
                     i % 2 ? CameraMode::followFocus : CameraMode::overview, 2.0,
                     NormalizedPoint{0.5, 0.5}, false, false});
            }
        });
    add("manyCaptions", "A hundred thousand captions", movieSeconds, true,
        bench::screenWork(movieSeconds, 7, true), [&](ClipvaneProject& project) {
            for (int i = 0; i < manySegments; ++i) {
                project.captions.push_back({QUuid::createUuid(),
                                            "Caption " + std::to_string(i),
                                            i * slot,
                                            (i + 0.5) * slot,
                                            {}});
            }
        });
    add("manyCuts", "A hundred thousand cuts", movieSeconds, true,
        bench::screenWork(movieSeconds, 8, true), [&](ClipvaneProject& project) {
            for (int i = 0; i < manySegments; ++i) {
                project.trimSegments.push_back(
                    {QUuid::createUuid(), i * slot, (i + 0.5) * slot, TrimReason::silence, true});
            }
        });
    return made;
}

// ---- the X side: finding the window, clicking, pinging

std::optional<std::vector<long>> longs(Display* display, Window window, const char* name,
                                       Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 65536, False,
                           type, &actualType, &format, &count, &after, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<std::vector<long>> values;
    if (format == 32) {
        const auto* items = reinterpret_cast<const long*>(data);
        values = std::vector<long>(items, items + count);
    }
    XFree(data);
    return values;
}

// The program's largest managed window: the Studio (nothing else of it is shown at launch).
Window studioWindow(Display* display, qint64 pid) {
    Window found = 0;
    long largest = 0;
    const auto clients = longs(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW);
    if (!clients) return 0;
    for (const long id : *clients) {
        const auto window = static_cast<Window>(id);
        const auto owner = longs(display, window, "_NET_WM_PID", XA_CARDINAL);
        if (!owner || owner->empty() || owner->front() != pid) continue;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0) continue;
        const long area = long(attributes.width) * attributes.height;
        if (attributes.map_state == IsViewable && area > largest) {
            largest = area;
            found = window;
        }
    }
    return found;
}

void click(Display* display, QPoint at) {
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XSync(display, False);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

// Pings a window back to back: every answer sends the next ping at once. Keeps the longest
// round trip, and when the last ping came back slower than `quickAnswer`.
class Pinger {
  public:
    Pinger(Display* display, Window window) : display_(display), window_(window) {
        protocols_ = XInternAtom(display, "WM_PROTOCOLS", False);
        ping_ = XInternAtom(display, "_NET_WM_PING", False);
        // The answer goes to the root window, for the window manager's eyes.
        XSelectInput(display, DefaultRootWindow(display),
                     StructureNotifyMask | SubstructureNotifyMask);
        XSync(display, False);
    }

    // Starts a new span of watching, with a ping on its way.
    void restart() {
        longest_ = 0;
        if (!outstanding_) send();
    }

    // Handles what arrived within `timeoutMs`.
    void poll(int timeoutMs) {
        if (XPending(display_) == 0) {
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, timeoutMs);
        }
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != ClientMessage || event.xclient.message_type != protocols_ ||
                static_cast<Atom>(event.xclient.data.l[0]) != ping_ ||
                event.xclient.data.l[1] != static_cast<long>(serial_) || !outstanding_) {
                continue;
            }
            const auto now = Clock::now();
            const double roundTrip = ms(now - sentAt_);
            longest_ = std::max(longest_, roundTrip);
            if (now - sentAt_ > quickAnswer) lastSlow_ = now;
            outstanding_ = false;
            send();
        }
    }

    // The longest wait of the span, counting the ping still out with its wait so far.
    double longest() const {
        return outstanding_ ? std::max(longest_, ms(Clock::now() - sentAt_)) : longest_;
    }
    // No slow answer (and no ping waiting longer than a quick answer) since `since`.
    bool quickSince(Clock::time_point since) const {
        return lastSlow_ < since && (!outstanding_ || Clock::now() - sentAt_ <= quickAnswer);
    }

  private:
    void send() {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = protocols_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping_);
        event.xclient.data.l[1] = static_cast<long>(++serial_);
        event.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(display_, window_, False, NoEventMask, &event);
        XFlush(display_);
        sentAt_ = Clock::now();
        outstanding_ = true;
    }

    Display* display_;
    Window window_;
    Atom protocols_ = 0;
    Atom ping_ = 0;
    unsigned long serial_ = 0;
    bool outstanding_ = false;
    Clock::time_point sentAt_;
    Clock::time_point lastSlow_;
    double longest_ = 0;
};

// CPU seconds that the program's threads other than the GUI thread and Qt's X event reader
// have used: the workers that read a package or load the preview. The two left out are kept
// busy by the pings themselves; what the GUI thread does shows in the pings' answers.
double workerCpuSeconds(qint64 pid) {
    double ticks = 0;
    std::error_code error;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        if (task.path().filename() == std::to_string(pid)) continue;
        std::ifstream file(task.path() / "stat");
        std::string line;
        std::getline(file, line);
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (line.compare(open + 1, 9, "QXcbEvent") == 0) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        // After the name: the state first; utime and stime the 12th and 13th.
        for (int i = 1; i <= 13 && fields >> field; ++i) {
            if (i >= 12) ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- one launch of the program

class Program {
  public:
    // With `controlRects`, the program lists its controls' places in a file (a test hook):
    // only the calibrating launch does, since listing a hundred thousand zoom bars is work of
    // the hook's own that no user's program does.
    Program(const fs::path& templateLibrary, const QString& display, bool controlRects,
            bool freshMemory = false)
        : display_(display) {
        const fs::path home = fs::path(home_.path().toStdString());
        fs::create_directories(home / "Videos");
        fs::copy(templateLibrary, home / "Videos" / "Clipvane Projects",
                 fs::copy_options::recursive);
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        rects_ = QString::fromStdString((home / "controls.txt").string());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString h = QString::fromStdString(home.string());
        env.insert("HOME", h);
        env.insert("XDG_CONFIG_HOME", h + "/.config");
        env.insert("XDG_DATA_HOME", h + "/.local/share");
        env.insert("XDG_CACHE_HOME", h + "/.cache");
        env.insert("XDG_RUNTIME_DIR", h + "/runtime");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("CLIPVANE_TEST_CONTROL_RECTS");
        if (freshMemory) env.insert("MALLOC_MMAP_THRESHOLD_", "131072");
        if (controlRects) env.insert("CLIPVANE_TEST_CONTROL_RECTS", rects_);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(60000)) {
                process_.kill();
                process_.waitForFinished();
            }
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool start() {
        process_.start(QCoreApplication::applicationDirPath() + "/../Clipvane/App/clipvane", {});
        return process_.waitForStarted(10000);
    }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

    // Every visible control of that name, top to bottom, in global coordinates.
    std::vector<QRect> controls(const QString& name) const {
        QFile file(rects_);
        std::vector<QRect> found;
        if (!file.open(QIODevice::ReadOnly)) return found;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
            const QStringList fields = line.split(' ');
            if (fields.size() == 5 && fields[0] == name) {
                found.emplace_back(fields[1].toInt(), fields[2].toInt(), fields[3].toInt(),
                                   fields[4].toInt());
            }
        }
        std::sort(found.begin(), found.end(),
                  [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
        return found;
    }

  private:
    QString display_;
    QTemporaryDir home_;
    QString rects_;
    QProcess process_;
};

template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Pings until the program has settled (at least shortestWatch after `began`); the longest wait.
double watchUntilSettled(Pinger& pinger, qint64 pid, Clock::time_point began) {
    struct Sample {
        Clock::time_point at;
        double cpu;
    };
    std::vector<Sample> samples{{Clock::now(), workerCpuSeconds(pid)}};
    while (Clock::now() - began < longestWatch) {
        pinger.poll(5);
        const auto now = Clock::now();
        if (now - samples.back().at >= std::chrono::milliseconds(50)) {
            samples.push_back({now, workerCpuSeconds(pid)});
        }
        if (now - began < shortestWatch) continue;
        // The sample a quiet span ago, and how much CPU went since.
        const auto old = std::find_if(samples.rbegin(), samples.rend(),
                                      [&](const Sample& s) { return now - s.at >= quietSpan; });
        if (old == samples.rend()) continue;
        const double share = (samples.back().cpu - old->cpu) / (ms(now - old->at) / 1000);
        if (share <= quietCpuShare && pinger.quickSince(now - quietSpan)) break;
    }
    return pinger.longest();
}

// Where a window's top left corner lies on the screen.
QPoint windowOrigin(Display* display, Window window) {
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

// The rows of the library in the Studio window, top to bottom, relative to the window: read
// once from a launch with the control hook on (the layout is the same at every launch).
std::vector<QRect> calibrateRows(const fs::path& templateLibrary, const QString& displayName,
                                 std::size_t packages) {
    std::vector<QRect> rows;
    Display* display = XOpenDisplay(displayName.toLocal8Bit().constData());
    if (display == nullptr) return rows;
    {
        Program program(templateLibrary, displayName, true);
        Window window = 0;
        if (program.start() && waitFor(
                                   [&] {
                                       window = studioWindow(display, program.pid());
                                       return window != 0 &&
                                              program.controls("projectRow").size() == packages;
                                   },
                                   std::chrono::seconds(120))) {
            // The window manager places the window after it shows, and the program lists the
            // places a moment later: read until two readings agree.
            const auto read = [&] {
                std::vector<QRect> relative;
                const QPoint origin = windowOrigin(display, window);
                for (const QRect& row : program.controls("projectRow")) {
                    relative.push_back(row.translated(-origin));
                }
                return relative;
            };
            const auto end = Clock::now() + std::chrono::seconds(30);
            for (std::vector<QRect> last; Clock::now() < end;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                rows = read();
                if (rows == last) break;
                last = rows;
            }
        }
    }
    XCloseDisplay(display);
    return rows;
}

struct LaunchFigures {
    double launch = 0;
    double first = 0;
    double later = 0;
    bool ok = false;
};

LaunchFigures launchAndChoose(const fs::path& templateLibrary, const QString& displayName,
                              const std::vector<QRect>& rows, std::size_t row, bool freshMemory) {
    LaunchFigures figures;
    Display* display = XOpenDisplay(displayName.toLocal8Bit().constData());
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display %s\n", qPrintable(displayName));
        return figures;
    }
    {
        Program program(templateLibrary, displayName, false, freshMemory);
        const auto started = Clock::now();
        if (!program.start()) {
            std::fprintf(stderr, "clipvane did not start\n");
            XCloseDisplay(display);
            return figures;
        }
        Window window = 0;
        const bool shown = waitFor(
            [&] {
                window = studioWindow(display, program.pid());
                return window != 0;
            },
            std::chrono::seconds(120));
        if (!shown) {
            std::fprintf(stderr, "the Studio window did not show\n");
            XCloseDisplay(display);
            return figures;
        }
        // The launch lists the library and opens the newest package; watched from the window's
        // first showing until all of it has settled.
        Pinger pinger(display, window);
        pinger.restart();
        figures.launch = watchUntilSettled(pinger, program.pid(), Clock::now());
        std::fprintf(stderr, "  launch: %.1f ms, settled %.0f ms after the start\n", figures.launch,
                     ms(Clock::now() - started));

        const QPoint origin = windowOrigin(display, window);
        // Each choice names its span on the monotonic clock, so that a profile of the program
        // (perf record -k CLOCK_MONOTONIC) can be cut to it.
        const auto choose = [&](std::size_t index, const char* what) {
            pinger.restart();
            const double from = monotonicSeconds();
            // The ping already on its way covers the click's handling.
            const QRect target = rows[index].translated(origin);
            click(display, QPoint(target.left() + 20, target.center().y()));
            const double longest = watchUntilSettled(pinger, program.pid(), Clock::now());
            std::fprintf(stderr, "  %s: %.1f ms, monotonic %.3f to %.3f s\n", what, longest, from,
                         monotonicSeconds());
            return longest;
        };
        figures.first = choose(row, "first selection");
        choose(0, "plain package");
        figures.later = choose(row, "later selection");
        figures.ok = program.running();
    }
    XCloseDisplay(display);
    return figures;
}

int option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString displayName = qEnvironmentVariableIsSet("CLIPVANE_TEST_WM_DISPLAY")
                                    ? qEnvironmentVariable("CLIPVANE_TEST_WM_DISPLAY")
                                    : qEnvironmentVariable("DISPLAY");
    const int runs = option(argc, argv, "--runs", bench::sized(3, 1));
    bool freshMemory = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fresh-memory") == 0) freshMemory = true;
    }
    std::vector<std::string> asked;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--case") == 0) asked.emplace_back(argv[i + 1]);
    }

    QTemporaryDir folder;
    const fs::path templateLibrary = fs::path(folder.path().toStdString()) / "Library";
    std::fprintf(stderr, "making the library…\n");
    const std::vector<std::string> packages = makeLibrary(ProjectStore(templateLibrary));
    if (asked.empty()) {
        if (bench::quickMode()) {
            asked = {"hugeTitle"};
        } else {
            asked.assign(packages.begin() + 1, packages.end());
        }
    }

    const std::vector<QRect> rows = calibrateRows(templateLibrary, displayName, packages.size());
    if (rows.size() != packages.size()) {
        std::fprintf(stderr, "the Studio window did not show every row\n");
        return 1;
    }

    const double loadBefore = loadAverage();
    nlohmann::json first = nlohmann::json::object();
    nlohmann::json later = nlohmann::json::object();
    nlohmann::json firstRuns = nlohmann::json::object();
    nlohmann::json laterRuns = nlohmann::json::object();
    std::vector<double> launches;
    double worstFirst = 0;
    int failures = 0;
    for (const std::string& name : asked) {
        const auto found = std::find(packages.begin(), packages.end(), name);
        if (found == packages.end() || found == packages.begin()) {
            std::fprintf(stderr, "no hostile package is called %s\n", name.c_str());
            return 2;
        }
        const auto row = static_cast<std::size_t>(found - packages.begin());
        std::vector<double> firsts;
        std::vector<double> laters;
        for (int run = 0; run < runs; ++run) {
            const LaunchFigures figures =
                launchAndChoose(templateLibrary, displayName, rows, row, freshMemory);
            if (!figures.ok) {
                ++failures;
                continue;
            }
            std::fprintf(stderr, "%s: launch %.1f ms, first %.1f ms, later %.1f ms\n", name.c_str(),
                         figures.launch, figures.first, figures.later);
            launches.push_back(figures.launch);
            firsts.push_back(figures.first);
            laters.push_back(figures.later);
        }
        first[name] = median(firsts);
        later[name] = median(laters);
        firstRuns[name] = firsts;
        laterRuns[name] = laters;
        worstFirst = std::max(worstFirst, median(firsts));
    }

    const nlohmann::json figures = {
        {"packages", packages.size()},
        {"hugeTitleCharacters", hugeTitleCharacters},
        {"hugeEventsSeconds", hugeEventsSeconds},
        {"manySegments", manySegments},
        {"launchesPerPackage", runs},
        {"freshMemory", freshMemory},
        {"failedLaunches", failures},
        {"loadAverageBefore", loadBefore},
        {"loadAverageAfter", loadAverage()},
        {"launchLongestBlockMsMedian", median(launches)},
        {"firstSelectionMsByPackage", first},
        {"laterSelectionMsByPackage", later},
        {"firstSelectionMsRuns", firstRuns},
        {"laterSelectionMsRuns", laterRuns},
        {"longestFirstSelectionMs", worstFirst},
        {"goalMs", goalMs},
    };
    std::printf("%s\n", figures.dump().c_str());
    return failures == 0 ? 0 : 1;
}
