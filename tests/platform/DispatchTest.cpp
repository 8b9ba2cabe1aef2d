#include "Platform/Dispatch/RepeatingTimer.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Dispatch/ThreadName.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using clipvane::platform::RepeatingTimer;
using clipvane::platform::SerialQueue;

TEST(DispatchSerialQueue, RunsTasksInOrderOnItsOwnNamedThread) {
    SerialQueue queue("com.clipvane.capture.video");
    std::vector<int> order;
    std::string name;
    for (int i = 0; i < 100; ++i) queue.async([&order, i] { order.push_back(i); });
    queue.sync([&] {
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        EXPECT_TRUE(queue.isCurrent());
    });
    ASSERT_EQ(order.size(), 100u);  // sync waited for everything queued before it
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(name, "capture.video");
    EXPECT_FALSE(queue.isCurrent());
}

TEST(DispatchSerialQueue, SyncFromItsOwnTaskRunsAtOnceAndDestructionDrains) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("com.clipvane.test");
        queue.async([&] { queue.sync([&] { ++ran; }); });
        for (int i = 0; i < 10; ++i) {
            queue.async([&] {
                std::this_thread::sleep_for(1ms);
                ++ran;
            });
        }
    }
    EXPECT_EQ(ran, 11);
}

TEST(DispatchSerialQueue, AQueueReleasedFromItsOwnTaskStaysValid) {
    auto queue = std::make_shared<SerialQueue>("com.clipvane.test");
    std::atomic<bool> done{false};
    SerialQueue* raw = queue.get();
    raw->async([&, owner = std::move(queue)]() mutable {
        owner.reset();  // the last reference goes on the queue's own thread
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(done);
}

TEST(DispatchRepeatingTimer, TicksUntilCancelledAndNeverAfter) {
    std::atomic<int> ticks{0};
    RepeatingTimer timer("com.clipvane.metrics", 10ms, 10ms, [&] { ++ticks; });
    for (int i = 0; i < 500 && ticks < 3; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_GE(ticks, 3);
    timer.cancel();
    const int atCancel = ticks;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ticks, atCancel);
}

TEST(DispatchRepeatingTimer, CancelFromTheHandlerStopsFurtherTicks) {
    std::atomic<int> ticks{0};
    std::unique_ptr<RepeatingTimer> timer;
    timer = std::make_unique<RepeatingTimer>("com.clipvane.test", 20ms, 1ms, [&] {
        if (++ticks == 2) timer->cancel();
    });
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(ticks, 2);
}

TEST(DispatchThreadName, KeepsTheMeaningfulEndWithinTheKernelsLimit) {
    using clipvane::platform::kernelThreadName;
    EXPECT_EQ(kernelThreadName("com.clipvane.input-event-tap"), "input-event-tap");
    EXPECT_EQ(kernelThreadName("com.clipvane.audio-writer.system"), "audio-writer.sy");
    EXPECT_EQ(kernelThreadName("worker"), "worker");
}
