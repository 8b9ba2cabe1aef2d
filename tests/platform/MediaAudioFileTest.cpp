#include "Platform/Media/AudioFileWriter.hpp"
#include "Platform/Media/MediaError.hpp"
#include "support/TempDir.hpp"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <vector>

using namespace clipvane::platform;
using clipvane::testing::TempDir;

namespace {

QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << " failed";
    return process.readAllStandardOutput();
}

std::vector<float> tone(int frames, int channels, int rate, double frequency, int startFrame) {
    std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples[static_cast<std::size_t>(i) * channels + c] = static_cast<float>(
                0.5 * std::sin(2 * M_PI * frequency * (c + 1) * (startFrame + i) / rate));
        }
    }
    return samples;
}

}  // namespace

TEST(MediaAudioFileWriter, WritesFloatCafThatReadsBackSampleForSample) {
    TempDir dir;
    struct Case {
        int rate, channels;
    };
    for (const Case& c : {Case{48000, 2}, Case{48000, 1}, Case{44100, 1}}) {
        const auto path =
            dir / ("audio-" + std::to_string(c.rate) + "-" + std::to_string(c.channels) + ".caf");
        std::vector<float> expected;
        {
            AudioFileWriter writer(path, {c.rate, c.channels});
            // Buffers of uneven sizes, a gap filled with silence, and an AudioBuffer.
            int written = 0;
            for (int frames : {480, 1024, 7000}) {
                const auto samples = tone(frames, c.channels, c.rate, 440, written);
                writer.append(samples.data(), frames);
                expected.insert(expected.end(), samples.begin(), samples.end());
                written += frames;
            }
            writer.appendSilence(5000);
            expected.insert(expected.end(), static_cast<std::size_t>(5000) * c.channels, 0.0f);
            AudioBuffer buffer{tone(c.rate - 13504, c.channels, c.rate, 440, 0), c.rate, c.channels,
                               MediaTime::zero()};
            writer.append(buffer);
            expected.insert(expected.end(), buffer.samples.begin(), buffer.samples.end());
            EXPECT_EQ(writer.framesWritten(), c.rate);
            writer.finish();
            writer.finish();  // a second finish changes nothing
        }

        const auto info = nlohmann::json::parse(
            run("ffprobe", {"-v", "error", "-of", "json", "-show_streams", "-show_format",
                            QString::fromStdString(path.string())})
                .toStdString());
        ASSERT_EQ(info["streams"].size(), 1u);
        const auto& stream = info["streams"][0];
        EXPECT_EQ(info["format"]["format_name"], "caf");
        EXPECT_EQ(stream["codec_name"], "pcm_f32le");
        EXPECT_EQ(stream["sample_rate"], std::to_string(c.rate));
        EXPECT_EQ(stream["channels"], c.channels);
        EXPECT_NEAR(std::stod(stream["duration"].get<std::string>()), 1.0, 0.001);

        const QByteArray raw =
            run("ffmpeg",
                {"-v", "error", "-i", QString::fromStdString(path.string()), "-f", "f32le", "-"});
        ASSERT_EQ(static_cast<std::size_t>(raw.size()), expected.size() * sizeof(float));
        std::vector<float> decoded(expected.size());
        std::memcpy(decoded.data(), raw.constData(), static_cast<std::size_t>(raw.size()));
        EXPECT_EQ(decoded, expected) << "PCM is stored exactly";
    }
}

TEST(MediaAudioFileWriter, RefusesWhatItCannotWrite) {
    TempDir dir;
    EXPECT_THROW(AudioFileWriter(dir / "sys_audio.wav", {48000, 2}), MediaError);
    EXPECT_THROW(AudioFileWriter(dir / "sys_audio.caf", {48000, 0}), MediaError);
    EXPECT_THROW(AudioFileWriter(dir / "sys_audio.caf", {0, 2}), MediaError);
    try {
        AudioFileWriter writer(dir / "no-folder" / "mic_audio.caf", {48000, 1});
        FAIL() << "created a file in a missing folder";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.code(), MediaError::Code::writeFailed) << error.what();
    }

    AudioFileWriter writer(dir / "mic_audio.caf", {48000, 1});
    const AudioBuffer stereo{std::vector<float>(200, 0.1f), 48000, 2, MediaTime::zero()};
    EXPECT_THROW(writer.append(stereo), MediaError) << "no silent conversion";
    const AudioBuffer otherRate{std::vector<float>(200, 0.1f), 44100, 1, MediaTime::zero()};
    EXPECT_THROW(writer.append(otherRate), MediaError);
    writer.finish();
    const float sample = 0.f;
    EXPECT_THROW(writer.append(&sample, 1), MediaError) << "after finish";
}
