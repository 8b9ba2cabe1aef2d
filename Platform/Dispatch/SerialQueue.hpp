#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace clipvane::platform {

// A serial queue: one thread of its own runs the submitted tasks one at a time, in the order
// they were submitted. Destroying the queue runs the tasks still queued, then joins the thread.
class SerialQueue {
  public:
    using Task = std::function<void()>;

    // `label` names the queue (and, shortened, its thread).
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return shared_->label; }

    // Queues a task and returns at once.
    void async(Task task);

    // Queues a task and waits until it has run, so every task queued before it has finished
    // too. Called from a task of this same queue, it runs the task at once instead of waiting
    // for itself.
    void sync(const Task& task);

    // True on the queue's own thread.
    bool isCurrent() const;

  private:
    // Shared with the thread, so a queue released from one of its own tasks stays valid until
    // that task has returned.
    struct Shared {
        std::string label;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> tasks;
        bool closing = false;
    };
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace clipvane::platform
