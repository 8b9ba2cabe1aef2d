#include "AudioIntelligence/SilenceTrimDetector.hpp"
#include "Platform/Media/AudioFileReader.hpp"
#include "audiointelligence/AppOptions.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace clipvane;
using clipvane::testing::runProgram;
using clipvane::testing::TempDir;

namespace {

using aitest::appTrimOptions;

// A voice track made by FFmpeg from an expression of t (seconds), as the recorder stores it.
std::filesystem::path makeVoice(const TempDir& dir, const std::string& name,
                                const std::string& expression, int rate, double seconds) {
    const std::filesystem::path path = dir / name;
    EXPECT_EQ(runProgram("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                                    "aevalsrc=exprs=" + expression + ":s=" + std::to_string(rate) +
                                        ":d=" + std::to_string(seconds),
                                    "-c:a", "pcm_f32le", path.string()}),
              0);
    return path;
}

struct Cut {
    double start, end;
};

void expectCuts(const std::vector<TrimSegment>& trims, const std::vector<Cut>& expected) {
    ASSERT_EQ(trims.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(trims[i].sourceStart, expected[i].start, 1e-9) << i;
        EXPECT_NEAR(trims[i].sourceEnd, expected[i].end, 1e-9) << i;
        EXPECT_EQ(trims[i].reason, TrimReason::silence);
        EXPECT_TRUE(trims[i].isActive);
    }
}

ClickEvent click(double t, ClickPhase phase) {
    ClickEvent event;
    event.timestamp = t;
    event.phase = phase;
    return event;
}

KeystrokeEvent key(double t, bool shortcut) {
    KeystrokeEvent event;
    event.timestamp = t;
    event.isShortcut = shortcut;
    return event;
}

// One second of speech, five seconds of pause from 1.0 to 6.0, one second of speech, in 20 ms
// windows: with the breath padding the candidate cut is 1.12–5.88.
std::vector<double> speechPauseSpeech() {
    std::vector<double> levels(350, -120.0);
    for (int k = 0; k < 50; ++k) levels[static_cast<std::size_t>(k)] = -6;
    for (int k = 300; k < 350; ++k) levels[static_cast<std::size_t>(k)] = -6;
    return levels;
}

}  // namespace

TEST(SilenceTrimDetector, CutsAFileOfDigitalSilenceAlmostWhole) {
    TempDir dir;
    const auto file = makeVoice(dir, "mic_audio.caf", "0", 48000, 10);
    expectCuts(SilenceTrimDetector::detectSilences(file, std::nullopt, appTrimOptions, 0, 10),
               {{0.04, 9.96}});
}

TEST(SilenceTrimDetector, CutsOnlyPausesLongerThanTheMinimumAfterBreathingRoom) {
    // Tone, a 0.5 s pause at 1.0, tone, a 1.0 s pause at 2.5, tone.
    TempDir dir;
    const auto file = makeVoice(
        dir, "mic_audio.caf",
        "'if(between(t\\,1\\,1.4999)+between(t\\,2.5\\,3.4999)\\,0\\,0.5*sin(2*PI*440*t))'", 48000,
        4.5);
    // The 0.5 s pause leaves 0.26 s, below the minimum; the 1.0 s pause leaves 0.76 s.
    expectCuts(SilenceTrimDetector::detectSilences(file, std::nullopt, appTrimOptions, 0, 4.5),
               {{2.62, 3.38}});
}

TEST(SilenceTrimDetector, AveragesChannelsAndMeasuresAPartialLastWindow) {
    TempDir dir;
    // Left at 0.1 (−20 dBFS), right silent: the mean power of the two is −23 dBFS. At 44.1 kHz
    // a window is 882 frames, so 2 s are exactly 100 windows.
    const auto stereo = makeVoice(dir, "stereo.caf", "'0.1|0'", 44100, 2);
    platform::AudioFileReader reader(stereo);
    ASSERT_EQ(reader.channelCount(), 2);
    auto options = appTrimOptions;
    options.silenceThresholdDB = -22;
    expectCuts(SilenceTrimDetector::detectSilences(stereo, std::nullopt, options, 0, 2),
               {{0.04, 1.96}});
    options.silenceThresholdDB = -24;
    expectCuts(SilenceTrimDetector::detectSilences(stereo, std::nullopt, options, 0, 2), {});

    // One second of tone, then 1.01 s of silence at 48 kHz: 100 whole windows and one of 480
    // frames, which counts as a whole window, so the pause ends at 101 × 0.02 = 2.02 s.
    const auto partial =
        makeVoice(dir, "partial.caf", "'if(lt(t\\,1)\\,0.5*sin(2*PI*440*t)\\,0)'", 48000, 2.01);
    expectCuts(SilenceTrimDetector::detectSilences(partial, std::nullopt, appTrimOptions, 0, 3),
               {{1.12, 1.90}});
}

TEST(SilenceTrimDetector, SizesWindowsSafelyFromAnyOption) {
    struct Case {
        double seconds, rate;
        std::int64_t frames;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{0.02, 48000, 960}, Case{0.02, 44100, 882}, Case{0.001, 48000, 64},
                          Case{0.00135, 48000, 65}, Case{0, 48000, 64}, Case{-1, 48000, 64},
                          Case{nan, 48000, 64}, Case{-inf, 48000, 64},
                          Case{inf, 48000, 3600 * 48000}, Case{1e300, 48000, 3600 * 48000}}) {
        EXPECT_EQ(SilenceTrimDetector::windowFrameCount(c.seconds, c.rate), c.frames)
            << c.seconds << " s at " << c.rate;
    }

    // An undefined window length measures in the shortest windows instead of failing.
    TempDir dir;
    const auto file = makeVoice(dir, "mic_audio.caf", "0", 48000, 10);
    auto options = appTrimOptions;
    options.analysisWindowSeconds = nan;
    expectCuts(SilenceTrimDetector::detectSilences(file, std::nullopt, options, 0, 10),
               {{0.04, 9.96}});
    // An endless one is one window an hour long, running past the recording's end.
    options.analysisWindowSeconds = inf;
    expectCuts(SilenceTrimDetector::detectSilences(file, std::nullopt, options, 0, 10),
               {{0.04, 10}});
}

TEST(SilenceTrimDetector, KeepsClearOfClicksAndShortcuts) {
    const auto levels = speechPauseSpeech();
    struct Case {
        const char* name;
        std::optional<RecordedEventTrack> track;
        std::vector<Cut> cuts;
    };
    RecordedEventTrack clickDown;
    clickDown.clicks = {click(3.0, ClickPhase::down)};
    RecordedEventTrack clickUp;
    clickUp.clicks = {click(3.0, ClickPhase::up)};
    RecordedEventTrack typing;
    typing.keystrokes = {key(3.0, false)};
    RecordedEventTrack shortcuts;
    shortcuts.keystrokes = {key(3.5, true), key(3.0, true)};
    RecordedEventTrack nearStart;
    nearStart.clicks = {click(1.5, ClickPhase::down)};

    const std::vector<Case> cases = {
        {"no track", std::nullopt, {{1.12, 5.88}}},
        {"a click-down splits the cut", clickDown, {{1.12, 2.72}, {3.28, 5.88}}},
        {"a release protects nothing", clickUp, {{1.12, 5.88}}},
        {"plain typing protects nothing", typing, {{1.12, 5.88}}},
        {"two shortcuts make one zone", shortcuts, {{1.12, 2.72}, {3.78, 5.88}}},
        {"a short piece disappears", nearStart, {{1.78, 5.88}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectCuts(
            SilenceTrimDetector::silenceSegments(levels, c.track, appTrimOptions, 0.02, 0, 7),
            c.cuts);
    }
    auto unprotected = appTrimOptions;
    unprotected.interactionProtectionPadding = 0;
    expectCuts(SilenceTrimDetector::silenceSegments(levels, clickDown, unprotected, 0.02, 0, 7),
               {{1.12, 5.88}});
}

TEST(SilenceTrimDetector, FollowsTheLevelAndClockRules) {
    // A level equal to the threshold is speech.
    const std::vector<double> atThreshold(200, -38.0);
    expectCuts(
        SilenceTrimDetector::silenceSegments(atThreshold, std::nullopt, appTrimOptions, 0.02, 0, 4),
        {});
    // Silence from the first window: with an offset of 0.3 s the start-of-file rule no longer
    // applies, and the run start moves in by the breath padding.
    std::vector<double> leading(200, -6.0);
    std::fill(leading.begin(), leading.begin() + 100, -120.0);
    expectCuts(
        SilenceTrimDetector::silenceSegments(leading, std::nullopt, appTrimOptions, 0.02, 0, 5),
        {{0.04, 1.88}});
    expectCuts(
        SilenceTrimDetector::silenceSegments(leading, std::nullopt, appTrimOptions, 0.02, 0.3, 5),
        {{0.42, 2.18}});
    // Recordings of 0.2 s or less, no levels, or no window length: nothing.
    const std::vector<double> quiet(10, -120.0);
    expectCuts(
        SilenceTrimDetector::silenceSegments(quiet, std::nullopt, appTrimOptions, 0.02, 0, 0.2),
        {});
    expectCuts(SilenceTrimDetector::silenceSegments({}, std::nullopt, appTrimOptions, 0.02, 0, 5),
               {});
    expectCuts(SilenceTrimDetector::silenceSegments(quiet, std::nullopt, appTrimOptions, 0, 0, 5),
               {});
}

TEST(SilenceTrimDetector, PassesOnTheReadersError) {
    TempDir dir;
    EXPECT_THROW(SilenceTrimDetector::detectSilences(dir / "mic_audio.caf", std::nullopt,
                                                     appTrimOptions, 0, 10),
                 platform::AudioFileError);
}
