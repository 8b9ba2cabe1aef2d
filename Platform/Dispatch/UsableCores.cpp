#include "Platform/Dispatch/UsableCores.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane::platform {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::istringstream in(line);
    for (std::string word; in >> word;) result.push_back(std::move(word));
    return result;
}

bool hasToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (list.substr(0, comma) == token) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// mountinfo writes a space, tab, newline or backslash in a path as a three-digit octal escape.
std::string unescapeMountPath(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            int value = 0;
            const auto [end, error] =
                std::from_chars(text.data() + i + 1, text.data() + i + 4, value, 8);
            if (error == std::errc() && end == text.data() + i + 4) {
                result.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        result.push_back(text[i]);
    }
    return result;
}

std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// One cgroup hierarchy that can carry a CPU quota: where it is mounted, which of its folders
// the mount shows as its top, and the process's folder in it.
struct Hierarchy {
    bool unified = false;  // cgroup v2
    fs::path mountPoint;
    std::string mountRoot;
    std::string processPath;
};

// The quota of one cgroup folder in cores; none for "max", -1 or an unreadable file.
std::optional<double> quotaIn(const fs::path& folder, bool unified) {
    if (unified) {
        const auto line = firstLine(folder / "cpu.max");
        if (!line) return std::nullopt;
        const auto parts = words(*line);
        if (parts.size() != 2 || parts[0] == "max") return std::nullopt;
        const auto quota = number(parts[0]);
        const auto period = number(parts[1]);
        if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
        return *quota / *period;
    }
    const auto quotaLine = firstLine(folder / "cpu.cfs_quota_us");
    const auto periodLine = firstLine(folder / "cpu.cfs_period_us");
    if (!quotaLine || !periodLine) return std::nullopt;
    const auto quota = number(*quotaLine);
    const auto period = number(*periodLine);
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    return *quota / *period;
}

// The tightest quota from the process's folder up to the top the mount shows; a parent's
// quota bounds all of its children.
std::optional<double> quotaAlong(const fs::path& systemRoot, const Hierarchy& hierarchy) {
    fs::path relative;
    const fs::path process = fs::path(hierarchy.processPath).lexically_normal();
    const fs::path root = fs::path(hierarchy.mountRoot).lexically_normal();
    const fs::path inside = process.lexically_relative(root);
    // A folder outside what the mount shows (another cgroup namespace) is read at the top.
    if (!inside.empty() && *inside.begin() != "..") relative = inside;
    if (relative == ".") relative.clear();

    const fs::path top = systemRoot / hierarchy.mountPoint.relative_path();
    std::optional<double> tightest;
    fs::path folder = top / relative;
    for (int depth = 0; depth < 64; ++depth) {
        if (const auto quota = quotaIn(folder, hierarchy.unified)) {
            tightest = tightest ? std::min(*tightest, *quota) : *quota;
        }
        if (folder.lexically_normal() == top.lexically_normal() || !folder.has_relative_path()) {
            break;
        }
        folder = folder.lexically_normal().parent_path();
    }
    return tightest;
}

}  // namespace

int affinityCoreCount() {
    // Sized for the kernel's mask, growing past 1024 CPUs when the kernel asks for more.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(cpus));
        if (set == nullptr) return 1;
        const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
        CPU_ZERO_S(size, set);
        const int status = sched_getaffinity(0, size, set);
        const int error = errno;
        const int count = status == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (status == 0) return std::max(count, 1);
        if (error != EINVAL) return 1;
    }
    return 1;
}

std::optional<double> cgroupCpuQuotaCores(const fs::path& systemRoot) {
    std::vector<Hierarchy> hierarchies;
    {
        std::ifstream mountinfo(systemRoot / "proc/self/mountinfo");
        for (std::string line; std::getline(mountinfo, line);) {
            const auto fields = words(line);
            const auto separator = std::find(fields.begin(), fields.end(), "-");
            if (fields.size() < 5 || separator == fields.end() ||
                std::distance(separator, fields.end()) < 4) {
                continue;
            }
            const std::string& type = *(separator + 1);
            const std::string& superOptions = *(separator + 3);
            const bool unified = type == "cgroup2";
            if (!unified && !(type == "cgroup" && hasToken(superOptions, "cpu"))) continue;
            hierarchies.push_back({unified,
                                   fs::path(unescapeMountPath(fields[4])),
                                   unescapeMountPath(fields[3]),
                                   {}});
        }
    }
    if (hierarchies.empty()) return std::nullopt;
    {
        // "0::/path" for the unified hierarchy, "N:cpu,cpuacct:/path" for a v1 one.
        std::ifstream cgroups(systemRoot / "proc/self/cgroup");
        for (std::string line; std::getline(cgroups, line);) {
            const std::size_t first = line.find(':');
            const std::size_t second =
                first == std::string::npos ? first : line.find(':', first + 1);
            if (second == std::string::npos) continue;
            const std::string_view controllers =
                std::string_view(line).substr(first + 1, second - first - 1);
            const bool unified = line.compare(0, first, "0") == 0 && controllers.empty();
            for (Hierarchy& hierarchy : hierarchies) {
                if (hierarchy.unified ? unified : hasToken(controllers, "cpu")) {
                    hierarchy.processPath = line.substr(second + 1);
                }
            }
        }
    }
    std::optional<double> tightest;
    for (const Hierarchy& hierarchy : hierarchies) {
        if (hierarchy.processPath.empty()) continue;
        if (const auto quota = quotaAlong(systemRoot, hierarchy)) {
            tightest = tightest ? std::min(*tightest, *quota) : *quota;
        }
    }
    return tightest;
}

int usableCoreCount(const fs::path& systemRoot) {
    int cores = affinityCoreCount();
    if (const auto quota = cgroupCpuQuotaCores(systemRoot)) {
        // Rounded up: a quota of 2.5 cores keeps three threads busy part of the time.
        const double whole = std::ceil(*quota);
        if (whole < cores) cores = std::max(1, static_cast<int>(whole));
    }
    return cores;
}

int usableCoreCount() {
    return usableCoreCount("/");
}

}  // namespace clipvane::platform
