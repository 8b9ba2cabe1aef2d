#include "Platform/Dispatch/SerialQueue.hpp"

#include "Platform/Dispatch/ThreadName.hpp"

#include <utility>

namespace clipvane::platform {

SerialQueue::SerialQueue(std::string label) : shared_(std::make_shared<Shared>()) {
    shared_->label = std::move(label);
    thread_ = std::thread([shared = shared_] { run(shared); });
}

SerialQueue::~SerialQueue() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
    }
    shared_->wake.notify_one();
    if (!thread_.joinable()) return;
    if (isCurrent()) {
        // Released from one of its own tasks: the thread holds the shared state and ends by
        // itself once the queued tasks have run.
        thread_.detach();
    } else {
        thread_.join();
    }
}

void SerialQueue::async(Task task) {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->tasks.push_back(std::move(task));
    }
    shared_->wake.notify_one();
}

void SerialQueue::sync(const Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        task();
        // Notify under the lock: the waiting side owns these locals and returns as soon as it
        // sees `done`.
        const std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::run(const std::shared_ptr<Shared>& shared) {
    setCurrentThreadName(shared->label);
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->closing || !shared->tasks.empty(); });
        if (shared->tasks.empty()) return;  // closing, nothing left to run
        Task task = std::move(shared->tasks.front());
        shared->tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // release what the task captured before taking the lock again
        lock.lock();
    }
}

}  // namespace clipvane::platform
