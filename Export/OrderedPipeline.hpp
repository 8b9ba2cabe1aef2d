#pragma once

// A bounded pipeline that keeps the export's frames in order while several are composed at
// once. Internal to the export engine.

#include "Export/ExportJob.hpp"
#include "Platform/Dispatch/ThreadName.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace clipvane::detail {

// Prepares items 0, 1, … `count` − 1 in order on one thread, works on them on a few workers at
// once, and hands the results back strictly in order. At most `depth` items are in flight
// (prepared and not yet taken), which bounds the memory their frames hold.
//
// Whatever preparing or working on item i throws is thrown by the take() that asks for item i,
// after every earlier result was taken, so a failure surfaces at the same item as in a loop that
// works item by item; nothing is prepared after a failed preparation. Destroying the pipeline
// stops it and joins its threads; an item being worked on is finished first.
template <typename Job, typename Result>
class OrderedPipeline {
  public:
    using Prepare = std::function<Job(std::int64_t index)>;
    // `worker` is 0 … workers − 1, so each worker can keep tools of its own.
    using Work = std::function<Result(int worker, std::int64_t index, Job& job)>;

    OrderedPipeline(std::int64_t count, int workers, std::int64_t depth, Prepare prepare, Work work,
                    std::string threadName)
        : count_(count),
          depth_(std::max<std::int64_t>(depth, 1)),
          prepare_(std::move(prepare)),
          work_(std::move(work)),
          slots_(static_cast<std::size_t>(depth_)) {
        try {
            threads_.emplace_back([this, threadName] {
                platform::setCurrentThreadName(threadName + "-prep");
                prepareAll();
            });
            for (int w = 0; w < std::max(workers, 1); ++w) {
                threads_.emplace_back([this, w, threadName] {
                    platform::setCurrentThreadName(threadName);
                    workUntilStopped(w);
                });
            }
        } catch (...) {
            stopAndJoin();
            throw;
        }
    }

    ~OrderedPipeline() { stopAndJoin(); }

    OrderedPipeline(const OrderedPipeline&) = delete;
    OrderedPipeline& operator=(const OrderedPipeline&) = delete;

    // The index take() returns next.
    std::int64_t nextIndex() const {
        std::lock_guard lock(mutex_);
        return next_;
    }

    // Whether take() would return at once.
    bool isReady() const {
        std::lock_guard lock(mutex_);
        return next_ < count_ && slot(next_).done;
    }

    // The next result in order, waiting for it. Throws what preparing or working on it threw, or
    // CancellationError when `stop` is requested while waiting.
    Result take(const std::stop_token& stop) {
        Slot taken;
        {
            std::unique_lock lock(mutex_);
            if (next_ >= count_) throw std::logic_error("every item was taken");
            if (!changed_.wait(lock, stop, [&] { return slot(next_).done; })) {
                throw CancellationError();
            }
            taken = std::exchange(slot(next_), Slot{});
            ++next_;
        }
        changed_.notify_all();
        if (taken.failure) std::rethrow_exception(taken.failure);
        return std::move(*taken.result);
    }

  private:
    struct Slot {
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr failure;
    };
    struct Pending {
        std::int64_t index;
        Job job;
    };

    Slot& slot(std::int64_t index) { return slots_[static_cast<std::size_t>(index % depth_)]; }
    const Slot& slot(std::int64_t index) const {
        return slots_[static_cast<std::size_t>(index % depth_)];
    }

    void prepareAll() {
        for (std::int64_t i = 0; i < count_; ++i) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || i - next_ < depth_; });
                if (stopping_) return;
            }
            try {
                Job job = prepare_(i);
                {
                    std::lock_guard lock(mutex_);
                    pending_.push_back(Pending{i, std::move(job)});
                }
                changed_.notify_all();
            } catch (...) {
                finish(i, std::nullopt, std::current_exception());
                return;
            }
        }
    }

    void workUntilStopped(int worker) {
        while (true) {
            std::optional<Pending> item;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
                if (stopping_) return;
                item.emplace(std::move(pending_.front()));
                pending_.pop_front();
            }
            const std::int64_t index = item->index;
            try {
                Result result = work_(worker, index, item->job);
                item.reset();  // the job's inputs go before the result is handed on
                finish(index, std::move(result), nullptr);
            } catch (...) {
                finish(index, std::nullopt, std::current_exception());
            }
        }
    }

    void finish(std::int64_t index, std::optional<Result> result, std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex_);
            Slot& s = slot(index);
            s.done = true;
            s.result = std::move(result);
            s.failure = std::move(failure);
        }
        changed_.notify_all();
    }

    void stopAndJoin() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
        threads_.clear();
    }

    const std::int64_t count_;
    const std::int64_t depth_;
    Prepare prepare_;
    Work work_;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool stopping_ = false;        // guarded by mutex_
    std::int64_t next_ = 0;        // guarded by mutex_
    std::deque<Pending> pending_;  // guarded by mutex_; prepared, waiting for a worker
    std::vector<Slot> slots_;      // guarded by mutex_; by index modulo depth
    std::vector<std::thread> threads_;
};

}  // namespace clipvane::detail
