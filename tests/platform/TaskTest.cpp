#include "Platform/Dispatch/Task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>

using namespace clipvane::platform;

namespace {

// A task-local value of the kind the localisation override is: a thread_local optional text.
thread_local std::optional<std::string> tagValue;

void registerTagOnce() {
    static const std::size_t slot = registerTaskLocal(
        {[] { return std::any(tagValue); },
         [](std::any v) { tagValue = std::any_cast<std::optional<std::string>>(std::move(v)); }});
    (void)slot;
}

class ScopedTag {
  public:
    explicit ScopedTag(std::string value) : previous_(tagValue) {
        registerTagOnce();
        tagValue = std::move(value);
    }
    ~ScopedTag() { tagValue = previous_; }

  private:
    std::optional<std::string> previous_;
};

TEST(TaskTest, StartedTaskSeesTheStartersValueAndNestedTasksToo) {
    registerTagOnce();
    std::optional<std::string> inOuter, inInner, inInnerRebound;
    {
        const ScopedTag tag("ja");
        auto outer = startTask([&] {
            inOuter = tagValue;
            auto inner = startTask([&] { inInner = tagValue; });
            inner.join();
            const ScopedTag rebound("de");
            auto innerRebound = startTask([&] { inInnerRebound = tagValue; });
        });
        outer.join();
    }
    EXPECT_EQ(inOuter, "ja");
    EXPECT_EQ(inInner, "ja");
    EXPECT_EQ(inInnerRebound, "de");
    EXPECT_EQ(tagValue, std::nullopt) << "the binding ends with its scope";
}

TEST(TaskTest, TaskStartedOutsideABindingSeesNothing) {
    registerTagOnce();
    std::optional<std::string> seen = "unset";
    startTask([&] { seen = tagValue; }).join();
    EXPECT_EQ(seen, std::nullopt);
}

TEST(TaskTest, CarriedWorkRestoresTheRunningThreadsOwnValue) {
    registerTagOnce();
    std::function<std::optional<std::string>()> work;
    {
        const ScopedTag tag("ko");
        work = carryTaskLocals([] { return tagValue; });
    }
    // The work runs on a thread that has a binding of its own, which must survive the work.
    std::optional<std::string> during, after;
    startTask([&] {
        const ScopedTag own("fr");
        during = work();
        after = tagValue;
    }).join();
    EXPECT_EQ(during, "ko");
    EXPECT_EQ(after, "fr");
}

TEST(TaskTest, StopTokenReachesTheTask) {
    std::promise<void> started;
    std::atomic<bool> sawStop = false;
    {
        auto task = startTask([&](std::stop_token stop) {
            started.set_value();
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            sawStop = true;
        });
        started.get_future().wait();
    }  // destroying the thread requests a stop and joins
    EXPECT_TRUE(sawStop);
}

}  // namespace
