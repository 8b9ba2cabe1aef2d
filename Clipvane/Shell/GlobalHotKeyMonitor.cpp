#include "Clipvane/Shell/GlobalHotKeyMonitor.hpp"

#include "Platform/X11/GlobalHotKey.hpp"

#include <QMetaObject>
#include <QPointer>

namespace clipvane::shell {

GlobalHotKeyMonitor::GlobalHotKeyMonitor(QObject* parent) : QObject(parent) {}

// The X side goes first: its thread is joined, so no press is posted to a monitor that is gone.
GlobalHotKeyMonitor::~GlobalHotKeyMonitor() = default;

void GlobalHotKeyMonitor::registerHotKey(std::function<void()> trigger) {
    unregisterHotKey();
    onTrigger_ = std::move(trigger);
    if (!hotKey_) {
        // Presses arrive on the hot key's own thread; the trigger runs later on ours.
        hotKey_ = std::make_unique<platform::GlobalHotKey>([this] {
            QMetaObject::invokeMethod(this, &GlobalHotKeyMonitor::deliverPress,
                                      Qt::QueuedConnection);
        });
    }
    ++registrations_;
    grabbed_ = hotKey_->grab(std::chrono::milliseconds(1000)).complete();
}

void GlobalHotKeyMonitor::unregisterHotKey() {
    if (hotKey_) hotKey_->ungrab();
    grabbed_ = false;
    onTrigger_ = nullptr;
}

bool GlobalHotKeyMonitor::isGrabbed() const {
    return grabbed_;
}

void GlobalHotKeyMonitor::deliverPress() {
    // A copy: the trigger may register the monitor again, replacing onTrigger_ while it runs.
    if (const auto trigger = onTrigger_) trigger();
}

}  // namespace clipvane::shell
