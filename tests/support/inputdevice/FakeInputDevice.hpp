#pragma once

#include <linux/input.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace clipvane::testing {

// Stands in for a kernel input device where none can exist (a container has no /dev/input and
// no uinput): a FIFO that the reader opens as it would open /dev/input/eventN. What the test
// writes into it is what the device's reads give, input_event records or anything else, and
// this process's ioctl answers the evdev requests on it as the kernel would: the version, the
// name, the event types and codes, the keys held now (what libevdev asks after SYN_DROPPED) and
// the clock. Every other ioctl, on any other descriptor, goes to the C library.
//
// A suite that links this gets the stand-in ioctl for the whole process.
class FakeInputDevice {
  public:
    struct Capabilities {
        std::string name;
        std::vector<unsigned int> keys;          // EV_KEY codes
        std::vector<unsigned int> relativeAxes;  // EV_REL codes
    };
    // A full keyboard (every key code below BTN_MISC).
    static Capabilities keyboard();
    // Three buttons, motion and both wheels.
    static Capabilities mouse();

    // Makes the FIFO at `path` (its folder must exist).
    FakeInputDevice(std::filesystem::path path, Capabilities capabilities);
    // Unplugs, if not done.
    ~FakeInputDevice();
    FakeInputDevice(const FakeInputDevice&) = delete;
    FakeInputDevice& operator=(const FakeInputDevice&) = delete;

    const std::filesystem::path& path() const;

    // Waits until a reader has the device open, then opens the device's own end. False when
    // none opened it within `timeout`.
    bool waitForReader(std::chrono::milliseconds timeout);
    // What the next reads give: the records in one write (so one read takes them whole).
    void write(const std::vector<input_event>& records);
    void writeBytes(const void* data, std::size_t size);
    // Whether EVIOCGKEY reports the key as held.
    void setKeyHeld(unsigned int code, bool held);
    // The device goes away: its end closes (a reader's poll sees the hang-up) and the node is
    // removed.
    void unplug();

    // The ioctl requests seen on the device's descriptors, in order.
    std::vector<unsigned long> requests() const;
    // The clock a reader asked for with EVIOCSCLOCKID; -1 when none did.
    int clockId() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::filesystem::path path_;
    int writeFd_ = -1;
};

// One record as the kernel gives it, stamped `timeNs` on its clock.
input_event inputRecord(std::uint64_t timeNs, unsigned int type, unsigned int code, int value);
// A key or button change followed by its SYN_REPORT, the frame a device sends for it.
std::vector<input_event> keyFrame(std::uint64_t timeNs, unsigned int code, int value);

}  // namespace clipvane::testing
