#pragma once

// Writes "project.json" files on a thread of its own, so that encoding a large project and
// waiting for the disk never hold up the window.
//
// Order. Writes run one at a time, in the order they were asked for, so an older state of a
// package never lands after a newer one. A write that a newer one for the same package has
// overtaken before it began is passed over: the newer one carries everything it held.
//
// Outcomes. Each finished (or passed over) write leaves an outcome, collected by the owner on
// its own thread with `takeOutcomes`; the writer thread calls the `outcomesReady` callback after
// each one so the owner knows to collect. Nothing queued is ever dropped: the destructor waits
// for every write asked for.

#include "ClipvaneModels/ProjectRecords.hpp"
#include "ClipvaneModels/ProjectStore.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace clipvane {

class ProjectSaveQueue {
  public:
    struct Outcome {
        // The number `enqueue` gave the write; later writes have larger numbers.
        std::uint64_t ticket = 0;
        std::filesystem::path bundleURL;
        // False when a newer write of the same package overtook this one before it began.
        bool written = false;
        // Why the write failed; null when it succeeded or was passed over.
        std::exception_ptr error;
    };

    // `outcomesReady` runs on the writer thread after every outcome.
    ProjectSaveQueue(ProjectStore store, std::function<void()> outcomesReady);
    // Waits for every write asked for.
    ~ProjectSaveQueue();
    ProjectSaveQueue(const ProjectSaveQueue&) = delete;
    ProjectSaveQueue& operator=(const ProjectSaveQueue&) = delete;

    // Queues a write of the summary's project into its package; answers its ticket.
    std::uint64_t enqueue(std::shared_ptr<const SavedProjectSummary> summary);
    // Blocks until every write asked for so far has ended.
    void waitUntilIdle();
    // The outcomes not yet taken, in the order the writes were asked for.
    std::vector<Outcome> takeOutcomes();

  private:
    struct Job {
        std::uint64_t ticket = 0;
        std::shared_ptr<const SavedProjectSummary> summary;
    };

    void run();

    const ProjectStore store_;
    const std::function<void()> outcomesReady_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool writing_ = false;
    bool stopping_ = false;
    std::uint64_t lastTicket_ = 0;
    std::vector<Outcome> outcomes_;
    std::thread thread_;
};

}  // namespace clipvane
