#include "RecorderEngine/AudioMeterHelper.hpp"
#include "RecorderEngine/FallbackMicrophoneRecorder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using clipvane::AudioSampleData;
using clipvane::FallbackMicrophoneRecorder;
namespace AudioMeterHelper = clipvane::AudioMeterHelper;
using clipvane::platform::AudioBuffer;

TEST(MeterLevel, MapsFiftyFiveDecibelsOntoZeroToOne) {
    struct Case {
        float rms;
        float level;
    };
    const Case cases[] = {
        {1.0f, 1.0f},
        {2.0f, 1.0f},      // above full scale is clamped
        {0.00178f, 0.0f},  // −55 dBFS
        {0.0f, 0.0f},
        {0.000001f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {0.1f, float((20 * std::log10(0.1) + 55) / 55)},  // −20 dBFS
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(AudioMeterHelper::normalizedLevel(c.rms), c.level, 1e-3) << c.rms;
    }
}

TEST(MeterLevel, ReadsFloatAndSixteenBitBlocksAndNothingElse) {
    std::vector<float> square(1000);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? 1.0f : -1.0f;
    std::vector<float> silence(480, 0.0f);
    std::vector<std::int16_t> loudest(512, -32768);
    std::vector<double> doubles(256, 1.0);

    auto level = [](AudioSampleData::Layout layout, const void* bytes, std::ptrdiff_t count) {
        return AudioMeterHelper::sampleBufferLevel(AudioSampleData{layout, bytes, count});
    };
    using Layout = AudioSampleData::Layout;
    EXPECT_EQ(level(Layout::float32, square.data(), 4000), 1.0f);
    EXPECT_EQ(level(Layout::float32, silence.data(), 1920), 0.0f);
    EXPECT_EQ(level(Layout::signed16, loudest.data(), 1024), 1.0f);  // rms a little above 1
    EXPECT_EQ(level(Layout::unsupported, doubles.data(), 2048), std::nullopt);
    EXPECT_EQ(level(Layout::float32, nullptr, 16), std::nullopt);
    EXPECT_EQ(level(Layout::float32, square.data(), 0), std::nullopt);
    EXPECT_EQ(level(Layout::float32, square.data(), 3), 0.0f);  // not one whole sample
}

TEST(MeterLevel, VisitsAboutTwoHundredFiftySixSamplesSpreadOverTheBlock) {
    // 1,000 samples are read with stride 3: only indexes 0, 3, 6, … carry the signal, so a
    // meter that read every sample would see a third of the energy.
    std::vector<float> sparse(1000, 0.0f);
    for (std::size_t i = 0; i < sparse.size(); i += 3) sparse[i] = 0.5f;
    EXPECT_NEAR(*AudioMeterHelper::sampleBufferLevel(
                    AudioSampleData{AudioSampleData::Layout::float32, sparse.data(), 4000}),
                AudioMeterHelper::normalizedLevel(0.5f), 1e-6);
    // 200 samples are all read (stride 1).
    std::vector<float> everyOther(200, 0.0f);
    for (std::size_t i = 0; i < everyOther.size(); i += 2) everyOther[i] = 1.0f;
    EXPECT_NEAR(*AudioMeterHelper::sampleBufferLevel(
                    AudioSampleData{AudioSampleData::Layout::float32, everyOther.data(), 800}),
                AudioMeterHelper::normalizedLevel(std::sqrt(0.5f)), 1e-6);
}

TEST(MeterLevel, MicrophoneMeterReadsChannelZeroOnly) {
    AudioBuffer stereo;
    stereo.channelCount = 2;
    stereo.sampleRate = 48000;
    stereo.samples.resize(2048 * 2);
    for (std::size_t frame = 0; frame < 2048; ++frame) {
        stereo.samples[frame * 2] = frame % 2 ? 1.0f : -1.0f;
        stereo.samples[frame * 2 + 1] = 0.0f;
    }
    EXPECT_EQ(FallbackMicrophoneRecorder::channelZeroLevel(stereo), 1.0f);
    for (std::size_t frame = 0; frame < 2048; ++frame) {
        stereo.samples[frame * 2] = 0.0f;
        stereo.samples[frame * 2 + 1] = 1.0f;
    }
    EXPECT_EQ(FallbackMicrophoneRecorder::channelZeroLevel(stereo), 0.0f);
    // 2,048 frames are read with stride 16: a signal only on every 16th frame reads as full.
    AudioBuffer mono;
    mono.samples.assign(2048, 0.0f);
    for (std::size_t frame = 0; frame < 2048; frame += 16) mono.samples[frame] = 1.0f;
    EXPECT_EQ(FallbackMicrophoneRecorder::channelZeroLevel(mono), 1.0f);
    EXPECT_EQ(FallbackMicrophoneRecorder::channelZeroLevel(AudioBuffer{}), std::nullopt);
}
