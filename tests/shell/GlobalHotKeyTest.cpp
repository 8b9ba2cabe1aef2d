#include "Clipvane/Shell/GlobalHotKeyMonitor.hpp"
#include "Platform/X11/GlobalHotKey.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

// Xlib last: its macros break the headers above.
#include "Platform/X11/XConnection.hpp"
#include "platform/X11TestWindows.hpp"

#include <X11/keysym.h>

#include <atomic>
#include <ostream>
#include <vector>

using clipvane::platform::GlobalHotKey;
using clipvane::shell::GlobalHotKeyMonitor;
using clipvane::shell::HotKeyPressPairing;
using clipvane::shell::HotKeyPressSource;
using clipvane::testing::TestWindow;
using clipvane::testing::TestWindowOptions;
using clipvane::testing::waitUntil;
using clipvane::testing::xdotool;

namespace {

// A focused window of another program, so the presses are not aimed at us.
struct ForeignWindowFocused {
    TestWindow window{TestWindowOptions{.x = 200, .y = 200, .title = "Another program"}};
    ForeignWindowFocused() { window.focus(); }
};

// Presses that did not reach the handler may still be in flight: give them time to land.
void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

class GlobalHotKeyTest : public ::testing::Test {
  protected:
    std::atomic<int> presses{0};
    GlobalHotKey hotKey{[this] { ++presses; }};
};

TEST_F(GlobalHotKeyTest, RunsOncePerPressOfExactlyCtrlShift2FromAnotherProgram) {
    ForeignWindowFocused foreign;
    const auto state = hotKey.grab();
    ASSERT_TRUE(state.connected);
    ASSERT_TRUE(state.complete()) << state.variantsGranted << " of " << state.variantsWanted;
    EXPECT_EQ(state.variantsWanted, 4);  // plain, CapsLock, NumLock, both

    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    EXPECT_TRUE(waitUntil([&] { return presses == 1; }));
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    EXPECT_TRUE(waitUntil([&] { return presses == 2; }));

    // Other modifier sets are other shortcuts.
    for (const char* other : {"ctrl+alt+shift+2", "shift+2", "ctrl+2", "2", "super+ctrl+shift+2"}) {
        ASSERT_EQ(xdotool({"key", other}), 0);
    }
    settle();
    EXPECT_EQ(presses, 2);
}

TEST_F(GlobalHotKeyTest, WorksWithNumLockAndCapsLockOn) {
    ForeignWindowFocused foreign;
    ASSERT_TRUE(hotKey.grab().complete());
    int expected = 0;
    for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
        SCOPED_TRACE(lock);
        ASSERT_EQ(xdotool({"key", lock}), 0);  // on
        ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
        ++expected;
        EXPECT_TRUE(waitUntil([&] { return presses == expected; }));
        ASSERT_EQ(xdotool({"key", lock}), 0);  // off again
    }
}

TEST_F(GlobalHotKeyTest, HeldCombinationTogglesOnce) {
    ForeignWindowFocused foreign;
    ASSERT_TRUE(hotKey.grab().complete());
    // Held past the server's auto-repeat delay (660 ms on the test display), so the key
    // repeats many times.
    ASSERT_EQ(xdotool({"keydown", "ctrl+shift+2"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(xdotool({"keyup", "ctrl+shift+2"}), 0);
    settle();
    EXPECT_EQ(presses, 1);
    // Released: the next press counts again.
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    EXPECT_TRUE(waitUntil([&] { return presses == 2; }));
}

TEST_F(GlobalHotKeyTest, CombinationHeldByAnotherClientFailsSilentlyAndCanBeTakenLater) {
    ForeignWindowFocused foreign;
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode two = XKeysymToKeycode(other, XK_2);
    XGrabKey(other, two, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);

    const auto state = hotKey.grab();
    EXPECT_TRUE(state.connected);
    EXPECT_FALSE(state.complete());
    EXPECT_EQ(state.variantsGranted, state.variantsWanted - 1);  // only the plain one is taken
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    settle();
    EXPECT_EQ(presses, 0);

    XCloseDisplay(other);  // its grabs go with it
    EXPECT_TRUE(hotKey.grab().complete());
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    EXPECT_TRUE(waitUntil([&] { return presses == 1; }));
}

TEST_F(GlobalHotKeyTest, FollowsTheKeyOfTwoWhenTheKeyboardMappingChanges) {
    ForeignWindowFocused foreign;
    const auto before = hotKey.grab();
    ASSERT_TRUE(before.complete());

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    // A key code that types nothing takes over "2"; the old key stops typing it.
    int spare = 0;
    for (int code = maxCode; code > minCode && spare == 0; --code) {
        int perCode = 0;
        KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(code), 1, &perCode);
        bool empty = true;
        for (int i = 0; i < perCode; ++i) empty = empty && syms[i] == NoSymbol;
        XFree(syms);
        if (empty) spare = code;
    }
    ASSERT_NE(spare, 0);
    int perCode = 0;
    KeySym* saved = XGetKeyboardMapping(display, static_cast<KeyCode>(before.keyCode), 1, &perCode);
    std::vector<KeySym> original(saved, saved + perCode);
    XFree(saved);
    KeySym two[2] = {XK_2, XK_at};
    XChangeKeyboardMapping(display, spare, 2, two, 1);
    std::vector<KeySym> none(original.size(), NoSymbol);
    XChangeKeyboardMapping(display, before.keyCode, static_cast<int>(none.size()), none.data(), 1);
    XSync(display, False);

    EXPECT_TRUE(waitUntil([&] { return hotKey.state().keyCode == spare; }));
    EXPECT_TRUE(hotKey.state().complete());
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    EXPECT_TRUE(waitUntil([&] { return presses == 1; }));

    // Put the keyboard back for the other tests.
    XChangeKeyboardMapping(display, before.keyCode, static_cast<int>(original.size()),
                           original.data(), 1);
    KeySym nothing[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display, spare, 2, nothing, 1);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_TRUE(waitUntil([&] { return hotKey.state().keyCode == before.keyCode; }));
}

TEST_F(GlobalHotKeyTest, UngrabbedCombinationGoesToTheFocusedProgram) {
    ForeignWindowFocused foreign;
    ASSERT_TRUE(hotKey.grab().complete());
    hotKey.ungrab();
    // A second client can now take it: the grab is really gone.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(waitUntil([&] {
        clipvane::platform::XErrorTrap trap(other);
        XGrabKey(other, XKeysymToKeycode(other, XK_2), ControlMask | ShiftMask,
                 DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
        return !trap.failed();
    }));
    XCloseDisplay(other);
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    settle();
    EXPECT_EQ(presses, 0);
}

// The monitor runs its trigger on the main thread, once per press however often it was
// registered, and a trigger may register the monitor again from inside itself.
TEST(GlobalHotKeyMonitorTest, TriggerRunsOnTheMainThreadOnceAfterRepeatedRegistration) {
    ForeignWindowFocused foreign;
    GlobalHotKeyMonitor monitor;
    int first = 0;
    int second = 0;
    bool onMainThread = false;
    monitor.registerHotKey([&] { ++first; });
    monitor.registerHotKey([&] {
        ++second;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Registering again from inside the trigger, as the app's wiring does.
        monitor.registerHotKey([&] { ++second; });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.isGrabbed(); }, 5000));
    EXPECT_EQ(monitor.registrationCount(), 1) << "a held grab is not asked for again";
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return second == 1; }, 3000));
    EXPECT_TRUE(onMainThread);
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return second == 2; }, 3000));
    QTest::qWait(300);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
}

// Which reports of presses act: the X server's and the devices' reports of one press are one
// press, in either order and whatever their delay within the window; two presses are two.
struct PairingCase {
    const char* name;
    // Each report: its way in, its time in ms, and whether it acts.
    struct Report {
        HotKeyPressSource source;
        std::uint64_t ms;
        bool acts;
    };
    std::vector<Report> reports;
};

void PrintTo(const PairingCase& c, std::ostream* out) {
    *out << c.name;
}

class HotKeyPressPairingTest : public ::testing::TestWithParam<PairingCase> {};

TEST_P(HotKeyPressPairingTest, OnePressActsOnceWhicheverWaysReportIt) {
    HotKeyPressPairing pairing;
    const auto& reports = GetParam().reports;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pairing.admit(reports[i].source, reports[i].ms * 1'000'000), reports[i].acts);
    }
}

constexpr auto fromX = HotKeyPressSource::xServer;
constexpr auto fromDevices = HotKeyPressSource::inputDevices;
constexpr std::uint64_t base = 1'000'000;  // ms on the host clock

INSTANTIATE_TEST_SUITE_P(
    Reports, HotKeyPressPairingTest,
    ::testing::Values(
        PairingCase{"DevicesAlone", {{fromDevices, base, true}, {fromDevices, base + 700, true}}},
        PairingCase{"XAlone", {{fromX, base, true}, {fromX, base + 300, true}}},
        // The kernel's time comes before the X server's arrival; the X report may reach the
        // main thread first all the same.
        PairingCase{"DevicesThenX", {{fromDevices, base, true}, {fromX, base + 40, false}}},
        PairingCase{"XThenDevicesWithAnEarlierTime",
                    {{fromX, base + 40, true}, {fromDevices, base, false}}},
        PairingCase{"TwinAtTheEdgeOfTheWindow",
                    {{fromDevices, base, true}, {fromX, base + 500, false}}},
        PairingCase{"TooLateToBeATwin", {{fromDevices, base, true}, {fromX, base + 501, true}}},
        // Two quick presses, each seen both ways, the X reports lagging behind both device ones.
        PairingCase{"TwoPressesBothWays",
                    {{fromDevices, base, true},
                     {fromDevices, base + 200, true},
                     {fromX, base + 30, false},
                     {fromX, base + 230, false}}},
        // A twin is used up once: a third report is a press of its own.
        PairingCase{
            "ATwinPairsOnce",
            {{fromDevices, base, true}, {fromX, base + 20, false}, {fromX, base + 40, true}}},
        // Long after, nothing old pairs with a new press.
        PairingCase{"OldReportsAreForgotten",
                    {{fromX, base, true},
                     {fromDevices, base + 60'000, true},
                     {fromX, base + 60'010, false}}}),
    [](const ::testing::TestParamInfo<PairingCase>& param) { return param.param.name; });

}  // namespace
