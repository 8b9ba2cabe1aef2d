#pragma once

#include <cstdlib>
#include <string_view>

namespace clipvane::bench {

// CLIPVANE_BENCH_QUICK=1 runs a benchmark on small inputs, once: a second or so, to show that
// it still runs to its end and prints all its figures (the tests run every benchmark so). The
// figures of a quick run say nothing about speed.
inline bool quickMode() {
    const char* value = std::getenv("CLIPVANE_BENCH_QUICK");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// `full` normally, `quick` in the quick mode.
template <typename T>
T sized(T full, T quick) {
    return quickMode() ? quick : full;
}

}  // namespace clipvane::bench
