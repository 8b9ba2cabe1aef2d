// A recording process for the tests to interrupt: records the main display of the test X server,
// with both audio tracks taken from the test sink's monitor, through the real
// ScreenRecorderSession into the library folder given as its one argument.
//
// It prints "recording" once capture runs, "elapsed <seconds> frames <count>" with every
// live-metrics report
// and "stream error <text>" when the recording breaks. It reads commands from its input:
// "limit <bytes>" lowers its file-size limit (a full disk for every file that grows past it),
// "stop" stops the recording and prints "stopped" or "stop failed <text>", then it exits. Or it
// waits to be killed.

#include "ClipvaneModels/ProjectStore.hpp"
#include "RecorderEngine/CaptureSourceDiscovery.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"

#include <QCoreApplication>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>

namespace {

std::mutex outputLock;

void say(const std::string& line) {
    std::lock_guard guard(outputLock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const clipvane::ScreenRecorderError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    using namespace clipvane;
    try {
        const char* sink = std::getenv("CLIPVANE_TEST_SINK");
        const std::string monitor = std::string(sink ? sink : "clipvane_test_sink") + ".monitor";
        const auto sources = CaptureSourceDiscovery::discover(std::nullopt);
        if (sources.displays.empty()) throw std::runtime_error("no display");
        RecordingConfiguration configuration{
            CaptureSourceSelection::display(sources.displays.front())};
        configuration.targetFPS = 30;
        configuration.captureSystemAudio = true;
        configuration.captureMicrophone = true;
        configuration.microphoneDeviceID = monitor;
        configuration.projectTitle = "Interrupted";
        ScreenRecorderSession session{ProjectStore(std::filesystem::path(argv[1]))};
        session.start(
            configuration,
            [](const RecordingLiveMetrics& metrics) {
                say("elapsed " + std::to_string(metrics.elapsedSeconds) + " frames " +
                    std::to_string(metrics.videoFrames));
            },
            {}, [](std::exception_ptr error) { say("stream error " + describe(error)); });
        say("recording");

        std::string command;
        while (std::getline(std::cin, command)) {
            if (command.rfind("limit ", 0) == 0) {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlim_t bytes = std::stoull(command.substr(6));
                const rlimit limit{bytes, bytes};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit");
            } else if (command == "stop") {
                try {
                    session.stop();
                    say("stopped");
                } catch (...) {
                    say("stop failed " + describe(std::current_exception()));
                }
                return 0;
            }
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot record: %s\n", error.what());
        return 1;
    }
}
