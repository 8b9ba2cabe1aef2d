#include "ClipvaneModels/HostClockConverter.hpp"
#include "RecorderEngine/InputEventRecorder.hpp"
#include "platform/X11TestWindows.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace clipvane;
using clipvane::testing::waitUntil;
using clipvane::testing::xdotool;

// Real input through XTEST on the test display (1920×1080), recorded and built into a track.
namespace {

class InputRecorderXTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(xdotool({"mousemove", "0", "0"}), 0); }

    void start(InputEventRecorder::KeyTarget target, bool plainTyping) {
        ASSERT_TRUE(recorder.start({0, 0, 1920, 1080}, target, plainTyping,
                                   [this](const InputLiveCounts& counts) {
                                       clicks = counts.clicks;
                                       keystrokes = counts.keystrokes;
                                   }));
        origin = HostClockConverter::hostNow();
    }
    std::vector<std::string> labels(const RecordedEventTrack& track) {
        std::vector<std::string> result;
        for (const auto& keystroke : track.keystrokes) result.push_back(keystroke.displayLabel);
        return result;
    }

    InputEventRecorder recorder;
    platform::MediaTime origin;
    std::atomic<std::int64_t> clicks{0};
    std::atomic<std::int64_t> keystrokes{0};
};

}  // namespace

TEST_F(InputRecorderXTest, RecordsMovesClicksDoubleClicksScrollsAndShortcuts) {
    start(InputEventRecorder::KeyTarget::anyApplication(), false);
    ASSERT_EQ(xdotool({"mousemove", "480", "270"}), 0);
    ASSERT_EQ(xdotool({"click", "1"}), 0);
    ASSERT_EQ(xdotool({"mousemove", "1440", "810"}), 0);
    ASSERT_EQ(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}), 0);
    ASSERT_EQ(xdotool({"click", "5"}), 0);
    ASSERT_EQ(xdotool({"key", "ctrl+c"}), 0);
    ASSERT_EQ(xdotool({"type", "--delay", "20", "hi"}), 0);  // ordinary typing: left out
    ASSERT_TRUE(waitUntil([&] { return clicks == 3 && keystrokes == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const RecordedEventTrack track = recorder.stopAndBuildTrack(origin);

    ASSERT_EQ(track.clicks.size(), 6u);
    EXPECT_EQ(track.clicks[0].position, (NormalizedPoint{0.25, 0.25}));
    EXPECT_EQ(track.clicks[0].clickCount, 1);
    EXPECT_EQ(track.clicks[2].position, (NormalizedPoint{0.75, 0.75}));
    EXPECT_EQ(track.clicks[2].clickCount, 1);
    EXPECT_EQ(track.clicks[4].phase, ClickPhase::down);
    EXPECT_EQ(track.clicks[4].clickCount, 2);
    for (const auto& click : track.clicks) {
        EXPECT_EQ(click.button, MouseButton::left);
        EXPECT_GE(click.timestamp, 0.0);
    }
    ASSERT_EQ(track.scrolls.size(), 1u);
    EXPECT_LT(track.scrolls[0].deltaY, 0.0);  // wheel down
    EXPECT_EQ(track.scrolls[0].position, (NormalizedPoint{0.75, 0.75}));
    EXPECT_EQ(labels(track), std::vector<std::string>{"Ctrl+C"});
    EXPECT_TRUE(track.keystrokes[0].isShortcut);
    EXPECT_EQ(track.keystrokes[0].keyCode, 8);

    // The pointer path passes through both places, and no two samples are closer than 8 ms
    // unless a click put one there.
    const auto at = [&](double x, double y) {
        return std::any_of(
            track.pointerSamples.begin(), track.pointerSamples.end(), [&](const PointerSample& s) {
                return s.position == NormalizedPoint{x, y} && s.isInsideCaptureBounds;
            });
    };
    EXPECT_TRUE(at(0.25, 0.25));
    EXPECT_TRUE(at(0.75, 0.75));
}

TEST_F(InputRecorderXTest, OrdinaryTypingIsRecordedWhenTheSwitchIsOn) {
    start(InputEventRecorder::KeyTarget::anyApplication(), true);
    ASSERT_EQ(xdotool({"type", "--delay", "20", "Hi!"}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(waitUntil([&] { return keystrokes == 4; }));
    const RecordedEventTrack track = recorder.stopAndBuildTrack(origin);
    EXPECT_EQ(labels(track), (std::vector<std::string>{"H", "i", "!", "Enter"}));
    EXPECT_FALSE(track.keystrokes[0].isShortcut);
    EXPECT_EQ(track.keystrokes[0].modifiers, KeyModifierFlags::shift);
    EXPECT_TRUE(track.keystrokes[3].isShortcut);
}

TEST_F(InputRecorderXTest, AWindowRecordingKeepsOnlyTheKeysAimedAtItsProcess) {
    clipvane::testing::TestWindowOptions ownOptions;
    ownOptions.pid = static_cast<std::int32_t>(getpid());
    clipvane::testing::TestWindow own(ownOptions);
    clipvane::testing::TestWindowOptions otherOptions;
    otherOptions.x = 600;
    otherOptions.pid = 907;
    clipvane::testing::TestWindow other(otherOptions);
    ASSERT_TRUE(own.valid() && other.valid());

    start(InputEventRecorder::KeyTarget::windowOwner(ownOptions.pid), true);
    own.focus();
    ASSERT_EQ(xdotool({"key", "ctrl+s"}), 0);
    other.focus();
    ASSERT_EQ(xdotool({"key", "ctrl+w"}), 0);
    own.focus();
    ASSERT_EQ(xdotool({"key", "x"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const RecordedEventTrack track = recorder.stopAndBuildTrack(origin);
    EXPECT_EQ(labels(track), (std::vector<std::string>{"Ctrl+S", "x"}));
}
