#include "Platform/Media/AudioFileReader.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

using clipvane::platform::AudioFileError;
using clipvane::platform::AudioFileReader;
using clipvane::testing::runProgram;
using clipvane::testing::TempDir;

namespace {

// Left channel: a ramp that repeats every 4800 frames; right channel: its negation. Frame k of
// the file therefore says where it is, and any misplaced frame after a seek shows.
constexpr int rampPeriod = 4800;
const char* rampSource = "aevalsrc=exprs='mod(n\\,4800)/4800|-mod(n\\,4800)/4800':s=48000:d=3";
constexpr std::int64_t rampFrames = 3 * 48000;

float rampValue(std::int64_t frame) {
    return static_cast<float>(double(frame % rampPeriod) / rampPeriod);
}

void makeRampCaf(const std::filesystem::path& path) {
    ASSERT_EQ(runProgram("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", rampSource, "-c:a",
                                    "pcm_f32le", path.string()}),
              0);
}

std::vector<float> readAll(AudioFileReader& reader, std::size_t blockFrames) {
    std::vector<float> all;
    std::vector<float> block(blockFrames * static_cast<std::size_t>(reader.channelCount()));
    while (std::size_t frames = reader.read(block.data(), blockFrames)) {
        all.insert(all.end(), block.begin(),
                   block.begin() + static_cast<long>(frames * reader.channelCount()));
    }
    return all;
}

void expectRampAt(AudioFileReader& reader, std::int64_t frame, std::size_t count) {
    std::vector<float> samples(count * 2);
    ASSERT_EQ(reader.read(samples.data(), count), count) << "at frame " << frame;
    for (std::size_t i = 0; i < count; ++i) {
        const auto at = frame + static_cast<std::int64_t>(i);
        ASSERT_NEAR(samples[2 * i], rampValue(at), 1e-6) << "frame " << at;
        ASSERT_NEAR(samples[2 * i + 1], -rampValue(at), 1e-6) << "frame " << at;
    }
}

}  // namespace

TEST(AudioFileReader, ReadsACafFileWholeInAnyBlockSize) {
    TempDir dir;
    makeRampCaf(dir / "mic_audio.caf");
    AudioFileReader reader(dir / "mic_audio.caf");
    EXPECT_EQ(reader.sampleRate(), 48000);
    EXPECT_EQ(reader.channelCount(), 2);
    EXPECT_EQ(reader.lengthFrames(), rampFrames);

    const std::vector<float> all = readAll(reader, 1000);  // blocks that straddle packets
    ASSERT_EQ(all.size(), static_cast<std::size_t>(rampFrames * 2));
    for (std::int64_t k = 0; k < rampFrames; k += 997) {
        EXPECT_NEAR(all[static_cast<std::size_t>(2 * k)], rampValue(k), 1e-6);
    }
    EXPECT_EQ(reader.position(), rampFrames);
    float extra[2];
    EXPECT_EQ(reader.read(extra, 1), 0u);
}

TEST(AudioFileReader, SeeksExactlyBackwardsForwardsAndOutOfRange) {
    TempDir dir;
    makeRampCaf(dir / "sys_audio.caf");
    AudioFileReader reader(dir / "sys_audio.caf");

    // A far jump, a step back into the block just read, a short hop ahead, a jump back to the
    // start and one to the last frame.
    for (std::int64_t target : {std::int64_t{100'001}, std::int64_t{99'000}, std::int64_t{101'500},
                                std::int64_t{0}, std::int64_t{7}, rampFrames - 1}) {
        reader.seek(target);
        EXPECT_EQ(reader.position(), target);
        expectRampAt(reader, target, 1);
        if (target + 3000 <= rampFrames) expectRampAt(reader, target + 1, 2999);
    }

    reader.seek(rampFrames + 500);
    EXPECT_EQ(reader.position(), rampFrames);
    float sample[2];
    EXPECT_EQ(reader.read(sample, 1), 0u);

    reader.seek(-20);
    EXPECT_EQ(reader.position(), 0);
    expectRampAt(reader, 0, 10);
}

TEST(AudioFileReader, ReadsACafWhoseRecorderNeverWroteItsLength) {
    // Written to a pipe, the muxer cannot go back to fill in the data size: the header says
    // "unknown", as it does after a recording that was cut off. The tail is also torn mid-frame.
    TempDir dir;
    std::string bytes;
    ASSERT_EQ(runProgram("ffmpeg",
                         {"-v", "error", "-f", "lavfi", "-i", rampSource, "-c:a", "pcm_f32le", "-f",
                          "caf", "pipe:1"},
                         &bytes),
              0);
    bytes.resize(bytes.size() - 3);
    std::ofstream(dir / "mic_audio.caf", std::ios::binary) << bytes;

    AudioFileReader reader(dir / "mic_audio.caf");
    const std::vector<float> all = readAll(reader, 4096);
    EXPECT_EQ(static_cast<std::int64_t>(all.size() / 2), rampFrames - 1);
    EXPECT_LE(reader.lengthFrames(), rampFrames);
    EXPECT_GE(reader.lengthFrames(), rampFrames - 1);
    reader.seek(12'345);
    expectRampAt(reader, 12'345, 100);
}

TEST(AudioFileReader, FindsTheLengthByDecodingWhenTheContainerOnlyGuessesIt) {
    // An MP3 without a header of frame counts: its length is only an estimate from the bitrate.
    TempDir dir;
    ASSERT_EQ(runProgram("ffmpeg",
                         {"-v", "error", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100:duration=2", "-c:a", "libmp3lame",
                          "-b:a", "64k", "-write_xing", "0", (dir / "voice.mp3").string()}),
              0);
    AudioFileReader reader(dir / "voice.mp3");
    EXPECT_EQ(reader.sampleRate(), 44100);
    EXPECT_EQ(reader.channelCount(), 1);
    const std::int64_t length = reader.lengthFrames();
    EXPECT_EQ(static_cast<std::int64_t>(readAll(reader, 3000).size()), length);
    EXPECT_NEAR(double(length) / 44100, 2.0, 0.1);
}

TEST(AudioFileReader, ConvertsIntegerSamplesToFloat) {
    TempDir dir;
    ASSERT_EQ(
        runProgram("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "aevalsrc=exprs=0.5:s=44100:d=1",
                              "-c:a", "pcm_s16le", (dir / "half.wav").string()}),
        0);
    AudioFileReader reader(dir / "half.wav");
    EXPECT_EQ(reader.sampleRate(), 44100);
    EXPECT_EQ(reader.lengthFrames(), 44100);
    std::vector<float> samples(100);
    ASSERT_EQ(reader.read(samples.data(), 100), 100u);
    EXPECT_NEAR(samples[50], 0.5f, 1e-4);
}

TEST(AudioFileReader, RefusesMissingFilesAndContainersTheNameDoesNotPromise) {
    TempDir dir;
    ASSERT_EQ(runProgram("ffmpeg",
                         {"-v", "error", "-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.5",
                          "-c:a", "pcm_s16le", (dir / "real.wav").string()}),
              0);
    std::filesystem::copy_file(dir / "real.wav", dir / "disguised.caf");
    std::filesystem::copy_file(dir / "real.wav", dir / "notes.txt");
    std::ofstream(dir / "empty.caf") << "";

    struct Case {
        const char* name;
        AudioFileError::Code code;
    };
    for (const Case& c : {Case{"absent.caf", AudioFileError::Code::fileNotFound},
                          Case{"disguised.caf", AudioFileError::Code::openFailed},
                          Case{"empty.caf", AudioFileError::Code::openFailed},
                          Case{"notes.txt", AudioFileError::Code::unsupportedContainer}}) {
        try {
            AudioFileReader reader(dir / c.name);
            ADD_FAILURE() << c.name << " opened";
        } catch (const AudioFileError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name << ": " << error.what();
            EXPECT_FALSE(error.description().empty());
        }
    }
}
