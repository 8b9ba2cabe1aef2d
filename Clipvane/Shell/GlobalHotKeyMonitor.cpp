#include "Clipvane/Shell/GlobalHotKeyMonitor.hpp"

#include "Platform/Evdev/InputDeviceHotKey.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/X11/GlobalHotKey.hpp"

#include <QMetaObject>

#include <algorithm>

namespace clipvane::shell {

namespace {

std::uint64_t distance(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : b - a;
}

std::size_t indexOf(HotKeyPressSource source) {
    return source == HotKeyPressSource::xServer ? 0 : 1;
}

std::uint64_t hostNowNs() {
    const std::int64_t now = platform::hostClockNanoseconds();
    return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

}  // namespace

bool HotKeyPressPairing::admit(HotKeyPressSource source, std::uint64_t timestampNs) {
    // Reports too old to be anybody's twin are forgotten. The two ways' times differ by their
    // delay, so the reports are not in the order of their times.
    const std::uint64_t horizon = timestampNs > 2 * windowNs ? timestampNs - 2 * windowNs : 0;
    std::erase_if(recent_, [&](const Report& report) { return report.timestampNs < horizon; });
    for (Report& report : recent_) {
        if (report.paired || report.source == source) continue;
        if (distance(report.timestampNs, timestampNs) > windowNs) continue;
        report.paired = true;
        return false;
    }
    recent_.push_back({source, timestampNs, false});
    // However the clocks jump, a handful is all that can still be paired.
    while (recent_.size() > 16) recent_.pop_front();
    return true;
}

GlobalHotKeyMonitor::GlobalHotKeyMonitor(QObject* parent) : QObject(parent) {}

// The devices' side and then the X side go first: their threads are joined, so no press is
// posted to a monitor that is gone.
GlobalHotKeyMonitor::~GlobalHotKeyMonitor() {
    deviceHotKey_.reset();
    hotKey_.reset();
}

void GlobalHotKeyMonitor::registerHotKey(std::function<void()> trigger) {
    onTrigger_ = std::move(trigger);
    if (!hotKey_) {
        // Presses arrive on the hot key's own thread, stamped there: the main thread may be
        // busy for a while before it pairs them.
        hotKey_ = std::make_unique<platform::GlobalHotKey>([this] {
            const std::uint64_t time = hostNowNs();
            QMetaObject::invokeMethod(
                this, [this, time] { deliverPress(HotKeyPressSource::xServer, time); },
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
    deviceHotKey_.reset();
    grabWanted_ = false;
    onTrigger_ = nullptr;
}

bool GlobalHotKeyMonitor::readInputDevices(const std::filesystem::path& directory) {
    if (deviceHotKey_) return true;
    // The kernel's time of the press, on the host clock as the X side's is.
    auto devices = std::make_unique<platform::InputDeviceHotKey>(
        [this](std::uint64_t time) {
            QMetaObject::invokeMethod(
                this, [this, time] { deliverPress(HotKeyPressSource::inputDevices, time); },
                Qt::QueuedConnection);
        },
        directory);
    if (!devices->start()) return false;
    deviceHotKey_ = std::move(devices);
    return true;
}

void GlobalHotKeyMonitor::pressReachedWindow() {
    deliverPress(HotKeyPressSource::xServer, hostNowNs());
}

std::vector<std::string> GlobalHotKeyMonitor::inputDevicesOpen() const {
    return deviceHotKey_ ? deviceHotKey_->openDevices() : std::vector<std::string>{};
}

bool GlobalHotKeyMonitor::isGrabbed() const {
    return grabWanted_ && hotKey_ && !hotKey_->grabPending() && hotKey_->state().complete();
}

int GlobalHotKeyMonitor::reportCount(HotKeyPressSource source) const {
    return reports_[indexOf(source)];
}

std::optional<std::uint64_t> GlobalHotKeyMonitor::latestReportTime(HotKeyPressSource source) const {
    return latestReport_[indexOf(source)];
}

void GlobalHotKeyMonitor::deliverPress(HotKeyPressSource source, std::uint64_t timestampNs) {
    ++reports_[indexOf(source)];
    latestReport_[indexOf(source)] = timestampNs;
    if (!pairing_.admit(source, timestampNs)) return;
    // A copy: the trigger may register the monitor again, replacing onTrigger_ while it runs.
    if (const auto trigger = onTrigger_) {
        ++pressesActedOn_;
        trigger();
    }
}

}  // namespace clipvane::shell
