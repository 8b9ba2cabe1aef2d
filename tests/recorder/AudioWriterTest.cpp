#include "Platform/Media/AudioFileReader.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "RecorderEngine/SampleBufferAudioWriter.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using clipvane::SampleBufferAudioWriter;
using clipvane::platform::AudioBuffer;
using clipvane::platform::AudioFileReader;
using clipvane::platform::MediaTime;
using clipvane::testing::TempDir;

namespace {

// `seconds` of a 0.5 sine (or silence) at 48 kHz starting at host time `start`.
AudioBuffer block(double start, double seconds, int channels = 2, float amplitude = 0.5f) {
    AudioBuffer buffer;
    buffer.sampleRate = 48000;
    buffer.channelCount = channels;
    const auto frames = static_cast<std::size_t>(std::lround(seconds * 48000));
    buffer.samples.resize(frames * channels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float value = amplitude * float(std::sin(2 * M_PI * 440 * frame / 48000.0));
        for (int c = 0; c < channels; ++c) buffer.samples[frame * channels + c] = value;
    }
    buffer.presentationTime = MediaTime::make(std::llround(start * 1e9), 1'000'000'000);
    return buffer;
}

std::vector<float> readAll(const std::filesystem::path& path) {
    AudioFileReader reader(path);
    std::vector<float> samples(
        static_cast<std::size_t>(reader.lengthFrames() * reader.channelCount()));
    reader.read(samples.data(), reader.lengthFrames());
    return samples;
}

double peak(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double value = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        value = std::max(value, double(std::fabs(samples[i])));
    return value;
}

}  // namespace

TEST(AudioWriter, WritesFloatCafStartingAtTheFirstBlock) {
    TempDir dir;
    SampleBufferAudioWriter writer(dir / "sys_audio.caf", 2, "system");
    EXPECT_EQ(writer.queueLabel(), "com.clipvane.audio-writer.system");
    for (int i = 0; i < 10; ++i) writer.append(block(100.0 + i * 0.1, 0.1));
    const auto result = writer.finish();
    EXPECT_TRUE(result.didWriteAudio);
    ASSERT_TRUE(result.firstSamplePTS);
    EXPECT_DOUBLE_EQ(result.firstSamplePTS->seconds(), 100.0);
    EXPECT_EQ(result.sampleBufferCount, 10);

    AudioFileReader reader(dir / "sys_audio.caf");
    EXPECT_EQ(reader.sampleRate(), 48000);
    EXPECT_EQ(reader.channelCount(), 2);
    EXPECT_EQ(reader.lengthFrames(), 48000);
    std::string probe;
    ASSERT_EQ(clipvane::testing::runProgram(
                  "ffprobe",
                  {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
                   "csv=p=0", (dir / "sys_audio.caf").string()},
                  &probe),
              0);
    EXPECT_EQ(probe, "pcm_f32le,48000,2\n");
}

TEST(AudioWriter, FillsAMissingStretchWithSilenceSoTheFileStaysOnTheClock) {
    TempDir dir;
    SampleBufferAudioWriter writer(dir / "mic_audio.caf", 1, "mic");
    writer.append(block(10.0, 0.1, 1));
    writer.append(block(10.105, 0.1, 1));  // 5 ms late: jitter, nothing inserted
    writer.append(block(10.5, 0.1, 1));    // 0.295 s never arrived
    ASSERT_TRUE(writer.finish().didWriteAudio);
    const auto samples = readAll(dir / "mic_audio.caf");
    EXPECT_EQ(samples.size(), std::size_t(48000 * 0.6));
    EXPECT_GT(peak(samples, 0, 9600), 0.4);
    EXPECT_EQ(peak(samples, 9700, 24000 - 100), 0.0);  // the gap is silent
    EXPECT_GT(peak(samples, 24000, 28800), 0.4);       // and the late block sits at 0.5 s
}

TEST(AudioWriter, AWriterThatGotNothingLeavesNoFileNotEvenAStaleOne) {
    TempDir dir;
    const auto path = dir / "sys_audio.caf";
    std::ofstream(path) << "stale";
    SampleBufferAudioWriter writer(path, 2, "system");
    const auto result = writer.finish();
    EXPECT_EQ(result, (SampleBufferAudioWriter::FinishResult{false, std::nullopt, 0}));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(AudioWriter, RetriesOpeningTheFileWithEachBlock) {
    TempDir dir;
    const auto folder = dir / "later";
    SampleBufferAudioWriter writer(folder / "mic_audio.caf", 0, "mic");  // 0 channels: mono
    EXPECT_EQ(writer.channelCount(), 1);
    writer.append(block(1.0, 0.05, 1));
    writer.append(block(1.05, 0.05, 1));
    std::filesystem::create_directories(folder);
    writer.append(block(1.1, 0.05, 1));
    const auto result = writer.finish();
    EXPECT_TRUE(result.didWriteAudio);
    EXPECT_DOUBLE_EQ(result.firstSamplePTS->seconds(), 1.1);
    EXPECT_EQ(result.sampleBufferCount, 1);
    EXPECT_EQ(AudioFileReader(folder / "mic_audio.caf").channelCount(), 1);
}

TEST(AudioWriter, IgnoresBlocksAfterFinishAndASecondFinishChangesNothing) {
    TempDir dir;
    const auto path = dir / "sys_audio.caf";
    SampleBufferAudioWriter writer(path, 2, "system");
    writer.append(block(5.0, 0.2));
    const auto first = writer.finish();
    writer.append(block(5.2, 0.2));
    const auto second = writer.finish();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(second.didWriteAudio);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(AudioFileReader(path).lengthFrames(), 9600);
}

TEST(AudioWriter, ReportsLevelsAtMostEveryFiftyMilliseconds) {
    TempDir dir;
    std::vector<float> levels;
    SampleBufferAudioWriter writer(dir / "sys_audio.caf", 2, "system",
                                   [&](float level) { levels.push_back(level); });
    const auto started = std::chrono::steady_clock::now();
    writer.append(block(1.0, 0.01));
    writer.append(block(1.01, 0.01));
    // Two blocks within 50 ms give one level; a busy machine may take longer over them.
    if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(50)) {
        ASSERT_EQ(levels.size(), 1u);
    }
    ASSERT_FALSE(levels.empty());
    EXPECT_GT(levels[0], 0.8f);
    const std::size_t before = levels.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    writer.append(block(1.02, 0.01, 2, 0.0f));
    ASSERT_EQ(levels.size(), before + 1);
    EXPECT_EQ(levels.back(), 0.0f);
    writer.finish();
}

TEST(AudioWriter, AFailureMidRecordingKeepsWhatWasWritten) {
    TempDir dir;
    const auto path = dir / "sys_audio.caf";
    // A per-file size limit stands in for a full disk: writes past it fail with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 200'000;  // about half a second of 48 kHz stereo float
    {
        SampleBufferAudioWriter writer(path, 2, "system");
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        for (int i = 0; i < 20; ++i) writer.append(block(50.0 + i * 0.1, 0.1));
        const auto result = writer.finish();
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_TRUE(result.didWriteAudio);
        EXPECT_DOUBLE_EQ(result.firstSamplePTS->seconds(), 50.0);
        EXPECT_LT(result.sampleBufferCount, 20);
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    AudioFileReader reader(path);
    EXPECT_GT(reader.lengthFrames(), 48000 / 4);
    EXPECT_LE(reader.lengthFrames(), 48000);
}
