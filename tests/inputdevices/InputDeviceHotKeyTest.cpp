#include "Platform/Evdev/InputDeviceHotKey.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/TempDir.hpp"
#include "support/Wait.hpp"
#include "support/inputdevice/FakeInputDevice.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <vector>

using namespace clipvane;
using namespace clipvane::testing;
using platform::InputDeviceHotKey;

// Ctrl+Shift+2 read from the kernel's keyboards (stand-ins here), as it is in a Wayland session
// where the X server sees keys only while an X11 window has the focus.
namespace {

constexpr std::uint64_t ms = 1'000'000;

class Presses {
  public:
    void add(std::uint64_t time) {
        const std::lock_guard lock(mutex_);
        times_.push_back(time);
    }
    std::vector<std::uint64_t> times() const {
        const std::lock_guard lock(mutex_);
        return times_;
    }
    bool waitFor(std::size_t count) const {
        return waitUntil([&] { return times().size() >= count; }, std::chrono::seconds(20));
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> times_;
};

std::uint64_t now() {
    return static_cast<std::uint64_t>(platform::hostClockNanoseconds());
}

// The modifiers go down in order, the key goes down and up, the modifiers come up.
std::vector<input_event> chord(std::uint64_t t, const std::vector<unsigned int>& held,
                               unsigned int key) {
    std::vector<input_event> records;
    const auto add = [&](const std::vector<input_event>& frame) {
        records.insert(records.end(), frame.begin(), frame.end());
    };
    std::uint64_t at = t;
    for (const unsigned int modifier : held) add(keyFrame(at += ms, modifier, 1));
    add(keyFrame(at += ms, key, 1));
    add(keyFrame(at += ms, key, 0));
    for (const unsigned int modifier : held) add(keyFrame(at += ms, modifier, 0));
    return records;
}

struct ChordCase {
    const char* name;
    std::vector<unsigned int> held;
    unsigned int key;
    bool isTheHotKey;
    const char* layout = "us";
};

void PrintTo(const ChordCase& c, std::ostream* out) {
    *out << c.name;
}

class InputDeviceHotKeyChordTest : public ::testing::TestWithParam<ChordCase> {};

// Each chord is followed by Ctrl+Shift+2: once that press is in, everything before it on the
// device was read too.
TEST_P(InputDeviceHotKeyChordTest, OnlyCtrlShiftAndTheKeyThatTypes2Count) {
    const ChordCase& c = GetParam();
    EnvironmentOverride layout{"XKB_DEFAULT_LAYOUT", std::string(c.layout)};
    EnvironmentOverride variant{"XKB_DEFAULT_VARIANT", std::nullopt};
    TempDir folder;
    FakeInputDevice keyboard(folder / "event0", FakeInputDevice::keyboard());
    Presses presses;
    InputDeviceHotKey hotKey([&](std::uint64_t time) { presses.add(time); }, folder.path());
    ASSERT_TRUE(hotKey.start());
    ASSERT_TRUE(keyboard.waitForReader(std::chrono::seconds(10)));

    const std::uint64_t t = now();
    std::vector<input_event> records = chord(t, c.held, c.key);
    const std::uint64_t sentinel = t + 100 * ms;
    const auto last = chord(sentinel, {KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_2);
    records.insert(records.end(), last.begin(), last.end());
    keyboard.write(records);

    const std::size_t expected = c.isTheHotKey ? 2 : 1;
    ASSERT_TRUE(presses.waitFor(expected));
    const auto times = presses.times();
    ASSERT_EQ(times.size(), expected);
    // The kernel's time of the key's press, in microseconds as the kernel stamps it.
    EXPECT_EQ(times.back(), (sentinel + 3 * ms) / 1000 * 1000);
    if (c.isTheHotKey) {
        EXPECT_EQ(times.front(), (t + (c.held.size() + 1) * ms) / 1000 * 1000);
    }
    EXPECT_EQ(hotKey.pressCount(), static_cast<int>(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Chords, InputDeviceHotKeyChordTest,
    ::testing::Values(
        ChordCase{"CtrlShift2", {KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_2, true},
        ChordCase{"ShiftCtrl2WithTheRightHand", {KEY_RIGHTSHIFT, KEY_RIGHTCTRL}, KEY_2, true},
        // On a French keyboard 2 is the shifted level of its key.
        ChordCase{"CtrlShift2OnAFrenchKeyboard", {KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_2, true, "fr"},
        ChordCase{"Ctrl2", {KEY_LEFTCTRL}, KEY_2, false},
        ChordCase{"Shift2", {KEY_LEFTSHIFT}, KEY_2, false}, ChordCase{"Plain2", {}, KEY_2, false},
        ChordCase{"CtrlAltShift2", {KEY_LEFTCTRL, KEY_LEFTALT, KEY_LEFTSHIFT}, KEY_2, false},
        ChordCase{"SuperCtrlShift2", {KEY_LEFTMETA, KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_2, false},
        ChordCase{"CtrlShift3", {KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_3, false},
        // The keypad's 2 is another keysym (KP_2).
        ChordCase{"CtrlShiftKeypad2", {KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_KP2, false}),
    [](const ::testing::TestParamInfo<ChordCase>& param) { return param.param.name; });

class InputDeviceHotKeyTest : public ::testing::Test {
  protected:
    EnvironmentOverride layout{"XKB_DEFAULT_LAYOUT", std::string("us")};
    EnvironmentOverride variant{"XKB_DEFAULT_VARIANT", std::nullopt};
    TempDir folder;
    Presses presses;
};

TEST_F(InputDeviceHotKeyTest, AHeldCombinationCountsOnceAndAgainAfterItsRelease) {
    FakeInputDevice keyboard(folder / "event0", FakeInputDevice::keyboard());
    InputDeviceHotKey hotKey([&](std::uint64_t time) { presses.add(time); }, folder.path());
    ASSERT_TRUE(hotKey.start());
    ASSERT_TRUE(keyboard.waitForReader(std::chrono::seconds(10)));
    const std::uint64_t t = now();
    std::vector<input_event> records;
    const auto add = [&](const std::vector<input_event>& frame) {
        records.insert(records.end(), frame.begin(), frame.end());
    };
    add(keyFrame(t, KEY_LEFTCTRL, 1));
    add(keyFrame(t + ms, KEY_LEFTSHIFT, 1));
    add(keyFrame(t + 2 * ms, KEY_2, 1));
    // The kernel's auto-repeat of the held key.
    for (int i = 0; i < 10; ++i) add(keyFrame(t + (600 + 33 * i) * ms, KEY_2, 2));
    add(keyFrame(t + 1000 * ms, KEY_2, 0));
    add(keyFrame(t + 1200 * ms, KEY_2, 1));  // the modifiers still held
    add(keyFrame(t + 1250 * ms, KEY_2, 0));
    keyboard.write(records);
    ASSERT_TRUE(presses.waitFor(2));
    EXPECT_EQ(presses.times(), (std::vector<std::uint64_t>{(t + 2 * ms) / 1000 * 1000,
                                                           (t + 1200 * ms) / 1000 * 1000}));
}

// The modifiers may be held on one keyboard and the 2 pressed on another (a laptop's keyboard
// and a keypad beside it): what is held counts on every keyboard, from the moment a keyboard is
// opened.
TEST_F(InputDeviceHotKeyTest, ModifiersHeldOnAnotherKeyboardCount) {
    FakeInputDevice holding(folder / "event0", FakeInputDevice::keyboard());
    holding.setKeyHeld(KEY_LEFTCTRL, true);
    holding.setKeyHeld(KEY_RIGHTSHIFT, true);
    FakeInputDevice pressing(folder / "event1", FakeInputDevice::keyboard());
    InputDeviceHotKey hotKey([&](std::uint64_t time) { presses.add(time); }, folder.path());
    ASSERT_TRUE(hotKey.start());
    ASSERT_TRUE(holding.waitForReader(std::chrono::seconds(10)));
    ASSERT_TRUE(pressing.waitForReader(std::chrono::seconds(10)));
    const std::uint64_t t = now();
    pressing.write(chord(t, {}, KEY_2));
    ASSERT_TRUE(presses.waitFor(1));
    EXPECT_EQ(presses.times().front(), (t + ms) / 1000 * 1000);
}

// Only keyboards are opened: a mouse, however much it moves, never wakes the reading. A keyboard
// plugged in later is read too.
TEST_F(InputDeviceHotKeyTest, ReadsKeyboardsOnlyAndFollowsThemComingAndGoing) {
    FakeInputDevice mouse(folder / "event0", FakeInputDevice::mouse());
    FakeInputDevice first(folder / "event1", FakeInputDevice::keyboard());
    InputDeviceHotKey hotKey([&](std::uint64_t time) { presses.add(time); }, folder.path());
    ASSERT_TRUE(hotKey.start());
    ASSERT_TRUE(first.waitForReader(std::chrono::seconds(10)));
    EXPECT_EQ(hotKey.openDevices(), std::vector<std::string>{first.path().string()});

    FakeInputDevice second(folder / "event2", FakeInputDevice::keyboard());
    ASSERT_TRUE(second.waitForReader(std::chrono::seconds(10)));
    first.unplug();
    ASSERT_TRUE(waitUntil(
        [&] { return hotKey.openDevices() == std::vector<std::string>{second.path().string()}; },
        std::chrono::seconds(20)));
    second.write(chord(now(), {KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_2));
    ASSERT_TRUE(presses.waitFor(1));
    hotKey.stop();
    EXPECT_TRUE(hotKey.openDevices().empty());
}

}  // namespace
