// Records the display named by DISPLAY while a window animates on it, and prints what the
// recording kept: frames expected, written and dropped, CPU seconds per recorded second, and
// how close to real time the encoder ran.
//
//   record_session --library DIR [--seconds 20] [--fps 60] [--region X,Y,W,H]

#include "ClipvaneModels/ProjectStore.hpp"
#include "RecorderEngine/CaptureSourceDiscovery.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"

#include <QCoreApplication>

#include <X11/Xlib.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

using namespace clipvane;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A window with a block sweeping across it, repainted at 60 Hz on a connection of its own.
class Animation {
  public:
    Animation() {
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
        XSync(display_, False);
        thread_ = std::thread([this, width, height] {
            GC gc = XCreateGC(display_, window_, 0, nullptr);
            for (int frame = 0; !stop_; ++frame) {
                XSetForeground(display_, gc, 0x101820);
                XFillRectangle(display_, window_, gc, 0, 0, width, height);
                XSetForeground(display_, gc, 0xe06040 + frame % 64);
                XFillRectangle(display_, window_, gc, (frame * 16) % width, height / 4, width / 6,
                               height / 2);
                XSync(display_, False);
                std::this_thread::sleep_for(std::chrono::microseconds(16'667));
            }
            XFreeGC(display_, gc);
        });
    }
    ~Animation() {
        stop_ = true;
        thread_.join();
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

  private:
    Display* display_ = nullptr;
    Window window_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string library;
    double seconds = 20;
    int fps = 60;
    std::optional<ScreenRect> region;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--library") {
            library = value;
        } else if (option == "--seconds") {
            seconds = std::stod(value);
        } else if (option == "--fps") {
            fps = std::stoi(value);
        } else if (option == "--region") {
            ScreenRect rect;
            char comma = 0;
            std::istringstream(value) >> rect.x >> comma >> rect.y >> comma >> rect.width >>
                comma >> rect.height;
            region = rect;
        }
    }
    if (library.empty()) {
        std::cerr << "usage: record_session --library DIR [--seconds N] [--fps N] "
                     "[--region X,Y,W,H]\n";
        return 2;
    }

    try {
        Animation animation;
        const auto sources = CaptureSourceDiscovery::discover(std::nullopt);
        if (sources.displays.empty()) throw std::runtime_error("no display to record");
        const CaptureDisplay display = sources.displays.front();
        RecordingConfiguration configuration{region
                                                 ? CaptureSourceSelection::region(display, *region)
                                                 : CaptureSourceSelection::display(display)};
        configuration.targetFPS = fps;

        ScreenRecorderSession session{ProjectStore(std::filesystem::path(library))};
        const double cpuBefore = cpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        session.start(configuration, {}, {}, {});
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const SavedProjectSummary saved = session.stop();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const double cpu = cpuSeconds() - cpuBefore;

        const auto& recording = saved.project.recording;
        const auto expected = static_cast<std::int64_t>(recording.durationSeconds * fps + 0.5);
        nlohmann::json figures;
        figures["package"] = saved.bundleURL.string();
        figures["width"] = recording.videoSize.width;
        figures["height"] = recording.videoSize.height;
        figures["fps"] = fps;
        figures["recordedSeconds"] = recording.durationSeconds;
        figures["framesExpected"] = expected;
        figures["framesWritten"] = recording.videoFrameCount;
        figures["framesDropped"] = std::max<std::int64_t>(expected - recording.videoFrameCount, 0);
        figures["cpuSecondsPerRecordedSecond"] = cpu / recording.durationSeconds;
        // Frames encoded per second of wall time (start to saved) against the frame rate.
        figures["encoderRealTimeFactor"] =
            static_cast<double>(recording.videoFrameCount) / (wall * fps);
        std::cout << figures.dump() << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "record_session: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
