#include "Platform/Evdev/InputDevices.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/X11/InputTap.hpp"
#include "Platform/X11/KeyTranslation.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/TempDir.hpp"
#include "support/Wait.hpp"
#include "support/inputdevice/FakeInputDevice.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

using namespace clipvane;
using namespace clipvane::testing;
using platform::InputDeviceEvent;
using platform::InputDeviceReader;
using Kind = InputDeviceEvent::Kind;
namespace EventFlags = platform::EventFlags;

// The reader on what devices give: streams of input_event records from stand-in devices that
// it finds in a folder of its own, as it finds /dev/input's nodes.
namespace {

constexpr std::uint64_t ms = 1'000'000;

class Collected {
  public:
    void add(const InputDeviceEvent& event) {
        const std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    std::vector<InputDeviceEvent> of(std::initializer_list<Kind> kinds) const {
        const std::lock_guard lock(mutex_);
        std::vector<InputDeviceEvent> found;
        for (const auto& event : events_) {
            if (std::find(kinds.begin(), kinds.end(), event.kind) != kinds.end()) {
                found.push_back(event);
            }
        }
        return found;
    }
    bool waitFor(std::initializer_list<Kind> kinds, std::size_t count) const {
        return waitUntil([&] { return of(kinds).size() >= count; }, std::chrono::seconds(20));
    }

  private:
    mutable std::mutex mutex_;
    std::vector<InputDeviceEvent> events_;
};

class InputDeviceReaderTest : public ::testing::Test {
  protected:
    std::unique_ptr<FakeInputDevice> plug(const std::string& name,
                                          FakeInputDevice::Capabilities capabilities) {
        return std::make_unique<FakeInputDevice>(folder / name, std::move(capabilities));
    }
    void startReader() { ASSERT_TRUE(reader.start()); }
    std::uint64_t now() const {
        return static_cast<std::uint64_t>(platform::hostClockNanoseconds());
    }

    // The reader's keymap is the one XKB is told through the environment: a US one here.
    EnvironmentOverride layout{"XKB_DEFAULT_LAYOUT", std::string("us")};
    EnvironmentOverride variant{"XKB_DEFAULT_VARIANT", std::nullopt};
    TempDir folder;
    Collected collected;
    InputDeviceReader reader{[this](const InputDeviceEvent& event) { collected.add(event); },
                             folder.path()};
};

}  // namespace

TEST_F(InputDeviceReaderTest, ClicksDoubleClicksAndWheelStepsKeepTheKernelsTimes) {
    auto mouse = plug("event0", FakeInputDevice::mouse());
    startReader();
    ASSERT_TRUE(mouse->waitForReader(std::chrono::seconds(10)));
    EXPECT_EQ(reader.openDevices(), std::vector<std::string>{mouse->path().string()});
    EXPECT_EQ(mouse->clockId(), CLOCK_MONOTONIC);

    const std::uint64_t t = now();
    std::vector<input_event> records;
    auto add = [&](const std::vector<input_event>& frame) {
        records.insert(records.end(), frame.begin(), frame.end());
    };
    add(keyFrame(t, BTN_LEFT, 1));
    add(keyFrame(t + 60 * ms, BTN_LEFT, 0));
    add(keyFrame(t + 150 * ms, BTN_LEFT, 1));  // the second press of a double click
    add(keyFrame(t + 210 * ms, BTN_LEFT, 0));
    add(keyFrame(t + 900 * ms, BTN_LEFT, 1));  // too late to count on
    add(keyFrame(t + 950 * ms, BTN_LEFT, 0));
    // Relative motion is no position: nothing comes of it.
    records.push_back(inputRecord(t + 990 * ms, EV_REL, REL_X, 25));
    records.push_back(inputRecord(t + 990 * ms, EV_REL, REL_Y, -4));
    records.push_back(inputRecord(t + 990 * ms, EV_SYN, SYN_REPORT, 0));
    add(keyFrame(t + 1000 * ms, BTN_RIGHT, 1));
    add(keyFrame(t + 1050 * ms, BTN_RIGHT, 0));
    mouse->write(records);
    ASSERT_TRUE(collected.waitFor({Kind::buttonDown, Kind::buttonUp}, 8));
    EXPECT_TRUE(collected.of({Kind::scrollWheel, Kind::keyDown, Kind::deviceError}).empty());

    struct Expected {
        Kind kind;
        int button;
        std::int64_t clickState;
        std::uint64_t offset;
    };
    const std::vector<Expected> expected = {
        {Kind::buttonDown, 1, 1, 0},         {Kind::buttonUp, 1, 1, 60 * ms},
        {Kind::buttonDown, 1, 2, 150 * ms},  {Kind::buttonUp, 1, 2, 210 * ms},
        {Kind::buttonDown, 1, 1, 900 * ms},  {Kind::buttonUp, 1, 1, 950 * ms},
        {Kind::buttonDown, 3, 1, 1000 * ms}, {Kind::buttonUp, 3, 1, 1050 * ms},
    };
    const auto clicks = collected.of({Kind::buttonDown, Kind::buttonUp});
    ASSERT_EQ(clicks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clicks[i].kind, expected[i].kind);
        EXPECT_EQ(clicks[i].button, expected[i].button);
        EXPECT_EQ(clicks[i].clickState, expected[i].clickState);
        // Microseconds, as the kernel stamps them.
        EXPECT_EQ(clicks[i].timestampNs, (t + expected[i].offset) / 1000 * 1000);
    }
}

TEST_F(InputDeviceReaderTest, WheelStepsArePointsUpwardsAndToTheLeft) {
    auto mouse = plug("event0", FakeInputDevice::mouse());
    startReader();
    ASSERT_TRUE(mouse->waitForReader(std::chrono::seconds(10)));
    const std::uint64_t t = now();
    mouse->write({inputRecord(t, EV_REL, REL_WHEEL, 1), inputRecord(t, EV_SYN, SYN_REPORT, 0),
                  inputRecord(t + ms, EV_REL, REL_WHEEL, -2),
                  inputRecord(t + ms, EV_SYN, SYN_REPORT, 0),
                  inputRecord(t + 2 * ms, EV_REL, REL_HWHEEL, 1),
                  inputRecord(t + 2 * ms, EV_SYN, SYN_REPORT, 0)});
    ASSERT_TRUE(collected.waitFor({Kind::scrollWheel}, 3));
    const auto scrolls = collected.of({Kind::scrollWheel});
    ASSERT_EQ(scrolls.size(), 3u);
    EXPECT_EQ(scrolls[0].scrollDeltaY, 10.0);
    EXPECT_EQ(scrolls[1].scrollDeltaY, -20.0);
    EXPECT_EQ(scrolls[2].scrollDeltaX, -10.0);
    EXPECT_EQ(scrolls[2].scrollDeltaY, 0.0);
}

TEST_F(InputDeviceReaderTest, KeysGoThroughTheOneKeyTableWithTheirModifiersAndCharacters) {
    auto keyboard = plug("event1", FakeInputDevice::keyboard());
    startReader();
    ASSERT_TRUE(keyboard->waitForReader(std::chrono::seconds(10)));
    struct Case {
        std::vector<unsigned int> held;  // modifiers pressed before the key, released after
        unsigned int key;
        std::uint16_t keyCode;
        std::string characters;
        std::uint64_t flags;
    };
    const std::vector<Case> cases = {
        {{}, KEY_A, 0, "a", 0},
        {{KEY_LEFTSHIFT}, KEY_A, 0, "A", EventFlags::shift},
        {{KEY_LEFTCTRL}, KEY_C, 8, "c", EventFlags::control},
        {{KEY_RIGHTCTRL, KEY_LEFTSHIFT}, KEY_2, 19, "@", EventFlags::control | EventFlags::shift},
        {{KEY_LEFTALT}, KEY_TAB, 48, "\t", EventFlags::alternate},
        {{KEY_LEFTMETA}, KEY_E, 14, "e", EventFlags::command},
        {{}, KEY_ENTER, 36, "\r", 0},
        {{}, KEY_ESC, 53, "\x1b", 0},
        {{}, KEY_BACKSPACE, 51, "\b", 0},
        {{}, KEY_SPACE, 49, " ", 0},
        {{}, KEY_LEFT, 123, "", 0},
        {{}, KEY_F5, 96, "", 0},
        {{}, KEY_KPENTER, 76, "\r", 0},
        {{}, KEY_SLASH, 44, "/", 0},
        {{}, KEY_GRAVE, 50, "`", 0},
        // A key the table has no code for keeps its characters and gets no badge of its own.
        {{}, KEY_MUTE, platform::unmappedKeyCode, "", 0},
    };
    std::uint64_t t = now();
    for (const Case& item : cases) {
        std::vector<input_event> records;
        auto add = [&](unsigned int code, int value) {
            const auto frame = keyFrame(t += ms, code, value);
            records.insert(records.end(), frame.begin(), frame.end());
        };
        for (const unsigned int modifier : item.held) add(modifier, 1);
        add(item.key, 1);
        add(item.key, 0);
        for (const unsigned int modifier : item.held) add(modifier, 0);
        keyboard->write(records);
    }
    ASSERT_TRUE(collected.waitFor({Kind::keyDown}, cases.size()));
    const auto keys = collected.of({Kind::keyDown});
    // Modifier keys are flags, never keys of their own.
    ASSERT_EQ(keys.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].linuxKeyCode, cases[i].key);
        EXPECT_EQ(keys[i].keyCode, cases[i].keyCode);
        EXPECT_EQ(keys[i].characters, cases[i].characters);
        EXPECT_EQ(keys[i].flags, cases[i].flags);
        EXPECT_FALSE(keys[i].isAutorepeat);
    }
}

TEST_F(InputDeviceReaderTest, AHeldKeyRepeatsAsRepeatsAndCapsLockShiftsLetters) {
    auto keyboard = plug("event1", FakeInputDevice::keyboard());
    startReader();
    ASSERT_TRUE(keyboard->waitForReader(std::chrono::seconds(10)));
    std::uint64_t t = now();
    std::vector<input_event> records;
    auto add = [&](unsigned int code, int value) {
        const auto frame = keyFrame(t += ms, code, value);
        records.insert(records.end(), frame.begin(), frame.end());
    };
    add(KEY_B, 1);
    add(KEY_B, 2);
    add(KEY_B, 2);
    add(KEY_B, 0);
    add(KEY_CAPSLOCK, 1);
    add(KEY_CAPSLOCK, 0);
    add(KEY_Q, 1);
    add(KEY_Q, 0);
    keyboard->write(records);
    ASSERT_TRUE(collected.waitFor({Kind::keyDown}, 4));
    const auto keys = collected.of({Kind::keyDown});
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_FALSE(keys[0].isAutorepeat);
    EXPECT_EQ(keys[0].characters, "b");
    EXPECT_TRUE(keys[1].isAutorepeat);
    EXPECT_TRUE(keys[2].isAutorepeat);
    EXPECT_EQ(keys[3].keyCode, 12);
    EXPECT_EQ(keys[3].characters, "Q");
    EXPECT_EQ(keys[3].flags, 0u);  // Caps Lock is a lock, not a modifier flag
}

TEST_F(InputDeviceReaderTest, ModifiersHeldOnOneKeyboardApplyToEveryDevice) {
    auto keyboard = plug("event1", FakeInputDevice::keyboard());
    auto mouse = plug("event2", FakeInputDevice::mouse());
    startReader();
    ASSERT_TRUE(keyboard->waitForReader(std::chrono::seconds(10)));
    ASSERT_TRUE(mouse->waitForReader(std::chrono::seconds(10)));
    const std::uint64_t t = now();
    keyboard->write(keyFrame(t, KEY_LEFTSHIFT, 1));
    keyboard->write(keyFrame(t + ms, KEY_LEFTCTRL, 1));
    // The reader has both modifiers once a key on the same keyboard says so.
    keyboard->write(keyFrame(t + 2 * ms, KEY_X, 1));
    ASSERT_TRUE(collected.waitFor({Kind::keyDown}, 1));
    mouse->write(keyFrame(t + 3 * ms, BTN_LEFT, 1));
    ASSERT_TRUE(collected.waitFor({Kind::buttonDown}, 1));
    EXPECT_EQ(collected.of({Kind::buttonDown})[0].flags, EventFlags::shift | EventFlags::control);
}

TEST_F(InputDeviceReaderTest, AfterDroppedEventsTheKeysHeldAreReadAgainAndNoneIsInvented) {
    auto keyboard = plug("event1", FakeInputDevice::keyboard());
    startReader();
    ASSERT_TRUE(keyboard->waitForReader(std::chrono::seconds(10)));
    const std::uint64_t t = now();
    keyboard->write(keyFrame(t, KEY_LEFTCTRL, 1));
    keyboard->write(keyFrame(t + ms, KEY_A, 1));
    ASSERT_TRUE(collected.waitFor({Kind::keyDown}, 1));
    EXPECT_EQ(collected.of({Kind::keyDown})[0].flags, EventFlags::control);

    // The kernel's buffer ran over: Ctrl and A went up and Shift went down meanwhile, and the
    // events saying so are lost. The frames the drop cut into go with it.
    keyboard->setKeyHeld(KEY_LEFTSHIFT, true);
    auto stateReads = [&] {
        const auto requests = keyboard->requests();
        return std::count_if(requests.begin(), requests.end(), [](unsigned long request) {
            return _IOC_NR(request) == _IOC_NR(EVIOCGKEY(0));
        });
    };
    const auto readsBefore = stateReads();
    keyboard->write({inputRecord(t + 2 * ms, EV_KEY, KEY_Z, 1),
                     inputRecord(t + 2 * ms, EV_SYN, SYN_DROPPED, 0),
                     inputRecord(t + 3 * ms, EV_KEY, KEY_Y, 1),
                     inputRecord(t + 3 * ms, EV_SYN, SYN_REPORT, 0)});
    // The reader asks the kernel which keys are held now; what came with the drop is behind that
    // state and is dropped too.
    ASSERT_TRUE(waitUntil([&] { return stateReads() > readsBefore; }, std::chrono::seconds(20)));
    keyboard->write(keyFrame(t + 4 * ms, KEY_D, 1));
    ASSERT_TRUE(collected.waitFor({Kind::keyDown}, 2));
    const auto keys = collected.of({Kind::keyDown});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].linuxKeyCode, KEY_D);
    EXPECT_EQ(keys[1].flags, EventFlags::shift);
    EXPECT_EQ(keys[1].characters, "D");
}

TEST_F(InputDeviceReaderTest, ADeviceThatGoesAwayIsClosedAndTheOthersReadOn) {
    auto keyboard = plug("event1", FakeInputDevice::keyboard());
    auto mouse = plug("event2", FakeInputDevice::mouse());
    startReader();
    ASSERT_TRUE(keyboard->waitForReader(std::chrono::seconds(10)));
    ASSERT_TRUE(mouse->waitForReader(std::chrono::seconds(10)));
    const std::uint64_t t = now();
    mouse->write(keyFrame(t, BTN_LEFT, 1));
    ASSERT_TRUE(collected.waitFor({Kind::buttonDown}, 1));
    const std::string mousePath = mouse->path().string();
    mouse->unplug();
    ASSERT_TRUE(collected.waitFor({Kind::deviceRemoved}, 1));
    EXPECT_EQ(collected.of({Kind::deviceRemoved})[0].devicePath, mousePath);
    EXPECT_EQ(reader.openDevices(), std::vector<std::string>{keyboard->path().string()});

    keyboard->write(keyFrame(t + ms, KEY_ENTER, 1));
    ASSERT_TRUE(collected.waitFor({Kind::keyDown}, 1));

    // A device plugged in while the reader runs is read too.
    auto second = plug("event7", FakeInputDevice::mouse());
    ASSERT_TRUE(second->waitForReader(std::chrono::seconds(10)));
    second->write(keyFrame(t + 2 * ms, BTN_RIGHT, 1));
    ASSERT_TRUE(collected.waitFor({Kind::buttonDown}, 2));
    EXPECT_EQ(collected.of({Kind::buttonDown})[1].button, 3);
}

TEST_F(InputDeviceReaderTest, GarbageAndShortReadsAreReportedAndReadingGoesOn) {
    auto keyboard = plug("event1", FakeInputDevice::keyboard());
    // A node that is no input device at all.
    {
        std::ofstream notADevice(folder / "event5");
        notADevice << "not input events";
    }
    startReader();
    ASSERT_TRUE(keyboard->waitForReader(std::chrono::seconds(10)));
    ASSERT_TRUE(collected.waitFor({Kind::deviceError}, 1));
    EXPECT_NE(collected.of({Kind::deviceError})[0].message.find("event5"), std::string::npos);
    EXPECT_EQ(reader.openDevices(), std::vector<std::string>{keyboard->path().string()});

    const std::uint64_t t = now();
    // Ten bytes: no whole record.
    keyboard->writeBytes("0123456789", 10);
    ASSERT_TRUE(collected.waitFor({Kind::deviceError}, 2));
    EXPECT_NE(collected.of({Kind::deviceError})[1].message.find("not a whole number"),
              std::string::npos);
    // Whole records with nonsense in them: an event type the device does not have, and a key
    // in a state keys never are.
    keyboard->write({inputRecord(t, 0x1f, 0x3ff, 77), inputRecord(t, EV_KEY, KEY_G, 7),
                     inputRecord(t, EV_SYN, SYN_REPORT, 0)});
    ASSERT_TRUE(collected.waitFor({Kind::deviceError}, 3));
    keyboard->write(keyFrame(t + ms, KEY_H, 1));
    ASSERT_TRUE(collected.waitFor({Kind::keyDown}, 1));
    const auto keys = collected.of({Kind::keyDown});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].characters, "h");
}

TEST_F(InputDeviceReaderTest, DevicesAreOnlyReadNeverGrabbedOrWritten) {
    auto keyboard = plug("event1", FakeInputDevice::keyboard());
    auto mouse = plug("event2", FakeInputDevice::mouse());
    startReader();
    ASSERT_TRUE(keyboard->waitForReader(std::chrono::seconds(10)));
    ASSERT_TRUE(mouse->waitForReader(std::chrono::seconds(10)));
    keyboard->write(keyFrame(now(), KEY_A, 1));
    ASSERT_TRUE(collected.waitFor({Kind::keyDown}, 1));
    reader.stop();
    for (const auto* device : {keyboard.get(), mouse.get()}) {
        for (const unsigned long request : device->requests()) {
            SCOPED_TRACE(request);
            EXPECT_NE(request, static_cast<unsigned long>(EVIOCGRAB));
            EXPECT_NE(request, static_cast<unsigned long>(EVIOCREVOKE));
            // The one request that hands the kernel something is the choice of clock.
            if ((_IOC_DIR(request) & _IOC_WRITE) != 0) {
                EXPECT_EQ(request, static_cast<unsigned long>(EVIOCSCLOCKID));
            }
        }
    }
}

TEST(InputDeviceAccessTest, TellsReadableDevicesFromRefusedOnesAndFromNone) {
    TempDir empty;
    EXPECT_EQ(platform::probeInputDeviceAccess(empty.path()),
              platform::InputDeviceAccess::noDevices);
    EXPECT_EQ(platform::probeInputDeviceAccess(empty / "missing"),
              platform::InputDeviceAccess::noDevices);

    TempDir devices;
    FakeInputDevice keyboard(devices / "event0", FakeInputDevice::keyboard());
    EXPECT_EQ(platform::probeInputDeviceAccess(devices.path()),
              platform::InputDeviceAccess::readable);

    // Someone outside the `input` group: the node is the group's alone. The probe runs in a
    // child that has given up root, as a user's login would be.
    ASSERT_EQ(chmod(keyboard.path().c_str(), 0660), 0);
    ASSERT_EQ(chown(devices.path().c_str(), 65534, 65534), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (getuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(10);
        }
        const auto access = platform::probeInputDeviceAccess(devices.path());
        _exit(access == platform::InputDeviceAccess::noAccess ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
