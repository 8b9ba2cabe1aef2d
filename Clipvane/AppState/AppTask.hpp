#pragma once

#include <QTimer>

#include <memory>
#include <stop_token>

namespace clipvane {

// The handle of one cancellable piece of the app state's work (the countdown, the debounced
// save, an export). Made, cancelled and dropped on the main thread; work on other threads sees
// the cancellation through its stop token. Two handles are the same task only when they point
// to the same object.
class AppTask {
  public:
    AppTask() = default;
    // The timer may be the one whose timeout is dropping the last handle, so it is deleted by
    // the event loop rather than inside its own signal.
    ~AppTask() {
        if (timer_) {
            timer_->stop();
            timer_.release()->deleteLater();
        }
    }
    AppTask(const AppTask&) = delete;
    AppTask& operator=(const AppTask&) = delete;

    // Asks the task to end: its timer stops and its stop token reports the request. Idempotent.
    void cancel() {
        stop_.request_stop();
        if (timer_) {
            timer_->stop();
        }
    }
    bool isCancelled() const { return stop_.stop_requested(); }
    std::stop_token stopToken() const { return stop_.get_token(); }

    // The task's own precise single-shot timer, made on first use (main thread only).
    QTimer& timer() {
        if (!timer_) {
            timer_ = std::make_unique<QTimer>();
            timer_->setSingleShot(true);
            timer_->setTimerType(Qt::PreciseTimer);
        }
        return *timer_;
    }

  private:
    std::stop_source stop_;
    std::unique_ptr<QTimer> timer_;
};

using AppTaskHandle = std::shared_ptr<AppTask>;

}  // namespace clipvane
