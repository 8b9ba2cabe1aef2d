// Loading a one-hour recording's event track: 450,000 pointer samples (125 a second), 3,600
// clicks and 1,000 keys, saved by the project store and loaded back through it. The load runs
// in a child process of its own, so its peak memory is the load's and not the writing's.
// Goals: at most 0.5 s and 100 MB. Prints one JSON object on its last line. The quick mode
// (CLIPVANE_BENCH_QUICK=1) loads a minute's track instead.
//
// Usage: event_track [--dir DIR]        (the child is run as: event_track --load PACKAGE)

#include "ClipvaneModels/ProjectStore.hpp"
#include "bench/Quick.hpp"

#include <QCoreApplication>
#include <QUuid>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace clipvane;
namespace fs = std::filesystem;

namespace {

RecordedEventTrack oneHour() {
    const int seconds = bench::sized(3600, 60);
    RecordedEventTrack track;
    track.videoOriginHostSeconds = 81234.5;
    for (int i = 0; i < seconds * 125; ++i) {
        const double t = i * 0.008;
        track.pointerSamples.push_back(
            {t,
             {0.5 + 0.4 * std::sin(t * 0.7), 0.5 + 0.4 * std::cos(t * 0.3)},
             true,
             CursorKind::arrow});
    }
    for (int i = 0; i < seconds; ++i) {
        ClickEvent click;
        click.id = QUuid::createUuid();
        click.timestamp = i + (i % 2) * 0.1;
        click.position = {0.25 + (i % 7) * 0.1, 0.3};
        click.phase = i % 2 == 0 ? ClickPhase::down : ClickPhase::up;
        track.clicks.push_back(click);
    }
    for (int i = 0; i < seconds * 1000 / 3600; ++i) {
        track.keystrokes.push_back(
            {QUuid::createUuid(), i * 3.6, 8, "c", "⌘C", KeyModifierFlags::command, true});
    }
    return track;
}

int load(const fs::path& package) {
    const ProjectStore store(package.parent_path());
    const auto start = std::chrono::steady_clock::now();
    const RecordedEventTrack track = store.loadEventTrack(package);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.4f %zu %zu %zu\n", seconds, track.pointerSamples.size(), track.clicks.size(),
                track.keystrokes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--load") return load(argv[2]);
    fs::path workDir = fs::temp_directory_path() / "clipvane-event-track-bench";
    if (argc == 3 && std::string(argv[1]) == "--dir") workDir = argv[2];

    const fs::path package = workDir / "OneHour.clipvane";
    // The loader is forked before the track is built: a child counts the memory it shares with
    // its parent until it runs the load program, and it is small then.
    int go[2];
    int output[2];
    if (::pipe(go) != 0 || ::pipe(output) != 0) return 1;
    const std::string packageText = package.string();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        ::close(output[0]);
        char start = 0;
        if (::read(go[0], &start, 1) != 1) _exit(126);
        ::dup2(output[1], STDOUT_FILENO);
        ::execl("/proc/self/exe", argv[0], "--load", packageText.c_str(), nullptr);
        _exit(127);
    }
    ::close(go[0]);
    std::fprintf(stderr, "writing the one-hour event track…\n");
    // A save writes into a package that exists; the recorder makes it, here the benchmark does.
    std::error_code madeError;
    fs::create_directories(package, madeError);
    try {
        ProjectStore(workDir).saveEventTrack(oneHour(), package);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the save failed: %s\n", error.what());
        ::close(go[1]);
        ::waitpid(child, nullptr, 0);
        return 1;
    }
    const auto fileBytes = fs::file_size(package / "events.json");
    if (::write(go[1], "g", 1) != 1) return 1;
    ::close(go[1]);
    ::close(output[1]);
    char text[256] = {};
    const ssize_t got = ::read(output[0], text, sizeof text - 1);
    ::close(output[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    double seconds = 0;
    std::size_t pointers = 0, clicks = 0, keys = 0;
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text, "%lf %zu %zu %zu", &seconds, &pointers, &clicks, &keys) != 4) {
        std::fprintf(stderr, "the load failed\n");
        return 1;
    }
    const double peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::fprintf(stderr, "events.json %.1f MB: loaded %zu samples, %zu clicks, %zu keys\n",
                 static_cast<double>(fileBytes) / 1e6, pointers, clicks, keys);
    std::printf(
        "{\"file_mb\": %.1f, \"pointer_samples\": %zu, \"clicks\": %zu, \"keystrokes\": %zu, "
        "\"load_seconds\": %.3f, \"peak_memory_mb\": %.1f, \"goal_load_seconds\": 0.5, "
        "\"goal_peak_memory_mb\": 100}\n",
        static_cast<double>(fileBytes) / 1e6, pointers, clicks, keys, seconds, peakMB);
    return 0;
}
