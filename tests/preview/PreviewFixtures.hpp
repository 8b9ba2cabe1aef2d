#pragma once

#include "ClipvaneModels/ProjectRecords.hpp"
#include "support/TempDir.hpp"
#include "support/TestMedia.hpp"
#include "support/Wait.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace clipvane::previewtest {

// Movies whose every frame is one flat colour that encodes the frame's index: five levels per
// channel, red the units, green the fives, blue the twenty-fives (125 distinct frames).
inline constexpr int kLevels[5] = {0, 64, 128, 192, 255};

inline int levelIndex(int value) {
    int best = 0;
    for (int i = 1; i < 5; ++i)
        if (std::abs(kLevels[i] - value) < std::abs(kLevels[best] - value)) best = i;
    return best;
}

// The frame index a pixel shows.
inline int frameIndexOf(QRgb pixel) {
    return levelIndex(qRed(pixel)) + 5 * levelIndex(qGreen(pixel)) + 25 * levelIndex(qBlue(pixel));
}

// A movie without B-frames (a key frame every 12 frames, so exact seeks decode forward): HEVC
// as earlier recordings hold it, or H.264 as the recorder makes it without graphics hardware.
inline void makeIndexMovie(const std::filesystem::path& path, double seconds, int fps, int width,
                           int height, testing::TestCodec codec = testing::TestCodec::hevc) {
    testing::TestMovie movie{.width = width,
                             .height = height,
                             .fps = fps,
                             .seconds = seconds,
                             .codec = codec,
                             .keyFrameInterval = 12};
    movie.picture =
        testing::blankFrames(movie) +
        ",format=gbrp,geq=r='min(255\\,64*mod(N\\,5))':g='min(255\\,64*mod(floor(N/5)\\,5))':"
        "b='min(255\\,64*mod(floor(N/25)\\,5))'";
    testing::makeMovie(path, movie);
}

// A sine tone (amplitude 1/16) as 32-bit float CAF at 48 kHz.
inline void makeTone(const std::filesystem::path& path, double frequency, double seconds) {
    testing::makeCaf(path, "sine=frequency=" + std::to_string(frequency) +
                               ":sample_rate=48000:duration=" + std::to_string(seconds) +
                               ",volume=0.5");
}

// A 440 Hz tone (amplitude 1/4) in bursts of 0.15 s beginning at `onsets` (seconds of the file),
// silent between them, as 32-bit float CAF at 48 kHz.
inline void makeToneBursts(const std::filesystem::path& path, const std::vector<double>& onsets,
                           double seconds) {
    std::string gate;
    for (const double at : onsets) {
        if (!gate.empty()) gate += "+";
        gate += "between(t\\," + std::to_string(at) + "\\," + std::to_string(at + 0.15) + ")";
    }
    testing::makeCaf(path, "aevalsrc=exprs='0.25*sin(2*PI*440*t)*(" + gate +
                               ")':s=48000:d=" + std::to_string(seconds));
}

// The relative power of one frequency in a block of mono samples.
inline double goertzel(const float* samples, std::size_t count, double frequency,
                       double rate = 48000) {
    if (count == 0) return 0;
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return power / (double(count) * double(count));
}

// Spins the event loop until `done` holds or the time runs out (generous: the machine may be
// busy).
inline bool waitFor(const std::function<bool()>& done, int milliseconds = 20000) {
    return testing::waitUntil(done, std::chrono::milliseconds(milliseconds));
}

// A package with a 4 s, 30 fps, 320x180 movie, a 440 Hz system track starting 0.3 s in and a
// 1 kHz microphone track.
struct Package {
    testing::TempDir dir;
    SavedProjectSummary summary;
};

inline void makePackage(Package& package, double seconds = 4.0, bool withAudio = true) {
    const auto& root = package.dir.path();
    makeIndexMovie(root / "raw_screen.mov", seconds, 30, 320, 180);
    ClipvaneProject project;
    project.id = QUuid::createUuid();
    project.title = "Preview";
    project.recording.durationSeconds = seconds;
    project.recording.videoSize = {320, 180};
    project.recording.nominalFPS = 30;
    project.recording.videoFrameCount = std::int64_t(seconds * 30);
    project.canvas = CanvasAspectPreset::landscape16x9;
    if (withAudio) {
        makeTone(root / "system.caf", 440, seconds);
        makeTone(root / "mic.caf", 1000, seconds);
        project.recording.hasSystemAudio = true;
        project.recording.hasMicAudio = true;
        project.recording.systemAudioFileName = "system.caf";
        project.recording.micAudioFileName = "mic.caf";
        project.recording.systemAudioStartOffset = 0.3;
        project.recording.micAudioStartOffset = 0;
    }
    package.summary = SavedProjectSummary{root, project};
}

// Records the test sink's monitor with parec (mono float, 48 kHz) for as long as it lives. The
// samples count the sink's own time: whatever the machine's load, the n-th sample is what the
// sink played n / 48000 s after the first.
class SinkRecording {
  public:
    SinkRecording() {
        const char* sink = std::getenv("CLIPVANE_TEST_SINK");
        process_.start("parec", {"-d", QString(sink ? sink : "clipvane_test_sink") + ".monitor",
                                 "--format=float32le", "--rate=48000", "--channels=1", "--raw",
                                 "--latency-msec=20"});
        process_.waitForStarted();
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { drain(); });
    }
    ~SinkRecording() {
        process_.kill();
        process_.waitForFinished();
    }
    SinkRecording(const SinkRecording&) = delete;
    SinkRecording& operator=(const SinkRecording&) = delete;

    void drain() {
        const QByteArray bytes = process_.readAllStandardOutput();
        pending_.append(bytes);
        const qsizetype whole = pending_.size() / 4 * 4;
        const auto* floats = reinterpret_cast<const float*>(pending_.constData());
        samples_.insert(samples_.end(), floats, floats + whole / 4);
        pending_.remove(0, whole);
    }
    std::size_t size() {
        drain();
        return samples_.size();
    }
    const std::vector<float>& samples() {
        drain();
        return samples_;
    }
    double power(std::size_t from, std::size_t count, double frequency) {
        drain();
        if (from + count > samples_.size()) return -1;
        return goertzel(samples_.data() + from, count, frequency);
    }

  private:
    QProcess process_;
    QByteArray pending_;
    std::vector<float> samples_;
};

}  // namespace clipvane::previewtest
