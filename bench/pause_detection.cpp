// Pause detection over a long voice track: speed against real time, and peak memory after a
// one-minute file and after a one-hour file (it should not grow with the length). The quick mode
// (CLIPVANE_BENCH_QUICK=1) takes ten seconds and a minute.
#include "AudioIntelligence/SilenceTrimDetector.hpp"
#include "bench/Quick.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Speech-like bursts: four seconds of tone, then a second of silence, in a 48 kHz mono float CAF.
bool makeVoiceTrack(const fs::path& path, int seconds) {
    const std::string source =
        "sine=frequency=220:sample_rate=48000:duration=" + std::to_string(seconds) +
        ",volume=enable='gte(mod(t,5),4)':volume=0";
    const pid_t child = fork();
    if (child == 0) {
        execlp("ffmpeg", "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source.c_str(), "-c:a",
               "pcm_f32le", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Run {
    double seconds = 0;
    std::size_t cuts = 0;
};

Run detect(const fs::path& path, double duration) {
    const clipvane::SilenceTrimDetector::Options options{-38, 0.65, 0.12, 0.28, 0.02};
    const auto start = std::chrono::steady_clock::now();
    const auto cuts =
        clipvane::SilenceTrimDetector::detectSilences(path, std::nullopt, options, 0, duration);
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - start).count(), cuts.size()};
}

}  // namespace

int main() {
    char pattern[] = "/tmp/clipvane-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;
    const fs::path minute = dir / "minute.caf";
    const fs::path hour = dir / "hour.caf";
    const int shortSeconds = clipvane::bench::sized(60, 10);
    const int longSeconds = clipvane::bench::sized(3600, 60);
    if (!makeVoiceTrack(minute, shortSeconds) || !makeVoiceTrack(hour, longSeconds)) {
        std::fprintf(stderr, "ffmpeg could not make the voice tracks\n");
        fs::remove_all(dir);
        return 1;
    }

    const Run shortRun = detect(minute, shortSeconds);
    const long peakAfterMinute = peakResidentKilobytes();
    const Run longRun = detect(hour, longSeconds);
    const long peakAfterHour = peakResidentKilobytes();
    fs::remove_all(dir);

    std::printf(
        "{\"audioSeconds\": %d, \"seconds\": %.3f, \"realTimeFactor\": %.1f, \"cuts\": %zu, "
        "\"minuteCuts\": %zu, \"peakKilobytesAfterMinute\": %ld, \"peakKilobytesAfterHour\": %ld, "
        "\"peakGrowthKilobytes\": %ld}\n",
        longSeconds, longRun.seconds, longSeconds / longRun.seconds, longRun.cuts, shortRun.cuts,
        peakAfterMinute, peakAfterHour, peakAfterHour - peakAfterMinute);
    return 0;
}
