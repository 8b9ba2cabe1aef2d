#include "Platform/Dispatch/RepeatingTimer.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Dispatch/ThreadName.hpp"
#include "Platform/Dispatch/UsableCores.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

namespace {

// The CPUs of the calling thread's affinity mask, in order.
std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// Runs `body` on a thread of its own pinned to `cpus`, as `taskset` pins a process.
void onThreadPinnedTo(const std::vector<int>& cpus, const std::function<void()>& body) {
    std::thread thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : cpus) CPU_SET(cpu, &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        body();
    });
    thread.join();
}

}  // namespace

TEST(DispatchUsableCores, FollowTheAffinityMaskNotTheMachine) {
    using namespace clipvane::platform;
    const std::vector<int> cpus = allowedCpus();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(affinityCoreCount(), static_cast<int>(cpus.size()));
    for (std::size_t count = 1; count <= std::min<std::size_t>(cpus.size(), 3); ++count) {
        SCOPED_TRACE(count);
        const std::vector<int> pinned(cpus.begin(), cpus.begin() + static_cast<long>(count));
        onThreadPinnedTo(pinned, [&] {
            EXPECT_EQ(affinityCoreCount(), static_cast<int>(count));
            EXPECT_LE(usableCoreCount(), static_cast<int>(count));
            EXPECT_GE(usableCoreCount(), 1);
        });
    }
}

// A system root laid out as the kernel shows cgroups: the mounts, the process's cgroups and the
// quota files of the folders along its path.
struct FakeCgroupCase {
    std::string name;
    std::string mountinfo;
    std::string cgroup;
    std::vector<std::pair<std::string, std::string>> files;  // path under the root, contents
    std::optional<double> quotaCores;
};

TEST(DispatchUsableCores, ReadTheCgroupQuotaOfV1AndV2Hierarchies) {
    using namespace clipvane::platform;
    const std::string v2Mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
    const std::string v1Mount =
        "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n";
    const std::string cpusetMount =
        "35 32 0:32 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n";
    const std::vector<FakeCgroupCase> cases = {
        {"v2 quota of two cores",
         v2Mount,
         "0::/user.slice/app.scope\n",
         {{"sys/fs/cgroup/user.slice/app.scope/cpu.max", "200000 100000\n"}},
         2.0},
        {"v2 without a quota",
         v2Mount,
         "0::/user.slice/app.scope\n",
         {{"sys/fs/cgroup/user.slice/app.scope/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v2 parent's quota bounds the child",
         v2Mount,
         "0::/a/b\n",
         {{"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"},
          {"sys/fs/cgroup/a/cpu.max", "150000 100000\n"}},
         1.5},
        {"v2 the tighter of child and parent",
         v2Mount,
         "0::/a/b\n",
         {{"sys/fs/cgroup/a/b/cpu.max", "50000 100000\n"},
          {"sys/fs/cgroup/a/cpu.max", "300000 100000\n"}},
         0.5},
        {"v2 in a container: its own cgroup is the mount's top",
         "30 23 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         "0::/docker/abc\n",
         {{"sys/fs/cgroup/cpu.max", "300000 100000\n"}},
         3.0},
        {"v1 cpu controller with a quota",
         cpusetMount + v1Mount,
         "3:cpuset:/\n2:cpu,cpuacct:/job\n",
         {{"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "400000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         4.0},
        {"v1 quota -1 is none",
         v1Mount,
         "2:cpu,cpuacct:/job\n",
         {{"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"hybrid: v1 cpu quota beside a unified tree without controllers",
         v1Mount + "42 32 0:39 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n",
         "2:cpu,cpuacct:/\n0::/\n",
         {{"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "250000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         2.5},
        {"a mount point with an escaped space",
         "30 23 0:26 / /sys/fs/my\\040cgroup rw - cgroup2 cgroup2 rw\n",
         "0::/x\n",
         {{"sys/fs/my cgroup/x/cpu.max", "100000 100000\n"}},
         1.0},
        {"damaged files give no quota",
         v2Mount,
         "0::/x\n",
         {{"sys/fs/cgroup/x/cpu.max", "lots 0\n"}},
         std::nullopt},
        {"no cgroup mounts", "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n", "0::/\n", {}, std::nullopt},
    };
    for (const FakeCgroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        const clipvane::testing::TempDir root;
        std::filesystem::create_directories(root / "proc/self");
        std::ofstream(root / "proc/self/mountinfo") << c.mountinfo;
        std::ofstream(root / "proc/self/cgroup") << c.cgroup;
        for (const auto& [path, contents] : c.files) {
            std::filesystem::create_directories((root / path).parent_path());
            std::ofstream(root / path) << contents;
        }
        const std::optional<double> quota = cgroupCpuQuotaCores(root.path());
        ASSERT_EQ(quota.has_value(), c.quotaCores.has_value());
        if (quota) {
            EXPECT_DOUBLE_EQ(*quota, *c.quotaCores);
        }

        // The usable count is the affinity mask lowered to the quota, rounded up, at least 1.
        onThreadPinnedTo(allowedCpus(), [&] {
            int expected = affinityCoreCount();
            if (c.quotaCores) expected = std::min(expected, int(std::ceil(*c.quotaCores)));
            EXPECT_EQ(usableCoreCount(root.path()), std::max(expected, 1));
        });
        onThreadPinnedTo({allowedCpus().front()},
                         [&] { EXPECT_EQ(usableCoreCount(root.path()), 1); });
    }
}
