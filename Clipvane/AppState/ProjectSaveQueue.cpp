#include "Clipvane/AppState/ProjectSaveQueue.hpp"

#include <algorithm>
#include <utility>

namespace clipvane {

ProjectSaveQueue::ProjectSaveQueue(ProjectStore store, std::function<void()> outcomesReady)
    : store_(std::move(store)), outcomesReady_(std::move(outcomesReady)) {
    thread_ = std::thread([this] { run(); });
}

ProjectSaveQueue::~ProjectSaveQueue() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::uint64_t ProjectSaveQueue::enqueue(std::shared_ptr<const SavedProjectSummary> summary) {
    std::uint64_t ticket = 0;
    {
        const std::lock_guard lock(mutex_);
        ticket = ++lastTicket_;
        jobs_.push_back({ticket, std::move(summary)});
    }
    changed_.notify_all();
    return ticket;
}

void ProjectSaveQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !writing_; });
}

std::vector<ProjectSaveQueue::Outcome> ProjectSaveQueue::takeOutcomes() {
    const std::lock_guard lock(mutex_);
    return std::exchange(outcomes_, {});
}

void ProjectSaveQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Every queued write is done before the thread ends.
        changed_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) {
            return;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        const std::filesystem::path bundle = job.summary->bundleURL;
        Outcome outcome{job.ticket, bundle, false, nullptr};
        const bool overtaken = std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& later) {
            return later.summary->bundleURL == bundle;
        });
        if (!overtaken) {
            writing_ = true;
            lock.unlock();
            try {
                store_.saveProject(job.summary->project, bundle);
                outcome.written = true;
            } catch (...) {
                outcome.error = std::current_exception();
            }
            lock.lock();
            writing_ = false;
        }
        outcomes_.push_back(std::move(outcome));
        lock.unlock();
        changed_.notify_all();
        if (outcomesReady_) {
            outcomesReady_();
        }
        lock.lock();
    }
}

}  // namespace clipvane
