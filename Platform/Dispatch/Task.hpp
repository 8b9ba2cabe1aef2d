#pragma once

#include <any>
#include <concepts>
#include <cstddef>
#include <functional>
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

// Registers a value; returns its slot number. Safe from any thread.
std::size_t registerTaskLocal(TaskLocalAccessor accessor);

// The registered values of the current thread, read at one moment.
class TaskLocalSnapshot {
  public:
    // Reads every registered value of the calling thread.
    static TaskLocalSnapshot capture();

  private:
    friend class TaskLocalScope;
    std::vector<std::any> values_;
};

// Installs a snapshot in the current thread and puts the thread's own values back when it ends.
class TaskLocalScope {
  public:
    explicit TaskLocalScope(const TaskLocalSnapshot& snapshot);
    ~TaskLocalScope();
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
