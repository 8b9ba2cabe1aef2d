#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clipvane::platform {
class GlobalHotKey;
class InputDeviceHotKey;
}  // namespace clipvane::platform

namespace clipvane::shell {

// The two ways a press of the combination reaches us.
enum class HotKeyPressSource {
    xServer,       // the X server's grab: while an X11 window has the focus
    inputDevices,  // the kernel's keyboards: whichever program has the focus
};

// One press reaches us twice while an X11 window has the focus and the input devices are read:
// the kernel reports it first, the X server a little later. Each report of one way is paired
// with the earliest unpaired report of the other way that lies within the window; a paired
// report is the same press again and does not act.
class HotKeyPressPairing {
  public:
    // Far longer than the way from the kernel through the compositor and the X server takes on
    // a busy machine, and shorter than any two presses a person means as two.
    static constexpr std::uint64_t windowNs = 500'000'000;

    // Whether this report is a new press, to act on; false for the twin of an earlier one.
    bool admit(HotKeyPressSource source, std::uint64_t timestampNs);

  private:
    struct Report {
        HotKeyPressSource source;
        std::uint64_t timestampNs;
        bool paired;
    };
    std::deque<Report> recent_;
};

// Makes Ctrl+Shift+2 work system-wide, whichever program has the focus: each press runs the
// trigger once, on the main thread, after the event that reported it has been handled. The
// monitor knows nothing about recording; it only calls its trigger.
class GlobalHotKeyMonitor : public QObject {
    Q_OBJECT
  public:
    explicit GlobalHotKeyMonitor(QObject* parent = nullptr);
    ~GlobalHotKeyMonitor() override;

    // Stores the trigger (replacing an earlier one, so that one press runs one trigger) and,
    // unless the combination is held already, asks the X server for it without waiting. A
    // combination another program holds fails silently: the monitor then never fires, and the
    // next registration asks again.
    void registerHotKey(std::function<void()> trigger);
    // Releases the combination, stops reading the input devices and drops the trigger.
    void unregisterHotKey();

    // In a Wayland session the X server sees the combination only while one of its own windows
    // has the focus. Where this user may read the kernel's input devices, the keyboards in
    // `directory` are read for it as well, from now on, whatever the app does meanwhile; a press
    // that both ways report still acts once. Returns whether they are read. Asking again while
    // they are read changes nothing.
    bool readInputDevices(const std::filesystem::path& directory);
    bool readsInputDevices() const { return deviceHotKey_ != nullptr; }
    // The combination reached one of the app's own windows as a shortcut (the grab was not the
    // app's then): the X server's report of a press that the devices may report as well, so it
    // is paired like one and runs the trigger only when it is a new press.
    void pressReachedWindow();
    // The keyboards open for it now. For tests and the log.
    std::vector<std::string> inputDevicesOpen() const;

    // Whether the X server granted the combination (every lock variant) for the latest request,
    // once it answered. For tests and the log; nothing depends on it.
    bool isGrabbed() const;
    // Grab requests sent to the X server so far. For tests.
    int registrationCount() const { return registrations_; }
    // Reports of presses that reached the main thread from each way, the time of the latest
    // (host clock, ns), and the presses acted on. For tests.
    int reportCount(HotKeyPressSource source) const;
    std::optional<std::uint64_t> latestReportTime(HotKeyPressSource source) const;
    int pressesActedOn() const { return pressesActedOn_; }

  private:
    void deliverPress(HotKeyPressSource source, std::uint64_t timestampNs);

    std::function<void()> onTrigger_;
    bool grabWanted_ = false;
    int registrations_ = 0;
    HotKeyPressPairing pairing_;
    int reports_[2] = {0, 0};
    std::optional<std::uint64_t> latestReport_[2];
    int pressesActedOn_ = 0;
    // The X side: made at the first registration (the handler), kept afterwards.
    std::unique_ptr<platform::GlobalHotKey> hotKey_;
    // The devices' side, destroyed (its thread joined) first.
    std::unique_ptr<platform::InputDeviceHotKey> deviceHotKey_;
};

}  // namespace clipvane::shell
