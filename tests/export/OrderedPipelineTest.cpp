#include "Export/OrderedPipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

namespace clipvane::detail {
namespace {

using namespace std::chrono_literals;
using Pipeline = OrderedPipeline<std::int64_t, std::int64_t>;

// Workers that finish out of order: each item takes a random few hundred microseconds.
std::chrono::microseconds jitter(std::int64_t index) {
    std::mt19937 random(static_cast<unsigned>(index));
    return std::chrono::microseconds(random() % 900);
}

TEST(OrderedPipeline, GivesEveryResultInOrderWithABoundedNumberInFlight) {
    constexpr std::int64_t count = 200;
    constexpr std::int64_t depth = 6;
    std::atomic<Pipeline*> self{nullptr};  // nothing is taken before it is set
    std::atomic<std::int64_t> mostAhead{0};
    std::atomic<int> busy{0};
    std::atomic<int> mostBusy{0};
    Pipeline pipeline(
        count, 3, depth,
        [&](std::int64_t i) {
            // Prepared strictly in order, one thread, never more than `depth` ahead of take().
            const std::int64_t ahead = i - (self ? self.load()->nextIndex() : 0);
            std::int64_t seen = mostAhead.load();
            while (ahead > seen && !mostAhead.compare_exchange_weak(seen, ahead)) {
            }
            return i * 10;
        },
        [&](int worker, std::int64_t i, std::int64_t& job) {
            EXPECT_GE(worker, 0);
            EXPECT_LT(worker, 3);
            const int now = ++busy;
            int seen = mostBusy.load();
            while (now > seen && !mostBusy.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(jitter(i));
            --busy;
            return job + 1;
        },
        "test-pipeline");
    self = &pipeline;
    std::stop_source stop;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i % 20 == 0) std::this_thread::sleep_for(2ms);  // a slow consumer now and then
        ASSERT_EQ(pipeline.nextIndex(), i);
        ASSERT_EQ(pipeline.take(stop.get_token()), i * 10 + 1);
    }
    EXPECT_EQ(mostAhead.load(), depth - 1);  // filled up while the consumer was slow, never more
    EXPECT_GT(mostBusy.load(), 1);           // composed side by side
    EXPECT_LE(mostBusy.load(), 3);
    EXPECT_FALSE(pipeline.isReady());
    EXPECT_THROW(pipeline.take(stop.get_token()), std::logic_error);
}

TEST(OrderedPipeline, FailuresSurfaceAtTheirOwnItemAfterEveryEarlierResult) {
    struct Case {
        const char* name;
        std::int64_t failPreparing;
        std::int64_t failWorking;
    };
    for (const Case& c : {Case{"preparing", 7, -1}, Case{"working", -1, 7}}) {
        SCOPED_TRACE(c.name);
        std::atomic<std::int64_t> preparedAfterFailure{0};
        Pipeline pipeline(
            40, 3, 5,
            [&](std::int64_t i) {
                if (i > c.failPreparing && c.failPreparing >= 0) ++preparedAfterFailure;
                if (i == c.failPreparing) throw std::runtime_error("no frame");
                return i;
            },
            [&](int, std::int64_t i, std::int64_t& job) {
                // Later items finish first, so the failure is known before earlier results.
                std::this_thread::sleep_for(i < 7 ? 3ms : 0ms);
                if (i == c.failWorking) throw std::runtime_error("no buffer");
                return job;
            },
            "test-pipeline");
        std::stop_source stop;
        for (std::int64_t i = 0; i < 7; ++i) EXPECT_EQ(pipeline.take(stop.get_token()), i);
        EXPECT_THROW(pipeline.take(stop.get_token()), std::runtime_error);
        EXPECT_EQ(preparedAfterFailure.load(), 0);
    }
}

TEST(OrderedPipeline, WaitingIsCancellableAndDestroyingJoinsTheWorkers) {
    constexpr std::int64_t depth = 4;
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    std::stop_source stop;
    {
        Pipeline pipeline(
            1000, 2, depth, [](std::int64_t i) { return i; },
            [&](int, std::int64_t, std::int64_t& job) {
                ++started;
                // Item 0 is held until the test lets it go, so take() has to wait for it.
                const auto until = std::chrono::steady_clock::now() + 10s;
                while (job == 0 && !release && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(1ms);
                }
                return job;
            },
            "test-pipeline");
        std::thread canceller([&] {
            std::this_thread::sleep_for(50ms);
            stop.request_stop();
        });
        const auto before = std::chrono::steady_clock::now();
        EXPECT_THROW(pipeline.take(stop.get_token()), CancellationError);
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
        canceller.join();
        EXPECT_EQ(pipeline.nextIndex(), 0);
        EXPECT_LE(started.load(), depth);  // nothing beyond the items in flight
        release = true;
    }
    // Every thread has ended: nothing starts any more.
    const int atDestruction = started.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(started.load(), atDestruction);
    EXPECT_LE(atDestruction, depth);
}

}  // namespace
}  // namespace clipvane::detail
