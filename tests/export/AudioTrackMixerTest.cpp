#include "ClipvaneModels/CoreL10n.hpp"
#include "Export/AudioTrackMixer.hpp"
#include "ExportFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace clipvane {
namespace {

using namespace exporttest;
using clipvane::testing::TempDir;

// A map with hand-placed kept ranges (the constructor never keeps a range shorter than 0.04 s).
TimelineTimeMap mapOf(std::vector<KeptTimeRange> ranges) {
    TimelineTimeMap map;
    map.keptRanges = std::move(ranges);
    map.outputDuration = map.keptRanges.back().outputEnd;
    map.sourceDuration = map.keptRanges.back().sourceEnd;
    return map;
}

float fadeWeight(std::int64_t n, std::int64_t fade) {
    return static_cast<float>(0.5 * (1 - std::cos(M_PI * static_cast<double>(n) / fade)));
}

class AudioTrackMixerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Constant 0.5 on both channels at the output rate: resampling leaves it exact.
        makeCaf(dir / "dc.caf", "0.5|0.5", 48000, 3);
    }
    std::vector<float> mix(const std::vector<AudioMixTrackInput>& inputs,
                           const TimelineTimeMap& map) {
        auto buffer = AudioTrackMixer::mixToBuffer(inputs, map);
        EXPECT_TRUE(buffer.has_value());
        return buffer ? buffer->interleavedSamples : std::vector<float>{};
    }

    TempDir dir;
    CoreL10n::LanguageOverrideScope english{std::string("en")};
};

TEST_F(AudioTrackMixerTest, StartOffsetOwesSilenceBeforeTheFirstSample) {
    const auto samples = mix({{dir / "dc.caf", 0.5, 1.0f}}, TimelineTimeMap({}, false, 2.0));
    ASSERT_EQ(samples.size(), 2u * 96000);
    for (std::size_t f = 0; f < 24000; f += 997) EXPECT_EQ(samples[2 * f], 0.0f) << f;
    EXPECT_EQ(samples[2 * 23999 + 1], 0.0f);
    EXPECT_EQ(samples[2 * 24000], 0.5f);
    EXPECT_EQ(samples[2 * 95999 + 1], 0.5f);
}

TEST_F(AudioTrackMixerTest, CutsFadeOverAtMost720FramesOrHalfTheRange) {
    // Three ranges: 1 s, 1000 frames, 0.5 s. The short middle one fades over 500 frames.
    const double shortRange = 1000.0 / 48000;
    const auto map = mapOf({{0, 1, 0, 1},
                            {1.5, 1.5 + shortRange, 1, 1 + shortRange},
                            {2.5, 3.0, 1 + shortRange, 1.5 + shortRange}});
    const auto samples = mix({{dir / "dc.caf", 0, 1.0f}}, map);
    ASSERT_EQ(samples.size(), 2u * (48000 + 1000 + 24000));
    const auto at = [&](std::int64_t frame) {
        return samples[static_cast<std::size_t>(2 * frame)];
    };
    EXPECT_EQ(at(0), 0.5f);                                   // the first range never fades in
    EXPECT_EQ(at(48000 - 721), 0.5f);                         // before its fade out
    EXPECT_EQ(at(48000 - 360), 0.5f * fadeWeight(359, 720));  // inside it
    EXPECT_EQ(at(47999), 0.0f);                               // its last frame
    EXPECT_EQ(at(48000), 0.0f);                               // the short range fades in
    EXPECT_EQ(at(48000 + 250), 0.5f * fadeWeight(250, 500));
    EXPECT_EQ(at(48000 + 500), 0.5f * fadeWeight(499, 500));  // and straight out again
    EXPECT_EQ(at(49000 + 720), 0.5f);                         // the last range after its fade
    EXPECT_EQ(at(49000 + 24000 - 1), 0.5f);                   // never fades out
}

TEST_F(AudioTrackMixerTest, SingleRangeHasNoFadeAndSlicesSeekIntoTheFile) {
    // A ramp that tells the file position: value = seconds / 10.
    makeCaf(dir / "ramp.caf", "t/10|t/10", 48000, 4);
    // Output starts at source 3.0 s; the track starts 0.5 s late, so its file is read from 2.5 s.
    const auto samples = mix({{dir / "ramp.caf", 0.5, 1.0f}}, mapOf({{3.0, 3.2, 0, 0.2}}));
    ASSERT_EQ(samples.size(), 2u * 9600);
    EXPECT_NEAR(samples[0], 0.25f, 1e-5);
    EXPECT_NEAR(samples[2 * 4800], 0.26f, 1e-5);
}

TEST_F(AudioTrackMixerTest, MonoAt44kHzReachesBothChannelsAtFullLevel) {
    makeCaf(dir / "mono.caf", "0.5", 44100, 1);
    const auto samples = mix({{dir / "mono.caf", 0, 1.0f}}, TimelineTimeMap({}, false, 1.0));
    ASSERT_EQ(samples.size(), 2u * 48000);
    for (std::size_t f = 1000; f < 47000; f += 1013) {
        EXPECT_NEAR(samples[2 * f], 0.5f, 1e-3) << f;
        EXPECT_NEAR(samples[2 * f + 1], 0.5f, 1e-3) << f;
    }
}

TEST_F(AudioTrackMixerTest, GainsAtOrBelowTheFloorGiveNoMixer) {
    const auto map = TimelineTimeMap({}, false, 1.0);
    const fs::path file = dir / "dc.caf";
    EXPECT_EQ(AudioTrackMixer::makeStreamingMixer({{file, 0, 0.0f}, {file, 0, 0.0f}}, map),
              nullptr);
    EXPECT_EQ(AudioTrackMixer::makeStreamingMixer({{file, 0, 0.0001f}}, map), nullptr);
    EXPECT_EQ(AudioTrackMixer::makeStreamingMixer(
                  {{file, 0, std::numeric_limits<float>::quiet_NaN()}}, map),
              nullptr);
    EXPECT_NE(AudioTrackMixer::makeStreamingMixer({{file, 0, 0.00011f}}, map), nullptr);
}

TEST_F(AudioTrackMixerTest, MissingFileFailsAndAnEmptyFileIsSkipped) {
    const auto map = TimelineTimeMap({}, false, 1.0);
    try {
        AudioTrackMixer::makeStreamingMixer({{dir / "mic_audio.caf", 0, 1.0f}}, map);
        ADD_FAILURE() << "no error";
    } catch (const AudioMixError& error) {
        EXPECT_EQ(error.code(), AudioMixError::Code::unreadableAudioTrack);
        EXPECT_EQ(std::string(error.what()),
                  "The audio track could not be read (mic_audio.caf): the file does not exist");
    }
    makeCaf(dir / "empty.caf", "0.5|0.5", 48000, 0);
    EXPECT_EQ(AudioTrackMixer::makeStreamingMixer({{dir / "empty.caf", 0, 1.0f}}, map), nullptr);
    EXPECT_NE(AudioTrackMixer::makeStreamingMixer(
                  {{dir / "empty.caf", 0, 1.0f}, {dir / "dc.caf", 0, 1.0f}}, map),
              nullptr);
}

TEST_F(AudioTrackMixerTest, ChunksCoverTheMixExactlyOnce) {
    auto mixer =
        AudioTrackMixer::makeStreamingMixer({{dir / "dc.caf", 0, 1.0f}}, mapOf({{0, 0.1, 0, 0.1}}));
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->totalOutputFrames(), 4800);
    EXPECT_EQ(mixer->nextChunk(0)->frameCount, 1);
    const auto format = AudioTrackMixer::makeAudioFormatDescription();
    std::int64_t next = 1;
    while (auto buffer = mixer->makeAudioSampleBuffer(4096, format)) {
        EXPECT_EQ(buffer->presentationTime, platform::MediaTime::make(next, 48000));
        next += buffer->frameCount();
    }
    EXPECT_EQ(next, 4800);
    EXPECT_TRUE(mixer->isFinished());
    EXPECT_FALSE(mixer->nextChunk(10).has_value());

    // An output of no length still mixes one frame.
    auto tiny =
        AudioTrackMixer::makeStreamingMixer({{dir / "dc.caf", 0, 1.0f}}, mapOf({{0, 0, 0, 0}}));
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(tiny->totalOutputFrames(), 1);
}

TEST_F(AudioTrackMixerTest, LimiterBendsOnlyAboveTheKnee) {
    EXPECT_EQ(AudioTrackMixer::softLimit(0.92f, 0.92f), 0.92f);
    EXPECT_NEAR(AudioTrackMixer::softLimit(1.0f, 0.92f), 0.9809f, 1e-4);
    EXPECT_EQ(AudioTrackMixer::softLimit(1.6f, 0.92f), 0.9999f);
    EXPECT_LT(static_cast<double>(0.9999f), 0.9999);
    EXPECT_EQ(AudioTrackMixer::softLimit(-1.0f, 0.92f), -AudioTrackMixer::softLimit(1.0f, 0.92f));
    EXPECT_EQ(AudioTrackMixer::softLimit(0.05f, 0.0f), 0.05f);  // the knee is at least 0.1

    // The mixer's own limiter: two tracks of 0.5 at gain 1 sum to 1.0.
    const auto samples = mix({{dir / "dc.caf", 0, 1.0f}, {dir / "dc.caf", 0, 1.0f}},
                             TimelineTimeMap({}, false, 1.0));
    EXPECT_EQ(samples[100], AudioTrackMixer::softLimit(1.0f, 0.92f));
}

}  // namespace
}  // namespace clipvane
