#pragma once

#include <filesystem>
#include <optional>

namespace clipvane::platform {

// How many cores the calling thread may keep busy: the CPUs of its affinity mask (what
// `taskset` gives it), lowered to its cgroup's CPU quota, rounded up, where one is set (a
// container limited to fewer CPUs). At least 1. Every pool and encoder thread count of ours is
// sized from this, never from the machine's core count: under `taskset -c 0-3` on eight cores
// that is 4, not 8.
int usableCoreCount();

// The same with the cgroup files read under `systemRoot` instead of "/" (its
// proc/self/mountinfo, proc/self/cgroup and the cgroup folders these name), for tests.
int usableCoreCount(const std::filesystem::path& systemRoot);

// The CPUs in the calling thread's affinity mask; at least 1.
int affinityCoreCount();

// The CPU time the process's cgroups allow, in cores (quota ÷ period, the tightest along the
// way up to the hierarchy's root, cgroup v2 `cpu.max` and v1 `cpu.cfs_quota_us` alike); none
// where no quota is set or the files cannot be read.
std::optional<double> cgroupCpuQuotaCores(const std::filesystem::path& systemRoot = "/");

}  // namespace clipvane::platform
