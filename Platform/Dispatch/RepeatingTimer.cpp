#include "Platform/Dispatch/RepeatingTimer.hpp"

#include "Platform/Dispatch/ThreadName.hpp"

#include <utility>

namespace clipvane::platform {

RepeatingTimer::RepeatingTimer(std::string label, std::chrono::nanoseconds firstDelay,
                               std::chrono::nanoseconds interval, Handler handler)
    : shared_(std::make_shared<Shared>()) {
    shared_->label = std::move(label);
    shared_->interval = interval.count() > 0 ? interval : std::chrono::nanoseconds(1);
    shared_->handler = std::move(handler);
    thread_ = std::thread([shared = shared_, firstDelay] { run(shared, firstDelay); });
}

RepeatingTimer::~RepeatingTimer() {
    cancel();
    if (thread_.joinable()) thread_.detach();  // only when destroyed from its own handler
}

void RepeatingTimer::cancel() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->cancelled = true;
    }
    shared_->wake.notify_all();
    if (!thread_.joinable()) return;
    if (std::this_thread::get_id() == thread_.get_id()) return;
    thread_.join();
}

void RepeatingTimer::run(const std::shared_ptr<Shared>& shared,
                         std::chrono::nanoseconds firstDelay) {
    setCurrentThreadName(shared->label);
    using Clock = std::chrono::steady_clock;
    auto due = Clock::now() + firstDelay;
    std::unique_lock lock(shared->mutex);
    for (;;) {
        if (shared->wake.wait_until(lock, due, [&] { return shared->cancelled; })) return;
        lock.unlock();
        if (shared->handler) shared->handler();
        lock.lock();
        if (shared->cancelled) return;
        due += shared->interval;
        const auto now = Clock::now();
        if (due <= now) {
            // Skip the ticks that were missed while the handler ran long.
            due += ((now - due) / shared->interval + 1) * shared->interval;
        }
    }
}

}  // namespace clipvane::platform
