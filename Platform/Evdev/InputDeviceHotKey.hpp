#pragma once

#include "Platform/Evdev/InputDevices.hpp"
#include "Platform/X11/InputTap.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace clipvane::platform {

class LinuxKeyboard;

// A key combination read from the kernel's input devices, so that it is seen whichever program
// has the focus, Wayland programs included (an X server's grab sees only what its own clients
// are given). Only keyboards are opened, for reading only: never written, never grabbed, so
// every program gets its keys as before. Nothing but presses of the combination leaves this
// class; every other key is looked at and forgotten.
//
// The combination is a keysym (the key that types it at any shift level of the layout XKB is
// told in the environment) with exactly these modifiers held, on any keyboard. A held
// combination counts once, not once per auto-repeat.
class InputDeviceHotKey {
  public:
    // Runs on the devices' thread with the kernel's time of the press (host clock, ns).
    using Handler = std::function<void(std::uint64_t timestampNs)>;

    static constexpr std::uint32_t defaultKeysym = 0x32;  // XK_2
    static constexpr std::uint64_t defaultFlags = EventFlags::control | EventFlags::shift;

    explicit InputDeviceHotKey(
        Handler onPress, std::filesystem::path directory = InputDeviceReader::defaultDirectory(),
        std::uint32_t keysym = defaultKeysym, std::uint64_t flags = defaultFlags);
    // Stops and joins.
    ~InputDeviceHotKey();
    InputDeviceHotKey(const InputDeviceHotKey&) = delete;
    InputDeviceHotKey& operator=(const InputDeviceHotKey&) = delete;

    // Opens the keyboards there now and follows the folder while keyboards come and go. False
    // when the folder cannot be followed. Call once.
    bool start();
    void stop();

    // The devices open now. For tests and the log.
    std::vector<std::string> openDevices() const;
    // Presses of the combination seen so far (each ran the handler). For tests.
    int pressCount() const;

  private:
    void handle(const InputDeviceEvent& event);

    Handler onPress_;
    const std::uint32_t keysym_;
    const std::uint64_t flags_;
    // Read on the devices' thread only.
    std::unique_ptr<LinuxKeyboard> keyboard_;
    mutable std::mutex mutex_;
    int presses_ = 0;
    InputDeviceReader reader_;
};

}  // namespace clipvane::platform
