#pragma once

#include <chrono>
#include <functional>

namespace clipvane::testing {

// Waits until `condition` holds, running the Qt event loop meanwhile when there is one (posted
// results, timers and deferred deletions arrive) and polling every few milliseconds. Returns
// the condition's last answer. The default deadline is generous: the suites must pass on a busy
// two-core machine, and only a failing test waits that long.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::minutes(2));

// Runs the event loop for `duration`, letting timers and posted results arrive.
void spinEventLoop(std::chrono::milliseconds duration);

}  // namespace clipvane::testing
