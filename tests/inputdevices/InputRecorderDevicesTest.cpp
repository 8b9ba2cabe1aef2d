#include "Platform/Media/MediaTime.hpp"
#include "RecorderEngine/InputEventRecorder.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/TempDir.hpp"
#include "support/Wait.hpp"
#include "support/inputdevice/FakeInputDevice.hpp"

#include <gtest/gtest.h>

#include <mutex>

using namespace clipvane;
using namespace clipvane::testing;
using platform::InputTapEvent;
namespace EventFlags = platform::EventFlags;

// The recorder in a Wayland session: clicks, wheel steps and keys from input devices, the
// pointer from the screen stream's cursor metadata, and the X server's twins of what X
// programs get.
namespace {

constexpr std::uint64_t ms = 1'000'000;

// A laptop's keyboard with its touchpad's buttons: one device, so its events arrive in order.
FakeInputDevice::Capabilities keyboardWithButtons() {
    auto capabilities = FakeInputDevice::keyboard();
    for (const unsigned int button : FakeInputDevice::mouse().keys) {
        capabilities.keys.push_back(button);
    }
    capabilities.relativeAxes = FakeInputDevice::mouse().relativeAxes;
    return capabilities;
}

class InputRecorderDevicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device = std::make_unique<FakeInputDevice>(folder / "event3", keyboardWithButtons());
    }

    // Starts on the devices alone: the X server's reports come through handleEvent.
    void start(bool plainTyping) {
        InputEventRecorder::Sources sources;
        sources.x11 = false;
        sources.inputDevices = true;
        sources.deviceDirectory = folder.path();
        recorder.setSources(sources);
        // The desktop sends the pointer as metadata; where it does not, the tests say so.
        recorder.setPointerSource(pointerSource);
        ASSERT_TRUE(recorder.start({0, 0, 1000, 500},
                                   InputEventRecorder::KeyTarget::anyApplication(), plainTyping,
                                   [this](const InputLiveCounts& counts) {
                                       const std::lock_guard lock(mutex);
                                       lastCounts = counts;
                                   }));
        ASSERT_TRUE(device->waitForReader(std::chrono::seconds(10)));
    }

    InputLiveCounts counts() {
        const std::lock_guard lock(mutex);
        return lastCounts;
    }
    // Waits until the recorder has taken `keys` key records: whatever the device sent before
    // them has been handled too.
    void waitForKeys(std::int64_t keys) {
        ASSERT_TRUE(
            waitUntil([&] { return counts().keystrokes >= keys; }, std::chrono::seconds(20)));
    }
    void send(std::vector<std::vector<input_event>> frames) {
        std::vector<input_event> records;
        for (const auto& frame : frames) records.insert(records.end(), frame.begin(), frame.end());
        device->write(records);
    }

    static InputTapEvent xButton(bool down, std::uint64_t at, double x, double y) {
        InputTapEvent event;
        event.kind = down ? InputTapEvent::Kind::buttonDown : InputTapEvent::Kind::buttonUp;
        event.timestampNs = at;
        event.x = x;
        event.y = y;
        event.button = 1;
        event.clickState = 1;
        return event;
    }

    // The reader's keymap is the one XKB is told through the environment: a US one here.
    EnvironmentOverride layout{"XKB_DEFAULT_LAYOUT", std::string("us")};
    TempDir folder;
    InputEventRecorder::PointerSource pointerSource = InputEventRecorder::PointerSource::stream;
    std::unique_ptr<FakeInputDevice> device;
    InputEventRecorder recorder;
    std::mutex mutex;
    InputLiveCounts lastCounts;
    // Times a little ahead of the host clock: a click that waits for the X server's twin waits
    // from its own time, and a loaded machine must not make it give up first.
    const std::uint64_t t =
        static_cast<std::uint64_t>(platform::hostClockNanoseconds()) + 2'000 * ms;
    const platform::MediaTime origin =
        platform::MediaTime::make(static_cast<std::int64_t>(t), 1'000'000'000);
};

}  // namespace

TEST_F(InputRecorderDevicesTest, ClicksTakeTheCursorMetadatasPositionAndItDrawsThePath) {
    start(false);
    // The metadata that came before: the pointer has not moved since.
    recorder.recordPointerPosition(t, {250, 125});
    for (int i = 1; i <= 10; ++i) {  // every 4 ms: thinned to 8 ms
        recorder.recordPointerPosition(t + static_cast<std::uint64_t>(i) * 4 * ms,
                                       {250.0 + i, 125.0});
    }
    send({keyFrame(t + 50 * ms, BTN_LEFT, 1), keyFrame(t + 90 * ms, BTN_LEFT, 0),
          keyFrame(t + 200 * ms, BTN_LEFT, 1), keyFrame(t + 260 * ms, BTN_LEFT, 0),
          keyFrame(t + 300 * ms, KEY_LEFTCTRL, 1), keyFrame(t + 310 * ms, KEY_C, 1),
          keyFrame(t + 320 * ms, KEY_C, 0), keyFrame(t + 330 * ms, KEY_LEFTCTRL, 0),
          // Plain typing is off: this one is not kept.
          keyFrame(t + 340 * ms, KEY_A, 1), keyFrame(t + 350 * ms, KEY_A, 0),
          keyFrame(t + 360 * ms, KEY_ENTER, 1)});
    waitForKeys(2);
    EXPECT_EQ(counts().clicks, 2);
    const RecordedEventTrack track = recorder.stopAndBuildTrack(origin);
    EXPECT_EQ(recorder.inputLimitation(), std::nullopt);

    ASSERT_EQ(track.clicks.size(), 4u);
    for (const ClickEvent& click : track.clicks) {
        EXPECT_EQ(click.position, (NormalizedPoint{0.26, 0.25}));
    }
    EXPECT_NEAR(track.clicks[0].timestamp, 0.05, 1e-6);
    EXPECT_EQ(track.clicks[2].clickCount, 2);
    ASSERT_EQ(track.keystrokes.size(), 2u);
    EXPECT_EQ(track.keystrokes[0].displayLabel, "Ctrl+C");
    EXPECT_TRUE(track.keystrokes[0].isShortcut);
    EXPECT_EQ(track.keystrokes[1].keyCode, 36);

    // The path: 0, 8, 16, 24, 32, 40 ms from the metadata, and one at each click.
    std::vector<double> moves;
    for (const PointerSample& sample : track.pointerSamples) {
        if (sample.timestamp < 0.045) moves.push_back(std::round(sample.timestamp * 1000));
    }
    EXPECT_EQ(moves, (std::vector<double>{0, 8, 16, 24, 32, 40}));
    EXPECT_EQ(track.pointerSamples.size(), moves.size() + 4);
}

TEST_F(InputRecorderDevicesTest, WithoutAPositionKeysAreKeptAndClicksAreNotInvented) {
    // The desktop draws the pointer into the picture and says nothing of where it is.
    pointerSource = InputEventRecorder::PointerSource::none;
    start(true);
    recorder.recordPointerPosition(t, {10, 10});  // not the stream's to say
    send({keyFrame(t, BTN_LEFT, 1),
          keyFrame(t + 40 * ms, BTN_LEFT, 0),
          {inputRecord(t + 60 * ms, EV_REL, REL_X, 40),
           inputRecord(t + 60 * ms, EV_SYN, SYN_REPORT, 0)},
          {inputRecord(t + 80 * ms, EV_REL, REL_WHEEL, -1),
           inputRecord(t + 80 * ms, EV_SYN, SYN_REPORT, 0)},
          keyFrame(t + 100 * ms, KEY_H, 1),
          keyFrame(t + 110 * ms, KEY_H, 0),
          keyFrame(t + 120 * ms, KEY_I, 1)});
    waitForKeys(2);
    const RecordedEventTrack track = recorder.stopAndBuildTrack(origin);
    EXPECT_TRUE(track.clicks.empty());
    EXPECT_TRUE(track.scrolls.empty());
    EXPECT_TRUE(track.pointerSamples.empty());
    ASSERT_EQ(track.keystrokes.size(), 2u);
    EXPECT_EQ(track.keystrokes[0].characters + track.keystrokes[1].characters, "hi");
    EXPECT_EQ(recorder.inputLimitation(), RecordedInputLimitation::noPointerPositions);
}

TEST_F(InputRecorderDevicesTest, AClickThatTheXServerAlsoSawIsRecordedOnceAtItsPosition) {
    start(true);
    // An X program got the first click: the X server reports it a little after the device,
    // with the pointer's place. The device's click waits for it and takes it.
    send({keyFrame(t, BTN_LEFT, 1), keyFrame(t + 40 * ms, BTN_LEFT, 0),
          keyFrame(t + 45 * ms, KEY_ESC, 1)});
    waitForKeys(1);
    recorder.handleEvent(xButton(true, t + 6 * ms, 100, 50));
    recorder.handleEvent(xButton(false, t + 46 * ms, 100, 50));
    // The X server's report comes first this time: the device's twin adds nothing.
    recorder.handleEvent(xButton(true, t + 500 * ms, 300, 100));
    recorder.handleEvent(xButton(false, t + 540 * ms, 300, 100));
    send({keyFrame(t + 498 * ms, BTN_LEFT, 1), keyFrame(t + 538 * ms, BTN_LEFT, 0),
          keyFrame(t + 545 * ms, KEY_ESC, 0), keyFrame(t + 550 * ms, KEY_TAB, 1)});
    waitForKeys(2);
    // A key that both saw is one key.
    InputTapEvent tab;
    tab.kind = InputTapEvent::Kind::keyDown;
    tab.timestampNs = t + 552 * ms;
    tab.keyCode = 48;
    tab.characters = "\t";
    tab.hardwareKeyCode = KEY_TAB + 8;
    recorder.handleEvent(tab);
    // The X server's keymap may name a key otherwise than the devices' (a German layout swaps Y
    // and Z): the key is still the same one.
    send({keyFrame(t + 600 * ms, KEY_Y, 1)});
    waitForKeys(3);
    InputTapEvent z = tab;
    z.timestampNs = t + 603 * ms;
    z.keyCode = 6;
    z.characters = "z";
    z.hardwareKeyCode = KEY_Y + 8;
    recorder.handleEvent(z);

    const RecordedEventTrack track = recorder.stopAndBuildTrack(origin);
    ASSERT_EQ(track.clicks.size(), 4u);
    EXPECT_EQ(track.clicks[0].position, (NormalizedPoint{0.1, 0.1}));
    EXPECT_NEAR(track.clicks[0].timestamp, 0.0, 1e-6);  // the kernel's time
    EXPECT_EQ(track.clicks[1].phase, ClickPhase::up);
    EXPECT_EQ(track.clicks[2].position, (NormalizedPoint{0.3, 0.2}));
    EXPECT_EQ(track.clickDownCount(), 2);
    EXPECT_EQ(track.keystrokes.size(), 3u);
    EXPECT_EQ(recorder.inputLimitation(), std::nullopt);
}

// A window's stream tells the pointer's place only while it is over the window. Once the X
// server has seen the pointer move on well after the metadata's last word, the pointer is on an
// X11 window (the recording bar's Stop): the click is where the X server says, outside the
// recorded window, not at the last place inside it. While both follow the pointer (an X11
// window recorded through the portal), the metadata's place stands.
TEST_F(InputRecorderDevicesTest, AClickOnAnX11WindowTheStreamDoesNotShowIsWhereTheXServerSaysItIs) {
    start(false);
    InputTapEvent moved;
    moved.kind = InputTapEvent::Kind::pointerMoved;
    recorder.recordPointerPosition(t, {300, 200});
    recorder.recordPointerPosition(t + 40 * ms, {320, 200});
    moved.timestampNs = t + 200 * ms;
    moved.x = 700;
    moved.y = 900;
    recorder.handleEvent(moved);
    send({keyFrame(t + 298 * ms, BTN_LEFT, 1), keyFrame(t + 338 * ms, BTN_LEFT, 0),
          keyFrame(t + 345 * ms, KEY_ESC, 1)});
    waitForKeys(1);
    recorder.handleEvent(xButton(true, t + 300 * ms, 700, 900));
    recorder.handleEvent(xButton(false, t + 340 * ms, 700, 900));

    recorder.recordPointerPosition(t + 600 * ms, {400, 100});
    moved.timestampNs = t + 620 * ms;
    moved.x = 1400;
    moved.y = 300;
    recorder.handleEvent(moved);
    recorder.handleEvent(xButton(true, t + 640 * ms, 1400, 300));
    recorder.handleEvent(xButton(false, t + 680 * ms, 1400, 300));
    send({keyFrame(t + 638 * ms, BTN_LEFT, 1), keyFrame(t + 678 * ms, BTN_LEFT, 0),
          keyFrame(t + 700 * ms, KEY_TAB, 1)});
    waitForKeys(2);

    const RecordedEventTrack track = recorder.stopAndBuildTrack(origin);
    ASSERT_EQ(track.clicks.size(), 4u);
    // Below the window, on its edge as every place outside it.
    EXPECT_EQ(track.clicks[0].position, (NormalizedPoint{0.7, 1.0}));
    EXPECT_NEAR(track.clicks[0].timestamp, 0.298, 1e-6);  // the kernel's time
    EXPECT_EQ(track.clicks[2].position, (NormalizedPoint{0.4, 0.2}));
    EXPECT_EQ(track.clickDownCount(), 2);
    EXPECT_EQ(recorder.inputLimitation(), std::nullopt);
}

TEST_F(InputRecorderDevicesTest, ADeviceThatGoesAwayLeavesTheRecordingGoing) {
    FakeInputDevice mouse(folder / "event4", FakeInputDevice::mouse());
    start(false);
    ASSERT_TRUE(mouse.waitForReader(std::chrono::seconds(10)));
    recorder.recordPointerPosition(t, {500, 250});
    mouse.write(keyFrame(t + 10 * ms, BTN_RIGHT, 1));
    ASSERT_TRUE(waitUntil([&] { return counts().clicks >= 1; }, std::chrono::seconds(20)));
    mouse.unplug();
    send({keyFrame(t + 30 * ms, KEY_F5, 1)});
    waitForKeys(1);
    EXPECT_TRUE(recorder.isRunning());
    const RecordedEventTrack track = recorder.stopAndBuildTrack(origin);
    ASSERT_EQ(track.clicks.size(), 1u);
    EXPECT_EQ(track.clicks[0].button, MouseButton::right);
    EXPECT_EQ(track.keystrokes.size(), 1u);
}

TEST(InputRecorderNoDevicesTest, WithoutAccessToTheDevicesTheRecordingSaysSo) {
    TempDir folder;  // nothing this user may read
    InputEventRecorder recorder;
    InputEventRecorder::Sources sources;
    sources.x11 = false;
    sources.inputDevices = true;
    sources.deviceDirectory = folder.path();
    recorder.setSources(sources);
    EXPECT_FALSE(recorder.start({0, 0, 100, 100}, InputEventRecorder::KeyTarget::anyApplication(),
                                false, nullptr));
    recorder.stop();
    EXPECT_EQ(recorder.inputLimitation(), RecordedInputLimitation::noInputDeviceAccess);
}
