// On-device captioning of a minute of speech: how much faster than real time it runs, and how
// many words it delivers per second of work. The quick mode (CLIPVANE_BENCH_QUICK=1) takes eight
// seconds of speech.
#include "AudioIntelligence/LocalSpeechCaptioner.hpp"
#include "bench/Quick.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/clipvane-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;
    const int audioSeconds = clipvane::bench::sized(60, 8);
    std::string text;
    for (int sentence = 0; sentence < audioSeconds * 14 / 60; ++sentence) {
        text += "one two three four five six seven eight nine ten. ";
    }
    const std::string speech = (dir / "speech.wav").string();
    const std::string minute = (dir / "minute.wav").string();
    const std::string voice = (dir / "mic_audio.caf").string();
    // Exactly the length: the speech, padded or cut to it, as a 48 kHz float CAF.
    const bool made =
        run({"espeak-ng", "-v", "en-us+klatt4", "-s", "150", "-w", speech, text}) &&
        run({"sox", "-V1", "-v", "0.7", speech, "-r", "48000", minute, "pad", "0",
             std::to_string(audioSeconds), "trim", "0", std::to_string(audioSeconds)}) &&
        run({"ffmpeg", "-v", "error", "-y", "-i", minute, "-c:a", "pcm_f32le", voice});
    if (!made) {
        std::fprintf(stderr, "could not make the spoken file\n");
        fs::remove_all(dir);
        return 1;
    }

    const clipvane::CaptionChunker::Options options{11, 2.6, 0.42};
    const auto start = std::chrono::steady_clock::now();
    const auto captions = clipvane::LocalSpeechCaptioner::transcribe(voice, "en-US", 0, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(dir);

    std::size_t words = 0;
    for (const auto& caption : captions) words += caption.words.size();
    std::printf(
        "{\"audioSeconds\": %d, \"seconds\": %.3f, \"realTimeFactor\": %.3f, "
        "\"fasterThanRealTime\": "
        "%.1f, \"captions\": %zu, \"words\": %zu, \"wordsPerSecond\": %.1f}\n",
        audioSeconds, seconds, seconds / audioSeconds, audioSeconds / seconds, captions.size(),
        words, static_cast<double>(words) / seconds);
    return 0;
}
