#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/X11/ScreenStream.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Xlib after gtest: its macros (None, Bool, Status) clash with gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using clipvane::platform::hostClockNanoseconds;
using clipvane::platform::ScreenStream;
using clipvane::platform::ScreenStreamError;
using clipvane::platform::SerialQueue;
using clipvane::platform::VideoFrame;

namespace {

// A plain window of one colour on the test display, mapped and drawn before use.
class ColourWindow {
  public:
    ColourWindow(int x, int y, int width, int height, unsigned long rgb) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) throw std::runtime_error("no display");
        XSetWindowAttributes attributes{};
        attributes.background_pixel = rgb;
        attributes.override_redirect = True;  // placed exactly where asked, window manager or not
        window_ =
            XCreateWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
        XMapRaised(display_, window_);
        XClearWindow(display_, window_);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~ColourWindow() {
        if (window_) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    std::uint32_t id() const { return static_cast<std::uint32_t>(window_); }
    void raise() {
        XRaiseWindow(display_, window_);
        XClearWindow(display_, window_);
        XSync(display_, False);
    }
    void repaint(unsigned long rgb) {
        XSetWindowBackground(display_, window_, rgb);
        XClearWindow(display_, window_);
        XSync(display_, False);
    }
    void destroy() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        window_ = 0;
    }

  private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

struct Frames {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<VideoFrame> frames;
    std::vector<std::int64_t> times;
    int total = 0;
    std::uint32_t latestCentre = 0;  // 0xRRGGBB at the middle of the newest frame

    void add(VideoFrame&& frame) {
        std::lock_guard lock(mutex);
        times.push_back(frame.presentationTime.value);
        const std::uint8_t* centre = frame.row(frame.height() / 2) + (frame.width() / 2) * 4;
        latestCentre = std::uint32_t{centre[2]} << 16 | std::uint32_t{centre[1]} << 8 | centre[0];
        if (frames.size() < 4) frames.push_back(std::move(frame));
        ++total;
        changed.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return total >= count; });
    }
};

// The BGRA pixel at (x, y) as 0xRRGGBB.
unsigned long rgbAt(const VideoFrame& frame, int x, int y) {
    const std::uint8_t* pixel = frame.row(y) + x * 4;
    return (unsigned long)pixel[2] << 16 | (unsigned long)pixel[1] << 8 | pixel[0];
}

// A window of one colour that belongs to a process by its `_NET_WM_PID` (or to none), placed
// exactly where asked; inside a frame window, as a window manager would put it, when asked.
class OwnedWindow {
  public:
    struct Options {
        int x = 0, y = 0, width = 100, height = 100;
        unsigned long rgb = 0;
        std::optional<long> pid;
        bool framed = false;  // the client inside a frame window that names no process
    };
    explicit OwnedWindow(const Options& options) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) throw std::runtime_error("no display");
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = options.rgb;
        Window parent = DefaultRootWindow(display_);
        int x = options.x, y = options.y;
        if (options.framed) {
            attributes.background_pixel = 0x000000;
            frame_ =
                XCreateWindow(display_, parent, x, y, static_cast<unsigned>(options.width),
                              static_cast<unsigned>(options.height), 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
            attributes.background_pixel = options.rgb;
            parent = frame_;
            x = y = 0;
        }
        window_ =
            XCreateWindow(display_, parent, x, y, static_cast<unsigned>(options.width),
                          static_cast<unsigned>(options.height), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
        if (options.pid) {
            XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False),
                            XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&*options.pid), 1);
        }
        XMapRaised(display_, window_);
        if (frame_) XMapRaised(display_, frame_);
        XSync(display_, False);
    }
    ~OwnedWindow() {
        XDestroyWindow(display_, frame_ ? frame_ : window_);
        XCloseDisplay(display_);
    }
    void repaint(unsigned long rgb) {
        XSetWindowBackground(display_, window_, rgb);
        XClearWindow(display_, window_);
        XSync(display_, False);
    }
    void unmap() {
        XUnmapWindow(display_, frame_ ? frame_ : window_);
        XSync(display_, False);
    }
    void move(int x, int y) {
        XMoveWindow(display_, frame_ ? frame_ : window_, x, y);
        XSync(display_, False);
    }

  private:
    Display* display_ = nullptr;
    Window frame_ = 0;
    Window window_ = 0;
};

// What the screen shows at (x, y), as 0xRRGGBB: with a compositing manager, what it last drew.
unsigned long shownAt(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long rgb = image ? XGetPixel(image, 0, 0) & 0xffffff : 0;
    if (image) XDestroyImage(image);
    XCloseDisplay(display);
    return rgb;
}

// Until the screen shows the colour at (x, y).
bool waitUntilShown(int x, int y, unsigned long rgb) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shownAt(x, y) != rgb) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A compositing manager (xcompmgr, drawing shadows) on the test display while it lives.
class CompositingManager {
  public:
    CompositingManager() {
        char program[] = "xcompmgr";
        char shadows[] = "-c";
        char* arguments[] = {program, shadows, nullptr};
        if (posix_spawnp(&pid_, program, nullptr, nullptr, arguments, environ) != 0) pid_ = 0;
        Display* display = XOpenDisplay(nullptr);
        const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && XGetSelectionOwner(display, selection) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        running_ = pid_ > 0 && XGetSelectionOwner(display, selection) != 0;
        XCloseDisplay(display);
    }
    ~CompositingManager() {
        if (pid_ <= 0) return;
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool running() const { return running_; }
    // Holds the manager still, as a busy machine may for a moment: the screen keeps the
    // picture it last drew while the server's windows change.
    void stall() { kill(pid_, SIGSTOP); }
    void resume() { kill(pid_, SIGCONT); }

  private:
    pid_t pid_ = 0;
    bool running_ = false;
};

// The desktop's background for as long as it lives: the root window's own, and optionally a
// wallpaper set the way wallpaper setters do it (a pixmap named by `_XROOTPMAP_ID`).
class Desktop {
  public:
    Desktop(unsigned long rootRgb, std::optional<unsigned long> wallpaperRgb) {
        display_ = XOpenDisplay(nullptr);
        const Window root = DefaultRootWindow(display_);
        const Atom property = XInternAtom(display_, "_XROOTPMAP_ID", False);
        XSetWindowBackground(display_, root, rootRgb);
        XClearWindow(display_, root);
        if (wallpaperRgb) {
            const int screen = DefaultScreen(display_);
            wallpaper_ = XCreatePixmap(display_, root, 64, 64,
                                       static_cast<unsigned>(DefaultDepth(display_, screen)));
            GC gc = XCreateGC(display_, wallpaper_, 0, nullptr);
            XSetForeground(display_, gc, *wallpaperRgb);
            XFillRectangle(display_, wallpaper_, gc, 0, 0, 64, 64);
            XFreeGC(display_, gc);
            const long id = static_cast<long>(wallpaper_);
            XChangeProperty(display_, root, property, XA_PIXMAP, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&id), 1);
        } else {
            XDeleteProperty(display_, root, property);
        }
        XSync(display_, False);
    }
    ~Desktop() {
        const Window root = DefaultRootWindow(display_);
        XDeleteProperty(display_, root, XInternAtom(display_, "_XROOTPMAP_ID", False));
        // None on the root brings back the server's own background.
        XSetWindowBackgroundPixmap(display_, root, None);
        XClearWindow(display_, root);
        if (wallpaper_) XFreePixmap(display_, wallpaper_);
        XCloseDisplay(display_);
    }

  private:
    Display* display_ = nullptr;
    Pixmap wallpaper_ = 0;
};

// A grab of the screen rectangle at (x, y), delivered at the given size.
ScreenStream::Configuration grabOf(int x, int y, int width, int height, int outWidth,
                                   int outHeight) {
    ScreenStream::Configuration configuration;
    configuration.sourceX = x;
    configuration.sourceY = y;
    configuration.sourceWidth = width;
    configuration.sourceHeight = height;
    configuration.width = outWidth;
    configuration.height = outHeight;
    configuration.framesPerSecond = 30;
    return configuration;
}

// The newest frame, and a check run over every frame as it arrives.
struct Watched {
    std::mutex mutex;
    std::condition_variable changed;
    VideoFrame latest;
    int total = 0;
    std::function<void(const VideoFrame&)> everyFrame;

    void add(VideoFrame&& frame) {
        std::lock_guard lock(mutex);
        if (everyFrame) everyFrame(frame);
        latest = std::move(frame);
        ++total;
        changed.notify_all();
    }
    // Waits for a frame newer than the ones seen so far of which `holds` is true.
    bool waitFor(const std::function<bool(const VideoFrame&)>& holds) {
        std::unique_lock lock(mutex);
        const int seen = total;
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return total > seen && !latest.isNull() && holds(latest); });
    }
};

}  // namespace

TEST(ScreenStream, GrabsARectangleOfTheScreenAtTheRateAndOnTheHostClock) {
    ColourWindow red(1500, 700, 200, 120, 0xff0000);
    ScreenStream::Configuration configuration;
    configuration.sourceX = 1500;
    configuration.sourceY = 700;
    configuration.sourceWidth = 200;
    configuration.sourceHeight = 120;
    configuration.width = 200;
    configuration.height = 120;
    configuration.framesPerSecond = 30;
    Frames frames;
    ScreenStream stream(configuration, [&](VideoFrame&& frame) { frames.add(std::move(frame)); });
    const std::int64_t started = hostClockNanoseconds();
    red.raise();
    stream.startCapture();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stream.stopCapture();
    const std::int64_t stopped = hostClockNanoseconds();

    std::lock_guard lock(frames.mutex);
    // A busy machine may take fewer grabs; the stream never delivers faster than its rate.
    const double seconds = static_cast<double>(stopped - started) / 1e9;
    EXPECT_GE(frames.total, 1);
    EXPECT_LE(frames.total, 30 * seconds + 2);
    ASSERT_FALSE(frames.frames.empty());
    const VideoFrame& frame = frames.frames.back();
    EXPECT_EQ(frame.width(), 200);
    EXPECT_EQ(frame.height(), 120);
    EXPECT_EQ(rgbAt(frame, 0, 0), 0xff0000u);
    EXPECT_EQ(rgbAt(frame, 199, 119), 0xff0000u);
    for (std::size_t i = 0; i < frames.times.size(); ++i) {
        EXPECT_GE(frames.times[i], started);
        EXPECT_LE(frames.times[i], stopped);
        if (i > 0) {
            EXPECT_GT(frames.times[i], frames.times[i - 1]);
        }
    }
}

TEST(ScreenStream, FitsTheSourceIntoTheOutputSize) {
    struct Case {
        const char* name;
        int outWidth, outHeight;
        // A point inside the picture and one that must be letterbox black (or -1).
        int insideX, insideY, barX, barY;
    };
    // Source: a 400x200 region, green on the left half and blue on the right half.
    ColourWindow green(1000, 300, 200, 200, 0x00ff00);
    ColourWindow blue(1200, 300, 200, 200, 0x0000ff);
    const Case cases[] = {
        {"same aspect, half size", 200, 100, 50, 50, -1, -1},
        {"taller output gets bars above and below", 200, 200, 50, 100, 100, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        green.raise();
        blue.raise();
        ScreenStream::Configuration configuration;
        configuration.sourceX = 1000;
        configuration.sourceY = 300;
        configuration.sourceWidth = 400;
        configuration.sourceHeight = 200;
        configuration.width = c.outWidth;
        configuration.height = c.outHeight;
        configuration.framesPerSecond = 20;
        Frames frames;
        ScreenStream stream(configuration,
                            [&](VideoFrame&& frame) { frames.add(std::move(frame)); });
        stream.startCapture();
        ASSERT_TRUE(frames.waitFor(2));
        stream.stopCapture();
        std::lock_guard lock(frames.mutex);
        const VideoFrame& frame = frames.frames.back();
        ASSERT_EQ(frame.width(), c.outWidth);
        ASSERT_EQ(frame.height(), c.outHeight);
        EXPECT_EQ(rgbAt(frame, c.insideX, c.insideY), 0x00ff00u);
        EXPECT_EQ(rgbAt(frame, c.outWidth - 1 - c.insideX, c.insideY), 0x0000ffu);
        if (c.barX >= 0) {
            EXPECT_EQ(rgbAt(frame, c.barX, c.barY), 0x000000u);
        }
    }
}

TEST(ScreenStream, RecordsOneWindowAloneEvenWhenCovered) {
    ColourWindow recorded(300, 300, 160, 100, 0xffff00);
    ColourWindow cover(320, 320, 80, 40, 0xff00ff);  // on top of part of it
    ScreenStream::Configuration configuration;
    configuration.windowID = recorded.id();
    // Excluded processes or not, a window's own picture is left as it is.
    configuration.excludedProcessIDs = {static_cast<std::int32_t>(getpid())};
    configuration.width = 160;
    configuration.height = 100;
    configuration.framesPerSecond = 20;
    Frames frames;
    ScreenStream stream(configuration, [&](VideoFrame&& frame) { frames.add(std::move(frame)); });
    stream.startCapture();
    ASSERT_TRUE(frames.waitFor(3));
    stream.stopCapture();
    std::lock_guard lock(frames.mutex);
    const VideoFrame& frame = frames.frames.back();
    EXPECT_EQ(rgbAt(frame, 40, 30), 0xffff00u) << "the covering window must not show";
    EXPECT_EQ(rgbAt(frame, 0, 0), 0xffff00u);
    EXPECT_EQ(rgbAt(frame, 159, 99), 0xffff00u);
}

TEST(ScreenStream, StopsByItselfWhenTheWindowIsClosed) {
    auto window = std::make_unique<ColourWindow>(600, 600, 100, 100, 0x00ffff);
    ScreenStream::Configuration configuration;
    configuration.windowID = window->id();
    configuration.width = 100;
    configuration.height = 100;
    configuration.framesPerSecond = 30;
    std::mutex mutex;
    std::condition_variable changed;
    std::string stopMessage;
    Frames frames;
    ScreenStream stream(
        configuration, [&](VideoFrame&& frame) { frames.add(std::move(frame)); },
        [&](const std::string& message) {
            std::lock_guard lock(mutex);
            stopMessage = message;
            changed.notify_all();
        });
    stream.startCapture();
    ASSERT_TRUE(frames.waitFor(1));
    window->destroy();
    std::unique_lock lock(mutex);
    EXPECT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return !stopMessage.empty(); }));
    EXPECT_NE(stopMessage.find("closed"), std::string::npos);
    lock.unlock();
    stream.stopCapture();
}

TEST(ScreenStream, RefusesWhatItCannotRecord) {
    struct Case {
        const char* name;
        ScreenStream::Configuration configuration;
        ScreenStreamError::Code expected;
    };
    ScreenStream::Configuration missingWindow;
    missingWindow.windowID = 0x7ffffff0u;
    ScreenStream::Configuration offScreen;
    offScreen.sourceX = 100000;
    offScreen.sourceY = 100000;
    offScreen.sourceWidth = 10;
    offScreen.sourceHeight = 10;
    offScreen.sourceX = 0;
    offScreen.sourceWidth = 0;
    ScreenStream::Configuration noDisplay;
    noDisplay.displayName = ":4321";
    noDisplay.sourceWidth = 10;
    noDisplay.sourceHeight = 10;
    const Case cases[] = {
        {"window that does not exist", missingWindow, ScreenStreamError::Code::windowNotFound},
        {"empty source", offScreen, ScreenStreamError::Code::invalidConfiguration},
        {"display that does not answer", noDisplay, ScreenStreamError::Code::displayUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenStream stream(c.configuration, [](VideoFrame&&) {});
        try {
            stream.startCapture();
            ADD_FAILURE() << "started";
        } catch (const ScreenStreamError& error) {
            EXPECT_EQ(error.code(), c.expected);
        }
    }
}

TEST(ScreenStream, SkipsGrabsWhileTheQueueHoldsItsDepth) {
    ColourWindow window(100, 900, 64, 64, 0x808080);
    SerialQueue queue("com.clipvane.capture.video");
    ScreenStream::Configuration configuration;
    configuration.sourceX = 100;
    configuration.sourceY = 900;
    configuration.sourceWidth = 64;
    configuration.sourceHeight = 64;
    configuration.width = 64;
    configuration.height = 64;
    configuration.framesPerSecond = 60;
    configuration.queueDepth = 2;
    std::atomic<int> handled{0};
    std::atomic<bool> onQueue{true};
    {
        ScreenStream stream(
            configuration,
            [&](VideoFrame&&) {
                if (!queue.isCurrent()) onQueue = false;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a slow consumer
                ++handled;
            },
            {}, &queue);
        stream.startCapture();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        stream.stopCapture();
        // The consumer takes 100 ms a frame and the queue holds two: grabs beyond that are
        // dropped, however many the machine managed to make.
        EXPECT_GT(stream.droppedFrameCount(), 0);
        EXPECT_LE(handled.load(), 600 / 100 + 2 + 1);
        queue.sync([] {});
    }
    EXPECT_TRUE(onQueue);
    // About six handled in 0.6 s plus the two that were waiting; never the 36 grabs of 60 fps.
    EXPECT_LE(handled.load(), 10);
    EXPECT_GE(handled.load(), 4);
}

// Grabs at the output size land straight in shared memory that the frames carry; a frame that
// a consumer still holds must keep its picture while later grabs reuse the pool.
TEST(ScreenStream, AHeldFrameKeepsItsPictureWhileLaterGrabsGoOn) {
    ColourWindow window(300, 300, 160, 90, 0xff0000);
    ScreenStream::Configuration configuration;
    configuration.sourceX = 300;
    configuration.sourceY = 300;
    configuration.sourceWidth = 160;
    configuration.sourceHeight = 90;
    configuration.width = 160;
    configuration.height = 90;
    configuration.framesPerSecond = 30;
    Frames frames;
    ScreenStream stream(configuration, [&](VideoFrame&& frame) { frames.add(std::move(frame)); });
    window.raise();
    stream.startCapture();
    ASSERT_TRUE(frames.waitFor(2));
    window.repaint(0x0000ff);
    int seen = 0;
    {
        std::lock_guard lock(frames.mutex);
        seen = frames.total;
    }
    ASSERT_TRUE(frames.waitFor(seen + 20));
    stream.stopCapture();

    std::lock_guard lock(frames.mutex);
    ASSERT_GE(frames.frames.size(), 2u);
    ASSERT_EQ(frames.latestCentre, 0x0000ffu) << "later grabs should see the repaint";
    // The first frames were grabbed before the repaint and are held by the test throughout.
    EXPECT_EQ(rgbAt(frames.frames[0], 80, 45), 0xff0000u);
    EXPECT_EQ(rgbAt(frames.frames[1], 80, 45), 0xff0000u);
}

// The program's own windows never show in a grab of the screen: where they are, the grab shows
// what lies under them, whether that is another window, a window that changes, a window on top
// of ours, or the desktop's background (its wallpaper or, without one, the root's own).
TEST(ScreenStream, LeavesOutTheWindowsOfTheExcludedProcessesShowingWhatLiesUnderThem) {
    constexpr long ours = 424242;  // stands for the program's own process
    constexpr unsigned long rootColour = 0x305070;
    constexpr unsigned long wallpaperColour = 0x806040;
    constexpr unsigned long barColour = 0xff0000;
    constexpr unsigned long popoverColour = 0xff00ff;
    struct Case {
        const char* name;
        std::optional<unsigned long> wallpaper;
        int outWidth, outHeight;  // the grab's size, or half of it (scaled)
    };
    const Case cases[] = {
        {"the root's own background", std::nullopt, 600, 400},
        {"a wallpaper", wallpaperColour, 600, 400},
        {"scaled to half the size", std::nullopt, 300, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned long desktopColour = c.wallpaper.value_or(rootColour);
        Desktop desktop(rootColour, c.wallpaper);
        OwnedWindow other({.x = 1200, .y = 600, .width = 300, .height = 200, .rgb = 0x00c000});
        // The bar: half over the other window, half over the desktop.
        OwnedWindow bar(
            {.x = 1300, .y = 650, .width = 300, .height = 100, .rgb = barColour, .pid = ours});
        // Ours inside a window manager's frame, across the other window's bottom edge.
        OwnedWindow framed({.x = 1250,
                            .y = 760,
                            .width = 120,
                            .height = 60,
                            .rgb = barColour,
                            .pid = ours,
                            .framed = true});
        // Another program's window above the bar.
        OwnedWindow above({.x = 1550, .y = 700, .width = 100, .height = 100, .rgb = 0x0000ff});

        ScreenStream::Configuration configuration =
            grabOf(1150, 550, 600, 400, c.outWidth, c.outHeight);
        configuration.excludedProcessIDs = {ours};
        // The screen point (x, y) in a frame.
        const auto at = [&](const VideoFrame& frame, int x, int y) {
            return rgbAt(frame, (x - 1150) * c.outWidth / 600, (y - 550) * c.outHeight / 400);
        };
        Watched frames;
        int ownColourSeen = 0;
        frames.everyFrame = [&](const VideoFrame& frame) {
            for (const auto& [x, y] : {std::pair{1400, 700}, std::pair{1560, 680},
                                       std::pair{1300, 780}, std::pair{1230, 620}}) {
                const unsigned long pixel = at(frame, x, y);
                if (pixel == barColour || pixel == popoverColour) ++ownColourSeen;
            }
        };
        ScreenStream stream(configuration,
                            [&](VideoFrame&& frame) { frames.add(std::move(frame)); });
        stream.startCapture();
        const auto shows = [&](int x, int y, unsigned long rgb) {
            return [=, &at](const VideoFrame& frame) { return at(frame, x, y) == rgb; };
        };
        EXPECT_TRUE(frames.waitFor(shows(1400, 700, 0x00c000))) << "the other window under ours";
        EXPECT_TRUE(frames.waitFor(shows(1560, 680, desktopColour))) << "the desktop under ours";
        EXPECT_TRUE(frames.waitFor(shows(1580, 720, 0x0000ff))) << "a window above ours";
        EXPECT_TRUE(frames.waitFor(shows(1300, 780, 0x00c000))) << "under a framed window";
        EXPECT_TRUE(frames.waitFor(shows(1300, 810, desktopColour))) << "under a framed window";
        EXPECT_TRUE(frames.waitFor(shows(1250, 700, 0x00c000))) << "the other window elsewhere";

        // The window under ours changes, and the grabs follow it.
        other.repaint(0xe0e000);
        EXPECT_TRUE(frames.waitFor(shows(1400, 700, 0xe0e000)));
        // A popover of ours opens over it: never seen, from its first frame on.
        {
            OwnedWindow popover({.x = 1210,
                                 .y = 610,
                                 .width = 50,
                                 .height = 30,
                                 .rgb = popoverColour,
                                 .pid = ours});
            EXPECT_TRUE(frames.waitFor(shows(1230, 620, 0xe0e000)));
        }
        stream.stopCapture();
        std::lock_guard lock(frames.mutex);
        EXPECT_EQ(ownColourSeen, 0) << "of " << frames.total << " frames";
    }
}

// A compositing manager shows a window of ours until it next draws the screen, which a busy
// machine may hold up for several grabs after the server has taken the window away: where the
// window was, the grabs show what lies there meanwhile, never the window.
TEST(ScreenStream, LeavesOutAWindowOfOursThatGoesWhileTheCompositingManagerFallsBehind) {
    constexpr long ours = 424242;
    constexpr unsigned long wallpaperColour = 0x806040;
    constexpr unsigned long otherColour = 0x00c000;
    constexpr unsigned long ourColour = 0xff00ff;
    enum class Change { closes, isDestroyed, moves };
    const std::pair<Change, const char*> changes[] = {
        {Change::closes, "closes"},
        {Change::isDestroyed, "is destroyed"},
        {Change::moves, "moves away"},
    };
    Desktop desktop(0x305070, wallpaperColour);
    OwnedWindow other({.x = 1200, .y = 600, .width = 300, .height = 200, .rgb = otherColour});
    CompositingManager compositor;
    ASSERT_TRUE(compositor.running()) << "xcompmgr did not start";
    for (const auto& [change, name] : changes) {
        SCOPED_TRACE(name);
        // A popover of ours over the other window; when it moves, it goes over the desktop.
        std::optional<OwnedWindow> popover(OwnedWindow::Options{
            .x = 1250, .y = 650, .width = 100, .height = 60, .rgb = ourColour, .pid = ours});
        ASSERT_TRUE(waitUntilShown(1300, 680, ourColour)) << "the popover is not on screen";

        ScreenStream::Configuration configuration = grabOf(1150, 550, 600, 400, 600, 400);
        configuration.excludedProcessIDs = {ours};
        Watched frames;
        int ownColourSeen = 0;
        frames.everyFrame = [&](const VideoFrame& frame) {
            // Where the popover was (its middle and two corners) and where it goes.
            for (const auto& [x, y] : {std::pair{1300, 680}, std::pair{1252, 652},
                                       std::pair{1347, 707}, std::pair{1500, 850}}) {
                if (rgbAt(frame, x - 1150, y - 550) == ourColour) ++ownColourSeen;
            }
        };
        const auto shows = [](int x, int y, unsigned long rgb) {
            return [=](const VideoFrame& frame) { return rgbAt(frame, x - 1150, y - 550) == rgb; };
        };
        ScreenStream stream(configuration,
                            [&](VideoFrame&& frame) { frames.add(std::move(frame)); });
        stream.startCapture();
        EXPECT_TRUE(frames.waitFor(shows(1300, 680, otherColour)));

        compositor.stall();
        switch (change) {
            case Change::closes:
                popover->unmap();
                break;
            case Change::isDestroyed:
                popover.reset();
                break;
            case Change::moves:
                popover->move(1450, 820);
                break;
        }
        // The screen itself still shows the popover where it was; the grabs must not.
        EXPECT_EQ(shownAt(1300, 680), ourColour);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(frames.waitFor(shows(1300, 680, otherColour)));
        }
        compositor.resume();
        EXPECT_TRUE(waitUntilShown(1300, 680, otherColour));
        if (change == Change::moves) {
            EXPECT_TRUE(frames.waitFor(shows(1500, 850, wallpaperColour)));
        }
        EXPECT_TRUE(frames.waitFor(shows(1300, 680, otherColour)));
        stream.stopCapture();
        std::lock_guard lock(frames.mutex);
        EXPECT_EQ(ownColourSeen, 0) << "of " << frames.total << " frames";
    }
}

// Without excluded processes the grab shows the screen as it is, windows of ours included.
TEST(ScreenStream, ShowsEveryWindowWhenNoProcessIsExcluded) {
    OwnedWindow other({.x = 1200, .y = 600, .width = 300, .height = 200, .rgb = 0x00c000});
    OwnedWindow bar({.x = 1300,
                     .y = 650,
                     .width = 300,
                     .height = 100,
                     .rgb = 0xff0000,
                     .pid = static_cast<long>(getpid())});
    Watched frames;
    ScreenStream stream(grabOf(1150, 550, 600, 400, 600, 400),
                        [&](VideoFrame&& frame) { frames.add(std::move(frame)); });
    stream.startCapture();
    EXPECT_TRUE(frames.waitFor([](const VideoFrame& frame) {
        return rgbAt(frame, 250, 150) == 0xff0000u && rgbAt(frame, 100, 150) == 0x00c000u;
    }));
    stream.stopCapture();
}
