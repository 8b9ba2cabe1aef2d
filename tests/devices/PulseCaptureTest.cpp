#include "Platform/Audio/PulseCapture.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "support/SilentSoundServer.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using clipvane::platform::AudioBuffer;
using clipvane::platform::hostClockNanoseconds;
using clipvane::platform::PulseCapture;
using clipvane::platform::PulseCaptureError;
using clipvane::testing::runProgram;
using clipvane::testing::TempDir;

namespace {

std::string testSink() {
    const char* sink = std::getenv("CLIPVANE_TEST_SINK");
    return sink ? sink : "clipvane_test_sink";
}

struct Collected {
    std::mutex mutex;
    std::vector<AudioBuffer> buffers;
    std::vector<std::int64_t> handledAtNs;
    bool afterStop = false;
};

double peakOf(const std::vector<AudioBuffer>& buffers) {
    double peak = 0;
    for (const auto& buffer : buffers) {
        for (float sample : buffer.samples) peak = std::max(peak, std::fabs(double(sample)));
    }
    return peak;
}

// Plays a 440 Hz tone of the given length into a sink, through a file made with sox.
void playTone(const TempDir& dir, const std::string& sink, double seconds) {
    const std::string wav = (dir / "tone.wav").string();
    ASSERT_EQ(runProgram("sox", {"-n", "-r", "48000", "-c", "2", wav, "synth",
                                 std::to_string(seconds), "sine", "440", "vol", "0.5"}),
              0);
    ASSERT_EQ(runProgram("paplay", {"--device=" + sink, wav}), 0);
}

}  // namespace

TEST(PulseCapture, RecordsWhatTheDefaultSinkPlaysWithTimesOnTheHostClock) {
    TempDir dir;
    Collected collected;
    PulseCapture::Options options;
    options.monitorOfDefaultSink = true;
    options.channelCount = 2;
    options.sampleRate = 48000;
    const std::int64_t before = hostClockNanoseconds();
    PulseCapture capture(options, [&](AudioBuffer&& buffer) {
        std::lock_guard lock(collected.mutex);
        collected.handledAtNs.push_back(hostClockNanoseconds());
        collected.buffers.push_back(std::move(buffer));
    });
    EXPECT_EQ(capture.sourceName(), testSink() + ".monitor");
    playTone(dir, testSink(), 0.5);
    capture.stop();

    std::lock_guard lock(collected.mutex);
    ASSERT_FALSE(collected.buffers.empty());
    EXPECT_GT(peakOf(collected.buffers), 0.3);
    std::int64_t previousEnd = 0;
    for (std::size_t i = 0; i < collected.buffers.size(); ++i) {
        const AudioBuffer& buffer = collected.buffers[i];
        EXPECT_EQ(buffer.channelCount, 2);
        EXPECT_EQ(buffer.sampleRate, 48000);
        // A block's first frame was captured before the block was handed over, by at least
        // the block's own length. Blocks are laid end to end from one anchor reading, which
        // may itself have been taken late on a busy machine; the capture lets a stamp stray up
        // to 30 ms from the reading before it re-anchors.
        const auto lengthNs = static_cast<std::int64_t>(buffer.durationSeconds() * 1e9);
        EXPECT_LE(buffer.presentationTime.value + lengthNs, collected.handledAtNs[i] + 30'000'000);
        EXPECT_GT(buffer.presentationTime.value, before - 1'000'000'000);
        if (i > 0) {
            // Consecutive blocks follow each other on the clock without overlapping.
            EXPECT_GE(buffer.presentationTime.value, previousEnd - 1'000'000) << "block " << i;
        }
        previousEnd = buffer.presentationTime.value + lengthNs;
    }
}

TEST(PulseCapture, KeepsTheSourcesOwnFormatWhenAskedForNone) {
    PulseCapture::Options options;
    options.sourceName = testSink() + ".monitor";
    PulseCapture capture(options, [](AudioBuffer&&) {});
    EXPECT_EQ(capture.sourceName(), testSink() + ".monitor");
    EXPECT_EQ(capture.sampleRate(), 48000);
    EXPECT_EQ(capture.channelCount(), 2);
}

TEST(PulseCapture, NoHandlerRunsAfterStop) {
    Collected collected;
    PulseCapture::Options options;
    options.sourceName = testSink() + ".monitor";
    bool stopped = false;
    bool lateCall = false;
    {
        PulseCapture capture(options, [&](AudioBuffer&&) {
            std::lock_guard lock(collected.mutex);
            if (stopped) lateCall = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        capture.stop();
        std::lock_guard lock(collected.mutex);
        stopped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(collected.mutex);
    EXPECT_FALSE(lateCall);
}

TEST(PulseCapture, AMissingSourceIsAClearError) {
    PulseCapture::Options options;
    options.sourceName = "clipvane_no_such_source";
    try {
        PulseCapture capture(options, [](AudioBuffer&&) {});
        FAIL() << "a missing source must not record";
    } catch (const PulseCaptureError& error) {
        EXPECT_EQ(error.code(), PulseCaptureError::Code::sourceNotFound);
        EXPECT_NE(std::string(error.what()).find("clipvane_no_such_source"), std::string::npos);
    }
}

TEST(PulseCapture, AServerThatDoesNotAnswerIsAClearError) {
    const char* saved = std::getenv("PULSE_SERVER");
    const std::string previous = saved ? saved : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/clipvane-pulse.sock", 1);
    PulseCapture::Options options;
    options.monitorOfDefaultSink = true;
    try {
        PulseCapture capture(options, [](AudioBuffer&&) {});
        ADD_FAILURE() << "no server, no recording";
    } catch (const PulseCaptureError& error) {
        EXPECT_EQ(error.code(), PulseCaptureError::Code::serverUnavailable);
    }
    if (saved) {
        setenv("PULSE_SERVER", previous.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

// A server that takes the connection and never answers (a hung PulseAudio) ends the start
// within the answer limit, with an error that says so, instead of the library's half minute.
// The capture's own thread is gone when the error comes: the server sees the connection close.
TEST(PulseCapture, AServerThatTakesTheConnectionButNeverAnswersEndsWithinTheLimit) {
    clipvane::testing::SilentSoundServer silent;
    for (const bool monitor : {true, false}) {
        SCOPED_TRACE(monitor ? "system audio" : "microphone");
        PulseCapture::Options options;
        options.monitorOfDefaultSink = monitor;
        options.answerLimit = std::chrono::milliseconds(500);
        const auto began = std::chrono::steady_clock::now();
        try {
            PulseCapture capture(options, [](AudioBuffer&&) {});
            ADD_FAILURE() << "a silent server cannot be recorded";
        } catch (const PulseCaptureError& error) {
            EXPECT_EQ(error.code(), PulseCaptureError::Code::serverUnavailable);
            EXPECT_EQ(std::string(error.what()), "The sound server is not available: Timeout");
        }
        const auto took = std::chrono::steady_clock::now() - began;
        // It waited for the server's answer, and it did end: far short of the half minute
        // the library would wait, even on a busy machine.
        EXPECT_GE(took, std::chrono::milliseconds(500));
        EXPECT_LT(took, std::chrono::seconds(15));
    }
    EXPECT_EQ(silent.connections(), 2);
    EXPECT_EQ(silent.abandonedConnections(), 2);
}
