#pragma once

#include <functional>
#include <string>
#include <vector>

namespace clipvane {

// Starts a new instance of this program with the given arguments; false when it did not start.
// AppState::relaunchToApply uses one (the platform's relaunch unless a test sets another).
using InstanceStarter = std::function<bool(const std::vector<std::string>& arguments)>;

}  // namespace clipvane
