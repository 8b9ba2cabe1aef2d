#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace clipvane::platform {

// A repeating timer on a thread of its own: the handler runs `firstDelay` after creation, then
// every `interval`, measured from the planned tick times so the rhythm does not drift. A tick
// that runs late is followed by the next planned one, never by a burst of missed ticks.
class RepeatingTimer {
  public:
    using Handler = std::function<void()>;

    RepeatingTimer(std::string label, std::chrono::nanoseconds firstDelay,
                   std::chrono::nanoseconds interval, Handler handler);
    // Cancels; joins the thread unless the timer is destroyed from its own handler.
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // No tick starts after this returns, and a tick that was running has finished (called from
    // the handler itself, it only stops the ticks that follow). Safe to call more than once.
    void cancel();

  private:
    // Shared with the thread, so a timer released from its own handler stays valid until the
    // handler has returned.
    struct Shared {
        std::string label;
        std::chrono::nanoseconds interval{};
        Handler handler;
        std::mutex mutex;
        std::condition_variable wake;
        bool cancelled = false;
    };
    static void run(const std::shared_ptr<Shared>& shared, std::chrono::nanoseconds firstDelay);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace clipvane::platform
