#pragma once

#include <algorithm>
#include <any>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace clipvane::platform {

// Task-local values: a thread_local that follows the work it belongs to. A value registered
// here is read in the starting thread when a task is started and set in the task's thread for
// the task's life, so a binding made around some work also holds in the tasks that work starts.
//
// A registration is a pair of functions over the current thread's value: `read` gives a copy,
// `write` replaces it. Registering is cheap and happens once per value, before the first task
// that should carry it is started.
struct TaskLocalAccessor {
    std::function<std::any()> read;
    std::function<void(std::any)> write;
};

namespace detail {

// Registrations only grow; a snapshot taken before a later registration simply lacks it.
// Kept in the header so that every library can carry task-local values without linking more.
struct TaskLocalRegistry {
    std::mutex mutex;
    std::vector<std::shared_ptr<const TaskLocalAccessor>> accessors;
};

inline TaskLocalRegistry& taskLocalRegistry() {
    static TaskLocalRegistry instance;
    return instance;
}

inline std::vector<std::shared_ptr<const TaskLocalAccessor>> taskLocalAccessors() {
    auto& registry = taskLocalRegistry();
    const std::lock_guard lock(registry.mutex);
    return registry.accessors;
}

}  // namespace detail

// Registers a value; returns its slot number. Safe from any thread.
inline std::size_t registerTaskLocal(TaskLocalAccessor accessor) {
    auto& registry = detail::taskLocalRegistry();
    const std::lock_guard lock(registry.mutex);
    registry.accessors.push_back(std::make_shared<const TaskLocalAccessor>(std::move(accessor)));
    return registry.accessors.size() - 1;
}

// The registered values of the current thread, read at one moment.
class TaskLocalSnapshot {
  public:
    // Reads every registered value of the calling thread.
    static TaskLocalSnapshot capture() {
        TaskLocalSnapshot snapshot;
        for (const auto& accessor : detail::taskLocalAccessors()) {
            snapshot.values_.push_back(accessor->read());
        }
        return snapshot;
    }

  private:
    friend class TaskLocalScope;
    std::vector<std::any> values_;
};

// Installs a snapshot in the current thread and puts the thread's own values back when it ends.
class TaskLocalScope {
  public:
    explicit TaskLocalScope(const TaskLocalSnapshot& snapshot) {
        const auto accessors = detail::taskLocalAccessors();
        const std::size_t count = std::min(accessors.size(), snapshot.values_.size());
        previous_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            previous_.push_back(accessors[i]->read());
            accessors[i]->write(snapshot.values_[i]);
        }
    }
    ~TaskLocalScope() {
        const auto accessors = detail::taskLocalAccessors();
        for (std::size_t i = previous_.size(); i-- > 0;) {
            accessors[i]->write(std::move(previous_[i]));
        }
    }
    TaskLocalScope(const TaskLocalScope&) = delete;
    TaskLocalScope& operator=(const TaskLocalScope&) = delete;

  private:
    std::vector<std::any> previous_;
};

// Wraps work so that it runs with the task-local values of the thread that wraps it, wherever it
// is run later (a serial queue, a thread pool, a posted call). Arguments are passed through.
template <class F>
auto carryTaskLocals(F&& work) {
    return [snapshot = TaskLocalSnapshot::capture(),
            work = std::forward<F>(work)](auto&&... args) mutable -> decltype(auto) {
        const TaskLocalScope scope(snapshot);
        return std::invoke(work, std::forward<decltype(args)>(args)...);
    };
}

// Starts a task on a thread of its own that carries the caller's task-local values. The work may
// take a std::stop_token; the returned thread asks it to stop and joins when destroyed.
template <class F>
requires std::invocable < std::decay_t<F>
&, std::stop_token > || std::invocable<std::decay_t<F>&> std::jthread startTask(F&& work) {
    return std::jthread([snapshot = TaskLocalSnapshot::capture(),
                         work = std::forward<F>(work)](std::stop_token stop) mutable {
        const TaskLocalScope scope(snapshot);
        if constexpr (std::invocable<std::decay_t<F>&, std::stop_token>) {
            std::invoke(work, std::move(stop));
        } else {
            std::invoke(work);
        }
    });
}

}  // namespace clipvane::platform
