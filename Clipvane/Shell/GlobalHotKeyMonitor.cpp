#include "Clipvane/Shell/GlobalHotKeyMonitor.hpp"

#include "Platform/X11/GlobalHotKey.hpp"

#include <QMetaObject>
#include <QPointer>

namespace clipvane::shell {

GlobalHotKeyMonitor::GlobalHotKeyMonitor(QObject* parent) : QObject(parent) {}

// The X side goes first: its thread is joined, so no press is posted to a monitor that is gone.
GlobalHotKeyMonitor::~GlobalHotKeyMonitor() = default;

void GlobalHotKeyMonitor::registerHotKey(std::function<void()> trigger) {
    onTrigger_ = std::move(trigger);
    if (!hotKey_) {
        // Presses arrive on the hot key's own thread; the trigger runs later on ours.
        hotKey_ = std::make_unique<platform::GlobalHotKey>([this] {
            QMetaObject::invokeMethod(this, &GlobalHotKeyMonitor::deliverPress,
                                      Qt::QueuedConnection);
        });
    }
    // A combination the server granted stays grabbed: the X side follows keyboard mapping
    // changes by itself. Only a grab not granted in full (another program held the combination
    // and may have let go since) is asked for again, and nobody waits for the answer.
    if (grabWanted_ && (hotKey_->grabPending() || hotKey_->state().complete())) return;
    grabWanted_ = true;
    ++registrations_;
    hotKey_->requestGrab();
}

void GlobalHotKeyMonitor::unregisterHotKey() {
    if (hotKey_) hotKey_->ungrab();
    grabWanted_ = false;
    onTrigger_ = nullptr;
}

bool GlobalHotKeyMonitor::isGrabbed() const {
    return grabWanted_ && hotKey_ && !hotKey_->grabPending() && hotKey_->state().complete();
}

void GlobalHotKeyMonitor::deliverPress() {
    // A copy: the trigger may register the monitor again, replacing onTrigger_ while it runs.
    if (const auto trigger = onTrigger_) trigger();
}

}  // namespace clipvane::shell
