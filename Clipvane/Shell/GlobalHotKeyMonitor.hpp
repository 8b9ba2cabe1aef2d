#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace clipvane::platform {
class GlobalHotKey;
}

namespace clipvane::shell {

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
    // Releases the combination and drops the trigger.
    void unregisterHotKey();

    // Whether the X server granted the combination (every lock variant) for the latest request,
    // once it answered. For tests and the log; nothing depends on it.
    bool isGrabbed() const;
    // Grab requests sent to the X server so far. For tests.
    int registrationCount() const { return registrations_; }

  private:
    void deliverPress();

    // The X side: made at the first registration (the handler), kept afterwards.
    std::unique_ptr<platform::GlobalHotKey> hotKey_;
    std::function<void()> onTrigger_;
    bool grabWanted_ = false;
    int registrations_ = 0;
};

}  // namespace clipvane::shell
